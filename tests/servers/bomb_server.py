#!/usr/bin/env python3
"""A hostile HTTP/1.1 server on 127.0.0.1 for the body limit tests.

Prints "READY <port>", then serves:
  /bomb?members=N   a gzip body of N members of 64 MiB of zeros each
                    (about 65 KB apiece), with its Content-Length
  /huge             announces 10 GiB and sends zeros until the client goes
  /endless          no length, sends zeros until the client goes
  /endless-chunked  chunks of 1 MiB of zeros until the client goes
  /small            "ok"
"""
import http.server
import socketserver
import sys
import zlib

MEMBER_SIZE = 64 << 20


def gzip_member():
    compressor = zlib.compressobj(9, zlib.DEFLATED, 31)
    zeros = bytes(1 << 20)
    out = [compressor.compress(zeros) for _ in range(MEMBER_SIZE >> 20)]
    out.append(compressor.flush())
    return b"".join(out)


MEMBER = gzip_member()
ZEROS = bytes(1 << 20)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        path, _, query = self.path.partition("?")
        params = dict(p.split("=", 1) for p in query.split("&") if "=" in p)
        try:
            if path == "/bomb":
                members = int(params.get("members", "80"))
                self.send_response(200)
                self.send_header("Content-Encoding", "gzip")
                self.send_header("Content-Length", str(members * len(MEMBER)))
                self.end_headers()
                for _ in range(members):
                    self.wfile.write(MEMBER)
            elif path in ("/huge", "/endless"):
                self.send_response(200)
                if path == "/huge":
                    self.send_header("Content-Length", str(10 << 30))
                else:
                    self.send_header("Connection", "close")
                self.end_headers()
                while True:
                    self.wfile.write(ZEROS)
            elif path == "/endless-chunked":
                self.send_response(200)
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                chunk = b"%x\r\n" % len(ZEROS) + ZEROS + b"\r\n"
                while True:
                    self.wfile.write(chunk)
            else:
                self.send_response(200)
                self.send_header("Content-Length", "2")
                self.end_headers()
                self.wfile.write(b"ok")
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
sys.stdout.write("READY %d\n" % server.server_address[1])
sys.stdout.flush()
server.serve_forever()
