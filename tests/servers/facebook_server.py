#!/usr/bin/python3
"""A stand-in for the Facebook site and its Graph endpoint.

  python3 facebook_server.py [refuse-uploads] [manual] [expires=SECONDS]

  GET  /oauth/authorize        the sign-in page: a form whose "Allow" and
                               "Refuse" buttons post to /login (see below
                               for who presses them). A browser that carries
                               the session cookie is sent straight on to the
                               redirect.
  POST /login                  sets the session cookie and redirects to the
                               redirect_uri with "#access_token=...&
                               expires_in=3600" (or the SECONDS given), or,
                               refused, with
                               "?error=access_denied&error_description=..."
  GET  /connect/login_success.html   a plain page
  GET  /me                     the profile as JSON (400 and a JSON error for
                               a wrong token); sets a cookie of the Graph's
  GET  /me/picture             302 to /pictures/profile.png, a 2x2 PNG
  POST /me/photos              multipart: the photo's id as JSON; with
                               "refuse-uploads", 400 and a JSON error

The sign-in page presses "Allow" by itself unless the server was told
"manual" (GET /control/manual, or the argument "manual"), so that a test can
press a button.
Each request prints a line: "AUTHORIZE <client_id> <scope> <redirect_uri>",
"LOGIN_FORM", "REMEMBERED", "LOGIN <answer>", "PROFILE <token>",
"PICTURE <token>", "UPLOAD <json of the parts and the token>". Prints
"READY <port>" once listening.
"""
import email.parser
import email.policy
import hashlib
import json
import struct
import sys
import urllib.parse
import zlib

import common

TOKEN = "EAAB+tok/en"
REFUSE_UPLOADS = "refuse-uploads" in sys.argv[1:]
STATE = {"manual": "manual" in sys.argv[1:]}
EXPIRES = next((a[len("expires="):] for a in sys.argv[1:] if a.startswith("expires=")), "3600")


def png(width, height, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


PICTURE = png(2, 2, (0x3b, 0x59, 0x98))

LOGIN_PAGE = """<!DOCTYPE html>
<html><head><title>Log in</title></head>
<body style="margin:0">
<form id="login" method="post" action="/login">
<input type="hidden" name="redirect_uri" value="%(redirect)s">
<button name="answer" value="allow" id="allow"
  style="position:absolute;left:0;top:0;width:100%%;height:70%%;font-size:40px">Allow</button>
<button name="answer" value="refuse" id="refuse"
  style="position:absolute;left:0;top:70%%;width:100%%;height:30%%">Refuse</button>
</form>
%(script)s
</body></html>
"""


class Handler(common.Handler):
    def answer(self, status, body, content_type="text/plain", headers=()):
        super().answer(status, body, [("Content-Type", content_type)] + list(headers))

    def token(self, query):
        return query.get("access_token", "-")

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        if url.path == "/control/manual":
            STATE["manual"] = True
            self.answer(200, "manual")
        elif url.path == "/oauth/authorize":
            # The redirect address stands unescaped in the query: it is
            # everything from "redirect_uri=" to the next parameter.
            raw = url.query
            start = raw.find("redirect_uri=") + len("redirect_uri=")
            end = raw.find("&", start)
            redirect = raw[start:end if end >= 0 else len(raw)]
            self.say("AUTHORIZE %s %s %s" % (query.get("client_id", "-"), query.get("scope", "-"), redirect))
            if "fbsession=ok" in self.headers.get("Cookie", ""):
                self.say("REMEMBERED")
                self.answer(302, "", headers=[("Location", redirect + "#access_token=%s&expires_in=%s" % (TOKEN, EXPIRES))])
                return
            self.say("LOGIN_FORM")
            script = "" if STATE["manual"] else "<script>document.getElementById('allow').click()</script>"
            self.answer(200, LOGIN_PAGE % {"redirect": redirect, "script": script}, "text/html")
        elif url.path == "/connect/login_success.html":
            self.answer(200, "<html><body>Success</body></html>", "text/html")
        elif url.path == "/me":
            self.say("PROFILE " + self.token(query))
            if self.token(query) != TOKEN:
                self.answer(400, json.dumps({"error": {"message": "Invalid OAuth access token.", "type": "OAuthException"}}),
                            "application/json")
                return
            self.answer(200, json.dumps({"id": "1001", "name": "Ada Lovelace", "email": "ada@example.com",
                                         "username": "ada.l"}), "application/json",
                        [("Set-Cookie", "graph=1; Path=/")])
        elif url.path == "/me/picture":
            self.say("PICTURE " + self.token(query))
            self.answer(302, "", headers=[("Location", "/pictures/profile.png")])
        elif url.path == "/pictures/profile.png":
            self.answer(200, PICTURE, "image/png")
        else:
            self.answer(404, "no such page")

    def do_POST(self):
        url = urllib.parse.urlparse(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if url.path == "/login":
            form = dict(urllib.parse.parse_qsl(body.decode()))
            self.say("LOGIN " + form.get("answer", "-"))
            redirect = form.get("redirect_uri", "")
            if form.get("answer") == "allow":
                self.answer(302, "", headers=[("Set-Cookie", "fbsession=ok; Path=/; Max-Age=3600"),
                                              ("Location", redirect + "#access_token=%s&expires_in=%s" % (TOKEN, EXPIRES))])
            else:
                self.answer(302, "", headers=[("Location", redirect + "?error_reason=user_denied&error=access_denied"
                                               "&error_description=Permissions+error")])
        elif url.path == "/me/photos":
            message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
                b"Content-Type: " + self.headers.get("Content-Type", "").encode() + b"\r\n\r\n" + body)
            parts = []
            for part in message.iter_parts():
                data = part.get_payload(decode=True) or b""
                parts.append({"name": part.get_param("name", header="content-disposition"),
                              "filename": part.get_filename(), "type": part.get_content_type(),
                              "size": len(data), "sha256": hashlib.sha256(data).hexdigest()})
            self.say("UPLOAD " + json.dumps({"parts": parts, "token": self.token(query)}, sort_keys=True))
            if REFUSE_UPLOADS or self.token(query) != TOKEN:
                self.answer(400, json.dumps({"error": {"message": "(#324) Requires upload file", "type": "OAuthException"}}),
                            "application/json")
                return
            self.answer(200, json.dumps({"id": "7770001", "post_id": "1001_7770001"}), "application/json")
        else:
            self.answer(404, "no such page")


common.serve(Handler)
