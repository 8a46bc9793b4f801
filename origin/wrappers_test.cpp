/*
 * Checks the splitting and the limiting of batches against fake origins that hold their answers
 * back until the test lets them go, which puts overlap and order of arrival under its control.
 * LatchedOrigin frees all its queries at once and counts them; PacedOrigin frees them one by one
 * by query text. Queries run on worker tasks or helper threads while the test thread polls, so the
 * fakes keep their records under a mutex. A test that holds queries back has to let them go before
 * it collects the answers.
 */
#include "origin/wrappers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "origin/test_util.h"

namespace vorund::origin {
namespace {

namespace asio = boost::asio;
namespace io = platform::io;
using namespace std::chrono_literals;
using testing::BatchOf;
using testing::FirstError;
using testing::NullWriter;
using testing::OriginOf;
using testing::QueryOn;
using testing::WaitUntil;

// Polls `ready` from the test thread until it holds or ten seconds pass.
bool Eventually(const std::function<bool()>& ready) {
  // The condition is evaluated once more for the return value, so it must be repeatable and free
  // of side effects.
  for (int i = 0; i < 10000 && !ready(); ++i) std::this_thread::sleep_for(1ms);
  return ready();
}

// An origin whose queries wait until it opens; records how many ran at once.
class LatchedOrigin final : public Origin {
 public:
  // Does not wait for Open(), so a proxied request finishes even while queries are held.
  Task<void> ProxyHTTP(vorundhttp::ResponseWriter&, vorundhttp::Request&) override {
    ++proxied;
    co_return;
  }
  Task<graphql::ResponseBatch> Query(std::shared_ptr<const graphql::QueryBatch> batch) override {
    {
      // Arrival is recorded before the wait, so WaitForCalls sees queries that are still held. The
      // block ends before co_await because a mutex must not stay locked while the coroutine is
      // suspended.
      std::lock_guard lock(mu_);
      ++calls_;
      ++running_;
      peak_ = std::max(peak_, running_);
      batches_.push_back(batch);
    }
    co_await WaitUntil([this] { return open_.load(); }, 30s);
    {
      // running_ goes down before the answer leaves, and so before the limiter gives its slot
      // back. The count here can therefore not exceed the number of slots taken, and a peak above
      // the limit would be a real breach.
      std::lock_guard lock(mu_);
      --running_;
    }
    graphql::ResponseBatch answer;
    // The text and the code 200 tell an admitted query from a refused one, which carries 503.
    answer.Responses.push_back(graphql::NewErrorResponse("answered"));
    answer.Code = 200;
    co_return answer;
  }
  void SetConfig(const OriginConfig&) override { ++applied; }
  Origin* unwrap() override { return this; }

  // Opening is final: queries that come later find the condition met already.
  void Open() { open_ = true; }
  // Waits until `n` queries have arrived.
  bool WaitForCalls(int n) {
    return Eventually([&] { return calls() >= n; });
  }
  int calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  int peak() {
    std::lock_guard lock(mu_);
    return peak_;
  }
  // Gives a copy of the list, so the caller can walk it without the lock. The pointers are the
  // ones received, which lets a test check that a batch was passed on as the same object.
  std::vector<std::shared_ptr<const graphql::QueryBatch>> batches() {
    std::lock_guard lock(mu_);
    return batches_;
  }

  std::atomic<int> proxied{0};
  std::atomic<int> applied{0};

