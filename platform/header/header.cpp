/*
 * Keeps HTTP headers under one canonical spelling, so that lookups ignore the case of the name.
 * The named operations pass their argument through CanonicalHeaderKey before they touch the map.
 * SetRaw alone does not, so a key it stores in a non-canonical spelling shows up in iteration but
 * is not found by Get, Values, Has or Del.
 */
#include "platform/header/header.h"

namespace vorund::platform {
namespace {

// Characters allowed in an HTTP token (RFC 7230).
bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string CanonicalHeaderKey(std::string_view name) {
  for (unsigned char c : name) {
    if (!IsTokenChar(c)) return std::string(name);
  }
  std::string out(name);
  bool upper = true;
  for (char& ch : out) {
    if (upper && ch >= 'a' && ch <= 'z') {
      ch = static_cast<char>(ch - 'a' + 'A');
    } else if (!upper && ch >= 'A' && ch <= 'Z') {
      ch = static_cast<char>(ch - 'A' + 'a');
    }
    // Only a hyphen starts a new word: "x_y-z" becomes "X_y-Z".
    upper = ch == '-';
  }
  return out;
}

std::string Header::Get(std::string_view name) const {
  const auto& values = Values(name);
  return values.empty() ? std::string() : values.front();
}

const std::vector<std::string>& Header::Values(std::string_view name) const {
  // One shared empty vector lets an absent name return a reference that stays valid after the
  // call.
  static const std::vector<std::string> none;
  auto it = map_.find(CanonicalHeaderKey(name));
  return it == map_.end() ? none : it->second;
}

bool Header::Has(std::string_view name) const {
  return map_.find(CanonicalHeaderKey(name)) != map_.end();
}

void Header::Set(std::string_view name, std::string value) {
  // The lookup creates the entry when the name is absent, so Set works for new and existing names
  // alike.
  auto& values = map_[CanonicalHeaderKey(name)];
  values.clear();
  values.push_back(std::move(value));
}

void Header::Add(std::string_view name, std::string value) {
  map_[CanonicalHeaderKey(name)].push_back(std::move(value));
}

void Header::Del(std::string_view name) { map_.erase(CanonicalHeaderKey(name)); }

void Header::SetRaw(std::string name, std::vector<std::string> values) {
  map_[std::move(name)] = std::move(values);
}

}  // namespace vorund::platform
