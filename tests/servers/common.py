"""What the test servers share: a quiet handler that reports on standard
output and answers with a length, a threaded server, and the "READY <port>"
line a test waits for."""
import http.server
import socketserver
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def say(self, line):
        sys.stdout.write(line + "\n")
        sys.stdout.flush()

    def answer(self, status, body, headers=()):
        data = body if isinstance(body, bytes) else body.encode()
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


class ThreadedServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def serve(handler):
    """Listens on a free loopback port, says which, and serves until killed."""
    server = ThreadedServer(("127.0.0.1", 0), handler)
    print("READY %d" % server.server_address[1], flush=True)
    server.serve_forever()