 private:
  std::mutex mu_;
  std::atomic<bool> open_{false};
  int calls_ = 0;
  int running_ = 0;
  int peak_ = 0;
  std::vector<std::shared_ptr<const graphql::QueryBatch>> batches_;
};

// Sets the limit through SetConfig, as a real configuration would, so the inner origin has already
// seen one SetConfig when this returns.
std::shared_ptr<rateLimitedOrigin> Limited(std::shared_ptr<Origin> inner, int max) {
  auto limited = std::make_shared<rateLimitedOrigin>(std::move(inner));
  limited->SetConfig(OriginOf(R"({"maxConcurrentRequests": )" + std::to_string(max) + "}"));
  return limited;
}

// Sends `n` batches through `origin` at once, as tasks spread over the workers; `when_sent`
// runs while they wait for their answers and is given the number of tasks that have their
// answer already. Gives the answers in task order.
std::vector<graphql::ResponseBatch> SendAtOnce(
    Origin& origin, int n, const std::function<void(const std::atomic<int>&)>& when_sent = {}) {
  // Sized up front, so each handler writes only to its own element and needs no lock.
  std::vector<graphql::ResponseBatch> answers(n);
  std::atomic<int> answered{0};
  std::promise<void> all;
  for (int i = 0; i < n; ++i) {
    // The handlers refer to locals of this function. That holds because the function does not
    // return before the last handler has fulfilled the promise.
    asio::co_spawn(
        io::Workers::Get().Next(), origin.Query(BatchOf({"{a}"}, false)),
        [&answers, &answered, &all, n, i](std::exception_ptr, graphql::ResponseBatch answer) {
          answers[i] = std::move(answer);
          // The answer is stored before the count goes up, and just one handler sees the count
          // reach n. With n = 0 no handler would run and the wait below would not end.
          if (++answered == n) all.set_value();
        });
  }
  // Runs on the calling thread while the tasks are under way, so this is the place to open an
  // origin that holds its queries.
  if (when_sent) when_sent(answered);
  all.get_future().wait();
  return answers;
}

// With 40 batches against a limit of 5, exactly 5 must get in and 35 must be refused. Several
// rounds give the race for the last slot more chances to go wrong.
TEST(RateLimitedOriginTest, AdmitsExactlyTheLimitUnderContention) {
  for (int round = 0; round < 5; ++round) {
    auto inner = std::make_shared<LatchedOrigin>();
    auto limited = Limited(inner, 5);
    // Every refusal is answered before the admitted ones are let through.
    std::vector<graphql::ResponseBatch> answers = SendAtOnce(*limited, 40, [&](auto& answered) {
      EXPECT_TRUE(inner->WaitForCalls(5));
      EXPECT_TRUE(Eventually([&] { return answered.load() >= 35; }));
      // The wait above accepts 35 or more; this rules out more. The 5 admitted batches are still
      // held, so a 36th answer would mean one refusal too many.
      EXPECT_EQ(answered.load(), 35);
      EXPECT_EQ(limited->requestsInFlight(), 5u);
      inner->Open();
    });
    int refused = 0, answered = 0;
    for (const graphql::ResponseBatch& a : answers) {
      if (a.Code == 503) {
        ++refused;
        EXPECT_EQ(FirstError(a), "server busy, too many requests");
        ASSERT_EQ(a.Responses.size(), 1u);
      } else {
        ++answered;
        EXPECT_EQ(FirstError(a), "answered");
      }
    }
    EXPECT_EQ(answered, 5);
    EXPECT_EQ(refused, 35);
    EXPECT_EQ(inner->calls(), 5);
    // None of the admitted queries could leave before Open(), so all 5 were inside together.
    EXPECT_EQ(inner->peak(), 5);
    EXPECT_TRUE(Eventually([&] { return limited->requestsInFlight() == 0; }));
  }
}

// Unlike the test above, slots are freed and taken again all the time here: 16 threads send 50
// batches each, 800 in all, through 3 slots.
TEST(RateLimitedOriginTest, PeakNeverExceedsTheLimitWhileBatchesComeAndGo) {
  auto inner = std::make_shared<LatchedOrigin>();
  inner->Open();
  auto limited = Limited(inner, 3);
  std::vector<std::thread> threads;
  std::atomic<int> answered{0};
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        if (QueryOn(*limited, BatchOf({"{a}"}, false)).Code == 200) ++answered;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // Only an upper bound, since the timing may not bring three queries together.
  EXPECT_LE(inner->peak(), 3);
  // A refused batch does not reach the inner origin, so its calls must match the answers with code
  // 200.
  EXPECT_EQ(inner->calls(), answered.load());
  // Without this the checks above would also hold if every batch had been refused.
  EXPECT_GT(answered.load(), 0);
  EXPECT_EQ(limited->requestsInFlight(), 0u);
}

TEST(RateLimitedOriginTest, ZeroMeansTheDefaultLimitAndChangesApplyToTheNextAdmission) {
  auto inner = std::make_shared<LatchedOrigin>();
  // A configured 0 turns into 9999, so all 200 batches below must get in.
  auto limited = Limited(inner, 0);
  EXPECT_EQ(inner->applied.load(), 1);
  std::vector<graphql::ResponseBatch> answers = SendAtOnce(*limited, 200, [&](auto&) {
    EXPECT_TRUE(inner->WaitForCalls(200));
    // Lowering the limit while 200 are in flight: they stay counted, the next one is refused.
    limited->SetConfig(OriginOf(R"({"maxConcurrentRequests": 1})"));
    // The limit is compared only on admission: 200 < 1 is false, so the next batch is refused,
    // while those inside keep their slots.
    EXPECT_EQ(limited->requestsInFlight(), 200u);
    EXPECT_EQ(QueryOn(*limited, BatchOf({"{a}"}, false)).Code, 503);
    inner->Open();
  });
  for (const graphql::ResponseBatch& a : answers) EXPECT_EQ(a.Code, 200);
  EXPECT_EQ(kDefaultMaxConcurrentRequests, 9999u);
}

TEST(RateLimitedOriginTest, PassThroughIsNeitherCountedNorHeld) {
  auto inner = std::make_shared<LatchedOrigin>();
  auto outer = std::make_shared<batchingOrigin>(Limited(inner, 1));
  // QueryOn blocks until the answer is there, hence the extra thread. If the test stops early, the
  // destructor of this future waits for that thread while outer, declared before it, still exists.
  std::future<graphql::ResponseBatch> held =
      std::async(std::launch::async, [&] { return QueryOn(*outer, BatchOf({"{a}"}, false)); });
  ASSERT_TRUE(inner->WaitForCalls(1));
  // The single slot is known to be taken by now, so this refusal does not depend on timing.
  EXPECT_EQ(QueryOn(*outer, BatchOf({"{b}"}, false)).Code, 503);
  NullWriter w;
  vorundhttp::Request r;
  // Finishes although the only slot is taken, which shows that proxying does not go through
  // admission.
  io::RunSync(outer->ProxyHTTP(w, r));
  EXPECT_EQ(inner->proxied.load(), 1);
  // The call passes through both wrappers down to the innermost origin.
  EXPECT_EQ(outer->unwrap(), inner.get());
  inner->Open();
  EXPECT_EQ(held.get().Code, 200);
}

// An origin that leaves each answer pending until the test hands it over, so the test chooses
// the order in which the answers arrive.
class PacedOrigin final : public Origin {
 public:
  struct Answer {
    int code;
    std::string which;  // the value of the header X-Which
    std::string age;    // the "Age" header, when not empty
  };
  // Answers are looked up by query text, so a test needs a different text for each query. Equal
  // texts would count once in pending_ and be released together.
  explicit PacedOrigin(std::map<std::string, Answer> answers) : answers_(std::move(answers)) {}

