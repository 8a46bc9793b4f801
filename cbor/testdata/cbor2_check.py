"""Independent CBOR peer for cbor_test (Python's cbor2).

  cbor2_check.py reencode   stdin: lines of hex CBOR; stdout: for each line the hex of
                            cbor2.dumps(cbor2.loads(line)) (floats as 8 bytes, maps in
                            the order read), or "error".
  cbor2_check.py vectors    stdout: lines "<canonical hex> <plain hex>": values that cbor2
                            writes in its canonical form (shortest floats: half and single
                            precision; length-first keys) and, beside them, the same values
                            with 8-byte floats and keys in ascending byte order.
"""
import sys

import cbor2


def sort_bytewise(v):
    if isinstance(v, dict):
        return {k: sort_bytewise(v[k]) for k in sorted(v, key=lambda k: k.encode())}
    if isinstance(v, list):
        return [sort_bytewise(x) for x in v]
    return v


def reencode():
    for line in sys.stdin:
        line = line.strip()
        try:
            print(cbor2.dumps(cbor2.loads(bytes.fromhex(line))).hex())
        except Exception:  # noqa: BLE001 - any failure is reported to the test
            print("error")


VECTORS = [
    0, 1, 23, 24, 255, 256, 65535, 65536, 2**32 - 1, 2**32, 2**64 - 1,
    -1, -24, -25, -256, -257, -(2**32), -(2**63),
    1.0, 1.5, -2.0, 0.0, -0.0, 65504.0, 5.960464477539063e-08, 100000.0, 3.4028234663852886e38,
    1.1, 1e300, -1e-300,
    "", "a", "\u00fc", "\u6c34", "\U0001f600", "x" * 300,
    b"", b"\x00\xff", bytes(range(256)),
    True, False, None,
    [], [1, [2, 3], [4, 5.5]], list(range(30)),
    {}, {"a": 1, "b": [2, 3]}, {"bb": 1, "a": 2, "ccc": {"B": True, "a": None, "aa": 0.5}},
    {"data": {"hero": {"name": "R2-D2", "friends": [{"name": "Luke"}, {"name": "Han"}]}},
     "extensions": {"cacheControl": {"version": 1, "hints": [{"path": ["hero"], "maxAge": 60}]}}},
]


def vectors():
    for v in VECTORS:
        print(cbor2.dumps(v, canonical=True).hex(), cbor2.dumps(sort_bytewise(v)).hex())


if __name__ == "__main__":
    {"reencode": reencode, "vectors": vectors}[sys.argv[1]]()
