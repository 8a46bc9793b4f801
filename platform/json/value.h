#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorund::platform::json {

// The kinds a generic value can hold. JSON gives null, booleans, numbers (64-bit
// floats), strings, lists and maps; CBOR adds unsigned and signed 64-bit integers
// and byte strings.
enum class Kind : uint8_t {
  kNull,
  kBool,
  kNumber,  // 64-bit float, possibly with the exact literal it stands for
  kInt,     // signed 64-bit integer (CBOR negative integers)
  kUint,    // unsigned 64-bit integer (CBOR non-negative integers)
  kString,
  kBytes,
  kList,
  kMap,
};

// A short name of the kind for messages ("null", "boolean", "number", "integer",
// "string", "bytes", "array", "object").
std::string_view KindName(Kind kind);

// Default nesting limit of every reader and writer: deeper than any real
// GraphQL document, and shallow enough that reading, writing and destroying a
// value at the limit fit easily in a 256 KiB thread stack (the readers take
// about 200 bytes of stack per level).
inline constexpr int kDefaultMaxDepth = 256;

class Value;
struct Member;
using List = std::vector<Value>;

// A map keyed by text, kept in ascending byte order of its keys, one entry per key.
class Map {
 public:
  using iterator = std::vector<Member>::iterator;
  using const_iterator = std::vector<Member>::const_iterator;

  Map() = default;
  Map(std::initializer_list<Member> members);

  // Builds a map from entries in any order; when a key repeats, the last entry wins.
  static Map FromUnsorted(std::vector<Member> members);
  // Replaces the entries with these, in any order (as FromUnsorted).
  void Assign(std::vector<Member> members);

  size_t size() const;
  bool empty() const;
  iterator begin();
  iterator end();
  const_iterator begin() const;
  const_iterator end() const;

  // The value of the key, or nullptr.
  const Value* Find(std::string_view key) const;
  Value* Find(std::string_view key);
  bool Contains(std::string_view key) const { return Find(key) != nullptr; }
  // The value of the key, inserted as null when absent.
  Value& operator[](std::string_view key);
  // Sets the key's value; returns a reference to it.
  Value& Set(std::string_view key, Value value);
  // Removes the key; true when it was present.
  bool Erase(std::string_view key);
  void clear();
  void reserve(size_t n);

  bool operator==(const Map& other) const;

 private:
  const_iterator LowerBound(std::string_view key) const;
  std::vector<Member> members_;
};

// A generic value. Copies are deep; moves are cheap. A value read from a document
// remembers the byte offset where it started (Position), so that callers walking
// it can report where a value of the wrong kind was, without quoting it.
class Value {
 public:
  static constexpr uint32_t kNoPosition = UINT32_MAX;

  Value() : t_{Kind::kNull, false} {}
  Value(std::nullptr_t) : t_{Kind::kNull, false} {}  // NOLINT(runtime/explicit)
  template <typename B, std::enable_if_t<std::is_same_v<B, bool>, int> = 0>
  Value(B b) : t_{Kind::kBool, false} {  // NOLINT(runtime/explicit)
    u_.b = b;
  }
  Value(double d) : t_{Kind::kNumber, false} {  // NOLINT(runtime/explicit)
    u_.n.d = d;
  }
  Value(int d) : Value(static_cast<double>(d)) {}   // NOLINT(runtime/explicit)
  Value(std::string s) : t_{Kind::kString, true} {  // NOLINT(runtime/explicit)
    new (&u_.s) std::string(std::move(s));
  }
  Value(std::string_view s) : Value(std::string(s)) {}  // NOLINT(runtime/explicit)
  Value(const char* s) : Value(std::string(s)) {}       // NOLINT(runtime/explicit)
  Value(List l) : t_{Kind::kList, true} {               // NOLINT(runtime/explicit)
    new (&u_.l) List(std::move(l));
  }
  Value(Map m);  // NOLINT(runtime/explicit)

  static Value Int(int64_t i);
  static Value Uint(uint64_t u);
  static Value Bytes(std::string bytes);
  // A number kept as the literal that stood for it in a document (a JSON number
  // text, see number.h) because the float `nearest` to it would change it: it
  // behaves as `nearest` everywhere (AsNumber, comparisons with floats, records)
  // and is written back as the literal, byte for byte, in JSON (CBOR writes an
  // integer literal as an integer or a bignum, any other one as `nearest`).
  static Value NumberWithLiteral(double nearest, std::string_view literal);

  Value(const Value& other);
  Value(Value&& other) noexcept : t_(other.t_) {
    if (t_.heap) {
      MoveHeap(std::move(other));
    } else {
      CopyScalar(other);
    }
  }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept {
    if (!t_.heap) {
      // Nothing to release here, and `other` cannot live inside a scalar.
      t_ = other.t_;
      if (t_.heap) {
        MoveHeap(std::move(other));
      } else {
        CopyScalar(other);
      }
    } else if (this != &other) {
      MoveAssignSlow(std::move(other));
    }
    return *this;
  }
  ~Value() {
    if (t_.heap) DestroyHeap();
  }

  Kind kind() const { return t_.kind; }
  bool IsNull() const { return t_.kind == Kind::kNull; }
  bool IsBool() const { return t_.kind == Kind::kBool; }
  bool IsNumber() const { return t_.kind == Kind::kNumber; }
  bool IsInt() const { return t_.kind == Kind::kInt; }
  bool IsUint() const { return t_.kind == Kind::kUint; }
  bool IsString() const { return t_.kind == Kind::kString; }
  bool IsBytes() const { return t_.kind == Kind::kBytes; }
  bool IsList() const { return t_.kind == Kind::kList; }
  bool IsMap() const { return t_.kind == Kind::kMap; }

