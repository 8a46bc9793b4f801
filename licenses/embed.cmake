# cmake -DIN=<text file> -DOUT=<C++ file> -P embed.cmake
# Writes the bytes of IN as a char array that license.cpp reads.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT}.tmp
  "// Generated from LICENSE.txt by embed.cmake; do not edit.\n"
  "#include <cstddef>\n"
  "namespace vorund::licenses::detail {\n"
  "extern const char kLicenseBytes[] = {\n${bytes}0};\n"
  "extern const size_t kLicenseSize = ${size};\n"
  "}  // namespace vorund::licenses::detail\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
