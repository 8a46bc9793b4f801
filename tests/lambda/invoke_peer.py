#!/usr/bin/env python3
"""A loopback stand-in for the Lambda Invoke API, for tests.

Every request's Signature Version 4 is computed again with botocore from the same secret; a
mismatch (or a wrong key id, a missing or wrong session token) is refused with 403. A signed
request is answered with the API-Gateway response that the function name scripts (see ANSWERS).
Each request is appended to the log file as one JSON line.

Usage: invoke_peer.py --log FILE [--access-key ID] [--secret KEY] [--token TOKEN]
Prints {"port": N} on its first line once it listens on 127.0.0.1.
"""
import argparse
import base64
import gzip
import json
import sys
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, unquote, urlsplit

import botocore.auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

ARGS = None
LOCK = threading.Lock()
CALLS = {}  # function name -> calls so far


def gql(data):
    return json.dumps({"data": data})


def answer_for(name, payload, qualifier, calls):
    """The function's answer payload (bytes) for its name, or None to hang."""
    if name in ("echo", "throttledonce"):
        # The payload the function got, inside a GraphQL answer, so tests can read it back.
        return json.dumps({"statusCode": 200,
                           "headers": {"Content-Type": "application/json",
                                       "set-cookie": "sid=from-function", "X-Echo": "1"},
                           "body": gql({"payload": payload, "qualifier": qualifier})})
    if name == "created":
        return json.dumps({"statusCode": 201, "headers": {"Content-Type": "application/json"},
                           "body": gql({"created": True})})
    if name == "nostatus":
        return json.dumps({"body": gql({"ok": 1})})
    if name == "base64":
        return json.dumps({"statusCode": 200, "isBase64Encoded": True,
                           "headers": {"Content-Type": "application/json"},
                           "body": base64.b64encode(gql({"b64": True}).encode()).decode()})
    if name == "gzip":
        return json.dumps({"statusCode": 200, "isBase64Encoded": True,
                           "headers": {"Content-Type": "application/json",
                                       "Content-Encoding": "gzip"},
                           "body": base64.b64encode(gzip.compress(gql({"gz": True}).encode()))
                           .decode()})
    if name == "deflate":
        c = zlib.compressobj(wbits=-15)
        raw = c.compress(gql({"deflated": True}).encode()) + c.flush()
        return json.dumps({"statusCode": 200, "isBase64Encoded": True,
                           "headers": {"Content-Type": "application/json",
                                       "Content-Encoding": "deflate"},
                           "body": base64.b64encode(raw).decode()})
    if name == "br":
        return json.dumps({"statusCode": 200, "headers": {"Content-Encoding": "br"},
                           "body": gql({"x": 1})})
    if name == "badbase64":
        return json.dumps({"statusCode": 202, "isBase64Encoded": True,
                           "headers": {"X-Kept": "yes"}, "body": "***"})
    if name == "nobody":
        return json.dumps({"statusCode": 200, "headers": {"X-Empty": "1"}})
    if name == "notobject":
        return json.dumps([1, 2])
    if name == "wrongtype":
        return json.dumps({"statusCode": "200", "body": "{}"})
    if name == "html":
        return json.dumps({"statusCode": 404, "headers": {"Content-Type": "text/html"},
                           "body": "<p>missing</p>"})
    if name == "hang":
        return None
    raise KeyError(name)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body, headers=()):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def refuse(self, status, kind, message):
        self.send(status, json.dumps({"Type": "User", "message": message}),
                  [("X-Amzn-Errortype", kind), ("Content-Type", "application/json")])

    def signature_problem(self, body):
        auth = self.headers.get("Authorization", "")
        if not auth.startswith("AWS4-HMAC-SHA256 "):
            return "no SigV4 Authorization"
        fields = dict(p.strip().split("=", 1) for p in auth[len("AWS4-HMAC-SHA256 "):].split(","))
        key, date, region, service, term = fields["Credential"].split("/")
        if key != ARGS.access_key or service != "lambda" or term != "aws4_request":
            return "wrong credential scope " + fields["Credential"]
        if ARGS.token and self.headers.get("X-Amz-Security-Token") != ARGS.token:
            return "wrong session token"
        signed = fields["SignedHeaders"].split(";")
        for required in ("host", "x-amz-date"):
            if required not in signed:
                return "unsigned " + required
        if ARGS.token and "x-amz-security-token" not in signed:
            return "unsigned session token"
        headers = {h: ",".join(self.headers.get_all(h)) for h in signed}
        req = AWSRequest(method=self.command, url="http://" + self.headers["Host"] + self.path,
                         data=body, headers=headers)
        req.context["timestamp"] = self.headers["X-Amz-Date"]
        signer = botocore.auth.SigV4Auth(Credentials(key, ARGS.secret, ARGS.token or None),
                                         "lambda", region)
        canonical = signer.canonical_request(req)
        want = signer.signature(signer.string_to_sign(req, canonical), req)
        if want != fields["Signature"]:
            return "signature mismatch; canonical request was:\n" + canonical
        return None

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        url = urlsplit(self.path)
        parts = url.path.split("/")
        problem = self.signature_problem(body)
        qualifier = parse_qs(url.query).get("Qualifier", [""])[0]
        name = unquote(parts[3]) if len(parts) == 5 else ""
        with LOCK:
            CALLS[name] = CALLS.get(name, 0) + 1
            calls = CALLS[name]
            with open(ARGS.log, "a") as log:
                log.write(json.dumps({"path": url.path, "query": url.query, "function": name,
                                      "qualifier": qualifier, "signed": problem is None,
                                      "problem": problem or "",
                                      "invocationType": self.headers.get("X-Amz-Invocation-Type", ""),
                                      "payload": body.decode("utf-8", "replace")}) + "\n")
        if problem:
            return self.refuse(403, "InvalidSignatureException", problem)
        if len(parts) != 5 or parts[1:3] != ["2015-03-31", "functions"] or parts[4] != "invocations":
            return self.refuse(404, "ResourceNotFoundException", "no such path " + url.path)
        if self.headers.get("X-Amz-Invocation-Type") != "RequestResponse":
            return self.refuse(400, "InvalidParameterValueException", "invocation type")
        if name == "throttled" or (name == "throttledonce" and calls == 1):
            return self.refuse(429, "TooManyRequestsException", "Rate exceeded")
        if name == "failing":
            return self.refuse(500, "ServiceException", "internal failure")
        try:
            answer = answer_for(name, body.decode("utf-8", "replace"), qualifier, calls)
        except KeyError:
            return self.refuse(404, "ResourceNotFoundException", "Function not found: " + name)
        if answer is None:
            time.sleep(30)
            return
        self.send(200, answer, [("Content-Type", "application/json"),
                                ("X-Amz-Executed-Version", "$LATEST")])


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--log", required=True)
    p.add_argument("--access-key", default="AKIDLOOPBACK")
    p.add_argument("--secret", default="loopback/secret/KEY")
    p.add_argument("--token", default="")
    ARGS = p.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(json.dumps({"port": server.server_address[1]}), flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
