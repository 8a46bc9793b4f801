/*
 * Keeps header values under canonical names and answers questions about tokens and comma-separated
 * lists. Reads go through find and writes through slot; both canonicalise the name first, so
 * differing spellings meet in one entry. SetRaw alone stores a name as given. The token table
 * decides which names can be canonicalised at all.
 */
#include "platform/header/header.h"

#include "platform/ascii/ascii.h"

namespace vorund::platform {
namespace {

// Characters allowed in an HTTP token (RFC 7230), as a table: names are checked on every
// header access.
struct TokenTable {
  // Has an entry for every byte value, so a char must be cast to unsigned char before it is used
  // as an index.
  bool token[256] = {};
  constexpr TokenTable() {
    for (int c = '0'; c <= '9'; ++c) token[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) token[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) token[c] = true;
    for (char c : {'!', '#', '$', '%', '&', '\'', '*', '+', '-', '.', '^', '_', '`', '|', '~'}) {
      token[static_cast<unsigned char>(c)] = true;
    }
  }
};
constexpr TokenTable kTokens;

// Whether the name is already in canonical form (or is no token, which stays as it is): the
// common case of names written in code and of well-behaved clients, looked up without a copy.
bool IsCanonical(std::string_view name) {
  bool upper = true;
  for (unsigned char c : name) {
    // CanonicalHeaderKey would return such a name unchanged, so it can be looked up directly. For
    // "bad key" the lower-case b gives false first, which only costs a copy: the resulting name is
    // the same.
    if (!IsTokenChar(c)) return true;
    if (upper ? (c >= 'a' && c <= 'z') : (c >= 'A' && c <= 'Z')) return false;
    upper = c == '-';
  }
  return true;
}

}  // namespace

bool IsTokenChar(char c) { return kTokens.token[static_cast<unsigned char>(c)]; }

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

bool ListHasToken(std::string_view value, std::string_view token) {
  bool found = false;
  ForEachListItem(value, [&](std::string_view item) {
    // Each item overwrites the result, so the walk has to stop at the first match to keep it true.
    found = ascii::EqualFold(ascii::TrimBlanks(item), token);
    return !found;
  });
  return found;
}

std::string CanonicalHeaderKey(std::string_view name) {
  // The whole name is checked before any letter changes, so a bad byte at the end still leaves the
  // start untouched.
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
    upper = ch == '-';
  }
  return out;
}

// A token stored by SetRaw in a non-canonical spelling is not reached from here: "x-raw" is looked
// up as "X-Raw". Iteration still shows it.
Header::Map::const_iterator Header::find(std::string_view name) const {
  if (IsCanonical(name)) return map_.find(name);
  return map_.find(CanonicalHeaderKey(name));
}

const std::string& Header::Get(std::string_view name) const {
  // Static, because the caller receives a reference that must outlive this call.
  static const std::string empty;
  auto it = find(name);
  // An entry may exist with no values, as SetRaw can store an empty list; front() on it would be
  // undefined.
  return it == map_.end() || it->second.empty() ? empty : it->second.front();
}

const std::vector<std::string>& Header::Values(std::string_view name) const {
  static const std::vector<std::string> none;
  auto it = find(name);
  return it == map_.end() ? none : it->second;
}

bool Header::Has(std::string_view name) const { return find(name) != map_.end(); }

// Creates an empty entry when the name is absent, so callers are expected to put a value in it.
std::vector<std::string>& Header::slot(std::string_view name) {
  if (!IsCanonical(name)) return map_[CanonicalHeaderKey(name)];
  // One descent of the tree whether the name is there or not.
  auto it = map_.lower_bound(name);
  // lower_bound gives either the entry itself or the position where the name belongs, which then
  // serves as the insertion hint.
  if (it != map_.end() && it->first == name) return it->second;
  return map_.emplace_hint(it, std::string(name), std::vector<std::string>())->second;
}

void Header::Set(std::string_view name, std::string value) {
  auto& values = slot(name);
  values.clear();
  values.push_back(std::move(value));
}

void Header::Add(std::string_view name, std::string value) {
  slot(name).push_back(std::move(value));
}

void Header::AddAll(const Header& other) {
  for (const auto& [name, values] : other.map_) {
    // Skipped before slot is called, which would otherwise create an entry without values and make
    // Has true.
    if (values.empty()) continue;
    std::vector<std::string>& into = slot(name);
    into.insert(into.end(), values.begin(), values.end());
  }
}

void Header::Del(std::string_view name) {
  auto it = find(name);
  if (it != map_.end()) map_.erase(it);
}

void Header::SetRaw(std::string name, std::vector<std::string> values) {
  // Replaces any list already stored under this exact spelling.
  map_[std::move(name)] = std::move(values);
}

}  // namespace vorund::platform
