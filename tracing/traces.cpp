/*
 * Picks queries worth a full trace and builds those traces. TraceSampler keeps, per signature and
 * latency bucket, the end time of the last trace and turns away further ones that fall within a
 * window; it may be called from several threads. TracesAggregator writes a message for each chosen
 * query, merging resolver timings, errors and cache hints into one tree of response paths.
 * TracesState runs the aggregator on a single task behind a queue, with settings that can be
 * replaced meanwhile. A mutation may arrive with its choice already made; otherwise the aggregator
 * samples it itself.
 */
#include "tracing/traces.h"

#include <algorithm>
#include <boost/asio/detached.hpp>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "logging/logger.h"
#include "platform/ascii/ascii.h"
#include "platform/json/writer.h"
#include "tracing/errors_index.h"
#include "tracing/histogram.h"
#include "tracing/report_task.h"
#include "tracing/text.h"

namespace vorund::tracing {

namespace proto = zuv::vorund::proto;
using platform::json::List;
using platform::json::Map;
using platform::json::Value;

namespace {

logging::Logger& log() { return logging::ProcessLogger(); }

// Changes only the ASCII letters, whatever the locale; header names and scopes are compared in
// this form.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void setTimestamp(google::protobuf::Timestamp* ts, graphql::Time t) {
  int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  int64_t sec = ns / 1000000000;
  int64_t rem = ns % 1000000000;
  // Nanos must not be negative: -1.5 s first gives sec -1 and rem -500000000, then sec -2 and
  // nanos 500000000.
  if (rem < 0) {
    rem += 1000000000;
    --sec;
  }
  ts->set_seconds(sec);
  ts->set_nanos(static_cast<int32_t>(rem));
}

// Compact JSON, keys sorted, "<", ">" and "&" escaped, a line feed after it.
Result<std::string> errorJSON(const Value& v) {
  platform::json::WriteOptions o;
  o.trailing_newline = true;
  return platform::json::ToJSON(v, o);
}

// A list position of a path: the number with its fraction dropped, as a 32-bit value; a number
// beyond 64-bit integers (or NaN) counts as the smallest one, as the usual hardware conversion
// gives it.
uint32_t listIndex(double d) {
  // Converting a double outside the range of int64_t is undefined, hence the test first; NaN fails
  // both comparisons. 1.9 gives 1, -1 gives 4294967295, and NaN gives 0, the low 32 bits of
  // INT64_MIN.
  int64_t i = INT64_MIN;
  if (d > -9223372036854775808.0 && d < 9223372036854775808.0) i = static_cast<int64_t>(d);
  return static_cast<uint32_t>(i);
}

// The tree of a trace with an index of each node's children, so that long lists of items do
// not make every lookup walk all siblings.
class NodeTree {
 public:
  // The root must outlive the tree. Child pointers can be kept because a repeated message field
  // stores each message apart, so adding siblings does not move them. Nodes have to be added
  // through Walk, or the index would miss them and a second node would appear for the same step.
  explicit NodeTree(proto::Trace::Node* root) : root_(root) {}

  // Finds the node of a path and creates what is missing on the way; an empty path gives the root.
  // ["user", 0, "name"] leads through a node named user and a node with index 0 to one named name.
  // Numbers and strings are indexed apart, so 0 and "0" are different children.
  proto::Trace::Node* Walk(const List& path) {
    proto::Trace::Node* node = root_;
    for (const Value& step : path) {
      if (step.IsNumber()) {
        const uint32_t index = listIndex(step.AsNumber());
        auto& children = byIndex_[node];
        auto it = children.find(index);
        if (it == children.end()) {
          proto::Trace::Node* child = node->add_child();
          child->set_index(index);
          it = children.emplace(index, child).first;
        }
        node = it->second;
      } else if (step.IsString()) {
        auto& children = byName_[node];
        // The index uses the raw name and the node the repaired one, so two names that differ only
        // in bad bytes keep separate nodes.
        auto it = children.find(step.AsString());
        if (it == children.end()) {
          proto::Trace::Node* child = node->add_child();
          child->set_field_name(ValidUTF8(step.AsString()));
          it = children.emplace(step.AsString(), child).first;
        }
        node = it->second;
      }
      // Any other kind of step is passed over.
    }
    return node;
  }

