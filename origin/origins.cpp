/*
 * Checks a list of configured origins and turns it into a map of live origins that requests look
 * up by name. CheckOriginsConfig comes first and gives the first error it meets;
 * Origins::SetConfig relies on that check and reports no errors itself. SetConfig fills a copy of
 * the list from the default URL, then creates, refreshes or removes entries. The map is shared
 * between threads: writers take configMu_ exclusively and Get takes it shared.
 */
#include "origin/origins.h"

#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "logging/logger.h"
#include "origin/http_origin.h"
#include "origin/lambda_origin.h"
#include "platform/urltext/urltext.h"

namespace vorund::origin {
namespace {

// Leaves out a field that is zero, so 1 s with -5 ns reads "seconds:1 nanos:-5" and a zero
// duration reads as empty.
std::string DurationText(const google::protobuf::Duration& d) {
  std::string text;
  if (d.seconds() != 0) text += "seconds:" + std::to_string(d.seconds());
  if (d.nanos() != 0) text += (text.empty() ? "" : " ") + ("nanos:" + std::to_string(d.nanos()));
  return text;
}

// Keeps empty parts: "a::b" gives three parts and an empty string gives one. The views point into
// `s`, which must outlive them.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? s.npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// The origin made up from the default URL.
OriginConfig DefaultOrigin(const Defaults& defaults) {
  OriginConfig origin;
  origin.mutable_http()->set_url(defaults.originurl());
  origin.mutable_http()->set_usefrontendpath(defaults.usefrontendpathfordefaultorigin());
  return origin;
}

}  // namespace

Result<std::chrono::nanoseconds> DurationFromProto(const google::protobuf::Duration& d) {
  constexpr int64_t kMaxSeconds = 315576000000;  // about 10000 years
  // This bound is far wider than what 64-bit nanoseconds hold (about 9223372036 s), so the
  // overflow check below is still needed.
  if (d.seconds() < -kMaxSeconds || d.seconds() > kMaxSeconds) {
    return Error::New("duration: " + DurationText(d) + ": seconds out of range");
  }
  if (d.nanos() <= -1000000000 || d.nanos() >= 1000000000) {
    return Error::New("duration: " + DurationText(d) + ": nanos out of range");
  }
  if ((d.seconds() < 0 && d.nanos() > 0) || (d.seconds() > 0 && d.nanos() < 0)) {
    return Error::New("duration: " + DurationText(d) + ": seconds and nanos have different signs");
  }
  int64_t ns;
  // Both steps can overflow: 9223372036 s still fits after the multiplication, but adding
  // 999999999 ns passes the maximum of 9223372036854775807.
  if (__builtin_mul_overflow(d.seconds(), int64_t{1000000000}, &ns) ||
      __builtin_add_overflow(ns, int64_t{d.nanos()}, &ns)) {
    return Error::New("duration: " + DurationText(d) + " is out of range for time.Duration");
  }
  return std::chrono::nanoseconds(ns);
}

Error checkLambdaConfig(const OriginConfig::Lambda& lambda) {
  if (lambda.functionarn().empty()) return Error::New("functionArn must be specified");
  const std::vector<std::string_view> parts = Split(lambda.functionarn(), ':');
  // The size is tested first, so parts[5] exists when it is read.
  // "arn:aws:lambda:eu-west-1:1:function:api" has seven parts; a further suffix such as ":live"
  // makes eight.
  if (parts.size() < 7 || parts.size() > 8 || parts[0] != "arn" || parts[1] != "aws" ||
      parts[2] != "lambda" || parts[5] != "function") {
    return Error::New("functionArn could not be parsed as a Lambda ARN");
  }
  if (lambda.awsaccesskeyid().empty() != lambda.awssecretaccesskey().empty()) {
    return Error::New("awsAccessKey and awsSecretAccessKey must be both set or both unset");
  }
  return Error();
}

Result<std::set<std::string>> CheckOriginsConfig(const OriginConfigs& origins, bool hasDefaultURL) {
  std::set<std::string> names;
  if (origins.empty()) {
    // The origin made from the default URL is unnamed, hence the single empty name.
    if (hasDefaultURL) return std::set<std::string>{""};
    return Error::New("no origins provided");
  }
  for (const OriginConfig& origin : origins) {
    const std::string& name = origin.name();
    // Tested before the entry's own settings, so a repeated name is reported even when its URL is
    // bad as well.
    if (names.count(name) != 0) return Error::New("origin: duplicate name \"" + name + "\"");
    const std::string label = name.empty() ? "origin" : "origin \"" + name + "\"";
    switch (origin.origin_case()) {
      case OriginConfig::kHttp:
        if (Error err = checkHTTPConfig(origin.http(), hasDefaultURL)) {
          return Error::Wrap(label, err);
        }
        break;
      case OriginConfig::kLambda:
        if (Error err = checkLambdaConfig(origin.lambda())) return Error::Wrap(label, err);
        break;
      default:
        // A lone entry without a kind passes when a default URL exists, because SetConfig makes it
        // an HTTP origin.
        if (!(hasDefaultURL && origins.size() == 1)) {
          return Error::New(label + ": must specify http or lambda");
        }
        break;
    }
    names.insert(name);
    if (origin.has_requesttimeout()) {
      Result<std::chrono::nanoseconds> timeout = DurationFromProto(origin.requesttimeout());
      if (!timeout) return Error::Wrap(label + ": requestTimeout", timeout.error());
      // DurationFromProto accepts negative values, so the sign is tested here; zero is allowed.
      if (timeout->count() < 0) return Error::New(label + ": requestTimeout must be at least 0s");
    }
  }
  return names;
}

Origins::Origins(std::string proxyVersion) : ProxyVersion(std::move(proxyVersion)) {}

void Origins::SetConfig(const OriginConfigs& configured, const Defaults* defaults) {
  // Held to the end, so Get sees the map either before or after the whole change, never halfway.
  std::unique_lock lock(configMu_);

  // The list to apply: the configured one, or a copy filled in from the default URL. The
  // accepted document itself is never changed.
  std::vector<OriginConfig> list(configured.begin(), configured.end());
  if (defaults != nullptr && !defaults->originurl().empty()) {
    if (list.empty()) {
      list.push_back(DefaultOrigin(*defaults));
    } else if (list.size() == 1) {
      OriginConfig& only = list.front();
      if (only.has_http()) {
        OriginConfig::HTTP* http = only.mutable_http();
        if (http->url().empty()) {
          http->set_url(defaults->originurl());
          // The default can only switch this on; a false default leaves a configured true in
          // place.
          if (defaults->usefrontendpathfordefaultorigin()) http->set_usefrontendpath(true);
        }
      } else if (!only.has_lambda()) {
        *only.mutable_http() = DefaultOrigin(*defaults).http();
      }
    }
  }

  logging::Logger& log = logging::ProcessLogger();
  std::set<std::string, std::less<>> named;
  for (const OriginConfig& config : list) {
    named.insert(config.name());
    auto existing = origins_.find(config.name());
    // Null for a new name. The casts below then give null too, so `existing` is dereferenced only
    // when it was found.
    Origin* inner = existing == origins_.end() ? nullptr : existing->second->unwrap();
    if (config.has_http()) {
      const logging::Fields fields = {{"name", config.name()},
                                      {"type", "http"},
                                      {"url", platform::RedactedURL(config.http().url())}};
      // The kind is tested on the innermost origin, but SetConfig goes to the outermost object so
      // that the wrappers get the new settings too.
      if (dynamic_cast<httpOrigin*>(inner) != nullptr) {
        log.Debug("Refreshing origin config.", fields);
        existing->second->SetConfig(config);
      } else {
        origins_[config.name()] = NewHTTPOrigin(config, ProxyVersion);
        log.Debug("Created origin.", fields);
      }
    }
    if (config.has_lambda()) {
      const logging::Fields fields = {
          {"name", config.name()}, {"type", "lambda"}, {"url", config.lambda().functionarn()}};
      if (dynamic_cast<lambdaOrigin*>(inner) != nullptr) {
        log.Debug("Refreshing origin config.", fields);
        existing->second->SetConfig(config);
      } else {
        origins_[config.name()] = newLambdaOrigin(config, ProxyVersion);
        log.Debug("Created origin.", fields);
      }
    }
  }
  // Runs after the loop, once `named` is complete; erase gives the next valid iterator.
  for (auto it = origins_.begin(); it != origins_.end();) {
    it = named.count(it->first) == 0 ? origins_.erase(it) : std::next(it);
  }
}

std::shared_ptr<Origin> Origins::Get(std::string_view name) const {
  std::shared_lock lock(configMu_);
  auto it = origins_.find(name);
  // The caller gets shared ownership, so an origin removed from the map lives on until its last
  // request lets go.
  return it == origins_.end() ? nullptr : it->second;
}

void Origins::Put(std::string name, std::shared_ptr<Origin> origin) {
  std::unique_lock lock(configMu_);
  // Replaces an entry already under the name. The next SetConfig drops the stored entry unless its
  // list names it.
  origins_[std::move(name)] = std::move(origin);
}

}  // namespace vorund::origin
