#pragma once

// The loop of a reporting task (stats, traces), a thread of its own: runs of mutations go into
// its aggregator; a finalize ends the report so far and sends it on a worker without waiting;
// the close sends the final report and waits for it.

#include <deque>
#include <functional>
#include <memory>

#include "platform/error/error.h"
#include "platform/io/io.h"
#include "tracing/mutation.h"
#include "tracing/state_queue.h"

namespace vorund::tracing {

class ReportClient;

// What a reporting task is called and the lines it writes about its reports.
struct ReportTaskLines {
  const char* thread;       // the thread's name
  const char* send_error;   // a report not sent, or dropped with too many being sent already
  const char* final_error;  // the final report not sent
  const char* final_sent;   // the final report sent (debug)
};

// Runs the task on the calling thread until the queue is closed (after the final report is
// sent) or abandoned (without it). `apply` takes each run of mutations; `finish` ends the
// report so far and gives the call of `client` that sends it. `sending` runs the reports sent
// on finalize, each holding `client` until it has ended.
void RunReportTask(const ReportTaskLines& lines, StateQueue& queue,
                   platform::io::TaskGroup& sending, std::shared_ptr<ReportClient> client,
                   const std::function<void(const std::deque<MutationPtr>&)>& apply,
                   const std::function<platform::io::Task<Error>(ReportClient&)>& finish);

}  // namespace vorund::tracing
