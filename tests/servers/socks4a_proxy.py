#!/usr/bin/env python3
"""A minimal SOCKS4/4a proxy on 127.0.0.1 for transport tests.

Prints "READY <port>", then "CONNECT <host> <port>" for each tunnel asked.
"""
import socket
import struct
import sys
import threading


def pipe(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    finally:
        try:
            sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass


def read_until_nul(conn):
    out = b""
    while not out.endswith(b"\0"):
        byte = conn.recv(1)
        if not byte:
            raise OSError("closed")
        out += byte
    return out[:-1]


def handle(conn):
    try:
        header = b""
        while len(header) < 8:
            header += conn.recv(8 - len(header))
        version, command, port = struct.unpack(">BBH", header[:4])
        address = header[4:8]
        read_until_nul(conn)  # user id
        if address[:3] == b"\0\0\0" and address[3] != 0:
            host = read_until_nul(conn).decode()
        else:
            host = socket.inet_ntoa(address)
        sys.stdout.write("CONNECT %s %d\n" % (host, port))
        sys.stdout.flush()
        try:
            upstream = socket.create_connection((host, port))
        except OSError:
            conn.sendall(b"\0\x5b\0\0\0\0\0\0")
            conn.close()
            return
        conn.sendall(b"\0\x5a\0\0\0\0\0\0")
        threading.Thread(target=pipe, args=(upstream, conn), daemon=True).start()
        pipe(conn, upstream)
    except OSError:
        conn.close()


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    sys.stdout.write("READY %d\n" % listener.getsockname()[1])
    sys.stdout.flush()
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=handle, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
