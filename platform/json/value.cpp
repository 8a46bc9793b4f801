/*
 * Manages a JSON value stored as a tagged union, and object members stored in a sorted vector. The
 * kind in t_ says which part of u_ is alive and t_.heap marks a payload that owns memory, so tag
 * and payload must change together. Copy assignment builds a full copy and then moves it in.
 * Map::Assign sets up strictly rising keys, and lookup, insertion and comparison depend on that
 * order.
 */
#include "platform/json/value.h"

#include <algorithm>

#include "platform/json/number.h"

namespace vorund::platform::json {

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::kNull:
      return "null";
    case Kind::kBool:
      return "boolean";
    case Kind::kNumber:
      return "number";
    case Kind::kInt:
    case Kind::kUint:
      return "integer";
    case Kind::kString:
      return "string";
    case Kind::kBytes:
      return "bytes";
    case Kind::kList:
      return "array";
    case Kind::kMap:
      return "object";
  }
  return "unknown";
}

Value Value::Int(int64_t i) {
  Value v;
  v.t_.kind = Kind::kInt;
  v.u_.i = i;
  return v;
}

Value Value::Uint(uint64_t u) {
  Value v;
  v.t_.kind = Kind::kUint;
  v.u_.u = u;
  return v;
}

// String and bytes share u_.s, so changing the tag is enough. The two kinds still compare unequal
// when their content is the same.
Value Value::Bytes(std::string bytes) {
  Value v(std::move(bytes));
  v.t_.kind = Kind::kBytes;
  return v;
}

// Keeps the digits beside the nearest double. The text has no terminator, so its size is stored
// too, and heap is set for the long form alone, whose buffer must be freed.
Value Value::NumberWithLiteral(double nearest, std::string_view literal) {
  Value v(nearest);
  if (literal.size() <= kInlineLiteralSize) {
    std::memcpy(v.u_.n.in.text, literal.data(), literal.size());
    v.u_.n.in.size = static_cast<uint8_t>(literal.size());
    v.t_.lit = kInlineLiteral;
  } else {
    char* text = new char[literal.size()];
    std::memcpy(text, literal.data(), literal.size());
    v.u_.n.out.text = text;
    v.u_.n.out.size = literal.size();
    v.t_.lit = kHeapLiteral;
    v.t_.heap = true;
  }
  return v;
}

void Value::DestroyHeap() {
  switch (t_.kind) {
    case Kind::kString:
    case Kind::kBytes:
      u_.s.~basic_string();
      break;
    case Kind::kList:
      u_.l.~List();
      break;
    case Kind::kMap:
      u_.m.~Map();
      break;
    case Kind::kNumber:
      delete[] u_.n.out.text;
      break;
    default:
      break;
  }
}

// Constructs into u_ without destroying anything, so this value must not own a payload yet.
void Value::CopyFrom(const Value& o) {
  t_ = o.t_;
  switch (o.t_.kind) {
    case Kind::kString:
    case Kind::kBytes:
      new (&u_.s) std::string(o.u_.s);
      break;
    case Kind::kList:
      new (&u_.l) List(o.u_.l);
      break;
    case Kind::kMap:
      new (&u_.m) Map(o.u_.m);
      break;
    default:
      CopyScalar(o);
      if (t_.lit == kHeapLiteral) {
        // Sharing the pointer would leave two values owning one buffer, which would then be
        // deleted twice.
        u_.n.out.text = new char[o.u_.n.out.size];
        std::memcpy(u_.n.out.text, o.u_.n.out.text, o.u_.n.out.size);
      }
      break;
  }
}

// The string, list and map cases do not set t_, so the caller must. Their moved-from source is
// still a live object that o has to destroy.
void Value::MoveHeap(Value&& o) noexcept {
  switch (o.t_.kind) {
    case Kind::kString:
    case Kind::kBytes:
      new (&u_.s) std::string(std::move(o.u_.s));
      break;
    case Kind::kList:
      new (&u_.l) List(std::move(o.u_.l));
      break;
    case Kind::kMap:
      new (&u_.m) Map(std::move(o.u_.m));
      break;
    case Kind::kNumber:
      // The literal changes hands; the source keeps its float alone.
      CopyScalar(o);
      o.t_.heap = false;
      o.t_.lit = kNoLiteral;
      break;
    default:
      break;
  }
}

Value::Value(const Value& other) { CopyFrom(other); }

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    // The copy is finished before the old payload goes, so a failed allocation changes nothing and
    // other may be a child of this value.
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void Value::MoveAssignSlow(Value&& other) noexcept {
  // `other` may live inside this value (assigning a child to its parent).
  Value tmp(std::move(other));
  Destroy();
  // Must come before MoveHeap, which clears the flags in tmp when it holds a long number literal.
  t_ = tmp.t_;
  if (t_.heap) {
    MoveHeap(std::move(tmp));
  } else {
    CopyScalar(tmp);
  }
}

