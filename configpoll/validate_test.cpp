#include "configpoll/validate.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "pb/config/defaults.h"
#include "pb/config/reader.h"

namespace vorund::configpoll {
namespace {

// The documents of these tests leave the API key out: the reporting check finds it in the
// environment.
[[maybe_unused]] const bool kAPIKeyInEnvironment = setenv("VORUND_API_KEY", "test-key", 1) == 0;

TEST(ValidateConfig, PassesOrGivesTheFirstErrorUnchanged) {
  struct Case {
    const char* doc;
    const char* error;
  };
  const Case cases[] = {
      {"null", ""},
      {"{}", ""},
      {R"({"logging": {}})", ""},
      {R"({"logging": {"level": "WARN", "format": 7, "destination": "/no/such/dir/x"}})", ""},
      {R"({"logging": {"level": "verbose"}})",
       "logging: invalid level: not a valid log level: \"verbose\""},
      // Reporting is checked first.
      {R"({"reporting": {"maxAttempts": -1}, "logging": {"level": "verbose"}})",
       "reporting: maxAttempts must be at least 0"},
      // The stores are checked after the front ends and before the pipeline, whose store
      // names must be among the configured ones.
      {R"({"stores": [{"name": "disabled"}]})", "store: stores may not be named 'disabled'"},
      {R"({"stores": [{"name": "m", "memcache": {"timeout": "2m"}}],
           "persistedQueries": {"store": "nowhere"}})",
       "store: m: timeout must be between 0s and 1m"},
      {R"({"stores": [{"name": "pq"}], "persistedQueries": {"store": "pq"}})", ""},
      {R"({"stores": [{"name": "pq"}], "persistedQueries": {"store": "x"}})",
       "invalid persisted query cache: store x not found"},
  };
  // A default origin, so that documents without origins pass the origin check.
  Defaults defaults = pb::config::BuiltInDefaults();
  defaults.set_originurl("http://127.0.0.1:9/graphql");
  for (const Case& c : cases) {
    Result<Config> config = pb::config::ConfigFromJSON(c.doc);
    ASSERT_TRUE(config.ok()) << c.doc;
    EXPECT_EQ(validateConfig(*config, defaults).Message(), c.error) << c.doc;
  }
}

}  // namespace
}  // namespace vorund::configpoll
