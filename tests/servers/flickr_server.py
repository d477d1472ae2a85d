#!/usr/bin/python3
"""A stand-in for Flickr's sign-in and upload services, which checks every
OAuth signature independently with oauthlib.

  python3 flickr_server.py KEY SECRET

  GET  /services/oauth/request_token  signed with the consumer secret, with
                                      an oauth_callback: a request token
  GET  /services/oauth/authorize      the user says yes at once: 302 to the
                                      callback with the token and a verifier
  GET  /services/oauth/access_token   signed with the request token: the
                                      access token and the user's names
  POST /services/upload/              multipart, signed with the access
                                      token over the text fields: a photo id
                                      (a title of "refuse me" gets stat="fail")
  GET  /services/rest/                JSON methods, signed either way: the
                                      old style (api_key, api_sig, auth_token)
                                      or OAuth with the access token:
                                      flickr.auth.getFrob, flickr.auth.getToken
                                      (stat="fail" until the frob is
                                      authorised), flickr.test.login,
                                      flickr.auth.oauth.getAccessToken
  GET  /services/auth/                the user authorises the frob at once

A bad signature gets 401 "oauth_problem=signature_invalid". Each request
prints a line: "REQUEST_TOKEN <callback>", "AUTHORIZE <token> <perms>",
"ACCESS_TOKEN <token> <verifier>", "UPLOAD <json of fields, file name, type,
size>", "AUTH <frob> <perms>", "REST <method> <token or ->", "BADSIG <path>".
Prints "READY <port>" once listening.
"""
import email.parser
import email.policy
import hashlib
import json
import sys
import urllib.parse

from oauthlib.common import Request
from oauthlib.oauth1.rfc5849 import signature

import common

KEY, SECRET = sys.argv[1], sys.argv[2]
REQUEST_TOKEN, REQUEST_SECRET, VERIFIER = "req-token-72", "req-secret+/=", "verif 9"
ACCESS_TOKEN, ACCESS_SECRET = "72157-access", "acc&secret"
PHOTO_ID = "53421987"
FROB, AUTH_TOKEN = "72157-frob", "45-auth-token"
AUTHORISED = set()


def api_sig(params):
    text = SECRET + "".join(k + v for k, v in sorted(params.items()) if k != "api_sig")
    return hashlib.md5(text.encode()).hexdigest()