bool Value::operator==(const Value& o) const {
  if (t_.kind != o.t_.kind) return false;
  switch (t_.kind) {
    case Kind::kNull:
      return true;
    case Kind::kBool:
      return u_.b == o.u_.b;
    case Kind::kNumber:
      // Different literals can share one nearest double, as 9007199254740992 and 9007199254740993
      // do, so a literal is used wherever a side has one. Without literals, NaN is unequal even to
      // itself.
      if (HasLiteral() && o.HasLiteral()) return SameValue(Literal(), o.Literal());
      if (HasLiteral()) return SameValue(Literal(), o.u_.n.d);
      if (o.HasLiteral()) return SameValue(o.Literal(), u_.n.d);
      return u_.n.d == o.u_.n.d;
    case Kind::kInt:
      return u_.i == o.u_.i;
    case Kind::kUint:
      return u_.u == o.u_.u;
    case Kind::kString:
    case Kind::kBytes:
      return u_.s == o.u_.s;
    case Kind::kList:
      return u_.l == o.u_.l;
    case Kind::kMap:
      return u_.m == o.u_.m;
  }
  return false;
}

Map::Map(std::initializer_list<Member> members) : Map(FromUnsorted(std::vector<Member>(members))) {}

Map Map::FromUnsorted(std::vector<Member> members) {
  Map m;
  m.Assign(std::move(members));
  return m;
}

// The last duplicate wins: b:1, a:2, b:3 sorts to a:2, b:1, b:3 and ends as a:2, b:3. This needs a
// stable sort. The strict check also sends ordered input with repeated keys through the clean-up.
void Map::Assign(std::vector<Member> members) {
  bool sorted = true;
  for (size_t i = 1; i < members.size(); ++i) {
    if (!(members[i - 1].key < members[i].key)) {
      sorted = false;
      break;
    }
  }
  if (!sorted) {
    auto less = [](const Member& a, const Member& b) { return a.key < b.key; };
    if (members.size() <= 24) {
      // Stable insertion sort: objects are mostly small, and this needs no buffer.
      for (size_t i = 1; i < members.size(); ++i) {
        if (!less(members[i], members[i - 1])) continue;
        Member m = std::move(members[i]);
        size_t j = i;
        for (; j > 0 && less(m, members[j - 1]); --j) members[j] = std::move(members[j - 1]);
        members[j] = std::move(m);
      }
    } else {
      std::stable_sort(members.begin(), members.end(), less);
    }
    // Keep the last of each run of equal keys.
    size_t out = 0;
    for (size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
      if (out != i) members[out] = std::move(members[i]);
      ++out;
    }
    members.resize(out);
  }
  members_ = std::move(members);
}

Map::const_iterator Map::LowerBound(std::string_view key) const {
  return std::lower_bound(members_.begin(), members_.end(), key,
                          [](const Member& m, std::string_view k) { return m.key < k; });
}

const Value* Map::Find(std::string_view key) const {
  auto it = LowerBound(key);
  if (it != members_.end() && it->key == key) return &it->value;
  return nullptr;
}

Value* Map::Find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Map*>(this)->Find(key));
}

// A missing key is inserted at its sorted place with a default Value. That can move other members,
// so earlier references and pointers into the map become invalid.
Value& Map::operator[](std::string_view key) {
  auto it = members_.begin() + (LowerBound(key) - members_.cbegin());
  if (it != members_.end() && it->key == key) return it->value;
  return members_.insert(it, Member{std::string(key), Value()})->value;
}

// Taking value by value keeps it intact even when it was copied from a member that the insertion
// shifts.
Value& Map::Set(std::string_view key, Value value) {
  Value& slot = (*this)[key];
  slot = std::move(value);
  return slot;
}

bool Map::Erase(std::string_view key) {
  auto it = LowerBound(key);
  if (it == members_.end() || it->key != key) return false;
  members_.erase(it);
  return true;
}

bool Map::operator==(const Map& other) const {
  if (members_.size() != other.members_.size()) return false;
  // Both sides are sorted without duplicates, so equal maps match position by position whatever
  // order they were filled in.
  for (size_t i = 0; i < members_.size(); ++i) {
    if (members_[i].key != other.members_[i].key || !(members_[i].value == other.members_[i].value))
      return false;
  }
  return true;
}

}  // namespace vorund::platform::json
