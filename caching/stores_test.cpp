#include "caching/stores.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <ctime>
#include <thread>

#include "caching/in_memory_store.h"
#include "caching/memcached_store.h"
#include "logging/log_capture_for_test.h"
#include "pb/config/reader.h"
#include "platform/bytecache/bytecache.h"
#include "platform/memcache/memcached_for_test.h"

namespace vorund::caching {
namespace {

using namespace std::chrono_literals;
using platform::io::RunSync;
using platform::memcache::testing::Ask;
using platform::memcache::testing::Memcached;

StoreConfigs Parse(const std::string& stores_json) {
  Result<Config> c = pb::config::ConfigFromJSON("{\"stores\": " + stores_json + "}");
  EXPECT_TRUE(c.ok()) << stores_json << ": " << c.error().Message();
  return c.ok() ? c->stores() : StoreConfigs();
}

std::optional<std::string> Get(Cache& c, const std::string& key) {
  Result<std::optional<std::string>> r = RunSync(c.Get(key));
  EXPECT_TRUE(r.ok()) << r.error().Message();
  return r.ok() ? *r : std::nullopt;
}
Error Put(Cache& c, const std::string& key, const std::string& value,
          std::chrono::nanoseconds ttl = 0s) {
  return RunSync(c.Put(key, value, ttl));
}

std::string Kind(const std::shared_ptr<Cache>& c) {
  if (!c) return "none";
  if (dynamic_cast<memcached*>(c.get())) return "memcached";
  if (dynamic_cast<inMemoryStore*>(c.get())) return "embedded";
  return "other";
}

TEST(CheckStoresConfig, FirstErrorOrTheNames) {
  struct Case {
    std::string stores;
    std::string want;  // the error, or the names joined by ","
  };
  const Case cases[] = {
      {R"([])", ""},
      {R"([{"name": "A"}, {"name": "a", "inMemory": {}}])", "A,a"},
      {R"([{"name": ""}])", "store: name must be specified"},
      {R"([{"inMemory": {}}])", "store: name must be specified"},
      {R"([{"name": "disabled"}])", "store: stores may not be named 'disabled'"},
      {R"([{"name": "x"}, {"name": "x", "memcache": {}}])", "store: duplicate name \"x\""},
      {R"([{"name": "m", "memcache": {"timeout": "0s"}}])",
       "store: m: timeout must be between 0s and 1m"},
      {R"([{"name": "m", "memcache": {"timeout": "61s"}}])",
       "store: m: timeout must be between 0s and 1m"},
      {R"([{"name": "m", "memcache": {"timeout": "-1s"}}])",
       "store: m: timeout must be between 0s and 1m"},
      {R"([{"name": "m", "memcache": {"timeout": "60s"}}, {"name": "n", "memcache": {}}])",
       "m,n"},
      {R"([{"name": "m", "memcache": {"timeout": "0.001s"}}])", "m"},
      {R"([{"name": "i", "inMemory": {"cacheSize": 0}}])", "i"},
      {R"([{"name": "i", "inMemory": {"cacheSize": 524288}}])", "i"},
      {R"([{"name": "i", "inMemory": {"cacheSize": 524287}}])",
       "store: i: cacheSize must be at least 512KB"},
      {R"([{"name": "i", "inMemory": {"cacheSize": -1}}])",
       "store: i: cacheSize must be at least 512KB"},
      // The first error in list order wins.
      {R"([{"name": "i", "inMemory": {"cacheSize": 1}}, {"name": "disabled"}])",
       "store: i: cacheSize must be at least 512KB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stores);
    Result<std::set<std::string>> r = CheckStoresConfig(Parse(c.stores));
    std::string got;
    if (r.ok()) {
      for (const std::string& n : *r) got += (got.empty() ? "" : ",") + n;
    } else {
      got = r.error().Message();
    }
    EXPECT_EQ(got, c.want);
  }
  // A timeout the duration conversion refuses gives the conversion's error.
  StoreConfigs huge = Parse(R"([{"name": "m", "memcache": {}}])");
  huge.Mutable(0)->mutable_memcache()->mutable_timeout()->set_seconds(315576000001);
  EXPECT_EQ(CheckStoresConfig(huge).error().Message(),
            "store: m: duration: seconds:315576000001: seconds out of range");
}

TEST(Stores, RegistryFollowsTheConfiguration) {
  struct Step {
    std::string stores;
    bool needs_default;
    std::map<std::string, std::string> want;  // name -> kind
    std::vector<std::string> reused;          // names whose store object stayed the same
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  const std::string mc = R"("memcache": {"url": ["127.0.0.1:1"]})";
  const Case cases[] = {
      {"kind change replaces, unlisted names go",
       {{R"([{"name": "A", )" + mc + R"(}, {"name": "B", "inMemory": {}}])", false,
         {{"A", "memcached"}, {"B", "embedded"}}, {}},
        {R"([{"name": "A", "inMemory": {}}])", false, {{"A", "embedded"}}, {}}}},
      {"same kinds are reused",
       {{R"([{"name": "A", )" + mc + R"(}, {"name": "B"}])", false,
         {{"A", "memcached"}, {"B", "embedded"}}, {}},
        {R"([{"name": "A", )" + mc + R"(}, {"name": "B"}])", false,
         {{"A", "memcached"}, {"B", "embedded"}}, {"A", "B"}}}},
      {"an unnamed memcache store is the default",
       {{R"([{"name": "", )" + mc + R"(}])", true, {{"", "memcached"}}, {}}}},
      {"the flag alone makes an in-memory default",
       {{R"([])", true, {{"", "embedded"}}, {}},
        {R"([])", true, {{"", "embedded"}}, {""}},
        {R"([])", false, {}, {}}}},
      {"no flag, no stores", {{R"([])", false, {}, {}}}},
      {"names differ in letter case",
       {{R"([{"name": "A"}, {"name": "a", )" + mc + R"(}])", true,
         {{"A", "embedded"}, {"a", "memcached"}, {"", "embedded"}}, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stores stores;
    std::map<std::string, std::shared_ptr<Cache>> before;
    for (const Step& step : c.steps) {
      stores.SetConfig(Parse(step.stores), step.needs_default);
      for (const auto& [name, kind] : step.want) EXPECT_EQ(Kind(stores.Get(name)), kind) << name;
      for (const std::string name : {"A", "B", "a", ""}) {
        if (step.want.count(name) == 0) {
          EXPECT_EQ(stores.Get(name), nullptr) << name;
        }
      }
      for (const auto& [name, store] : before) {
        const bool reused = std::find(step.reused.begin(), step.reused.end(), name) !=
                            step.reused.end();
        if (stores.Get(name)) {
          EXPECT_EQ(stores.Get(name) == store, reused) << name;
        }
      }
      before.clear();
      for (const std::string name : {"A", "B", "a", ""}) {
        if (auto s = stores.Get(name)) before[name] = s;
      }
    }
  }
}

TEST(Stores, LogsEachSynchronization) {
  LogCapture logs;
  Stores stores;
  stores.SetConfig(Parse(R"([{"name": "A", "memcache": {}}])"), true);
  EXPECT_EQ(logs.Lines(), (std::vector<std::string>{
                              "debug Synchronizing stores. configured=1 current=0",
                              "debug Refreshing store configuration. storeName=A type=memcached",
                              "debug Refreshing store configuration. storeName= type=embedded",
                          }));
}

TEST(InMemoryStore, LimitsExpiryAndReconfiguration) {
  inMemoryStore store;
  store.setConfig(StoreConfig());
  EXPECT_EQ(store.Size(), 52428800u);
  const size_t limit = 52428800 / 1024 - 24;
  EXPECT_FALSE(Put(store, "k", std::string(limit - 1, 'v')));
  Error too_big = Put(store, "k2", std::string(limit, 'v'));
  EXPECT_EQ(too_big.Message(), "The entry size is larger than 1/1024 of cache size");
  EXPECT_EQ(Put(store, std::string(65536, 'k'), "v").Message(), "The key is larger than 65535");

  ASSERT_FALSE(Put(store, "short", "1", 1900ms));  // one whole second
  ASSERT_FALSE(Put(store, "forever", "2", 500ms));  // below a second: no expiry
  ASSERT_FALSE(Put(store, "zero", "3", 0s));
  EXPECT_EQ(Get(store, "short"), "1");
  std::this_thread::sleep_for(1050ms);
  EXPECT_EQ(Get(store, "short"), std::nullopt);
  EXPECT_EQ(Get(store, "forever"), "2");

  Result<std::vector<std::optional<std::string>>> many =
      RunSync(store.GetMulti({"zero", "nothing", "forever"}));
  ASSERT_TRUE(many.ok());
  EXPECT_EQ(*many, (std::vector<std::optional<std::string>>{"3", std::nullopt, "2"}));

  // The same size keeps the entries (also when given explicitly); another size empties.
  store.setConfig(Parse(R"([{"name": "x", "inMemory": {"cacheSize": 52428800}}])")[0]);
  EXPECT_EQ(Get(store, "zero"), "3");
  store.setConfig(Parse(R"([{"name": "x", "inMemory": {"cacheSize": 0}}])")[0]);
  EXPECT_EQ(Get(store, "zero"), "3");
  store.setConfig(Parse(R"([{"name": "x", "inMemory": {"cacheSize": 1048576}}])")[0]);
  EXPECT_EQ(store.Size(), 1048576u);
  EXPECT_EQ(Get(store, "zero"), std::nullopt);
  // A store reached through the registry keeps its entries across the same configuration.
  Stores stores;
  stores.SetConfig(Parse(R"([{"name": "m", "inMemory": {}}])"), false);
  ASSERT_FALSE(Put(*stores.Get("m"), "kept", "yes"));
  stores.SetConfig(Parse(R"([{"name": "m", "inMemory": {}}])"), false);
  EXPECT_EQ(Get(*stores.Get("m"), "kept"), "yes");
}

StoreConfig MemcacheConfig(const std::vector<std::string>& urls, const std::string& prefix = "",
                           const std::string& timeout = "") {
  std::string json = R"([{"name": "m", "memcache": {"keyPrefix": ")" + prefix + R"(", "url": [)";
  for (size_t i = 0; i < urls.size(); ++i) json += (i ? ", \"" : "\"") + urls[i] + "\"";
  json += "]";
  if (!timeout.empty()) json += R"(, "timeout": ")" + timeout + "\"";
  json += "}}]";
  return Parse(json)[0];
}

TEST(MemcachedStore, KeysInBase64WithPrefix) {
  Memcached server;
  memcached store;
  store.setConfig(MemcacheConfig({server.address()}, "pre-"));
  ASSERT_FALSE(Put(store, std::string("\x00\xff\x10", 3), "binary key"));
  // "\x00\xff\x10" is "AP8Q" in Base64.
  EXPECT_EQ(Ask(server.address(), "get pre-AP8Q\r\n"), "VALUE pre-AP8Q 0 10\r\nbinary key\r\nEND\r\n");
  EXPECT_EQ(Get(store, std::string("\x00\xff\x10", 3)), "binary key");
  EXPECT_EQ(memcached::Key("", std::string(33, 'a')).size(), 44u);
  EXPECT_EQ(memcached::Key("", std::string(65, 'a')).size(), 88u);
  EXPECT_EQ(memcached::Key("p", "a"), "pYQ==");

  // A session key: "S" and a token. 185 bytes of token fit, 186 do not.
  memcached bare;
  bare.setConfig(MemcacheConfig({server.address()}));
  const std::string fits = "S" + std::string(185, 't'), too_long = "S" + std::string(186, 't');
  EXPECT_EQ(memcached::Key("", fits).size(), 248u);
  EXPECT_FALSE(Put(bare, fits, "ok"));
  EXPECT_EQ(Get(bare, fits), "ok");
  const std::string key_error = "malformed: key is too long or contains invalid characters";
  EXPECT_EQ(Put(bare, too_long, "no").Message(), key_error);
  EXPECT_EQ(RunSync(bare.Get(too_long)).error().Message(), key_error);
  EXPECT_EQ(RunSync(bare.GetMulti({"a", too_long})).error().Message(), key_error);
  // A prefix with a blank spoils every key.
  memcached blank;
  blank.setConfig(MemcacheConfig({server.address()}, "a b"));
  EXPECT_EQ(Put(blank, "k", "v").Message(), key_error);
  EXPECT_EQ(RunSync(blank.Get("k")).error().Message(), key_error);
}

TEST(MemcachedStore, MissTimeOutAndNoServers) {
  Memcached server;
  memcached store;
  store.setConfig(MemcacheConfig({server.address()}));
  Result<std::optional<std::string>> miss = RunSync(store.Get("absent"));
  ASSERT_TRUE(miss.ok());
  EXPECT_EQ(*miss, std::nullopt);

  // A listening socket that never answers.
  const int port = platform::memcache::testing::FreePort();
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::listen(fd, 8);
  store.setConfig(MemcacheConfig({"127.0.0.1:" + std::to_string(port)}, "", "0.2s"));
  const auto start = std::chrono::steady_clock::now();
  Result<std::optional<std::string>> slow = RunSync(store.Get("k"));
  EXPECT_FALSE(slow.ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_FALSE(Put(store, "k", "v").Message().empty());
  ::close(fd);

  // An unresolvable address fails every operation until the next configuration.
  const std::string no_servers = "memcache: no servers configured or available";
  store.setConfig(MemcacheConfig({server.address(), "unresolvable.invalid:11211"}));
  EXPECT_EQ(RunSync(store.Get("k")).error().Message(), no_servers);
  EXPECT_EQ(Put(store, "k", "v").Message(), no_servers);
  EXPECT_EQ(RunSync(store.GetMulti({"k"})).error().Message(), no_servers);
  store.setConfig(MemcacheConfig({server.address()}));
  EXPECT_FALSE(Put(store, "k", "v"));
  EXPECT_EQ(Get(store, "k"), "v");
}

TEST(MemcachedStore, GetMultiAcrossServersAndTimeToLive) {
  Memcached a, b;
  memcached store;
  store.setConfig(MemcacheConfig({a.address(), b.address()}));
  std::vector<std::string> keys;
  for (int i = 0; i < 20; ++i) {
    keys.push_back("key" + std::to_string(i));
    ASSERT_FALSE(Put(store, keys.back(), "v" + std::to_string(i)));
  }
  // Both servers hold some.
  const std::string dump_a = Ask(a.address(), "lru_crawler metadump all\r\n");
  const std::string dump_b = Ask(b.address(), "lru_crawler metadump all\r\n");
  EXPECT_NE(dump_a.find("key="), std::string::npos);
  EXPECT_NE(dump_b.find("key="), std::string::npos);
  std::vector<std::string> asked = {"absent", keys[3], keys[17], "absent2", keys[0]};
  Result<std::vector<std::optional<std::string>>> got = RunSync(store.GetMulti(asked));
  ASSERT_TRUE(got.ok()) << got.error().Message();
  EXPECT_EQ(*got, (std::vector<std::optional<std::string>>{std::nullopt, "v3", "v17",
                                                           std::nullopt, "v0"}));

  // 1.9 s is sent as 1 s; 0.5 s as 0 (no expiry).
  memcached one;
  one.setConfig(MemcacheConfig({a.address()}));
  ASSERT_FALSE(Put(one, "brief", "x", 1900ms));
  ASSERT_FALSE(Put(one, "kept", "y", 500ms));
  const std::string dump = Ask(a.address(), "lru_crawler metadump all\r\n");
  // The dump shows keys URL-encoded: "a2VwdA==" as "a2VwdA%3D%3D".
  EXPECT_EQ(memcached::Key("", "kept"), "a2VwdA==");
  EXPECT_NE(dump.find("key=a2VwdA%3D%3D exp=-1 "), std::string::npos) << dump;
  EXPECT_EQ(Get(one, "brief"), "x");
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(Get(one, "brief"), std::nullopt);
  EXPECT_EQ(Get(one, "kept"), "y");
}

}  // namespace
}  // namespace vorund::caching