  // Accessors; calling one for another kind is a programming error (asserted in
  // debug builds). The Get* forms return nullptr for another kind.
  bool AsBool() const {
    assert(IsBool());
    return u_.b;
  }
  double AsNumber() const {
    assert(IsNumber());
    return u_.n.d;
  }
  int64_t AsInt() const {
    assert(IsInt());
    return u_.i;
  }
  uint64_t AsUint() const {
    assert(IsUint());
    return u_.u;
  }
  const std::string& AsString() const {
    assert(IsString());
    return u_.s;
  }
  std::string& AsString() {
    assert(IsString());
    return u_.s;
  }
  const std::string& AsBytes() const {
    assert(IsBytes());
    return u_.s;
  }
  std::string& AsBytes() {
    assert(IsBytes());
    return u_.s;
  }
  const List& AsList() const {
    assert(IsList());
    return u_.l;
  }
  List& AsList() {
    assert(IsList());
    return u_.l;
  }
  const Map& AsMap() const {
    assert(IsMap());
    return u_.m;
  }
  Map& AsMap() {
    assert(IsMap());
    return u_.m;
  }

  const std::string* GetString() const { return IsString() ? &u_.s : nullptr; }
  const List* GetList() const { return IsList() ? &u_.l : nullptr; }
  List* GetList() { return IsList() ? &u_.l : nullptr; }
  const Map* GetMap() const { return IsMap() ? &u_.m : nullptr; }
  Map* GetMap() { return IsMap() ? &u_.m : nullptr; }

  // The value of `key` when this is a map holding it, else nullptr.
  const Value* Get(std::string_view key) const;
  Value* Get(std::string_view key);

  // For a number kept with its literal (NumberWithLiteral), the literal; empty for
  // a plain float and for every other kind.
  bool HasLiteral() const { return t_.lit != kNoLiteral; }
  std::string_view Literal() const {
    if (t_.lit == kInlineLiteral) return {u_.n.in.text, u_.n.in.size};
    if (t_.lit == kHeapLiteral) return {u_.n.out.text, u_.n.out.size};
    return {};
  }

  // Makes this value an empty string, list or map in place and returns it (for
  // readers and builders that fill values where they stand).
  std::string& EmplaceString() {
    Destroy();
    t_.kind = Kind::kString;
    t_.heap = true;
    return *new (&u_.s) std::string();
  }
  std::string& EmplaceBytes() {
    Destroy();
    t_.kind = Kind::kBytes;
    t_.heap = true;
    return *new (&u_.s) std::string();
  }
  List& EmplaceList() {
    Destroy();
    t_.kind = Kind::kList;
    t_.heap = true;
    return *new (&u_.l) List();
  }
  Map& EmplaceMap();

  // Byte offset in the source document where the value started, or kNoPosition.
  uint32_t Position() const { return t_.pos; }
  void SetPosition(size_t pos) {
    t_.pos = pos < kNoPosition ? static_cast<uint32_t>(pos) : kNoPosition;
  }

  // Deep equality. Numbers compare by their exact values within their kind, a
  // number with a literal by the literal's value (NaN never equals).
  bool operator==(const Value& other) const;

 private:
  // How a number's literal is held: none, in the value itself, or on the heap.
  enum : uint8_t { kNoLiteral, kInlineLiteral, kHeapLiteral };
  static constexpr size_t kInlineLiteralSize = 23;

  void Destroy() {
    if (t_.heap) DestroyHeap();
    t_.kind = Kind::kNull;
    t_.heap = false;
    t_.lit = kNoLiteral;
  }
  void DestroyHeap();
  void CopyScalar(const Value& o) {
    std::memcpy(static_cast<void*>(&u_), static_cast<const void*>(&o.u_), sizeof(U::Num));
  }
  void CopyFrom(const Value& other);
  void MoveHeap(Value&& other) noexcept;
  void MoveAssignSlow(Value&& other) noexcept;

  // Everything beside the payload, in one word that moves copy at once.
  struct Tag {
    Kind kind;
    // Set when u_ owns memory on the heap (strings, bytes, lists, maps and long
    // literals), the one thing that copies, moves and destruction look at.
    bool heap;
    uint8_t lit = kNoLiteral;
    uint32_t pos = kNoPosition;
  };
  Tag t_;
  union U {
    U() {}
    ~U() {}
    bool b;
    struct Num {
      double d;
      union {
        // Literals of up to 23 bytes (every 64-bit integer) need no allocation.
        struct {
          char text[kInlineLiteralSize];
          uint8_t size;
        } in;
        struct {
          char* text;
          size_t size;
        } out;
      };
    } n;
    int64_t i;
    uint64_t u;
    std::string s;
    List l;
    Map m;
  } u_;
};

struct Member {
  std::string key;
  Value value;
};

inline size_t Map::size() const { return members_.size(); }
inline bool Map::empty() const { return members_.empty(); }
inline Map::iterator Map::begin() { return members_.begin(); }
inline Map::iterator Map::end() { return members_.end(); }
inline Map::const_iterator Map::begin() const { return members_.begin(); }
inline Map::const_iterator Map::end() const { return members_.end(); }
inline void Map::clear() { members_.clear(); }
inline void Map::reserve(size_t n) { members_.reserve(n); }

inline const Value* Value::Get(std::string_view key) const {
  return IsMap() ? u_.m.Find(key) : nullptr;
}
inline Value* Value::Get(std::string_view key) { return IsMap() ? u_.m.Find(key) : nullptr; }

inline Value::Value(Map m) : t_{Kind::kMap, true} { new (&u_.m) Map(std::move(m)); }
inline Map& Value::EmplaceMap() {
  Destroy();
  t_.kind = Kind::kMap;
  t_.heap = true;
  return *new (&u_.m) Map();
}

}  // namespace vorund::platform::json
