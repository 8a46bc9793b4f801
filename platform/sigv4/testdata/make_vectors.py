#!/usr/bin/env python3
"""Writes vectors.json: requests signed by botocore's SigV4Auth at a fixed time with fixed keys,
so the C++ signer can be checked against an independent implementation. Run it again only when
cases are added: python3 make_vectors.py > vectors.json"""
import datetime
import json
from unittest import mock

import botocore.auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

NOW = datetime.datetime(2024, 5, 1, 12, 34, 56)
ACCESS = "AKIDEXAMPLE"
SECRET = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"

CASES = [
    # name, host, path (as sent), query (as sent), token, headers, body
    ("plain", "lambda.eu-west-1.amazonaws.com", "/2015-03-31/functions/api/invocations", "",
     "", {"X-Amz-Invocation-Type": "RequestResponse"}, '{"httpMethod":"POST"}'),
    ("latest qualifier", "lambda.eu-west-1.amazonaws.com",
     "/2015-03-31/functions/api/invocations", "Qualifier=%24LATEST", "",
     {"X-Amz-Invocation-Type": "RequestResponse"}, '{"body":"{}","isBase64Encoded":false}'),
    ("alias and session token", "lambda.us-east-1.amazonaws.com",
     "/2015-03-31/functions/graph-api/invocations", "Qualifier=live",
     "FQoGZXIvYXdzEXAMPLE//token+with/slashes=",
     {"X-Amz-Invocation-Type": "RequestResponse"}, '{"isBase64Encoded":false}'),
    ("escaped path segment and loopback host", "127.0.0.1:4567",
     "/2015-03-31/functions/my%20fn/invocations", "b=2&a=1", "",
     {"X-Amz-Invocation-Type": "RequestResponse", "X-Custom": "  two   words  "}, ""),
]


def sign(host, path, query, token, headers, body):
    url = "https://" + host + path + ("?" + query if query else "")
    req = AWSRequest(method="POST", url=url, data=body.encode(), headers=dict(headers, Host=host))
    auth = botocore.auth.SigV4Auth(Credentials(ACCESS, SECRET, token or None), "lambda",
                                   host.split(".")[1] if host.startswith("lambda.") else "eu-west-1")
    with mock.patch.object(botocore.auth, "get_current_datetime", return_value=NOW):
        auth.add_auth(req)
    return req.headers["Authorization"], req.headers["X-Amz-Date"]


def main():
    out = {"now": int(NOW.replace(tzinfo=datetime.timezone.utc).timestamp()),
           "accessKeyId": ACCESS, "secretAccessKey": SECRET, "cases": []}
    for name, host, path, query, token, headers, body in CASES:
        authorization, amz_date = sign(host, path, query, token, headers, body)
        region = host.split(".")[1] if host.startswith("lambda.") else "eu-west-1"
        out["cases"].append({"name": name, "host": host, "path": path, "query": query,
                             "region": region, "sessionToken": token, "headers": headers,
                             "body": body, "amzDate": amz_date, "authorization": authorization})
    print(json.dumps(out, indent=2, sort_keys=True))


if __name__ == "__main__":
    main()
