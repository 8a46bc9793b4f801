/*
 * Counts handled queries into one protobuf report per period. StatsState pushes mutations onto a
 * queue, and one task takes them off, feeds them to StatsAggregator and, when a period ends, hands
 * the finished report to the client. The aggregator takes no lock, so it relies on that single
 * task for both Mutate and Finish. Between reports the figures live in a table keyed by signature;
 * Finish moves them into the report and then resets everything for the next period.
 */
#include "tracing/stats.h"

#include <malloc.h>

#include <boost/asio/detached.hpp>
#include <map>
#include <vector>

#include "logging/logger.h"
#include "tracing/errors_index.h"
#include "tracing/histogram.h"
#include "tracing/report_task.h"
#include "tracing/text.h"

namespace vorund::tracing {

namespace proto = zuv::vorund::proto;

namespace {

logging::Logger& log() { return logging::ProcessLogger(); }

// A steady clock, so that setting the system time neither shrinks nor stretches the uptime.
const std::chrono::steady_clock::time_point kProcessStart = std::chrono::steady_clock::now();

// Negative when `to` lies before `from`; Finish clamps that before it goes into an unsigned field.
int64_t nanosBetween(graphql::Time from, graphql::Time to) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
}

void setTimestamp(google::protobuf::Timestamp* ts, graphql::Time t) {
  int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  int64_t sec = ns / 1000000000;
  int64_t rem = ns % 1000000000;
  // Division truncates towards zero, but a Timestamp wants nanos between 0 and 999999999 even
  // before the epoch. For -1 ns, sec 0 and rem -1 become sec -1 and nanos 999999999.
  if (rem < 0) {
    rem += 1000000000;
    --sec;
  }
  ts->set_seconds(sec);
  ts->set_nanos(static_cast<int32_t>(rem));
}

// Counts one under the key "" of a map whose counter *cached is, once looked up.
void add(uint64_t*& cached, google::protobuf::Map<std::string, uint64_t>* m) {
  // The first call creates the entry with 0, so a counter that is never hit leaves its map empty
  // in the report.
  if (cached == nullptr) cached = &(*m)[""];
  ++*cached;
}

// Works by bucket number on the uncompacted form; each histogram counted here went through
// ResetHistogram when its entry was made.
void count(Histogram* h, uint16_t b) { h->Set(b, h->Get(b) + 1); }

// The mutable accessor creates the message, so the call alone makes the error tree present in the
// report, even with all counts at 0.
proto::PathErrorStats* rootErrors(proto::ClientNameStats* c) {
  return c->mutable_root_error_stats();
}

}  // namespace

std::chrono::steady_clock::time_point ProcessStartTime() { return kProcessStart; }

// With a baseline of 0, the first report gives all memory allocated so far as its delta.
StatsAggregator::StatsAggregator() { reset(MemFigures{}); }

// Clearing the table also drops the cached pointers in its slots, which must not be used once
// Finish has swapped their statistics away.
void StatsAggregator::reset(MemFigures baseline) {
  report_ = std::make_unique<proto::StatsReport>();
  perSignature_.clear();
  memStats_ = baseline;
  reportStart_ = std::chrono::system_clock::now();
}

