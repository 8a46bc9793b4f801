/*
 * Supports the templates that turn a generic Value into C++ data with error recording, nesting
 * limits, key folding and Base64 decoding. Codecs share one DecodeContext, so a mismatch deep in a
 * tree is noted there and decoding goes on to the next field. A successful Enter must be paired
 * with one Leave.
 */
#include "platform/json/record.h"

#include <string>

namespace vorund::platform::json {

void DecodeContext::TypeError(const Value& v, std::string_view expected) {
  // Counted even when the message is dropped: the optional codec compares counts before and after
  // a decode to tell whether its value failed.
  ++errors_;
  if (error_) return;
  std::string msg = "cannot decode ";
  msg.append(KindName(v.kind()));
  if (!field.empty())
    msg.append(" into field \"").append(field).append("\" of type ");
  else
    msg.append(" into ");
  msg.append(expected);
  if (v.Position() != Value::kNoPosition)
    msg.append(" at offset ").append(std::to_string(v.Position()));
  error_ = Error::New(std::move(msg));
}

bool DecodeContext::Enter(const Value& v) {
  if (--depth_left_ < 0) {
    // Gives the level back, because callers return without Leave after a false result.
    ++depth_left_;
    std::string ctx = "cannot decode";
    if (v.Position() != Value::kNoPosition)
      ctx.append(" at offset ").append(std::to_string(v.Position()));
    Fail(Error::Wrap(ctx, ErrTooDeep()));
    return false;
  }
  return true;
}

bool EqualFold(std::string_view key, std::string_view name) {
  // Two indexes, since one letter of the name may match two or three bytes of the key.
  size_t i = 0, j = 0;
  while (i < key.size() && j < name.size()) {
    unsigned char k = static_cast<unsigned char>(key[i]);
    char n = name[j];
    if (n >= 'A' && n <= 'Z') n = static_cast<char>(n - 'A' + 'a');
    if (k < 0x80) {
      if (k >= 'A' && k <= 'Z') k = static_cast<unsigned char>(k - 'A' + 'a');
      if (k != static_cast<unsigned char>(n)) return false;
      ++i;
    } else if (key.substr(i, 3) == "\xE2\x84\xAA") {  // KELVIN SIGN folds to k
      if (n != 'k') return false;
      i += 3;
    } else if (key.substr(i, 2) == "\xC5\xBF") {  // LATIN SMALL LETTER LONG S folds to s
      if (n != 's') return false;
      i += 2;
    } else {
      return false;
    }
    ++j;
  }
  return i == key.size() && j == name.size();
}

// On false, `out` may hold the bytes decoded so far, so the byte-list codec decodes into a
// temporary.
bool DecodeBase64(std::string_view text, std::vector<uint8_t>* out) {
  out->clear();
  out->reserve(text.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  size_t chars = 0, pad = 0;
  for (char c : text) {
    if (c == '\r' || c == '\n') continue;
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else if (c == '=') {
      ++pad;
      ++chars;
      continue;
    } else {
      return false;
    }
    if (pad > 0) return false;  // data after padding
    ++chars;
    // Older bits may shift out of the top; only the lowest `bits` bits are still unread.
    acc = acc << 6 | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out->push_back(static_cast<uint8_t>(acc >> bits));
    }
  }
  if (chars % 4 != 0 || pad > 2) return false;
  // Leftover bits must be zero (canonical encoding).
  return (acc & ((1u << bits) - 1)) == 0;
}

namespace internal {

// With several folded matches, the first in map order wins.
const Value* FindFolded(const Map& m, std::string_view name) {
  for (const Member& e : m) {
    if (EqualFold(e.key, name)) return &e.value;
  }
  return nullptr;
}

}  // namespace internal

}  // namespace vorund::platform::json
