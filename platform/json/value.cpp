/*
 * Implements a tagged union value and the sorted map it can hold. The kind tag decides which union
 * member is alive, so construction, copying, moving and destruction all switch on it, and
 * containers recurse through the same operations on their elements. Scalars are copied as raw
 * bytes, while strings, lists and maps are built and destroyed explicitly in place. The map is a
 * vector of members kept strictly ascending by key; lookup, insertion and equality depend on that
 * order, which Assign establishes and the single-key edits preserve.
 */
#include "platform/json/value.h"

#include <algorithm>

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
  v.kind_ = Kind::kInt;
  v.u_.i = i;
  return v;
}

Value Value::Uint(uint64_t u) {
  Value v;
  v.kind_ = Kind::kUint;
  v.u_.u = u;
  return v;
}

// Text and byte strings share the same union member, so the string constructor can do the work and
// only the tag has to change afterwards.
Value Value::Bytes(std::string bytes) {
  Value v(std::move(bytes));
  v.kind_ = Kind::kBytes;
  return v;
}

// The float is rounded while the integer beside it keeps each digit: 9007199254740993 is stored as
// 9007199254740992.0 plus the exact 9007199254740993. The `exact` tag tells readers which of the
// two integer members is valid.
Value Value::ExactInteger(int64_t exact) {
  Value v(static_cast<double>(exact));
  v.u_.n.exact = 1;
  v.u_.n.i = exact;
  return v;
}

Value Value::ExactUnsigned(uint64_t exact) {
  Value v(static_cast<double>(exact));
  v.u_.n.exact = 2;
  v.u_.n.u = exact;
  return v;
}

// Leaves kind_ unchanged, so the caller must set a new kind or be ending the object's life;
// otherwise the same member would be destroyed twice.
void Value::DestroyHeap() {
  switch (kind_) {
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
    default:
      break;
  }
}

// Expects storage with no live string, list or map in it, because placement new would overwrite
// one without releasing it.
void Value::CopyFrom(const Value& o) {
  kind_ = o.kind_;
  pos_ = o.pos_;
  switch (o.kind_) {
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
      break;
  }
}

// The caller has already set kind_. The source keeps its own kind and a moved-from container,
// which its destructor still has to destroy.
void Value::MoveHeap(Value&& o) noexcept {
  switch (o.kind_) {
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
    default:
      break;
  }
}

Value::Value(const Value& other) { CopyFrom(other); }

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    // Copying first means that a failed allocation leaves the target untouched, and that `other`
    // may be a descendant of this value.
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void Value::MoveAssignSlow(Value&& other) noexcept {
  // `other` may live inside this value (assigning a child to its parent).
  Value tmp(std::move(other));
  // This may free the container `other` lived in, so from here on only tmp may be read.
  Destroy();
  kind_ = tmp.kind_;
  pos_ = tmp.pos_;
  if (IsHeapKind(kind_)) {
    MoveHeap(std::move(tmp));
  } else {
    CopyScalar(tmp);
  }
}

// Positions are ignored, but kinds must match: Int(5) and Uint(5) are unequal. Exact numbers
// compare by their integers, since neighbouring large integers can round to the same float.
bool Value::operator==(const Value& o) const {
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case Kind::kNull:
      return true;
    case Kind::kBool:
      return u_.b == o.u_.b;
    case Kind::kNumber:
      if (u_.n.exact != o.u_.n.exact) return false;
      if (u_.n.exact == 1) return u_.n.i == o.u_.n.i;
      if (u_.n.exact == 2) return u_.n.u == o.u_.n.u;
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

void Map::Assign(std::vector<Member> members) {
  bool sorted = true;
  for (size_t i = 1; i < members.size(); ++i) {
    // Equal neighbours also count as unsorted, so input with duplicates always reaches the pass
    // that removes them.
    if (!(members[i - 1].key < members[i].key)) {
      sorted = false;
      break;
    }
  }
  if (!sorted) {
    // Either sort below must be stable: equal keys have to stay in input order for the last entry
    // to win.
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
    // For keys a, a, b with values 1, 2, 3, the first entry is skipped, 2 moves to slot 0 and 3 to
    // slot 1, and the vector shrinks to two. `out` never passes i, so the keys still to be
    // compared have not been moved from.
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

Value& Map::operator[](std::string_view key) {
  // LowerBound yields a const iterator; its offset turns it into a mutable one.
  auto it = members_.begin() + (LowerBound(key) - members_.cbegin());
  if (it != members_.end() && it->key == key) return it->value;
  // Inserting at the lower bound keeps the order, but shifts later members and may reallocate, so
  // earlier references and iterators into the map can become invalid.
  return members_.insert(it, Member{std::string(key), Value()})->value;
}

// `value` is the function's own object, so an insertion that moves the members cannot disturb it.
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

// Comparing index by index is enough because both sides are sorted and hold each key once.
bool Map::operator==(const Map& other) const {
  if (members_.size() != other.members_.size()) return false;
  for (size_t i = 0; i < members_.size(); ++i) {
    if (members_[i].key != other.members_[i].key || !(members_[i].value == other.members_[i].value))
      return false;
  }
  return true;
}

}  // namespace vorund::platform::json
