#include "platform/sync/rwmutex.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vorund::platform {
namespace {

// A failing lock call means a broken invariant (double unlock, corrupted lock):
// carrying on would silently lose mutual exclusion, so stop loudly.
void Check(int rc, const char* what) {
  if (rc != 0) {
    std::fprintf(stderr, "RWMutex: %s failed: %s\n", what, std::strerror(rc));
    std::abort();
  }
}

}  // namespace

RWMutex::RWMutex() {
  pthread_rwlockattr_t attr;
  Check(pthread_rwlockattr_init(&attr), "pthread_rwlockattr_init");
  Check(pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP),
        "pthread_rwlockattr_setkind_np");
  Check(pthread_rwlock_init(&rw_, &attr), "pthread_rwlock_init");
  pthread_rwlockattr_destroy(&attr);
}

RWMutex::~RWMutex() { pthread_rwlock_destroy(&rw_); }

void RWMutex::lock() { Check(pthread_rwlock_wrlock(&rw_), "pthread_rwlock_wrlock"); }

bool RWMutex::try_lock() {
  int rc = pthread_rwlock_trywrlock(&rw_);
  if (rc == EBUSY) return false;
  Check(rc, "pthread_rwlock_trywrlock");
  return true;
}

void RWMutex::unlock() { Check(pthread_rwlock_unlock(&rw_), "pthread_rwlock_unlock"); }

void RWMutex::lockSharedSlow() {
  int rc;
  // EAGAIN: the maximum number of read locks was reached; it frees up as readers leave.
  while ((rc = pthread_rwlock_rdlock(&rw_)) == EAGAIN) {
  }
  Check(rc, "pthread_rwlock_rdlock");
}

void RWMutex::fail(int rc, const char* what) {
  Check(rc, what);
  std::abort();
}

bool RWMutex::try_lock_shared() {
  int rc = pthread_rwlock_tryrdlock(&rw_);
  if (rc == EBUSY || rc == EAGAIN) return false;
  Check(rc, "pthread_rwlock_tryrdlock");
  return true;
}

}  // namespace vorund::platform
