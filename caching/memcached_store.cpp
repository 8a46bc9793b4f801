/*
 * Turns store operations into memcached commands. Each operation first takes the current settings,
 * builds its memcached keys with their prefix and then awaits their client. setConfig publishes a
 * complete new settings object, so prefix and client always belong together, and operations
 * already under way finish with the old pair.
 */
#include "caching/memcached_store.h"

#include <vector>

#include "origin/origins.h"
#include "platform/json/writer.h"

namespace vorund::caching {

using platform::memcache::ErrCacheMiss;

// Store keys hold raw digest bytes, while memcached's text protocol allows no spaces or control
// characters in a key, hence Base64. Prefix "p:" and key "a" give "p:YQ==".
std::string memcached::Key(std::string_view prefix, std::string_view key) {
  std::string out(prefix);
  platform::json::AppendBase64(&out, key);
  return out;
}

memcached::memcached() {
  auto s = std::make_shared<Settings>();
  s->client = platform::memcache::Client::New({}, kDefaultMemcacheTimeout);
  settings_.store(std::move(s));
}

Task<Result<std::optional<std::string>>> memcached::Get(std::string_view key) {
  std::shared_ptr<const Settings> s = settings();
  const std::string mkey = Key(s->keyPrefix, key);
  Result<std::string> r = co_await s->client->Get(mkey);
  if (!r.ok()) {
    // A miss arrives from the client as an error and must be told apart here, or callers would
    // take an absent key for a failing server.
    if (r.error().Is(ErrCacheMiss())) co_return std::optional<std::string>();
    co_return r.error();
  }
  co_return std::optional<std::string>(std::move(*r));
}

Task<Result<std::vector<std::optional<std::string>>>> memcached::GetMulti(
    const std::vector<std::string>& keys) {
  std::shared_ptr<const Settings> s = settings();
  std::vector<std::string> mkeys;
  mkeys.reserve(keys.size());
  for (const std::string& key : keys) mkeys.push_back(Key(s->keyPrefix, key));
  Result<std::map<std::string, std::string>> r = co_await s->client->GetMulti(mkeys);
  if (!r.ok()) co_return r.error();
  std::vector<std::optional<std::string>> values(keys.size());
  for (size_t i = 0; i < mkeys.size(); ++i) {
    auto found = r->find(mkeys[i]);
    // The answer is keyed by memcached key, so it is put back into the order of `keys`. The value
    // is copied, not moved, because a key listed twice finds the same entry twice.
    if (found != r->end()) values[i] = found->second;
  }
  co_return values;
}

Task<Error> memcached::Put(std::string_view key, std::string_view value,
                           std::chrono::nanoseconds ttl) {
  std::shared_ptr<const Settings> s = settings();
  const std::string mkey = Key(s->keyPrefix, key);
  const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(ttl).count();
  co_return co_await s->client->Set(mkey, value, 0, seconds);
}

void memcached::setConfig(const StoreConfig& config) {
  const StoreConfig::Memcache& mc = config.memcache();
  std::chrono::nanoseconds timeout = kDefaultMemcacheTimeout;
  if (mc.has_timeout()) {
    // The configuration check has made sure that it converts and lies in (0, 1m].
    Result<std::chrono::nanoseconds> t = origin::DurationFromProto(mc.timeout());
    if (t.ok()) timeout = *t;
  }
  auto s = std::make_shared<Settings>();
  s->keyPrefix = mc.keyprefix();
  s->client = platform::memcache::Client::New(
      std::vector<std::string>(mc.url().begin(), mc.url().end()), timeout);
  // The swap comes last, once prefix and client are both set; the old client lives until the last
  // operation holding its settings ends.
  settings_.store(std::move(s));
}

}  // namespace vorund::caching
