#pragma once

#include <pthread.h>

#include <mutex>

namespace vorund::platform {

// A reader-writer lock that prefers writers: once a writer waits, new readers
// wait behind it, so a steady stream of overlapping readers cannot keep a
// writer out for ever (std::shared_mutex on glibc prefers readers and does).
// Meets the Lockable and SharedLockable requirements, so it works with
// std::unique_lock, std::shared_lock and std::lock_guard. Not recursive: a
// thread that holds it in either mode must not take it again.
class RWMutex {
 public:
  RWMutex();
  ~RWMutex();
  RWMutex(const RWMutex&) = delete;
  RWMutex& operator=(const RWMutex&) = delete;

  void lock();
  bool try_lock();
  void unlock();

  // The read side is taken on every request, so its fast path is inline.
  void lock_shared() {
    if (pthread_rwlock_rdlock(&rw_) != 0) lockSharedSlow();
  }
  bool try_lock_shared();
  void unlock_shared() {
    if (int rc = pthread_rwlock_unlock(&rw_); rc != 0) fail(rc, "pthread_rwlock_unlock");
  }

 private:
  void lockSharedSlow();
  [[noreturn]] static void fail(int rc, const char* what);

  pthread_rwlock_t rw_;
};

// The plain mutual-exclusion lock, for state that is never read concurrently.
using Mutex = std::mutex;

}  // namespace vorund::platform