  Task<void> ProxyHTTP(vorundhttp::ResponseWriter&, vorundhttp::Request&) override { co_return; }
  Task<graphql::ResponseBatch> Query(std::shared_ptr<const graphql::QueryBatch> batch) override {
    const std::string text = batch->Queries.empty() ? "" : batch->Queries[0]->Serialized.Query;
    {
      std::lock_guard lock(mu_);
      pending_.insert(text);
      batches_.push_back(batch);
    }
    // Each check takes the lock for itself, so it is free between checks and Deliver can get in.
    co_await WaitUntil([&] {
      std::lock_guard lock(mu_);
      return released_.count(text) > 0;
    });
    // Read without the lock, since answers_ does not change after construction. A text that is not
    // in the map makes at() throw.
    const Answer& a = answers_.at(text);
    graphql::ResponseBatch answer;
    answer.Responses.push_back(graphql::NewErrorResponse(text));
    answer.Code = a.code;
    auto header = std::make_shared<platform::Header>();
    header->Set("X-Which", a.which);
    // Left out when empty, so a case can mix answers with and without the header.
    if (!a.age.empty()) header->Set("Age", a.age);
    answer.Header = header;
    {
      std::lock_guard lock(mu_);
      answered_.insert(text);
    }
    co_return answer;
  }
  void SetConfig(const OriginConfig&) override {}
  Origin* unwrap() override { return this; }

  bool WaitForCalls(size_t n) {
    return Eventually([&] {
      std::lock_guard lock(mu_);
      return pending_.size() >= n;
    });
  }
  // Hands over the answer to the query with this text and waits until it has been passed on.
  void Deliver(const std::string& text) {
    {
      std::lock_guard lock(mu_);
      released_.insert(text);
    }
    // answered_ is set just before the coroutine returns its answer, so this alone does not prove
    // that the joining side has it. The pause that follows gives the answer time to get there
    // before the next one is released.
    Eventually([&] {
      std::lock_guard lock(mu_);
      return answered_.count(text) > 0;
    });
    std::this_thread::sleep_for(20ms);  // and the joining task has taken it
  }
  std::vector<std::shared_ptr<const graphql::QueryBatch>> batches() {
    std::lock_guard lock(mu_);
    return batches_;
  }

