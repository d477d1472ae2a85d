#!/usr/bin/env python3
"""An HTTP/1.1 server on 127.0.0.1 for the download cache tests.

Prints "READY <port>", then one line per request:
  REQ <path without query> INM=<If-None-Match or -> IMS=<If-Modified-Since or ->
  MARK <k>      /mark?k=<k> arrived (everything before it is logged)

  /doc/<name>?cc=<Cache-Control>   "<name> v<version>" with ETag "<name>-v<version>";
                                   304 when If-None-Match names the current ETag
  /bump/<name>                     the next version of /doc/<name>
  /gzip                            a gzip-compressed body, kept for ten minutes
  /moved/<name>                    301 to /doc/<name>?cc=max-age=600, kept for ten minutes
  /hang/<name>                     "<name>" the first time; later never answers
                                   (prints "HANG <name>")
"""
import gzip
import http.server
import threading
import urllib.parse

from request_server import log, main as serve

lock = threading.Lock()
versions = {}
LAST_MODIFIED = "Sun, 06 Nov 1994 08:49:37 GMT"
GZIP_TEXT = b"inflated text " * 40


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if status != 304:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if status != 304:
            self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        if url.path == "/mark":
            log("MARK %s" % query.get("k", ""))
            self.send(200, b"ok", [("Connection", "close")])
            self.close_connection = True
            return
        log("REQ %s INM=%s IMS=%s" % (url.path, self.headers.get("If-None-Match", "-"), self.headers.get("If-Modified-Since", "-")))
        if url.path.startswith("/doc/"):
            name = url.path[5:]
            with lock:
                version = versions.get(name, 1)
            etag = '"%s-v%d"' % (name, version)
            headers = [("ETag", etag), ("Last-Modified", LAST_MODIFIED), ("Content-Type", "text/plain")]
            if "cc" in query:
                headers.append(("Cache-Control", query["cc"]))
            if self.headers.get("If-None-Match") == etag:
                self.send(304, b"", headers)
            else:
                self.send(200, ("%s v%d" % (name, version)).encode(), headers)
        elif url.path.startswith("/bump/"):
            with lock:
                versions[url.path[6:]] = versions.get(url.path[6:], 1) + 1
            self.send(200, b"ok")
        elif url.path.startswith("/moved/"):
            self.send(301, b"moved", [("Location", "/doc/%s?cc=max-age%%3D600" % url.path[7:]), ("Cache-Control", "max-age=600")])
        elif url.path.startswith("/hang/"):
            name = url.path[6:]
            with lock:
                asked = versions.get("hang " + name, 0)
                versions["hang " + name] = asked + 1
            if asked == 0:
                self.send(200, name.encode())
            else:
                log("HANG %s" % name)
                threading.Event().wait()
        elif url.path == "/gzip":
            self.send(200, gzip.compress(GZIP_TEXT), [("Content-Encoding", "gzip"), ("Cache-Control", "max-age=600"), ("Content-Type", "text/plain")])
        else:
            self.send(404, b"not here")


if __name__ == "__main__":
    serve(Handler)
