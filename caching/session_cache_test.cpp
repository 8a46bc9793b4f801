#include "caching/session_cache.h"

#include <gtest/gtest.h>

#include "caching/memcached_store.h"
#include "graphql/query.h"
#include "pb/config/reader.h"
#include "platform/memcache/memcached_for_test.h"

namespace vorund::caching {
namespace {

using namespace std::chrono_literals;
using platform::io::RunSync;
using platform::memcache::testing::Ask;
using platform::memcache::testing::Memcached;

Config Parse(const std::string& doc) {
  Result<Config> c = pb::config::ConfigFromJSON(doc);
  EXPECT_TRUE(c.ok()) << doc << ": " << c.error().Message();
  return c.ok() ? c.value() : Config();
}

std::string Hex(std::string_view bytes) { return graphql::HexLower(bytes); }

TEST(SessionCache, KeyIsTheTokensHash) {
  const std::string empty = SessionCache::Key("");
  ASSERT_EQ(empty.size(), 33u);
  EXPECT_EQ(empty[0], 'S');
  EXPECT_EQ(Hex(empty.substr(1)),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Hex(SessionCache::Key("abc").substr(1)),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Letter case matters; every length gives the same key length.
  EXPECT_NE(SessionCache::Key("Token"), SessionCache::Key("token"));
  EXPECT_EQ(SessionCache::Key(std::string(4096, 't')).size(), 33u);
}

// Both store kinds: a miss, then the stored session ID; tokens that differ only in letter case
// are two entries; a lifetime of 0 keeps the entry.
TEST(SessionCache, GetAndPutInEitherStore) {
  Memcached server;
  ASSERT_TRUE(server.running());
  auto stores = std::make_shared<Stores>();
  const Config config = Parse(R"({"stores": [{"name": "mem", "inMemory": {}},
      {"name": "mc", "memcache": {"url": [")" +
                              server.address() + R"("], "keyPrefix": "p"}}]})");
  stores->SetConfig(config.stores(), true);
  const std::string longToken(1000, 'x');  // far beyond memcached's key limit in clear
  for (const char* store : {"mem", "mc", ""}) {
    SCOPED_TRACE(store);
    SessionCache cache(stores);
    Config::SessionAuth auth;
    auth.set_store(store);
    cache.SetConfig(auth);
    Result<std::string> miss = RunSync(cache.Get("Tok"));
    ASSERT_TRUE(miss.ok()) << miss.error().Message();
    EXPECT_EQ(*miss, "");
    ASSERT_FALSE(RunSync(cache.Put("Tok", "session-1", 0s)));
    ASSERT_FALSE(RunSync(cache.Put("tok", "session-2", 60s)));
    ASSERT_FALSE(RunSync(cache.Put(longToken, "session-3", 60s)));
    EXPECT_EQ(RunSync(cache.Get("Tok")).value(), "session-1");
    EXPECT_EQ(RunSync(cache.Get("tok")).value(), "session-2");
    EXPECT_EQ(RunSync(cache.Get(longToken)).value(), "session-3");
  }
  // memcached holds the hash under the prefix, the value plain, and never the token.
  const std::string key = memcached::Key("p", SessionCache::Key("Tok"));
  EXPECT_NE(Ask(server.address(), "get " + key + "\r\n").find("session-1"), std::string::npos);
  const std::string dump = Ask(server.address(), "lru_crawler metadump all\r\n");
  EXPECT_EQ(dump.find(memcached::Key("p", "Tok")), std::string::npos) << dump;
  EXPECT_EQ(dump.find(memcached::Key("p", "STok")), std::string::npos) << dump;
}

TEST(SessionCache, StoreErrorsAndAMissingStore) {
  Memcached server;
  auto stores = std::make_shared<Stores>();
  const Config config = Parse(R"({"stores": [{"name": "mc", "memcache": {"url": [")" +
                              server.address() + R"("], "timeout": "0.2s"}}]})");
  stores->SetConfig(config.stores(), false);
  SessionCache cache(stores);
  Config::SessionAuth auth;
  auth.set_store("mc");
  cache.SetConfig(auth);
  ASSERT_FALSE(RunSync(cache.Put("t", "s", 0s)));
  server.Kill();
  EXPECT_FALSE(RunSync(cache.Get("t")).ok());
  EXPECT_TRUE(RunSync(cache.Put("t", "s", 0s)));

  // A name the registry does not hold (the configuration check refuses it first).
  auth.set_store("absent");
  cache.SetConfig(auth);
  EXPECT_EQ(RunSync(cache.Get("t")).error().Message(), "session cache: no store");
}

}  // namespace
}  // namespace vorund::caching