 private:
  std::map<std::string, Answer> answers_;
  std::mutex mu_;
  std::set<std::string> pending_, released_, answered_;
  std::vector<std::shared_ptr<const graphql::QueryBatch>> batches_;
};

TEST(BatchingOriginTest, JoinsSplitAnswersInQueryOrderWithStatusByArrival) {
  struct Case {
    std::string name;
    std::vector<PacedOrigin::Answer> answers;  // for the queries q0, q1, q2
    std::vector<std::string> arrival;          // texts in the order their answers arrive
    int code;
    std::string which;
    std::string age;
  };
  // Query order and arrival order differ on purpose. In "two errors: the first to arrive", q1
  // brings 502 before q0 brings 500, so 502 and header "1" win although q0 is first in the list.
  // In the Age case, q0 gives X-Which while the 30 comes from q2, so Age is chosen apart from the
  // other headers.
  const Case cases[] = {
      {"all 200: the first to arrive gives the headers",
       {{200, "0", ""}, {200, "1", ""}, {200, "2", ""}},
       {"q2", "q0", "q1"},
       200,
       "2",
       ""},
      {"one 500 among 200s",
       {{200, "0", ""}, {500, "1", ""}, {200, "2", ""}},
       {"q0", "q1", "q2"},
       500,
       "1",
       ""},
      {"a 500 arriving last still wins over 200s",
       {{200, "0", ""}, {200, "1", ""}, {500, "2", ""}},
       {"q0", "q1", "q2"},
       500,
       "2",
       ""},
      {"two errors: the first to arrive",
       {{500, "0", ""}, {502, "1", ""}, {200, "2", ""}},
       {"q1", "q0", "q2"},
       502,
       "1",
       ""},
      {"two errors, the other order",
       {{500, "0", ""}, {502, "1", ""}, {200, "2", ""}},
       {"q0", "q1", "q2"},
       500,
       "0",
       ""},
      {"the larger Age wins",
       {{200, "0", "10"}, {200, "1", ""}, {200, "2", "30"}},
       {"q0", "q1", "q2"},
       200,
       "0",
       "30"},
  };
  for (const Case& c : cases) {
    auto paced = std::make_shared<PacedOrigin>(std::map<std::string, PacedOrigin::Answer>{
        {"q0", c.answers[0]}, {"q1", c.answers[1]}, {"q2", c.answers[2]}});
    batchingOrigin outer(paced);
    outer.SetConfig(OriginOf(R"({"supportsBatch": false})"));
    auto batch = BatchOf({"q0", "q1", "q2"}, true);
    // Secure and FrontendURL are given values of their own here, so that the checks on the single
    // batches would notice if they were not carried over.
    batch->Secure = true;
    auto url = std::make_shared<vorundhttp::URL>();
    url->path = "/graphql";
    batch->FrontendURL = url;

    // The client blocks until the last answer is delivered, so it needs a thread of its own. If
    // the queries went out one after another, only one would arrive before the first delivery and
    // the wait for three would fail.
    std::future<graphql::ResponseBatch> client =
        std::async(std::launch::async, [&] { return QueryOn(outer, batch); });
    // All three single queries reach the origin before any is answered.
    ASSERT_TRUE(paced->WaitForCalls(3)) << c.name;
    for (const std::string& text : c.arrival) paced->Deliver(text);
    graphql::ResponseBatch joined = client.get();

    ASSERT_EQ(joined.Responses.size(), 3u) << c.name;
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(joined.Responses[i]->ParsedErrors.size(), 1u);
      // Each answer carries its query's text as its error message, so this shows that response i
      // belongs to query i in whatever order they arrived.
      EXPECT_EQ(joined.Responses[i]->ParsedErrors[0].Message, "q" + std::to_string(i)) << c.name;
    }
    EXPECT_EQ(joined.Code, c.code) << c.name;
    ASSERT_NE(joined.Header, nullptr) << c.name;
    EXPECT_EQ(joined.Header->Get("X-Which"), c.which) << c.name;
    EXPECT_EQ(joined.Header->Get("Age"), c.age) << c.name;
    for (const auto& single : paced->batches()) {
      EXPECT_FALSE(single->Batched);
      ASSERT_EQ(single->Queries.size(), 1u);
      // Compares pointers: the single batches share the URL object of the list.
      EXPECT_EQ(single->FrontendURL, batch->FrontendURL);
      EXPECT_EQ(single->Header, batch->Header);
      EXPECT_EQ(single->Parameters, batch->Parameters);
      EXPECT_TRUE(single->Secure);
    }
  }
}

TEST(BatchingOriginTest, SendsWholeWhenTheOriginTakesListsOrTheBatchIsNoList) {
  struct Case {
    bool supports_batch;
    std::vector<std::string> queries;
    bool batched;
    size_t origin_calls;
  };
  // Only the last row is split: a list of three for an origin without list support, hence three
  // calls. The second row lacks that support too, but its batch is not a list.
  const Case cases[] = {
      {true, {"a", "b", "c"}, true, 1},
      {false, {"a"}, false, 1},
      {true, {"a"}, false, 1},
      {false, {"a", "b", "c"}, true, 3},
  };
  for (const Case& c : cases) {
    auto inner = std::make_shared<LatchedOrigin>();
    inner->Open();
    batchingOrigin outer(inner);
    outer.SetConfig(OriginOf(std::string(R"({"supportsBatch": )") +
                             (c.supports_batch ? "true" : "false") + "}"));
    auto batch = BatchOf(c.queries, c.batched);
    QueryOn(outer, batch);
    ASSERT_EQ(inner->batches().size(), c.origin_calls);
    if (c.origin_calls == 1) {
      // Pointer equality: a batch sent whole is the same object, not a copy of it.
      EXPECT_EQ(inner->batches()[0], batch);
    }
  }
}

TEST(BatchingOriginTest, OnlyRefusedQueriesOfASplitListGetTheBusyError) {
  auto inner = std::make_shared<LatchedOrigin>();
  // The limiter sits inside the splitting wrapper, so each of the five single queries needs a slot
  // of its own: three get one and two are refused.
  batchingOrigin outer(Limited(inner, 3));
  // This configuration reaches the limiter as well and replaces the limit set by Limited, so the 3
  // has to be repeated. Without it the limit would become the default.
  outer.SetConfig(OriginOf(R"({"maxConcurrentRequests": 3})"));
  std::future<graphql::ResponseBatch> client = std::async(std::launch::async, [&] {
    return QueryOn(outer, BatchOf({"a", "b", "c", "d", "e"}, true));
  });
  ASSERT_TRUE(inner->WaitForCalls(3));
  std::this_thread::sleep_for(50ms);  // the two refusals are joined first
  inner->Open();
  graphql::ResponseBatch joined = client.get();
  EXPECT_EQ(inner->calls(), 3);
  // One refusal is enough to give the joined answer its code, although three queries succeeded.
  EXPECT_EQ(joined.Code, 503);
  // Only the numbers are checked, not which queries were refused.
  int busy = 0, answered = 0;
  for (const auto& r : joined.Responses) {
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->ParsedErrors.size(), 1u);
    if (r->ParsedErrors[0].Message == "server busy, too many requests") ++busy;
    if (r->ParsedErrors[0].Message == "answered") ++answered;
  }
  EXPECT_EQ(busy, 2);
  EXPECT_EQ(answered, 3);
}

