#include "tracing/report_task.h"

#include <utility>

#include "logging/logger.h"
#include "tracing/report_client.h"

namespace vorund::tracing {

namespace {

logging::Logger& log() { return logging::ProcessLogger(); }

// Awaits `send`, a call of `client` (held here until it has ended), and writes `error_line`
// when it fails.
platform::io::Task<void> sendLogged([[maybe_unused]] std::shared_ptr<ReportClient> client,
                                    platform::io::Task<Error> send, const char* error_line) {
  Error e = co_await std::move(send);
  if (e) log().Error(error_line, {{"error", e}});
}

}  // namespace

platform::io::Task<void> RunReportTask(
    ReportTaskLines lines, StateQueue& queue, platform::io::TaskGroup& sending,
    std::shared_ptr<ReportClient> client, const std::function<void(const MutationRun&)>& apply,
    const std::function<platform::io::Task<Error>(ReportClient&)>& finish) {
  MutationRun batch;  // emptied after each run, its room kept for the next
  for (;;) {
    StateQueue::Next next = co_await queue.Wait(&batch);
    if (next == StateQueue::Next::kMutation) {
      apply(batch);
      ReleaseOnWorkers(&batch);
      continue;
    }
    if (next == StateQueue::Next::kClose && queue.Abandoned()) {
      queue.MarkEnded();
      co_return;
    }
    platform::io::Task<Error> send = finish(*client);
    if (next == StateQueue::Next::kFinalize) {
      if (!sending.Spawn(platform::io::Workers::Get().Next(),
                         sendLogged(client, std::move(send), lines.send_error))) {
        log().Error(lines.send_error, {{"error", Error::New("too many reports being sent")}});
      }
      continue;
    }
    Error e;
    try {
      e = co_await std::move(send);
    } catch (...) {
      e = Error::New(platform::io::ExceptionText(std::current_exception()));
    }
    if (e) {
      log().Error(lines.final_error, {{"error", e}});
    } else {
      log().Debug(lines.final_sent);
    }
    queue.MarkEnded();
    co_return;
  }
}

}  // namespace vorund::tracing
