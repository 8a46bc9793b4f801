#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace vorund::graphql::parse {

// A scratch vector whose capacity outlives the call that uses it: each thread keeps one spare
// vector per element type and `Scratch` borrows it for its lifetime, so a parse or a print
// that runs every request does not allocate its working stacks again each time. Nothing is
// shared between threads. A nested borrow on the same thread finds the spare gone and starts
// from an empty vector. Every connection of the HTTP server has a thread of its own, and idle
// connections keep their threads, so what a thread keeps is small: a vector grown past
// `kKeepBytes` is freed instead of kept.
template <typename T, size_t kKeepBytes = 2048>
class Scratch {
 public:
  Scratch() { v.swap(Spare()); }
  ~Scratch() {
    v.clear();
    if (v.capacity() * sizeof(T) <= kKeepBytes && v.capacity() > Spare().capacity()) {
      v.swap(Spare());
    }
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::vector<T> v;

 private:
  static std::vector<T>& Spare() {
    thread_local std::vector<T> spare;
    return spare;
  }
};

}  // namespace vorund::graphql::parse
