/*
 * Tests the rule for needing a default store, a single reloadConfig call, and the apply loop
 * running on its own thread. Documents are written as JSON and pass through Read. The last two
 * tests use Fixture, which wires a whole supervisor to a private logger, so the effect of the log
 * settings can be read from that logger's level. Messages about the apply itself are read from
 * LogCapture instead.
 */
#include "supervisor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "logging/log_capture_for_test.h"
#include "pb/config/defaults.h"
#include "pb/config/reader.h"

namespace vorund {
namespace {

// A document that does not parse marks the test as failed but lets it run on with an empty Config.
Config Read(std::string_view text) {
  Result<Config> config = pb::config::ConfigFromJSON(text);
  EXPECT_TRUE(config.ok()) << text << ": " << config.error().Message();
  return config.ok() ? *config : Config();
}

TEST(NeedsDefaultStore, FalseOnlyWhenEveryStoreUserNamesItsStore) {
  // The queryCache object is left open on purpose, so a case can add privateFullQueryStore before
  // closing it.
  const std::string named =
      R"("persistedQueries": {"store": "pq"}, "queryCache": {"publicFullQueryStore": "pub")";
  struct Case {
    std::string doc;
    bool needs;
  };
  // "disabled" counts as naming a store, while an empty persistedQueries object does not. With
  // sessionAuth present the private store must be named too, and once tokenAuthUrl is set, so must
  // the session store.
  const Case cases[] = {
      {"{}", true},
      {"null", true},
      {"{" + named + "}}", false},
      {R"({"persistedQueries": {"store": "disabled"},
           "queryCache": {"publicFullQueryStore": "disabled"}})",
       false},
      {R"({"persistedQueries": {"store": "pq"}})", true},
      {R"({"queryCache": {"publicFullQueryStore": "pub"}})", true},
      {R"({"persistedQueries": {}, "queryCache": {"publicFullQueryStore": "pub"}})", true},
      // Session authentication needs a private store, and a session store with a token check.
      {"{" + named + R"(}, "sessionAuth": {}})", true},
      {"{" + named + R"(, "privateFullQueryStore": "priv"}, "sessionAuth": {}})", false},
      {"{" + named + R"(, "privateFullQueryStore": "priv"},
           "sessionAuth": {"tokenAuthUrl": "http://auth/"}})",
       true},
      {"{" + named + R"(, "privateFullQueryStore": "priv"},
           "sessionAuth": {"tokenAuthUrl": "http://auth/", "store": "sess"}})",
       false},
  };
  for (const Case& c : cases) EXPECT_EQ(NeedsDefaultStore(Read(c.doc)), c.needs) << c.doc;
}

// A supervisor over the real log settings (on a logger of its own) and the stand-ins.
struct Fixture {
  // The order matters: the handler and the services are handed copies of the pointers set above
  // them, and would get null ones if built earlier.
  Fixture() {
    sv.stores = std::make_shared<Stores>();
    sv.logging = std::make_shared<logging::Logs>(logger);
    sv.reporting = NewReports(std::chrono::seconds(5));
    sv.origins = std::make_shared<Origins>("1.1.2-dev");
    sv.handler = std::make_shared<Handler>(sv.stores, sv.logging, sv.reporting);
    sv.debugServer = std::make_shared<DebugServer>();
    sv.services = std::make_shared<Services>(sv.origins, sv.handler, sv.logging, nullptr);
    sv.defaults = pb::config::BuiltInDefaults();
    // Front ends that name no host then listen on loopback only.
    sv.defaults.set_frontendhost("127.0.0.1");
  }
  // Runs before the members are destroyed, so the front ends are closed while the supervisor is
  // still whole.
  ~Fixture() { sv.services->CloseAll(); }
  // Declared before sv and so destroyed after it, since sv.logging is built on this logger.
  logging::Logger logger;
  supervisor sv;
};

TEST(ReloadConfig, LogSettingsComeFirstAndTheirErrorIsPassedOnUnchanged) {
  Fixture f;
  // An Error tests false when it holds no failure, so this expects success.
  EXPECT_FALSE(f.sv.reloadConfig(Read(R"({"logging": {"level": "debug"}})")));
  EXPECT_EQ(f.logger.GetLevel(), logging::Level::kDebug);
  EXPECT_EQ(f.sv.logging->LogDestination(), "stderr");
  const Error err = f.sv.reloadConfig(
      Read(R"({"logging": {"destination": "/nonexistent-dir/x/vorund.log", "level": "error"}})"));
  EXPECT_EQ(err.Message(), "open /nonexistent-dir/x/vorund.log: no such file or directory");
  // The destination and level stay as they were.
  EXPECT_EQ(f.sv.logging->LogDestination(), "stderr");
  // The refused section also asked for level "error"; applying the level before opening the file
  // would show here.
  EXPECT_EQ(f.logger.GetLevel(), logging::Level::kDebug);
}

TEST(ApplyLoop, AppliesEachDocumentAndLogsFailures) {
  LogCapture log;
  Fixture f;
  configpoll::ConfigQueue configs(1);
  // RunApplyLoop returns only after the queue is closed, so it needs a thread of its own while the
  // test sends.
  std::thread loop([&] { RunApplyLoop(f.sv, configs); });
  auto send = [&](std::string_view doc) {
    configs.Send(std::make_shared<const Config>(Read(doc)));
  };
  send(R"({"logging": {"destination": "/nonexistent-dir/vorund.log"}})");
  send(R"({"logging": {"level": "warn"}})");
  // Close must come before join, or join would wait forever. Documents sent before it are still
  // applied, as the level check below relies on.
  configs.Close();
  loop.join();
  EXPECT_EQ(f.logger.GetLevel(), logging::Level::kWarning);
  // The failed document stops at the log settings; the next one brings the stores in step
  // (with the default store, which nothing names) and then starts the default front end.
  const std::vector<std::string> lines = log.Lines();
  // One line comes from the first document and four from the second. The second sets f.logger to
  // warn, yet its debug and info lines are still expected here.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0],
            "error Error reloading config error=open /nonexistent-dir/vorund.log: "
            "no such file or directory");
  EXPECT_EQ(lines[1], "debug Synchronizing stores. configured=0 current=0");
  EXPECT_EQ(lines[2], "debug Refreshing store configuration. storeName= type=embedded");
  // rfind with position 0 tests for a prefix, leaving the rest of the line open.
  EXPECT_EQ(lines[3].rfind("debug Creating frontend service. host= identifier=tcp:127.0.0.1:0", 0),
            0u);
  // The front end asked for port 0, so the system picks the port and the number differs from run
  // to run.
  EXPECT_EQ(lines[4].rfind("info Started HTTP server. address=127.0.0.1:", 0), 0u);
}

}  // namespace
}  // namespace vorund
