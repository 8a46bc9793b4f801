#!/usr/bin/python3
"""CBOR request bodies for the query tests, written by the cbor2 package.

Prints one line per body: its name, a blank and the body in hexadecimal. The bodies come
from an encoder other than ours so that a mistake shared by our reader and writer shows.
"""

import hashlib
import struct
import sys

import cbor2

Q = "{ hero { name } }"
H = hashlib.sha256(Q.encode()).hexdigest()
WRONG = "0" * 64


class Raw:
    """Bytes that go into the output as they are (for float widths cbor2 does not pick)."""

    def __init__(self, data):
        self.data = data


def has_raw(value):
    if isinstance(value, Raw):
        return True
    if isinstance(value, dict):
        return any(has_raw(v) for v in value.values())
    if isinstance(value, list):
        return any(has_raw(v) for v in value)
    return False


def enc(value):
    """cbor2's encoding; only the lists and maps around Raw values are put together here."""
    if not has_raw(value):
        return cbor2.dumps(value)
    if isinstance(value, Raw):
        return value.data
    if isinstance(value, dict):
        out = bytearray(head(5, len(value)))
        for k, v in value.items():
            out += enc(k) + enc(v)
        return bytes(out)
    if isinstance(value, list):
        out = bytearray(head(4, len(value)))
        for v in value:
            out += enc(v)
        return bytes(out)
    raise TypeError(value)


def head(major, n):
    # Only the shortest heads cbor2 itself writes; the lengths here are small.
    if n < 24:
        return bytes([major << 5 | n])
    if n < 256:
        return bytes([major << 5 | 24, n])
    return bytes([major << 5 | 25]) + struct.pack(">H", n)


HALF_ONE = Raw(b"\xf9\x3c\x00")
SINGLE_ONE = Raw(b"\xfa\x3f\x80\x00\x00")


def pq(version, digest):
    return {"persistedQuery": {"version": version, "sha256Hash": digest}}


bodies = {
    # Extension rules (one request each).
    "pq_double_upper": {"query": Q, "extensions": pq(1.0, H.upper())},
    "pq_half_hash_only": {"extensions": pq(HALF_ONE, H)},
    "pq_single_hash_only": {"extensions": pq(SINGLE_ONE, H)},
    "pq_int_version_hash_only": {"extensions": pq(1, H)},
    "pq_int_version_with_text": {"query": Q, "extensions": pq(1, H)},
    "pq_version2_with_text": {"query": Q, "extensions": pq(2.0, H)},
    "pq_short_hash": {"query": Q, "extensions": pq(1.0, H[:63])},
    "pq_long_hash": {"query": Q, "extensions": pq(1.0, H + "0")},
    "pq_non_hex": {"query": Q, "extensions": pq(1.0, "g" + H[1:])},
    "pq_bytes_hash": {"query": Q, "extensions": pq(1.0, bytes.fromhex(H))},
    "pq_mismatch": {"query": Q, "extensions": pq(1.0, WRONG)},
    "pq_not_object": {"query": Q, "extensions": {"persistedQuery": [1.0, H]}},
    "cc_no_cache": {"query": Q, "extensions": {"cacheControl": {"version": 1.0, "noCache": True}}},
    "cc_no_cache_false": {
        "query": Q, "extensions": {"cacheControl": {"version": 1.0, "noCache": False}}},
    "cc_no_cache_int": {"query": Q, "extensions": {"cacheControl": {"version": 1.0, "noCache": 1}}},
    "cc_int_version": {"query": Q, "extensions": {"cacheControl": {"version": 1, "noCache": True}}},
    "iir_list": {"query": Q, "extensions": {"includeInResponse": ["tracing", 7, b"x", "cacheControl"]}},
    "iir_text": {"query": Q, "extensions": {"includeInResponse": "tracing"}},
    "iir_null": {"query": Q, "extensions": {"includeInResponse": None}},
    "other_extension": {"query": Q, "extensions": {"other": {"version": 1.0}}},
    # Bodies for the batch decoder.
    "single": {"query": "query Q { hero { name } }", "operationName": "Q",
               "variables": {"n": -5, "u": 2**64 - 1, "b": b"\x00\x01", "f": 1.5, "t": "x"}},
    "single_folded_keys": {"Query": Q, "QUERY": Q},
    "single_syntax_error": {"query": "{ hero { name }"},
    "single_no_query": {"variables": {}},
    "list": [{"query": Q}, None, {"query": "{ a"}, {"query": Q, "extensions": pq(1.0, WRONG)},
             {"extensions": pq(1.0, H)}],
    "empty_list": [],
    "list_with_number": [{"query": Q}, 5],
    "text_string": "{ hero { name } }",
    "variables_not_map": {"query": Q, "variables": [1, 2]},
    "null": None,
    "truncated": None,  # filled below
}

out = {name: enc(v) for name, v in bodies.items()}
out["indefinite_list"] = b"\x9f" + enc({"query": Q}) + enc({"query": "{ b }"}) + b"\xff"
out["truncated"] = enc({"query": Q})[:-3]
# Variables nested deeper than any reader allows.
deep = b"\x81" * 400 + b"\x00"
out["deep_variables"] = head(5, 2) + enc("query") + enc(Q) + enc("variables") + head(5, 1) + \
    enc("v") + deep
# A text string that is not UTF-8 (cbor2 only writes valid text).
raw_text = b'{ a(x: "\xff") }'
out["single_invalid_utf8"] = b"\xa1" + cbor2.dumps("query") + head(3, len(raw_text)) + raw_text
# What our writer must produce for a record with every field (keys in byte order, floats as
# eight bytes): cbor2 keeps the insertion order of a dict and writes floats at full width.
out["written_record"] = cbor2.dumps({
    "extensions": {"e": 1.0},
    "operationName": "Q",
    "query": "query Q{hero{name}}",
    "variables": {"a": [1, -2, 1.5, None, True], "b": b"\x00\x01"},
})
out["written_list"] = cbor2.dumps([{"query": "{hero{name}}"}, {"query": ""}])
out["written_parsed"] = cbor2.dumps({"normalized": "n", "raw": "r", "signature": "s"})

for name in sorted(out):
    sys.stdout.write(name + " " + out[name].hex() + "\n")
