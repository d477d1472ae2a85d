#!/usr/bin/env python3
"""A scripted HTTP/1.1 server for transport tests, on 127.0.0.1 only.

It prints "READY <port>" once listening, then one line per event:
  CONN <n>                       a connection was accepted
  REQ <n> <method> <target>      a request arrived on connection n
  RAW <n> <hex>                  the request's raw bytes (head and body)
  CLOSED <n>                     the server closed connection n
The answer depends on the path; see respond().
"""
import argparse
import gzip
import socket
import ssl
import sys
import threading

lock = threading.Lock()


def log(line):
    with lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def read_until(conn, buf, marker):
    while marker not in buf:
        data = conn.recv(65536)
        if not data:
            return None, buf
        buf += data
    index = buf.index(marker) + len(marker)
    return buf[:index], buf[index:]


def read_request(conn, buf):
    head, buf = read_until(conn, buf, b"\r\n\r\n")
    if head is None:
        return None, None, buf
    lines = head.decode("latin-1").split("\r\n")
    method, target, _ = lines[0].split(" ", 2)
    headers = {}
    for line in lines[1:]:
        if ":" in line:
            name, value = line.split(":", 1)
            headers[name.strip().lower()] = value.strip()
    raw = head
    body = b""
    if target.startswith("/early"):
        return (method, target, headers, body, raw), None, buf
    if "content-length" in headers:
        length = int(headers["content-length"])
        while len(buf) < length:
            data = conn.recv(65536)
            if not data:
                break
            buf += data
        body, buf = buf[:length], buf[length:]
        raw += body
    elif headers.get("transfer-encoding", "").lower() == "chunked":
        while True:
            line, buf = read_until(conn, buf, b"\r\n")
            raw += line
            size = int(line.split(b";")[0], 16)
            if size == 0:
                trailer, buf = read_until(conn, buf, b"\r\n")
                raw += trailer
                break
            while len(buf) < size + 2:
                buf += conn.recv(65536)
            body += buf[:size]
            raw += buf[:size + 2]
            buf = buf[size + 2:]
    return (method, target, headers, body, raw), None, buf


def pattern(size):
    unit = bytes(range(256))
    return (unit * (size // 256 + 1))[:size]


def respond(conn, n, method, target, headers, body):
    """Answers one request; returns False when the connection must close."""
    path = target.split("?")[0]
    query = dict(p.split("=", 1) for p in target.split("?")[1].split("&")) if "?" in target else {}
    if path == "/cl":
        data = pattern(int(query.get("size", "11")))
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(data))
        if method != "HEAD":
            conn.sendall(data)
        return True
    if path == "/chunked":
        conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\n\r\n"
                     b"5;ext=1\r\nhello\r\n7\r\n, world\r\n1\r\n!\r\n0\r\nX-Trailer: yes\r\n\r\n")
        return True
    if path == "/close":
        conn.sendall(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nall of it until the close")
        return False
    if path == "/head":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n")
        return True
    if path == "/204":
        conn.sendall(b"HTTP/1.1 204 No Content\r\n\r\n")
        return True
    if path == "/304":
        conn.sendall(b"HTTP/1.1 304 Not Modified\r\nETag: \"x\"\r\n\r\n")
        return True
    if path == "/badchunk":
        conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nzz\r\n")
        return False
    if path == "/truncate":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789")
        return False
    if path == "/continue":
        conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfinal")
        return True
    if path == "/idle-close":
        # Answers as if the connection could stay, then drops it at once.
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
        return False
    if path == "/early":
        # Refuses the body unread, answering at once and closing.
        conn.sendall(b"HTTP/1.1 413 Payload Too Large\r\nConnection: close\r\nContent-Length: 7\r\n\r\ntoo big")
        return False
    if path == "/gzip":
        data = gzip.compress(b"compressed body " * 100)
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: %d\r\n\r\n" % len(data) + data)
        return True
    if path == "/redirect":
        conn.sendall(b"HTTP/1.1 302 Found\r\nLocation: /cl?size=3\r\nContent-Length: 5\r\n\r\nmoved")
        return True
    if path == "/echo":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
        return True
    conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
    return True


def serve(conn, n, context):
    buf = b""
    try:
        if context:
            conn = context.wrap_socket(conn, server_side=True, do_handshake_on_connect=False)
            try:
                conn.do_handshake()
            except (OSError, ssl.SSLError) as error:
                log("TLSERR %d %s" % (n, error))
                # Linger like a production server: stop sending, then drain
                # what the client already sent, so that the alert reaches it
                # instead of being wiped out by a reset.
                raw = socket.socket.detach(conn)
                plain = socket.socket(fileno=raw)
                plain.shutdown(socket.SHUT_WR)
                plain.settimeout(2)
                try:
                    while plain.recv(65536):
                        pass
                except OSError:
                    pass
                plain.close()
                return
        while True:
            request, _, buf = read_request(conn, buf)
            if request is None:
                break
            method, target, headers, body, raw = request
            log("REQ %d %s %s" % (n, method, target))
            log("RAW %d %s" % (n, raw.hex()))
            if not respond(conn, n, method, target, headers, body):
                break
            if headers.get("connection", "").lower() == "close":
                break
    except (OSError, ssl.SSLError) as error:
        log("ERR %d %s" % (n, error))
    finally:
        try:
            conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        conn.close()
        log("CLOSED %d" % n)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--client-ca")
    args = parser.parse_args()
    context = None
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        if args.client_ca:
            context.verify_mode = ssl.CERT_REQUIRED
            context.load_verify_locations(args.client_ca)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    log("READY %d" % listener.getsockname()[1])
    count = 0
    while True:
        conn, _ = listener.accept()
        count += 1
        log("CONN %d" % count)
        threading.Thread(target=serve, args=(conn, count, context), daemon=True).start()


if __name__ == "__main__":
    main()
