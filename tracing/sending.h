#pragma once

// Sending finished reports from the reporting tasks, which are threads of their own: periodic
// reports go out on short tasks on the workers; the final report is sent and waited for.

#include <exception>
#include <utility>

#include "platform/error/error.h"
#include "platform/io/io.h"

namespace vorund::tracing {

// Sending tasks running at once per state at most; past this a finished report is dropped with
// the state's error line. Each attempt is time-limited, so they never pile up this far unless
// the service is very slow.
inline constexpr size_t kMaxSendingTasks = 256;

// Runs the task that `make` gives on a worker and waits for its error. Not on a worker.
template <class Make>
Error SendOnWorker(Make make) {
  try {
    return platform::io::RunSync(platform::io::Workers::Get().Next(), make());
  } catch (...) {
    return Error::New(platform::io::ExceptionText(std::current_exception()));
  }
}

}  // namespace vorund::tracing