class Handler(common.Handler):

    def oauth(self, token_secret, body_params=()):
        """The oauth parameters when the signature holds, else None."""
        uri = "http://%s%s" % (self.headers["Host"], self.path)
        headers = {"Authorization": self.headers.get("Authorization", "")}
        try:
            params = signature.collect_parameters(
                uri_query=urllib.parse.urlparse(uri).query, body=list(body_params),
                headers=headers, exclude_oauth_signature=False)
        except Exception as error:  # a malformed header
            self.say("BADSIG %s %s" % (urllib.parse.urlparse(self.path).path, error))
            self.answer(400, "oauth_problem=parameter_rejected")
            return None
        given = dict(params)
        request = Request(uri, http_method=self.command, headers=headers)
        # What is signed is everything but the signature itself.
        request.params = [(k, v) for k, v in params if k != "oauth_signature"]
        request.signature = given.get("oauth_signature", "")
        if (given.get("oauth_consumer_key") != KEY or "oauth_nonce" not in given
                or "oauth_timestamp" not in given
                or not signature.verify_hmac_sha1(request, SECRET, token_secret)):
            self.say("BADSIG " + urllib.parse.urlparse(self.path).path)
            self.answer(401, "oauth_problem=signature_invalid")
            return None
        return given

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        if url.path == "/services/oauth/request_token":
            given = self.oauth(None)
            if given is None:
                return
            self.say("REQUEST_TOKEN " + given.get("oauth_callback", "-"))
            self.answer(200, urllib.parse.urlencode({
                "oauth_callback_confirmed": "true", "oauth_token": REQUEST_TOKEN,
                "oauth_token_secret": REQUEST_SECRET}))
        elif url.path == "/services/oauth/authorize":
            self.say("AUTHORIZE %s %s" % (query.get("oauth_token"), query.get("perms")))
            callback = "montrelle://callback?" + urllib.parse.urlencode(
                {"oauth_token": query.get("oauth_token", ""), "oauth_verifier": VERIFIER})
            self.answer(302, "", [("Location", callback)])
        elif url.path == "/services/oauth/access_token":
            given = self.oauth(REQUEST_SECRET)
            if given is None:
                return
            self.say("ACCESS_TOKEN %s %s" % (given.get("oauth_token"), given.get("oauth_verifier")))
            if given.get("oauth_token") != REQUEST_TOKEN or given.get("oauth_verifier") != VERIFIER:
                self.answer(401, "oauth_problem=token_rejected")
                return
            self.answer(200, urllib.parse.urlencode({
                "fullname": "Ada Lovelace", "oauth_token": ACCESS_TOKEN,
                "oauth_token_secret": ACCESS_SECRET, "user_nsid": "12037949@N01",
                "username": "ada.l"}))
        elif url.path == "/services/auth/":
            if query.get("api_key") != KEY or query.get("api_sig") != api_sig(query):
                self.say("BADSIG " + url.path)
                self.answer(403, "bad signature")
                return
            self.say("AUTH %s %s" % (query.get("frob"), query.get("perms")))
            AUTHORISED.add(query.get("frob"))
            self.answer(200, "You may close this page.")
        elif url.path == "/services/rest/":
            self.rest(query)
        else:
            self.answer(404, "no such page")

    def rest(self, query):
        if "Authorization" in self.headers:
            given = self.oauth(ACCESS_SECRET)
            if given is None:
                return
            token = given.get("oauth_token") if given.get("oauth_token") == ACCESS_TOKEN else None
        elif query.get("api_key") == KEY and query.get("api_sig") == api_sig(query):
            token = query.get("auth_token") if query.get("auth_token") == AUTH_TOKEN else None
        else:
            self.say("BADSIG /services/rest/")
            self.answer(200, json.dumps({"stat": "fail", "code": 96, "message": "Invalid signature"}))
            return
        method = query.get("method")
        self.say("REST %s %s" % (method, token or "-"))
        fail = {"stat": "fail", "code": 98, "message": "Invalid auth token"}
        if method == "flickr.auth.getFrob":
            result = {"frob": {"_content": FROB}, "stat": "ok"}
        elif method == "flickr.auth.getToken":
            result = {"auth": {"token": {"_content": AUTH_TOKEN}, "perms": {"_content": "write"},
                               "user": {"nsid": "12037949@N01", "username": "ada.l", "fullname": "Ada Lovelace"}},
                      "stat": "ok"} if query.get("frob") in AUTHORISED else \
                {"stat": "fail", "code": 108, "message": "Invalid frob"}
        elif method == "flickr.test.login":
            result = {"user": {"id": "12037949@N01", "username": {"_content": "ada.l"}}, "stat": "ok"} if token else fail
        elif method == "flickr.auth.oauth.getAccessToken" and token == AUTH_TOKEN:
            result = {"auth": {"access_token": {"oauth_token": ACCESS_TOKEN, "oauth_token_secret": ACCESS_SECRET}},
                      "stat": "ok"}
        else:
            result = fail
        self.answer(200, json.dumps(result))

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if urllib.parse.urlparse(self.path).path != "/services/upload/":
            self.answer(404, "no such page")
            return
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            b"Content-Type: " + self.headers.get("Content-Type", "").encode() + b"\r\n\r\n" + body)
        fields, photo = [], None
        for part in message.iter_parts():
            name = part.get_param("name", header="content-disposition")
            if part.get_filename() is not None:
                photo = (name, part.get_filename(), part.get_content_type(), len(part.get_payload(decode=True)))
            else:
                fields.append((name, part.get_payload(decode=True).decode("utf-8")))
        given = self.oauth(ACCESS_SECRET, fields)
        if given is None:
            return
        self.say("UPLOAD " + json.dumps({"fields": dict(fields), "token": given.get("oauth_token"),
                                         "photo": photo}, sort_keys=True))
        if dict(fields).get("title") == "refuse me":
            self.answer(200, '<?xml version="1.0" encoding="utf-8" ?>\n<rsp stat="fail">\n'
                        '\t<err code="5" msg="Filetype was not recognised" />\n</rsp>\n')
            return
        self.answer(200, '<?xml version="1.0" encoding="utf-8" ?>\n<rsp stat="ok">\n'
                    '<photoid>%s</photoid>\n</rsp>\n' % PHOTO_ID)


common.serve(Handler)
