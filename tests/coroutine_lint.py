#!/usr/bin/env python3
"""Finds the co_await spellings that g++ 12 compiles wrongly, in the project's sources.

g++ 12 lays out a coroutine's frame wrongly when a co_await sits in the condition of an if,
while, for or switch, destroys awaitables and temporaries twice (or ones never made) when a
co_await shares an expression with && || or ?:, and gtest's EXPECT_/ASSERT_ macros expand into
if conditions. The resulting crashes are rare and far from the cause, so the spellings are
refused outright: give the co_await a statement of its own and test the named result.

A line that combines awaitables with asio's awaitable operators (a || b) may carry the comment
"awaitable operators" to be let through.

Usage: coroutine_lint.py <source-root>   exit status 1 and one line per finding when any
"""
import os
import re
import sys


def blank(match):
    return re.sub(r"[^\n]", " ", match.group(0))


def code_only(text):
    text = re.sub(r'"(\\.|[^"\\\n])*"', lambda m: '"' + " " * (len(m.group(0)) - 2) + '"', text)
    text = re.sub(r"//[^\n]*", blank, text)
    return re.sub(r"/\*.*?\*/", blank, text, flags=re.S)


def findings(path, text):
    # The comment on the line itself or on the line above.
    allowed = {n + k for n, line in enumerate(text.split("\n")) if "awaitable operators" in line
               for k in (1, 2)}
    code = code_only(text)

    def line_of(offset):
        return code.count("\n", 0, offset) + 1

    for m in re.finditer(r"\b(if|while|for|switch|EXPECT_\w+|ASSERT_\w+)\s*\(", code):
        depth, i = 1, m.end()
        while i < len(code) and depth:
            depth += {"(": 1, ")": -1}.get(code[i], 0)
            i += 1
        if "co_await" in code[m.end():i - 1]:
            yield f"{path}:{line_of(m.start())}: co_await inside {m.group(1)}(...)"
    offset = 0
    for stmt in re.split(r"[;{}]", code):
        if "co_await" in stmt and re.search(r"&&|\|\||\?", stmt):
            start = offset + len(stmt) - len(stmt.lstrip())
            lines = set(range(line_of(start), line_of(offset + len(stmt)) + 1))
            if not lines & allowed:
                yield f"{path}:{line_of(start)}: co_await in an expression with && || or ?:"
        offset += len(stmt) + 1


def main(root):
    bad = []
    for directory, subdirs, files in os.walk(root):
        subdirs[:] = [d for d in subdirs if d not in ("build", "node_modules", ".git")
                      and not d.startswith("build-")]
        for name in sorted(files):
            if name.endswith((".cpp", ".h")):
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                if "co_await" in text:
                    bad.extend(findings(os.path.relpath(path, root), text))
    for b in bad:
        print(b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
