#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vorund::platform {

// Canonical form of an HTTP header name: the first letter and every letter after
// a hyphen in upper case, the others in lower case ("content-type" becomes
// "Content-Type"). A name holding a blank or any other character that header
// names may not contain is returned unchanged.
std::string CanonicalHeaderKey(std::string_view name);

// Whether the byte may appear in an HTTP token (RFC 7230 tchar: letters, digits and
// !#$%&'*+-.^_`|~), and whether the text is a token (one or more such bytes): header names and
// methods.
bool IsTokenChar(char c);
bool IsToken(std::string_view s);

// Calls fn with each item of a comma-separated list, in order, as written between the commas
// (not trimmed; empty items included, so "" gives one empty item), until fn returns false.
template <class F>
void ForEachListItem(std::string_view list, F&& fn) {
  while (true) {
    const size_t comma = list.find(',');
    if (!fn(list.substr(0, comma))) return;
    if (comma == std::string_view::npos) return;
    list.remove_prefix(comma + 1);
  }
}

// Whether a comma-separated header value holds the token, blanks and tabs around items
// ignored and letters in any case ("keep-alive, Upgrade" holds "upgrade").
bool ListHasToken(std::string_view value, std::string_view token);

// A header map: canonical name to its values, in the order they were added.
// Names iterate in ascending byte order, so anything written from the map is
// deterministic. Every operation canonicalises the name it is given.
class Header {
 public:
  using Map = std::map<std::string, std::vector<std::string>, std::less<>>;

  // First value for the name, or "" when there is none. The reference is valid until the map
  // changes.
  const std::string& Get(std::string_view name) const;
  // All values for the name (empty when absent).
  const std::vector<std::string>& Values(std::string_view name) const;
  bool Has(std::string_view name) const;
  // Replaces every value of the name with this one.
  void Set(std::string_view name, std::string value);
  // Appends a value.
  void Add(std::string_view name, std::string value);
  // Appends every value of the other map, name by name (as Add of each would).
  void AddAll(const Header& other);
  void Del(std::string_view name);

  // The name as stored, without canonicalising (for names that must keep a
  // non-canonical spelling, as a map read from a peer may hold).
  void SetRaw(std::string name, std::vector<std::string> values);

  bool empty() const { return map_.empty(); }
  size_t size() const { return map_.size(); }
  const Map& map() const { return map_; }
  Map::const_iterator begin() const { return map_.begin(); }
  Map::const_iterator end() const { return map_.end(); }

  bool operator==(const Header& other) const = default;

 private:
  // The entry of a name; a name already in canonical form is looked up without a copy.
  Map::const_iterator find(std::string_view name) const;
  std::vector<std::string>& slot(std::string_view name);

  Map map_;
};

}  // namespace vorund::platform