// A split list of thousands of queries runs as tasks, not threads: the thread count stays as
// it was, and every query is answered.
TEST(BatchingOriginTest, AHugeSplitListTakesNoThreads) {
  auto inner = std::make_shared<LatchedOrigin>();
  inner->Open();
  batchingOrigin outer(Limited(inner, 100000));
  // The limit lies far above the 5000 queries, so none is refused and each one reaches the inner
  // origin.
  outer.SetConfig(OriginOf(R"({"maxConcurrentRequests": 100000})"));
  std::vector<std::string> texts(5000, "{a}");
  auto threads = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      // The number follows the eight characters of "Threads:", and stoi skips the white space in
      // front of it.
      if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    }
    return -1;
  };
  // Sent before the first count, so that threads started on first use are not blamed on the split
  // list.
  QueryOn(outer, BatchOf({"{warm}"}, false));  // workers started
  const int before = threads();
  graphql::ResponseBatch joined = QueryOn(outer, BatchOf(texts, true));
  EXPECT_LE(threads(), before + 1);
  ASSERT_EQ(joined.Responses.size(), 5000u);
  for (const auto& r : joined.Responses) ASSERT_NE(r, nullptr);
  // 5000 queries from the list and the one that warmed up the workers.
  EXPECT_EQ(inner->calls(), 5001);
}

}  // namespace
}  // namespace vorund::origin
