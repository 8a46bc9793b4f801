#!/usr/bin/env python3
"""Splits a perf profile of vorund into the stages of a proxied GraphQL request.

Reads `perf script` output (samples with call chains) on standard input and prints each
stage's share of the samples; with a CPU time per request (microseconds) as the first argument,
also the microseconds per request of each stage. A sample belongs to the first stage whose
pattern a frame of its chain matches, stages tried in the order below; kernel time counts for
the stage whose code made the system call. Samples with no stage frame are "other" (event
loop, scheduling, allocation outside the stages).

Usage: perf script -i perf.data | stage_profile.py [cpu-us-per-request]
"""
import re
import sys

STAGES = [
    ("parse", r"graphql::parse::|NewParsedQuery|ParseQueryText|ParsedTextCache"),
    ("request decode", r"QueryBatchFromRequest|DecodeQueryBatch|QueryFromSerializedQuery"),
    ("answer decode", r"ResponseBatchFromBytes|ApplyCacheHTTPHeaders"),
    ("answer write", r"WriteHTTPTo|writeResponseHTTPHandler|H1Writer|H2Writer|GzipWriter|"
                     r"SetCacheHTTPHeaders|writeAll|flushOut|ResponseWriter"),
    ("origin exchange", r"vorundtls::|httpOrigin|makeHTTPRequest|rateLimitedOrigin|"
                        r"batchingOrigin|Curl_|curl_"),
    ("pipeline", r"graphql::handler::|httpHandler::|ServeGraphQL"),
    ("HTTP server", r"vorundhttp::|H1Conn|H2Conn|RequestParser|ServeConnection|AcceptLoop"),
]
PATTERNS = [(name, re.compile(p)) for name, p in STAGES]


def main():
    counts = {name: 0 for name, _ in STAGES}
    counts["other"] = 0
    frames = []
    total = 0

    def flush():
        nonlocal total
        if not frames:
            return
        total += 1
        for name, pat in PATTERNS:
            if any(pat.search(f) for f in frames):
                counts[name] += 1
                break
        else:
            counts["other"] += 1
        frames.clear()

    for line in sys.stdin:
        if not line.strip():
            flush()
        elif line.startswith((" ", "\t")):
            frames.append(line)
    flush()
    per_request = float(sys.argv[1]) if len(sys.argv) > 1 else None
    for name in [n for n, _ in STAGES] + ["other"]:
        share = counts[name] / total if total else 0
        us = f"  {share * per_request:6.1f} us" if per_request else ""
        print(f"{name:16s} {100 * share:5.1f}%{us}")


if __name__ == "__main__":
    main()
