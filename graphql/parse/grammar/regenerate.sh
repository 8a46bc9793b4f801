#!/bin/sh
# Regenerates the lexer, parser and listener from GraphQL.g4 with Debian's antlr4 tool (4.7.2).
# The output is checked in; run this after every change to the grammar and commit the result.
# (Debian's CMake antlr4_generate helper does not work with Debian's jar, so the tool is called
# directly.)
set -eu
cd "$(dirname "$0")"
out=generated
rm -rf "$out"
mkdir "$out"
/usr/bin/antlr4 -Dlanguage=Cpp -listener -no-visitor \
  -package vorund::graphql::parse::grammar -o "$out" GraphQL.g4
# The tool leaves its own bookkeeping files beside the sources; only the C++ sources are kept.
rm -f "$out"/*.interp "$out"/*.tokens
