#!/usr/bin/python3
"""A server that guards paths with Basic authentication and reports what it saw.

  /basic/<user>/<password>  200 "ok" for those credentials, else 401 (realm "vault")
  /scheme/<name>            401 offering only the scheme <name>
  /pac/<port>               a PAC script sending URLs with "via-proxy" to 127.0.0.1:<port>
  /held-pac/<port>/<tag>    the same script, sent only once /release/<tag> is asked
  /release/<tag>            lets the requests held under <tag> go
  /mark/<n>                 prints "MARK <n>"

Each guarded request prints "AUTH <path> <Authorization or ->" and each 401
"CHALLENGE <path>". Prints "READY <port>" once listening.
"""
import base64
import collections
import threading

import common

RELEASES = collections.defaultdict(threading.Event)


class Handler(common.Handler):

    def do_GET(self):
        parts = self.path.split("/")
        if parts[1] == "mark":
            self.say("MARK " + parts[2])
            self.answer(200, "marked")
        elif parts[1] == "basic" and len(parts) == 4:
            given = self.headers.get("Authorization")
            self.say("AUTH %s %s" % (self.path, given or "-"))
            wanted = "Basic " + base64.b64encode(("%s:%s" % (parts[2], parts[3])).encode()).decode()
            if given == wanted:
                self.answer(200, "ok")
            else:
                self.say("CHALLENGE " + self.path)
                self.answer(401, "no", [("WWW-Authenticate", 'Basic realm="vault"')])
        elif parts[1] == "scheme":
            self.say("CHALLENGE " + self.path)
            self.answer(401, "no", [("WWW-Authenticate", parts[2] + ' realm="vault"')])
        elif parts[1] == "release":
            RELEASES[parts[2]].set()
            self.answer(200, "released")
        elif parts[1] in ("pac", "held-pac"):
            if parts[1] == "held-pac":
                self.say("HELD " + parts[3])
                RELEASES[parts[3]].wait(20)
            script = ('function FindProxyForURL(url, host) {\n'
                      '  if (url.indexOf("via-proxy") >= 0) return "PROXY 127.0.0.1:%s";\n'
                      '  return "DIRECT";\n}\n' % parts[2])
            self.answer(200, script, [("Content-Type", "application/x-ns-proxy-autoconfig")])
        else:
            self.answer(404, "unknown")


if __name__ == "__main__":
    common.serve(Handler)
