#pragma once

// Template definitions of io.h.

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <variant>

namespace vorund::platform::io {

template <class T>
Task<std::optional<T>> WithTimeout(Task<T> task, Clock::duration limit) {
  using namespace asio::experimental::awaitable_operators;
  Timer timer(co_await asio::this_coro::executor, limit);
  // awaitable operators: both run, the first to finish cancels the other.
  std::variant<T, std::monostate> r = co_await (std::move(task) || timer.async_wait(use_task));
  if (r.index() == 0) co_return std::optional<T>(std::move(std::get<0>(r)));
  co_return std::nullopt;
}

}  // namespace vorund::platform::io
