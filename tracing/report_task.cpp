#include "tracing/report_task.h"

#include <pthread.h>

#include <utility>

#include "logging/logger.h"
#include "tracing/report_client.h"
#include "tracing/sending.h"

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

void RunReportTask(const ReportTaskLines& lines, StateQueue& queue,
                   platform::io::TaskGroup& sending, std::shared_ptr<ReportClient> client,
                   const std::function<void(const std::deque<MutationPtr>&)>& apply,
                   const std::function<platform::io::Task<Error>(ReportClient&)>& finish) {
  pthread_setname_np(pthread_self(), lines.thread);
  for (;;) {
    std::deque<MutationPtr> batch;
    StateQueue::Next next = queue.Wait(&batch);
    if (next == StateQueue::Next::kMutation) {
      apply(batch);
      ReleaseOnWorkers(&batch);
      continue;
    }
    if (next == StateQueue::Next::kClose && queue.Abandoned()) {
      queue.MarkEnded();
      return;
    }
    platform::io::Task<Error> send = finish(*client);
    if (next == StateQueue::Next::kFinalize) {
      if (!sending.Spawn(platform::io::Workers::Get().Next(),
                         sendLogged(client, std::move(send), lines.send_error))) {
        log().Error(lines.send_error, {{"error", Error::New("too many reports being sent")}});
      }
      continue;
    }
    Error e = SendOnWorker([&]() { return std::move(send); });
    if (e) {
      log().Error(lines.final_error, {{"error", e}});
    } else {
      log().Debug(lines.final_sent);
    }
    queue.MarkEnded();
    return;
  }
}

}  // namespace vorund::tracing
