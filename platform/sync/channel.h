#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vorund::platform {

// Outcome of a receive that can end without a value.
enum class RecvStatus {
  kReceived,  // a value was taken
  kClosed,    // the channel is closed and drained
  kTimedOut,  // the time-out passed first (receive with time-out only)
  kEmpty,     // nothing there yet (non-blocking receive only)
};

template <typename T>
struct Received {
  RecvStatus status;
  std::optional<T> value;  // set exactly when status is kReceived
};

namespace sync_detail {

// Woken by every channel a Select waits on whenever one of them may have become
// ready (a value arrived or it was closed).
struct Watcher {
  std::mutex mu;
  std::condition_variable cv;
  bool fired = false;
  void Fire() {
    std::lock_guard<std::mutex> lock(mu);
    fired = true;
    cv.notify_all();
  }
};

// The part of a channel that does not depend on the element type.
class ChannelCore {
 public:
  void AddWatcher(Watcher* w);
  void RemoveWatcher(Watcher* w);

 protected:
  ChannelCore() = default;
  // Wakes Select callers; mu_ must be held.
  void FireWatchersLocked();

  std::mutex mu_;
  std::condition_variable recv_cv_;  // a value arrived or the channel closed
  std::condition_variable send_cv_;  // room appeared, a value was taken, or closed
  std::vector<Watcher*> watchers_;
  bool closed_ = false;
};

}  // namespace sync_detail

// A bounded, closable queue between threads, with the semantics of a Go channel
// where those are sound for C++:
//   - capacity N > 0: up to N values are buffered; Send blocks while full.
//   - capacity 0: no buffer; Send returns only once a receiver has taken the
//     value (a rendezvous), TrySend succeeds only when a receiver is already
//     blocked in Receive/ReceiveFor.
//   - Close wakes everyone. Values already buffered are still received; after
//     that receives report closed. Sending on a closed channel returns false
//     (where Go would panic), and a capacity-0 Send blocked at Close returns
//     false with its value not delivered. Closing twice is harmless.
// Channels are neither copied nor moved; share them by std::shared_ptr.
template <typename T>
class Channel : public sync_detail::ChannelCore {
 public:
  explicit Channel(size_t capacity) : capacity_(capacity) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Puts the value without waiting. False when the channel is full or closed.
  bool TrySend(T value) {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_ || buf_.size() >= Room()) return false;
    PushLocked(std::move(value));
    return true;
  }

  // Puts the value, waiting for room (capacity N) or for a receiver to take it
  // (capacity 0). False when the channel is or becomes closed first.
  bool Send(T value) {
    std::unique_lock<std::mutex> lock(mu_);
    if (capacity_ > 0) {
      send_cv_.wait(lock, [&] { return closed_ || buf_.size() < capacity_; });
      if (closed_) return false;
      PushLocked(std::move(value));
      return true;
    }
    if (closed_) return false;
    const uint64_t ticket = pushed_;
    PushLocked(std::move(value));
    send_cv_.wait(lock, [&] { return taken_ > ticket || closed_; });
    return taken_ > ticket;
  }

  // Takes the next value, waiting for one. Empty once the channel is closed and drained.
  std::optional<T> Receive() {
    std::unique_lock<std::mutex> lock(mu_);
    ++receivers_waiting_;
    recv_cv_.wait(lock, [&] { return !buf_.empty() || closed_; });
    --receivers_waiting_;
    if (buf_.empty()) return std::nullopt;
    return TakeLocked();
  }

  // Takes the next value, waiting at most `timeout`.
  template <typename Rep, typename Period>
  Received<T> ReceiveFor(std::chrono::duration<Rep, Period> timeout) {
    return ReceiveUntil(std::chrono::steady_clock::now() + timeout);
  }

  Received<T> ReceiveUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mu_);
    ++receivers_waiting_;
    recv_cv_.wait_until(lock, deadline, [&] { return !buf_.empty() || closed_; });
    --receivers_waiting_;
    if (!buf_.empty()) return {RecvStatus::kReceived, TakeLocked()};
    return {closed_ ? RecvStatus::kClosed : RecvStatus::kTimedOut, std::nullopt};
  }

  // Takes a value only if one is there now.
  Received<T> TryReceive() {
    std::lock_guard<std::mutex> lock(mu_);
    if (!buf_.empty()) return {RecvStatus::kReceived, TakeLocked()};
    return {closed_ ? RecvStatus::kClosed : RecvStatus::kEmpty, std::nullopt};
  }

  // Marks the channel closed and wakes every waiting sender and receiver.
  void Close() {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return;
    closed_ = true;
    // Values of capacity-0 senders were never delivered: those senders get false.
    if (capacity_ == 0) buf_.clear();
    recv_cv_.notify_all();
    send_cv_.notify_all();
    FireWatchersLocked();
  }

  bool Closed() {
    std::lock_guard<std::mutex> lock(mu_);
    return closed_;
  }
  // Number of buffered values (always 0 for a capacity-0 channel, as in Go).
  size_t Len() {
    std::lock_guard<std::mutex> lock(mu_);
    return capacity_ == 0 ? 0 : buf_.size();
  }
  size_t Capacity() const { return capacity_; }

 private:
  // How many values may sit in buf_ without a sender blocking on them.
  size_t Room() const { return capacity_ > 0 ? capacity_ : receivers_waiting_; }

  void PushLocked(T value) {
    buf_.push_back(std::move(value));
    ++pushed_;
    recv_cv_.notify_one();
    FireWatchersLocked();
  }

  T TakeLocked() {
    T v = std::move(buf_.front());
    buf_.pop_front();
    ++taken_;
    // Room for one buffered sender; or delivery for a capacity-0 sender, which
    // waits for its own ticket, so every waiter must look.
    if (capacity_ > 0) {
      send_cv_.notify_one();
    } else {
      send_cv_.notify_all();
    }
    return v;
  }

  const size_t capacity_;
  std::deque<T> buf_;
  size_t receivers_waiting_ = 0;
  uint64_t pushed_ = 0;
  uint64_t taken_ = 0;
};

// One receive that Select may wait on. Made with SelectCase::Receive; the
// channel and the output must outlive the Select call.
class SelectCase {
 public:
  // On success `*value` holds the value taken; on close it is left empty.
  template <typename T>
  static SelectCase Receive(Channel<T>& ch, std::optional<T>* value) {
    SelectCase c;
    c.core_ = &ch;
    c.try_take_ = [&ch, value]() -> RecvStatus {
      Received<T> r = ch.TryReceive();
      if (r.status == RecvStatus::kReceived) *value = std::move(r.value);
      return r.status;
    };
    return c;
  }

  sync_detail::ChannelCore* core() const { return core_; }
  // kReceived, kClosed (both: the case proceeded) or kEmpty.
  RecvStatus TryTake() const { return try_take_(); }

 private:
  sync_detail::ChannelCore* core_ = nullptr;
  std::function<RecvStatus()> try_take_;
};

struct SelectOutcome {
  size_t index;   // the case that proceeded, or the number of cases on time-out
  bool received;  // a value was taken (false for a closed channel or a time-out)
};

// Waits until one of the cases can proceed (a value to take, or its channel is
// closed) and performs it; when several can, one of them is chosen at random.
// Without a deadline it waits for ever; with one, it returns index cases.size()
// once the deadline has passed and no case could proceed.
SelectOutcome Select(std::span<const SelectCase> cases,
                     std::optional<std::chrono::steady_clock::time_point> deadline);

}  // namespace vorund::platform
