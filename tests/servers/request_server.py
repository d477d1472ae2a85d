#!/usr/bin/env python3
"""An HTTP/1.1 server on 127.0.0.1 for the request tests.

Prints "READY <port>", then one line per event:
  CONN <n>                  a connection was accepted
  REQ <n> <method> <path>   a request arrived on connection n
  IN <id>                   a request reached the gate and waits there
  SHA <hex> <length>        the digest of a request body it read
  MARK <k>                  /mark?k=<k> arrived (everything before it is logged)
Every answer names its connection in "X-Connection".
The answer depends on the path; see Handler.
"""
import hashlib
import http.server
import socket
import sys
import threading
import time
import urllib.parse

lock = threading.Lock()
gate = threading.Semaphore(0)
connections = [0]


def log(line):
    with lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def pattern(size, offset=0):
    block = bytes((i * 31 + 7) % 251 for i in range(251))
    start = offset % 251
    out = bytearray()
    need = size
    first = block[start:]
    out += first[:need]
    need -= len(out)
    while need > 0:
        out += block[:need]
        need = size - len(out)
    return bytes(out)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        with lock:
            connections[0] += 1
            self.conn_id = connections[0]
        log("CONN %d" % self.conn_id)

    def log_message(self, *args):
        pass

    def send(self, status, body, headers=(), content_type="text/plain"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("X-Connection", str(self.conn_id))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def read_body(self):
        length = int(self.headers.get("Content-Length", "0"))
        digest = hashlib.sha256()
        left = length
        body = bytearray()
        while left > 0:
            piece = self.rfile.read(min(left, 1 << 20))
            if not piece:
                break
            digest.update(piece)
            if length <= (1 << 20):
                body += piece
            left -= len(piece)
        log("SHA %s %d" % (digest.hexdigest(), length - left))
        return bytes(body), digest.hexdigest()

    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        query = dict(urllib.parse.parse_qsl(url.query))
        if path == "/mark":
            log("MARK %s" % query.get("k", ""))
            self.send(200, b"ok", [("Connection", "close")])
            self.close_connection = True
            return
        log("REQ %d %s %s" % (self.conn_id, self.command, self.path))
        body, digest = self.read_body()
        if getattr(self, "drop_next", False):
            # The server gave up on the kept-alive connection just as the
            # next request came: it goes unanswered.
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if path == "/text":
            data = bytes.fromhex(query.get("hex", ""))
            self.send(200, data, content_type=query.get("type", "text/plain"))
        elif path == "/headers":
            lines = "".join("%s: %s\n" % (k, v) for k, v in self.headers.items())
            lines += "Method: %s\nBody: %s\nLine: %s\n" % (self.command, body.decode("latin-1"), self.requestline)
            self.send(200, lines.encode("latin-1"))
        elif path == "/keepalive":
            extra = []
            if "connection" in query:
                extra.append(("Connection", query["connection"]))
            if "keepalive" in query:
                extra.append(("Keep-Alive", query["keepalive"]))
            self.send(200, b"ok", extra)
            if query.get("connection", "").lower() == "close":
                self.close_connection = True
        elif path == "/drop-next":
            self.send(200, b"ok")
            self.drop_next = True
        elif path == "/reset-before-answer":
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
        elif path == "/gate":
            log("IN %s" % query.get("id", "?"))
            gate.acquire()
            self.send(200, b"released")
        elif path == "/release":
            gate.release()
            self.send(200, b"ok", [("Connection", "close")])
            self.close_connection = True
        elif path == "/bytes":
            size = int(query.get("n", "0"))
            data = pattern(size)
            self.send(200, data, [("X-Sha256", hashlib.sha256(data).hexdigest())], "application/octet-stream")
        elif path == "/padded-length":
            # The length written with leading zeros ("010"): still decimal.
            size = int(query.get("n", "0"))
            data = pattern(size)
            self.send_response(200)
            self.send_header("Content-Length", "0" + str(size))
            self.end_headers()
            self.wfile.write(data)
        elif path == "/resume":
            total = int(query.get("n", "0"))
            data = pattern(total)
            extra = []
            if "gzip" in query:
                # n zero bytes, gzipped the same way every time; with raw=1
                # the gzip bytes themselves, as plain content.
                import gzip
                data = gzip.compress(b"\0" * total, mtime=0)
                total = len(data)
                if "raw" not in query:
                    extra = [("Content-Encoding", "gzip")]
            rng = self.headers.get("Range")
            if rng and rng.startswith("bytes=") and "plain" not in query:
                start = int(rng[6:].rstrip("-"))
                rest = data[start:]
                self.send(206, rest, extra + [("Content-Range", "bytes %d-%d/%d" % (start, total - 1, total))], "application/octet-stream")
            else:
                self.send(200, data, extra, content_type="application/octet-stream")
        elif path == "/upload":
            self.send(200, digest.encode())
        elif path == "/truncate":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"x" * 50)
            self.wfile.flush()
            self.close_connection = True
        elif path == "/slow":
            self.send_response(200)
            self.send_header("Content-Length", "1000000")
            self.end_headers()
            self.wfile.write(b"y" * 1000)
            self.wfile.flush()
            time.sleep(float(query.get("wait", "5")))
            if query.get("finish"):
                self.wfile.write(b"y" * 999000)
                self.wfile.flush()
            self.close_connection = True
        elif path == "/set-cookie-redirect":
            self.send(302, b"", [("Set-Cookie", "s=1; Path=/"), ("Location", query.get("to", "/headers"))])
        elif path == "/set-cookie":
            self.send(200, b"ok", [("Set-Cookie", "%s=%s; Path=/" % (query.get("name", "k"), query.get("value", "v")))])
        elif path == "/redirect":
            self.send(int(query.get("status", "302")), b"", [("Location", query.get("to", "/headers"))])
        elif path == "/gzip-upper":
            import gzip
            data = gzip.compress(b"inflated text")
            self.send(200, data, [("Content-Encoding", "GZIP")])
        else:
            self.send(404, b"not found")

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = handle_any


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64


def main(handler=None):
    server = Server(("127.0.0.1", 0), handler or Handler)
    log("READY %d" % server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