void StatsAggregator::Mutate(const Mutation& m) {
  for (const QueryFacts& f : m.queries) {
    PerSignature& ps = SignatureSlot(perSignature_, f.key());
    // A null client marks a slot just made. Its histograms are prepared here once, before the
    // first count, and the pointer spares later queries the map lookup.
    if (ps.client == nullptr) {
      proto::ClientNameStats& made = (*ps.stats.mutable_per_client_name())[""];
      ResetHistogram(made.mutable_latency_count());
      ResetHistogram(made.mutable_cache_latency_count());
      ResetHistogram(made.mutable_public_cache_ttl_count());
      ResetHistogram(made.mutable_private_cache_ttl_count());
      ps.client = &made;
    }
    proto::ClientNameStats& c = *ps.client;

    const IndexedErrors& errors = f.errors;
    // May be null; the query is then still counted, only without field statistics.
    const graphql::Response* r = f.timed.get();

    if (r != nullptr && r->Tracing) {
      auto& types = ps.types;
      for (const graphql::SerializedResolver& res : r->Tracing->Execution.Resolvers) {
        // Names are repaired before they serve as keys, so two raw names that differ only in bad
        // bytes share one entry.
        auto& fields = types[ValidUTF8(res.ParentType)];
        std::string name = ValidUTF8(res.FieldName);
        auto it = fields.find(name);
        // The return type is taken from the first timing of a field in the period; later timings
        // add counts only.
        if (it == fields.end()) {
          proto::FieldStat fs;
          fs.set_name(name);
          fs.set_return_type(ValidUTF8(res.ReturnType));
          ResetHistogram(fs.mutable_latency_count());
          it = fields.emplace(name, std::move(fs)).first;
        }
        proto::FieldStat& fs = it->second;
        count(fs.mutable_latency_count(), Bucket(res.Duration));
        fs.set_count(fs.count() + 1);
        // Latency and count are already in, so a path that gives no key loses only its error
        // figures. The key has to be spelled as in errors.counts for the lookup to match.
        Result<std::string> key = PathKey(res.Path);
        if (!key.ok()) {
          log().Warn("Error parsing GraphQL trace.", {{"error", key.error()}});
          continue;
        }
        auto n = errors.counts.find(*key);
        if (n != errors.counts.end() && n->second > 0) {
          // Two errors at this resolver's path add 2 to the errors but 1 to the requests with
          // errors.
          fs.set_errors_count(fs.errors_count() + n->second);
          fs.set_requests_with_errors_count(fs.requests_with_errors_count() + 1);
        }
      }
    } else {
      log().Debug(
          "No telemetry information in GraphQL responseBatch, not reporting per-type data.");
    }

    add(ps.requests, c.mutable_requests_count_per_version());
    // Hit and miss exclude each other, and the flag on the query wins over the error in the
    // answer.
    if (f.fromPersisted) {
      add(ps.persistedHits, c.mutable_persisted_query_hits_per_version());
    } else if (errors.persisted) {
      add(ps.persistedMisses, c.mutable_persisted_query_misses_per_version());
    }

    // Only a warning: the query is still counted, in the bucket its durationNs gives.
    if (f.end == graphql::Time{}) {
      log().Warn("Encountered trace without end time. This is a bug in Vorund proxy.");
    }
    const uint16_t b = Bucket(f.durationNs);
    // A cache hit goes into the cache histogram alone; latency and lifetime histograms describe
    // answers that were not hits.
    if (f.isCacheHit) {
      count(c.mutable_cache_latency_count(), b);
      add(ps.cacheHits, c.mutable_cache_hits_per_version());
    } else {
      count(c.mutable_latency_count(), b);
      if (f.cachePolicy != graphql::kScopeUnknown) {
        // Lifetimes use the same bucket scale as latencies: 1 s falls into bucket 145, 60 s into
        // bucket 188.
        const uint16_t t = Bucket(f.cacheMaxAge.count());
        if (f.cachePolicy == graphql::kScopePrivate) {
          count(c.mutable_private_cache_ttl_count(), t);
        } else if (f.cachePolicy == graphql::kScopePublic) {
          count(c.mutable_public_cache_ttl_count(), t);
        }
      }
    }

    if (f.hasErrors && !errors.persisted) {
      c.set_requests_with_errors_count(c.requests_with_errors_count() + 1);
      rootErrors(&c);
    }
    // The status belongs to the whole batch, so each query without indexed errors of its own gets
    // one error at the root. Where the body had errors, those are counted instead, not both.
    if (m.codeError && errors.counts.empty()) {
      proto::PathErrorStats* root = rootErrors(&c);
      root->set_errors_count(root->errors_count() + 1);
      root->set_requests_with_errors_count(root->requests_with_errors_count() + 1);
    }
    if (auto e = errors.counts.find(""); e != errors.counts.end()) {
      proto::PathErrorStats* root = rootErrors(&c);
      root->set_errors_count(root->errors_count() + e->second);
      root->set_requests_with_errors_count(root->requests_with_errors_count() + 1);
    }
    // Each step descends one level and creates missing nodes with zero counts; only the last node
    // is counted, so an error at user.name leaves `user` at 0. Every key in steps must also be in
    // counts, or at() throws.
    for (const auto& [key, steps] : errors.steps) {
      proto::PathErrorStats* node = rootErrors(&c);
      for (const std::string& step : steps) {
        node = &(*node->mutable_children())[step];
      }
      node->set_errors_count(node->errors_count() + errors.counts.at(key));
      node->set_requests_with_errors_count(node->requests_with_errors_count() + 1);
    }
  }
}

