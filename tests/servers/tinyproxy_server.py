#!/usr/bin/python3
"""tinyproxy on 127.0.0.1, optionally asking for Basic credentials.

Usage: tinyproxy_server.py [user password]. Prints "READY <port>" once the
proxy accepts connections, and ends the proxy when its own input closes or
it is terminated.
"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    port = free_port()
    folder = tempfile.mkdtemp()
    conf = os.path.join(folder, "tinyproxy.conf")
    with open(conf, "w") as f:
        f.write("Port %d\nListen 127.0.0.1\nTimeout 20\nMaxClients 20\nLogLevel Critical\n" % port)
        f.write("PidFile \"%s\"\n" % os.path.join(folder, "pid"))
        if len(sys.argv) == 3:
            f.write("BasicAuth %s %s\n" % (sys.argv[1], sys.argv[2]))
    child = subprocess.Popen(["tinyproxy", "-d", "-c", conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    signal.signal(signal.SIGTERM, lambda *a: (child.terminate(), sys.exit(0)))
    deadline = time.monotonic() + 25
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            break
        except OSError:
            if time.monotonic() > deadline or child.poll() is not None:
                # Said plainly rather than as a READY that nothing answers.
                sys.stdout.write("FAILED tinyproxy did not listen on %d\n" % port)
                sys.stdout.flush()
                child.kill()
                sys.exit(1)
            time.sleep(0.02)
    sys.stdout.write("READY %d\n" % port)
    sys.stdout.flush()
    try:
        child.wait()
    finally:
        if child.poll() is None:
            child.terminate()


if __name__ == "__main__":
    main()
