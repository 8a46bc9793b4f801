#pragma once

// The loop of a reporting task (stats, traces), a coroutine on one worker: runs of mutations
// go into its aggregator; a finalize ends the report so far and sends it on a worker without
// waiting; the close sends the final report and waits for it.

#include <functional>
#include <memory>

#include "platform/error/error.h"
#include "platform/io/io.h"
#include "tracing/mutation.h"
#include "tracing/state_queue.h"

namespace vorund::tracing {

class ReportClient;

// Sending tasks running at once per state at most; past this a finished report is dropped with
// the state's error line. Each attempt is time-limited, so they never pile up this far unless
// the service is very slow.
inline constexpr size_t kMaxSendingTasks = 256;

// What a reporting task is called and the lines it writes about its reports.
struct ReportTaskLines {
  const char* send_error;   // a report not sent, or dropped with too many being sent already
  const char* final_error;  // the final report not sent
  const char* final_sent;   // the final report sent (debug)
};

// Runs the task, on the queue's worker, until the queue is closed (after the final report is
// sent) or abandoned (without it). `apply` takes each run of mutations; `finish` ends the
// report so far and gives the call of `client` that sends it. `sending` runs the reports sent
// on finalize, each holding `client` until it has ended. The caller keeps the referenced
// objects until the task has ended.
platform::io::Task<void> RunReportTask(
    ReportTaskLines lines, StateQueue& queue, platform::io::TaskGroup& sending,
    std::shared_ptr<ReportClient> client, const std::function<void(const MutationRun&)>& apply,
    const std::function<platform::io::Task<Error>(ReportClient&)>& finish);

}  // namespace vorund::tracing