 private:
  proto::Trace::Node* root_;
  std::unordered_map<const proto::Trace::Node*, std::unordered_map<uint32_t, proto::Trace::Node*>>
      byIndex_;
  std::unordered_map<const proto::Trace::Node*,
                     std::unordered_map<std::string, proto::Trace::Node*>>
      byName_;
};

// Creates one node per resolver path with the nodes above it. If a path comes twice, the later
// timing overwrites the earlier one.
void mixinTraces(const graphql::Response& r, NodeTree& tree) {
  if (!r.Tracing) return;
  for (const graphql::SerializedResolver& res : r.Tracing->Execution.Resolvers) {
    proto::Trace::Node* node = tree.Walk(res.Path);
    node->set_type(ValidUTF8(res.ReturnType));
    node->set_start_time(static_cast<uint64_t>(res.StartOffset));
    // Unsigned: an origin's absurd figures wrap instead of overflowing.
    node->set_end_time(static_cast<uint64_t>(res.StartOffset) +
                       static_cast<uint64_t>(res.Duration));
  }
}

// The substitute for an error whose original form is unavailable or cannot be encoded. An empty
// location list or path becomes null, not an empty list.
Value parsedErrorValue(const graphql::ParsedError& e) {
  Map m;
  m.Set("Message", Value(e.Message));
  if (e.Location.empty()) {
    m.Set("Location", Value());
  } else {
    List locations;
    for (const graphql::ErrorLocation& l : e.Location) {
      Map one;
      one.Set("Line", Value(static_cast<double>(l.Line)));
      one.Set("Column", Value(static_cast<double>(l.Column)));
      locations.push_back(Value(std::move(one)));
    }
    m.Set("Location", Value(std::move(locations)));
  }
  m.Set("Path", e.Path.empty() ? Value() : Value(e.Path));
  return Value(std::move(m));
}

// Raw and parsed errors are matched by position: the raw one supplies the JSON, the parsed one the
// message, path and locations.
void mixinErrors(const graphql::Response& r, const graphql::ResponseBatch& batch,
                 proto::Trace::Node* root, NodeTree& tree) {
  if (r.Errors.empty()) return;
  // Without parsed errors there is no message or path to place, so the status text stands at the
  // root for all of them.
  if (batch.IsCodeError() && r.ParsedErrors.empty()) {
    root->add_error()->set_message(ValidUTF8(batch.Status));
    return;
  }
  for (size_t i = 0; i < r.ParsedErrors.size(); ++i) {
    const graphql::ParsedError& e = r.ParsedErrors[i];
    std::string json;
    bool done = false;
    if (i < r.Errors.size()) {
      Result<std::string> text = errorJSON(Value(r.Errors[i]));
      if (text.ok()) {
        json = std::move(*text);
        done = true;
      } else {
        log().Warn("Error JSON encoding error for trace.", {{"error", text.error()}});
      }
    }
    // Reached when there is no raw error at this position or it failed to encode. If this fails
    // too, the error is still reported, with empty JSON.
    if (!done) {
      Result<std::string> text = errorJSON(parsedErrorValue(e));
      if (text.ok()) {
        json = std::move(*text);
      } else {
        log().Warn("Error JSON encoding error for trace.", {{"error", text.error()}});
      }
    }
    // An error path that no resolver timed gets its nodes here.
    proto::Trace::Error* out = tree.Walk(e.Path)->add_error();
    out->set_message(ValidUTF8(e.Message));
    out->set_json(std::move(json));  // the writer replaces invalid UTF-8
    for (const graphql::ErrorLocation& l : e.Location) {
      proto::Trace::Location* loc = out->add_location();
      loc->set_line(l.Line);
      loc->set_column(l.Column);
    }
  }
}

void mixinCacheHints(const graphql::Response& r, NodeTree& tree) {
  if (!r.CacheControl) return;
  for (const graphql::SerializedCacheControlHint& hint : r.CacheControl->Hints) {
    proto::Trace::CachePolicy* policy = tree.Walk(hint.Path)->mutable_cache_policy();
    // A later hint for the same path replaces the earlier one entirely; without this, an old
    // maximum age would survive a new hint that has none.
    policy->Clear();
    if (hint.MaxAge) {
      // An unset number reads as 0, so an explicit age of 0 is written as -1 to stay
      // distinguishable.
      if (*hint.MaxAge == 0) {
        policy->set_max_age_ns(-1);
      } else {
        int64_t ns;
        // Seconds become nanoseconds, and a product beyond 64 bits is pinned to the nearest limit:
        // 9223372036 s still fits, 9223372037 s becomes INT64_MAX.
        if (__builtin_mul_overflow(*hint.MaxAge, int64_t{1000000000}, &ns)) {
          ns = *hint.MaxAge > 0 ? INT64_MAX : INT64_MIN;
        }
        policy->set_max_age_ns(ns);
      }
    }
    // Compared without regard to case; an unknown scope is logged and then treated like a missing
    // one.
    const std::string scope = lower(hint.Scope);
    if (scope.empty()) {
      policy->set_scope(proto::Trace::CachePolicy::UNKNOWN);
    } else if (scope == "public") {
      policy->set_scope(proto::Trace::CachePolicy::PUBLIC);
    } else if (scope == "private") {
      policy->set_scope(proto::Trace::CachePolicy::PRIVATE);
    } else {
      log().Warn("Unknown cache hint scope.", {{"scope", hint.Scope}});
      policy->set_scope(proto::Trace::CachePolicy::UNKNOWN);
    }
  }
}

// A private header is left out altogether, name included. The comparison uses the lower-case name,
// so the names in the settings must be lower-case too; the trace keeps the spelling received.
void copyHeaders(const platform::Header& header, const TraceSettings& settings,
                 google::protobuf::Map<std::string, proto::Trace::HTTP::Values>* out,
                 bool dropContentLength) {
  for (const auto& [name, values] : header) {
    const std::string key = lower(name);
    if (settings.privateHeaders.count(key) != 0) continue;
    if (dropContentLength && key == "content-length") continue;
    proto::Trace::HTTP::Values& v = (*out)[ValidUTF8(name)];
    for (const std::string& value : values) v.add_value(ValidUTF8(value));
  }
}

// Needs m.answer, which the aggregator has checked. Without request facts only the response side
// is filled in.
void fillHTTP(const Mutation& m, const TraceSettings& settings, proto::Trace::HTTP* http) {
  if (m.request.present) {
    proto::Trace::HTTP::Method method = proto::Trace::HTTP::UNKNOWN;
    // Parses the exact names of the enum; for other methods the field stays unset.
    if (proto::Trace::HTTP::Method_Parse(m.request.method, &method)) http->set_method(method);
    http->set_host(ValidUTF8(m.request.host));
    http->set_path(ValidUTF8(m.request.path));
    http->set_protocol(ValidUTF8(m.request.proto));
    const platform::Header* header = m.batch ? m.batch->Header.get() : nullptr;
    bool secure = m.request.tls;
    // The forwarded protocol is consulted only when the connection itself was not TLS, and it must
    // be exactly https in any case of letters.
    if (!secure && header != nullptr) secure = lower(header->Get("X-Forwarded-Proto")) == "https";
    http->set_secure(secure);
    if (header != nullptr && !header->empty()) {
      copyHeaders(*header, settings, http->mutable_request_headers(), false);
    }
  }
  http->set_status_code(static_cast<uint32_t>(m.answer->Code));
  http->mutable_response_headers();
  if (m.answer->Header) {
    copyHeaders(*m.answer->Header, settings, http->mutable_response_headers(), true);
  }
}

void fillDetails(const graphql::Query& q, const TraceSettings& settings,
                 proto::Trace::Details* details) {
  details->set_operation_name(ValidUTF8(q.Serialized.OperationName));
  details->set_raw_query(ValidUTF8(q.Parsed ? q.Parsed->RawQuery : q.Serialized.Query));
  if (settings.noTraceVariables || q.Serialized.Variables.empty()) return;
  auto& vars = *details->mutable_variables();
  for (const auto& member : q.Serialized.Variables) {
    const std::string& name = member.key;
    // A private variable keeps its name and loses its value. Names must match exactly here, with
    // case, unlike header names.
    if (settings.privateVariables.count(name) != 0) {
      vars[ValidUTF8(name)] = std::string(kRedactedVariable);
      continue;
    }
    std::optional<std::string> v = TraceVariableValue(name, member.value);
    // A value that cannot be written as text leaves the variable out of the trace.
    if (v) vars[ValidUTF8(name)] = std::move(*v);
  }
}

}  // namespace

