#!/usr/bin/python3
"""Three origins on loopback that redirect and challenge, logging every
Authorization they receive.

  127.0.0.1:<port>   plain HTTP, and HTTPS on the same port (a connection
                     that opens with a TLS handshake is answered in TLS)
  127.0.0.2:<port>   plain HTTP: another host on the same port
  127.0.0.1:<other>  plain HTTP: another port on the same host

Paths, on each of them:
  /redirect?status=<code>&to=<url>[&guard=1]
        answers <code> with Location <url>; with guard=1 only once Basic
        credentials alice:s3cret came, else 401 Basic realm="vault"
  /challenge/<scheme>/<tag>
        200 "ok" once credentials of <scheme> came, else 401 offering
        <scheme> (Basic, Digest or NTLM, whose handshake it answers)
  /mark/<n>   prints "MARK <n>"

Each request other than a mark prints
"AUTH <scheme>://<host>:<port> <path> <Authorization or ->". Prints
"OTHER <other>" and then "READY <port>" once listening.
"""
import base64
import os
import socket
import ssl
import subprocess
import tempfile
import threading
import urllib.parse

import common

BASIC = "Basic " + base64.b64encode(b"alice:s3cret").decode()
DIGEST_CHALLENGE = 'Digest realm="vault", nonce="0a1b2c3d4e5f", qop="auth", algorithm=MD5'
# A challenge message of NTLM's second step: signature, type 2, an empty
# target name, the client's own flags back, and the server's nonce.
NTLM_CHALLENGE = "NTLM " + base64.b64encode(
    b"NTLMSSP\0" + (2).to_bytes(4, "little") + bytes(8)
    + (0x00088207).to_bytes(4, "little") + b"\x01\x23\x45\x67\x89\xab\xcd\xef").decode()


def tls_context():
    folder = tempfile.mkdtemp(prefix="origin-auth-")
    key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    for name in (key, cert):
        os.unlink(name)
    os.rmdir(folder)
    return context


class Handler(common.Handler):
    scheme = "http"

    def setup(self):
        context = self.server.tls
        if context and self.request.recv(1, socket.MSG_PEEK) == b"\x16":
            self.request = context.wrap_socket(self.request, server_side=True)
            self.scheme = "https"
        super().setup()

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        parts = url.path.split("/")
        if parts[1] == "mark":
            self.say("MARK " + parts[2])
            self.answer(200, "marked")
            return
        given = self.headers.get("Authorization")
        host, port = self.connection.getsockname()[:2]
        self.say("AUTH %s://%s:%d %s %s" % (self.scheme, host, port, url.path, given or "-"))
        if parts[1] == "redirect":
            query = dict(urllib.parse.parse_qsl(url.query))
            if query.get("guard") and given != BASIC:
                self.answer(401, "no", [("WWW-Authenticate", 'Basic realm="vault"')])
            else:
                self.answer(int(query["status"]), "moved", [("Location", query["to"])])
        elif parts[1] == "challenge":
            self.challenge(parts[2], given)
        else:
            self.answer(404, "unknown")

    do_POST = do_GET

    def challenge(self, scheme, given):
        if scheme == "Basic":
            accepted, offer = given == BASIC, 'Basic realm="vault"'
        elif scheme == "Digest":
            accepted = bool(given) and given.startswith("Digest ") and 'username="alice"' in given
            offer = DIGEST_CHALLENGE
        else:
            message = base64.b64decode(given[5:]) if given and given.startswith("NTLM ") else b""
            step = int.from_bytes(message[8:12], "little") if len(message) >= 12 else 0
            accepted, offer = step == 3, NTLM_CHALLENGE if step == 1 else "NTLM"
        if accepted:
            self.answer(200, "ok")
        else:
            self.answer(401, "no", [("WWW-Authenticate", offer)])


class Server(common.ThreadedServer):

    def __init__(self, address, tls=None):
        super().__init__(address, Handler)
        self.tls = tls


def main():
    home = Server(("127.0.0.1", 0), tls_context())
    port = home.server_address[1]
    servers = [home, Server(("127.0.0.2", port)), Server(("127.0.0.1", 0))]
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("OTHER %d" % servers[2].server_address[1], flush=True)
    print("READY %d" % port, flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
