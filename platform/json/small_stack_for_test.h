#pragma once

// Test helper: runs a function on a thread with the small stack that connection
// threads get, so that depth limits are checked against the stack they protect.

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <functional>

namespace vorund::platform::json {

inline void OnSmallStack(std::function<void()> f) {
  size_t stack = 256 * 1024;
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
  stack *= 8;  // sanitizers and unoptimised builds take several times the stack per frame
#endif
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack);
  pthread_t t;
  auto trampoline = [](void* p) -> void* {
    (*static_cast<std::function<void()>*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&t, &attr, trampoline, &f), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace vorund::platform::json
