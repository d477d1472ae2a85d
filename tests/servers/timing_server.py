#!/usr/bin/env python3
"""An HTTP server on 127.0.0.1 that is slow on purpose, for timeout,
throttling and progress tests.

It prints "READY <port>" once listening, then one line per event:
  REQ <method> <path>   a request's head arrived
  DONE <path> <bytes>   a request's body was read whole
  RANGE <value>         the request asked for a range
Paths:
  /silent       reads the request and never answers
  /drip         answers 6 body bytes, one every 0.5 s
  /slowread     reads the body at about 256 KB/s, then answers "ok"
  /empty        answers an empty body with no length given
  /stall        without a Range header: announces 100 bytes, sends 40 and
                goes silent; with "Range: bytes=40-": sends the other 60
  /trickle      announces 60 body bytes and sends one a second
  /steady       sends 32 KiB every 0.25 s, 320 KiB in all
  /pac-trickle  a PAC script (DIRECT) sent one byte a second
  /pac-loop     a PAC script whose FindProxyForURL never returns
  anything else reads the body and answers "ok"
Requests in absolute form (as to a proxy) are logged as they came and
answered like the others, so the server can stand in for a proxy that a PAC
script names.
"""
import socket
import sys
import threading
import time

lock = threading.Lock()

# Answers sent a piece at a time: the pieces, and the pause before each.
SLOW_ANSWERS = {
    "/drip": ([b"x"] * 6, 0.5),
    "/trickle": ([b"x"] * 60, 1),
    "/steady": ([b"s" * 32768] * 10, 0.25),
    "/pac-trickle": ([bytes([c]) for c in b"function FindProxyForURL(url, host) { return 'DIRECT'; }"], 1),
}


def log(line):
    with lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def handle(conn):
    try:
        buf = b""
        while b"\r\n\r\n" not in buf:
            data = conn.recv(65536)
            if not data:
                return
            buf += data
        head, _, body = buf.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        method, path = lines[0].split(" ")[:2]
        length = 0
        ranged = None
        for line in lines[1:]:
            name, _, value = line.partition(":")
            if name.strip().lower() == "content-length":
                length = int(value.strip())
            if name.strip().lower() == "range":
                ranged = value.strip()
        log("REQ %s %s" % (method, path))
        if path.startswith("http://"):
            path = "/" + path.split("/", 3)[3] if path.count("/") >= 3 else "/"
        if ranged:
            log("RANGE %s" % ranged)
        if path == "/stall":
            body = bytes(range(100))
            if ranged == "bytes=40-":
                conn.sendall(b"HTTP/1.1 206 Partial Content\r\nContent-Length: 60\r\n"
                             b"Content-Range: bytes 40-99/100\r\nConnection: close\r\n\r\n" + body[40:])
                return
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + body[:40])
            time.sleep(30)
            return
        if path == "/silent":
            time.sleep(30)
            return
        slow = path == "/slowread"
        received = len(body)
        while received < length:
            data = conn.recv(16384 if slow else 65536)
            if not data:
                return
            received += len(data)
            if slow:
                time.sleep(len(data) / 262144.0)
        log("DONE %s %d" % (path, received))
        if path in SLOW_ANSWERS:
            pieces, delay = SLOW_ANSWERS[path]
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % sum(len(p) for p in pieces))
            for piece in pieces:
                time.sleep(delay)
                conn.sendall(piece)
            return
        if path == "/pac-loop":
            script = b"function FindProxyForURL(url, host) { while (true) {} }"
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s" % (len(script), script))
            return
        if path == "/empty":
            conn.sendall(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")
            return
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
    except OSError:
        pass
    finally:
        conn.close()


def main():
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    log("READY %d" % server.getsockname()[1])
    server.settimeout(60)
    try:
        while True:
            conn, _ = server.accept()
            # A small receive buffer, so that a slow reader holds the sender back.
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
            threading.Thread(target=handle, args=(conn,), daemon=True).start()
    except OSError:
        pass


if __name__ == "__main__":
    main()