// Writes the shortest digits that read back as the same number, without an exponent: 1e21 gives 1
// followed by 21 zeros. The longest finite values need well under 400 characters, 309 digits at
// the top of the range.
std::string PositionalNumber(double d) {
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

// The text of a variable as the trace shows it: null gives an empty string, a string comes without
// quotes, a list or object as JSON. No value at all means that the variable is to be dropped.
std::optional<std::string> TraceVariableValue(const std::string& name, const Value& value) {
  if (value.IsNull()) return std::string();
  if (value.IsNumber()) {
    // Tested first because PositionalNumber expects a finite number.
    if (!std::isfinite(value.AsNumber())) {
      log().Warn("Error serializing query variable, dropping from trace.",
                 {{"error", platform::json::ErrUnsupportedValue()}});
      return std::nullopt;
    }
    return PositionalNumber(value.AsNumber());
  }
  if (value.IsString()) return ValidUTF8(value.AsString());
  if (value.IsBool()) return std::string(value.AsBool() ? "true" : "false");
  if (value.IsList() || value.IsMap()) {
    Result<std::string> json = platform::json::ToJSON(value);
    if (!json.ok()) {
      log().Warn("Error serializing query variable, dropping from trace.",
                 {{"error", json.error()}});
      return std::nullopt;
    }
    return std::move(*json);
  }
  log().Warn("Unknown variable type, skipping.", {{"variable", ValidUTF8(name)}});
  return std::nullopt;
}

// Takes a full date and time with an optional fraction and a mandatory zone, and must use up the
// whole text. 2023-11-14T22:13:20.001Z gives 1700000000 s and 1 ms; 23:13:20.001+01:00 on that day
// is the same instant.
Result<graphql::Time> ParseRFC3339(std::string_view s) {
  const Error bad = Error::New("cannot parse \"" + ValidUTF8(s) + "\" as an RFC 3339 time");
  // Checks the length itself, so it can be called at any position, and writes *out only on
  // success.
  auto digits = [&](size_t at, size_t n, int* out) {
    if (at + n > s.size()) return false;
    int v = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      v = v * 10 + (s[i] - '0');
    }
    *out = v;
    return true;
  };
  int year, month, day, hour, minute, second;
  // The length test stands before the first direct index into the text, and the short-circuit
  // keeps the later ones in bounds.
  if (!digits(0, 4, &year) || s.size() < 19 || s[4] != '-' || !digits(5, 2, &month) ||
      s[7] != '-' || !digits(8, 2, &day) || (s[10] != 'T' && s[10] != 't') ||
      !digits(11, 2, &hour) || s[13] != ':' || !digits(14, 2, &minute) || s[16] != ':' ||
      !digits(17, 2, &second)) {
    return bad;
  }
  size_t at = 19;
  int64_t nanos = 0;
  if (at < s.size() && s[at] == '.') {
    ++at;
    size_t start = at;
    // The first digit is worth 100 ms and each further one a tenth of that; .001 adds 1000000.
    // From the tenth digit on the scale is 0, so extra digits are accepted and ignored.
    int64_t scale = 100000000;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
      nanos += (s[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    if (at == start) return bad;
  }
  int offset_minutes = 0;
  if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
    ++at;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    int oh, om;
    if (!digits(at + 1, 2, &oh) || at + 3 >= s.size() || s[at + 3] != ':' ||
        !digits(at + 4, 2, &om) || oh > 23 || om > 59) {
      return bad;
    }
    // Minutes ahead of UTC, subtracted below: -05:30 gives -330 and so moves the time 330 minutes
    // later.
    offset_minutes = (oh * 60 + om) * (s[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return bad;
  }
  if (at != s.size()) return bad;
  using namespace std::chrono;
  year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                     std::chrono::day(static_cast<unsigned>(day))};
  // The calendar check turns down dates such as 30 February, and a leap second written as 60 is
  // refused as well.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return bad;
  sys_seconds t =
      sys_days(ymd) + hours(hour) + minutes(minute) + seconds(second) - minutes(offset_minutes);
  return graphql::Time(
      duration_cast<system_clock::duration>(t.time_since_epoch() + nanoseconds(nanos)));
}

// The three built-in header names are private under any configuration, which can add names but not
// remove them. The session header may be empty and the section null; header names are lowered to
// suit copyHeaders, variable names are kept as written.
std::shared_ptr<const TraceSettings> CompileTraceSettings(const Config::Reporting* section,
                                                          std::string_view sessionHeader) {
  auto s = std::make_shared<TraceSettings>();
  s->privateHeaders = {"authorization", "cookie", "set-cookie"};
  if (!sessionHeader.empty()) s->privateHeaders.insert(lower(sessionHeader));
  if (section != nullptr) {
    for (const std::string& h : section->privateheaders()) s->privateHeaders.insert(lower(h));
    for (const std::string& v : section->privatevariables()) s->privateVariables.insert(v);
    s->noTraceErrors = section->notraceerrors();
    s->noTraceVariables = section->notracevariables();
  }
  return s;
}

namespace {

// Starts at 1, so the serial 0 of a fresh LocalTimes matches no sampler and the first use begins
// with a clear.
std::atomic<uint64_t> nextSamplerSerial{1};

using SeenTimes = SignatureMap<std::unordered_map<uint16_t, graphql::Time>>;

// A thread's copies of one sampler's recorded end times.
struct LocalTimes {
  // A number instead of the sampler's address, since a new sampler could be created where a
  // destroyed one was and would then inherit its times.
  uint64_t serial = 0;
  uint64_t generation = 0;
  SeenTimes seen;
};

}  // namespace

TraceSampler::TraceSampler() : serial_(nextSamplerSerial.fetch_add(1)) {}

// A signature maps to the same shard each time, so that shard's lock is enough to guard its times.
TraceSampler::Shard& TraceSampler::shardOf(SignatureRef signature) {
  return shards_[signature.hash % kShards];
}

// Duplicates are looked for in the thread's own copies first, without a lock, and then in the
// shared shard. Error answers skip both checks and are chosen every time. The result has an empty
// `traced` when nothing was chosen; otherwise it holds one flag for each of the `size` queries.
TraceSampler::Choice TraceSampler::Sample(const std::vector<QueryFacts>& queries, size_t size) {
  thread_local LocalTimes local;
  const uint64_t generation = generation_.load(std::memory_order_acquire);
  // The copies serve one sampler at a time. They also go stale when Undo moves a recorded time
  // back, because a copy might then be newer than the record and hide a query that should be
  // traced.
  if (local.serial != serial_ || local.generation != generation) {
    local.serial = serial_;
    local.generation = generation;
    local.seen.clear();
  }
  Choice choice;
  for (const QueryFacts& f : queries) {
    // Skipped before any time is recorded, so these queries do not use up the window of a real
    // trace.
    if (f.isCacheHit || f.onlyPersistedQueryError) continue;
    if (f.end == graphql::Time{}) {
      log().Warn("Encountered trace without end time. This is a bug in Vorund proxy.");
    }
    const uint16_t b = Bucket(f.durationNs);
    const bool isError = f.hasErrors;
    // The fields hold a copy of the signature: made only when the line is written.
    auto fields = [&] {
      return logging::Fields{{"isError", isError}, {"signature", *f.signature}, {"bucket", b}};
    };
    auto duplicate = [&] {
      if (log().Enabled(logging::Level::kDebug)) log().Debug("Ignoring duplicate trace.", fields());
    };
    // A copy no newer than the recorded time: a duplicate on it is a duplicate on that.
    auto& seen = SignatureSlot(local.seen, f.key());
    if (!isError) {
      auto copy = seen.find(b);
      // An end exactly one window after the recorded time is still a duplicate, and so is an end
      // before it, where the difference is negative.
      if (copy != seen.end() && f.end - copy->second <= kTraceWindow) {
        duplicate();
        continue;
      }
    }
    std::optional<graphql::Time> before;
    graphql::Time recorded;
    {
      Shard& shard = shardOf(f.key());
      // Held for one query only. The check and the update happen under the same lock, so two
      // threads cannot both take the same window for answers without errors.
      std::lock_guard lock(shard.mu);
      auto& buckets = SignatureSlot(shard.sent, f.key());
      auto last = buckets.find(b);
      if (last != buckets.end()) {
        if (!isError && f.end - last->second <= kTraceWindow) {
          // Brings the thread's copy up to date, so the next duplicate here is settled without the
          // lock.
          seen[b] = last->second;
          duplicate();
          continue;
        }
        // Kept in the choice so that Undo can put it back.
        before = last->second;
        // The last trace's end is the latest end of any trace: an error answer that ended a
        // little before the recorded one (another worker's) leaves it.
        last->second = std::max(last->second, f.end);
        recorded = last->second;
      } else {
        // The first trace of this signature and bucket; `before` stays empty, which tells Undo to
        // erase the entry.
        buckets.emplace(b, f.end);
        recorded = f.end;
      }
    }
    seen[b] = recorded;
    if (choice.traced.empty()) choice.traced.assign(size, false);
    if (f.index < size) choice.traced[f.index] = true;
    choice.recorded.push_back({{*f.signature, f.signatureHash}, b, recorded, before});
    if (log().Enabled(logging::Level::kDebug)) log().Debug("Capturing trace.", fields());
  }
  return choice;
}

// Takes back the recorded times of a choice, so that the next matching query can be traced in its
// place.
void TraceSampler::Undo(const Choice& choice) {
  if (choice.recorded.empty()) return;
  generation_.fetch_add(1, std::memory_order_acq_rel);
  // Newest first, so that a signature and bucket chosen twice in one batch gets its first
  // earlier time back.
  for (auto it = choice.recorded.rbegin(); it != choice.recorded.rend(); ++it) {
    const SignatureRef key{it->signature.text, it->signature.hash};
    Shard& shard = shardOf(key);
    std::lock_guard lock(shard.mu);
    auto sig = shard.sent.find(key);
    if (sig == shard.sent.end()) continue;
    auto last = sig->second.find(it->bucket);
    // A different time means that a later choice has taken over the entry, which then stays as it
    // is.
    if (last == sig->second.end() || last->second != it->end) continue;
    if (it->before) {
      last->second = *it->before;
    } else {
      sig->second.erase(last);
    }
  }
}

TracesAggregator::TracesAggregator(std::shared_ptr<TraceSampler> sampler)
    : sampler_(std::move(sampler)) {}

// Adds a trace for each chosen query to the report being built. A choice that came with the
// mutation is used as it stands; an empty one means that the sampler is asked here.
void TracesAggregator::Mutate(const Mutation& m, const TraceSettings& settings) {
  if (!m.batch || !m.answer) return;
  const graphql::QueryBatch& batch = *m.batch;
  std::vector<bool> sampled;
  const std::vector<bool>* traced = &m.traced;
  if (traced->empty()) {
    sampled = sampler_->Sample(m.queries, batch.Queries.size()).traced;
    traced = &sampled;
  }
  if (traced->empty()) return;
  for (const QueryFacts& f : m.queries) {
    if (f.index >= traced->size() || !(*traced)[f.index]) continue;
    const std::shared_ptr<graphql::Query>& q = batch.Queries[f.index];
    const std::shared_ptr<graphql::Response>& r = m.answer->Get(f.index);
    // A trace needs both sides, so a query without an answer is passed over.
    if (!q || !r) continue;
    const std::string& sig = *f.signature;

    proto::Trace* t = report_.add_trace();
    setTimestamp(t->mutable_start_time(), q->StartTime);
    setTimestamp(t->mutable_end_time(), r->EndTime);
    t->set_duration_ns(static_cast<uint64_t>(f.durationNs));
    t->set_legacy_signature_needs_resigning(sig);
    fillDetails(*q, settings, t->mutable_details());
    fillHTTP(m, settings, t->mutable_http());
    proto::Trace::Node* root = t->mutable_root();
    // Made anew for each trace, as its index points into this trace's nodes.
    NodeTree tree(root);
    // Timings, errors and hints share the tree, so all that concerns one path meets on one node,
    // whichever part created it.
    mixinTraces(*r, tree);
    if (!settings.noTraceErrors) mixinErrors(*r, *m.answer, root, tree);
    mixinCacheHints(*r, tree);
    t->mutable_cache_policy()->set_scope(r->CachePolicy);
    // The policy of the whole answer; here 0 is written as it is, unlike in the hints.
    t->mutable_cache_policy()->set_max_age_ns(r->CacheMaxAge.count());
    if (r->Tracing) {
      t->set_origin_reported_duration_ns(static_cast<uint64_t>(r->Tracing->Duration));
      // Start and end are parsed separately, so an unreadable one costs only its own field.
      Result<graphql::Time> start = ParseRFC3339(r->Tracing->StartTime);
      if (start.ok()) {
        setTimestamp(t->mutable_origin_reported_start_time(), *start);
      } else {
        log().Warn("Invalid tracing.StartTime format, ignored", {{"error", start.error()}});
      }
      Result<graphql::Time> end = ParseRFC3339(r->Tracing->EndTime);
      if (end.ok()) {
        setTimestamp(t->mutable_origin_reported_end_time(), *end);
      } else {
        log().Warn("Invalid tracing.EndTime format, ignored", {{"error", end.error()}});
      }
    }
  }
}

// A moved-from message has no specified content, so a new one is assigned before the next trace is
// added.
proto::TracesReport TracesAggregator::Take() {
  proto::TracesReport done = std::move(report_);
  report_ = proto::TracesReport();
  return done;
}

// ---- the state ----

struct TracesState::Shared {
  // Members are initialised in the order of their declaration, so `sampler` must stay above
  // `aggregator`, which takes a copy of the pointer here.
  explicit Shared(std::shared_ptr<ReportClient> c) : client(std::move(c)), aggregator(sampler) {}
  std::shared_ptr<ReportClient> client;
  StateQueue queue{platform::io::Workers::Get().Next()};
  std::shared_ptr<TraceSampler> sampler = std::make_shared<TraceSampler>();
  TracesAggregator aggregator;
  platform::io::TaskGroup sending{kMaxSendingTasks};
  // Guards the pointer below, not what it points to: a compiled TraceSettings is const and is
  // replaced as a whole.
  std::mutex settingsMu;
  // No header is private until the first configuration, which comes before any request.
  std::shared_ptr<const TraceSettings> settings = std::make_shared<TraceSettings>();
};

TracesState::TracesState(std::shared_ptr<ReportClient> client)
    : shared_(std::make_shared<Shared>(std::move(client))) {
  // The task gets its own reference to the shared state and is not awaited; Close learns of its
  // end through the queue.
  boost::asio::co_spawn(shared_->queue.executor(), run(shared_), boost::asio::detached);
}

TracesState::~TracesState() { shared_->queue.Abandon(); }

// Compiles outside the lock, which covers just the exchange of pointers. Mutations still in the
// queue are traced with whatever settings hold when they are applied.
void TracesState::SetConfig(const Config::Reporting* section, std::string_view sessionHeader) {
  std::shared_ptr<const TraceSettings> s = CompileTraceSettings(section, sessionHeader);
  std::lock_guard lock(shared_->settingsMu);
  shared_->settings = std::move(s);
}

// False means that the mutation was dropped. Times recorded for it in the sampler stay there
// unless the caller passes its choice to Undo.
bool TracesState::Mutate(MutationPtr m) {
  if (!shared_->queue.TryPush(std::move(m))) {
    log().Warn("Not aggregating request in traces, buffer is full...");
    return false;
  }
  return true;
}

// The same sampler the aggregator uses, so choices made ahead of the queue and choices made by the
// task share one record. The reference is good as long as this object lives.
TraceSampler& TracesState::sampler() { return *shared_->sampler; }

void TracesState::Finalize() { shared_->queue.Finalize(); }

void TracesState::Close(std::chrono::nanoseconds timeout) {
  shared_->queue.Close();
  // The wait is bounded; after a timeout the function logs and returns while the task may still be
  // sending.
  if (!shared_->queue.WaitEndedFor(timeout)) {
    log().Error("Timeout sending final trace report.");
  }
}

platform::io::Task<void> TracesState::run(std::shared_ptr<Shared> s) {
  // Named locals, held by this frame for as long as the task runs.
  const std::function<void(const MutationRun&)> apply = [s](const MutationRun& batch) {
    // One snapshot serves the whole run of mutations, so a change of settings takes effect from
    // the next run, and the lock is not held while traces are built.
    std::shared_ptr<const TraceSettings> settings;
    {
      std::lock_guard lock(s->settingsMu);
      settings = s->settings;
    }
    for (const MutationPtr& m : batch) s->aggregator.Mutate(*m, *settings);
  };
  const std::function<platform::io::Task<Error>(ReportClient&)> finish = [s](ReportClient& client) {
    // Take empties the aggregator at the moment of the call, so traces added afterwards belong to
    // the next report.
    return client.TracesReport(s->aggregator.Take());
  };
  co_await RunReportTask(
      {"Error reporting traces.", "Error reporting final traces.", "Sent final traces report."},
      s->queue, s->sending, s->client, apply, finish);
}

}  // namespace vorund::tracing
namespace vorund::tracing {
StateQueue& TracesState::queue() { return shared_->queue; }
}  // namespace vorund::tracing