proto::StatsReport StatsAggregator::Finish() {
  const graphql::Time now = std::chrono::system_clock::now();
  proto::StatsReport& r = *report_;
  setTimestamp(r.mutable_start_time(), reportStart_);
  setTimestamp(r.mutable_end_time(), now);
  // The system clock can be set back during a period; the clamp gives 0 where the cast would give
  // a huge number.
  r.set_realtime_duration(
      static_cast<uint64_t>(std::max<int64_t>(0, nanosBetween(reportStart_, now))));

  // Process memory from the allocator's statistics. There is no reclaiming memory manager,
  // so the collector figures stay 0; objects are not counted by the allocator either.
  struct mallinfo2 mi = mallinfo2();
  MemFigures figures;
  figures.allocated_bytes = mi.uordblks + mi.hblkhd;
  proto::MemStats* mem = r.mutable_mem_stats();
  mem->set_heap_bytes(mi.arena + mi.hblkhd);
  mem->set_total_bytes(mi.arena + mi.hblkhd);
  mem->set_heap_allocated_bytes(figures.allocated_bytes);
  // The subtraction is unsigned, so it is done only after growth; when memory shrank, the delta
  // stays unset.
  if (figures.allocated_bytes > memStats_.allocated_bytes) {
    mem->set_heap_allocated_bytes_delta(figures.allocated_bytes - memStats_.allocated_bytes);
  }

  const uint64_t uptime =
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now() - kProcessStart)
                                .count());
  r.mutable_time_stats()->set_uptime_ns(uptime);

  // Per-type statistics per signature, and every type and field seen over all of them.
  std::map<std::string, std::map<std::string, std::string>> types;
  auto& perQuery = *r.mutable_legacy_per_query_implicit_operation_name();
  for (auto& [sig, ps] : perSignature_) {
    proto::QueryStats& qs = ps.stats;
    for (auto& [typeName, fields] : ps.types) {
      proto::TypeStat* ts = qs.add_per_type();
      ts->set_name(typeName);
      // Ordered maps list types and fields by name. Where signatures disagree on a field's return
      // type, emplace keeps the first one met, and it must read fs before the move that follows.
      auto& seen = types[typeName];
      for (auto& [fieldName, fs] : fields) {
        seen.emplace(fieldName, fs.return_type());
        *ts->add_field() = std::move(fs);
      }
    }
    // Compaction comes after the last count because counting needs plain bucket positions. A
    // single count in bucket 73 becomes {-73, 1}.
    for (auto& [client, c] : *qs.mutable_per_client_name()) {
      CompactHistogram(c.mutable_cache_latency_count());
      CompactHistogram(c.mutable_latency_count());
      CompactHistogram(c.mutable_private_cache_ttl_count());
      CompactHistogram(c.mutable_public_cache_ttl_count());
    }
    for (proto::TypeStat& ts : *qs.mutable_per_type()) {
      for (proto::FieldStat& fs : *ts.mutable_field()) CompactHistogram(fs.mutable_latency_count());
    }
    // Hands the statistics over without a deep copy and leaves an empty message in the slot, which
    // reset then clears.
    perQuery[sig.text].Swap(&qs);
  }
  for (const auto& [typeName, fields] : types) {
    proto::Type* t = r.add_type();
    t->set_name(typeName);
    for (const auto& [fieldName, returnType] : fields) {
      proto::Field* f = t->add_field();
      f->set_name(fieldName);
      f->set_return_type(returnType);
    }
  }

  // `r` refers to *report_, which reset replaces, so the report has to be moved out first. The
  // current figures become the baseline of the next delta.
  proto::StatsReport done = std::move(r);
  reset(figures);
  return done;
}

// ---- the state ----

struct StatsState::Shared {
  // Held jointly by StatsState and its task, so the task can outlive the object that started it.
  explicit Shared(std::shared_ptr<ReportClient> c) : client(std::move(c)) {}
  std::shared_ptr<ReportClient> client;
  StateQueue queue{platform::io::Workers::Get().Next()};
  StatsAggregator aggregator;
  platform::io::TaskGroup sending{kMaxSendingTasks};
};

StatsState::StatsState(std::shared_ptr<ReportClient> client)
    : shared_(std::make_shared<Shared>(std::move(client))) {
  boost::asio::co_spawn(shared_->queue.executor(), run(shared_), boost::asio::detached);
}

// Does not wait for the task, which keeps the shared state alive through its own reference.
StatsState::~StatsState() { shared_->queue.Abandon(); }

void StatsState::Mutate(MutationPtr m) {
  if (!shared_->queue.TryPush(std::move(m))) {
    log().Warn("Not aggregating request in stats, buffer is full...");
  }
}

void StatsState::Finalize() { shared_->queue.Finalize(); }

void StatsState::Close(std::chrono::nanoseconds timeout) {
  shared_->queue.Close();
  // On a timeout this only logs and returns; the task is not stopped here.
  if (!shared_->queue.WaitEndedFor(timeout)) {
    log().Error("Timeout sending final stats report.");
  }
}

platform::io::Task<void> StatsState::run(std::shared_ptr<Shared> s) {
  // Named locals, held by this frame for as long as the task runs.
  const std::function<void(const MutationRun&)> apply = [s](const MutationRun& batch) {
    for (const MutationPtr& m : batch) {
      s->aggregator.Mutate(*m);
      log().Debug("Updated StatsState");
    }
  };
  // Calling this ends the period at once: the aggregator starts afresh and the report lives on
  // only in the returned task.
  const std::function<platform::io::Task<Error>(ReportClient&)> finish = [s](ReportClient& client) {
    return client.StatsReport(s->aggregator.Finish());
  };
  co_await RunReportTask(
      {"Error reporting stats.", "Error reporting final stats.", "Sent final stats report."},
      s->queue, s->sending, s->client, apply, finish);
}

}  // namespace vorund::tracing
namespace vorund::tracing {
StateQueue& StatsState::queue() { return shared_->queue; }
}  // namespace vorund::tracing
