/*
 * Finds AWS credentials and keeps temporary ones until shortly before they expire. Get answers
 * from a configured pair or the cache, and otherwise lets one task run resolve while other callers
 * wait for its outcome or use old credentials that still work. The lookup tries the environment,
 * the shared file, a container endpoint and the instance metadata service, in that order. The two
 * endpoint sources share the same request helper and JSON parser. The cache, the fetch flag and
 * the list of waiters are guarded by mu_, which is not held while a coroutine is suspended.
 */
#include "platform/awslambda/credentials.h"

#include <stdlib.h>

#include <boost/asio/post.hpp>
#include <fstream>
#include <sstream>
#include <utility>

#include "origin/url.h"
#include "platform/ascii/ascii.h"
#include "platform/cachecontrol/http_time.h"
#include "platform/json/reader.h"

namespace vorund::platform::awslambda {
namespace {

// An unset variable and an empty one look the same to callers, so setting a variable to nothing
// turns its source off.
std::string Env(const char* name) {
  const char* v = ::getenv(name);
  return v == nullptr ? "" : v;
}

// Strips spaces, tabs and carriage returns, so lines of a file with CRLF endings come out clean
// once they are split at the newline. Newlines themselves stay. The result points into the
// caller's text and must not outlive it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// Reads a whole file; none when it cannot be opened.
std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  // An empty file inserts nothing and sets the fail bit on text, but str() still returns an empty
  // string, so callers can tell an empty file from one that cannot be opened.
  text << in.rdbuf();
  return text.str();
}

bool IsLoopbackHost(std::string_view host) {
  // host is "name", "name:port", "[v6]" or "[v6]:port".
  std::string_view name = host;
  if (!name.empty() && name.front() == '[') {
    // The count leaves out both brackets: in "[::1]:80" the closing one is at index 4, so three
    // characters from index 1 give "::1". If it is missing, the rest of the text is taken.
    name = name.substr(1, name.find(']') == std::string_view::npos ? name.npos : name.find(']') - 1);
  } else if (const size_t colon = name.rfind(':'); colon != std::string_view::npos) {
    name = name.substr(0, colon);
  }
  return name == "localhost" || name == "::1" || name.rfind("127.", 0) == 0;
}

// RFC 3339 in UTC ("2024-05-01T12:34:56Z", fractions of a second allowed).
std::optional<SystemTime> ParseExpiry(std::string_view s) {
  int y, mo, d, h, mi, sec;
  // The shortest accepted form has 20 characters. The view is copied into a string because sscanf
  // needs a terminating null. It stops after the seconds, so in "12:34:56.789Z" the fraction is
  // ignored and the expiry is rounded down.
  if (s.size() < 20 || std::sscanf(std::string(s).c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d,
                                   &h, &mi, &sec) != 6) {
    return std::nullopt;
  }
  // Only UTC is understood. A time with an offset such as "+02:00" is rejected, because reading it
  // as UTC would shift the expiry by hours.
  if (s.back() != 'Z' && s.back() != 'z') return std::nullopt;
  const Time t = Time::FromCivil(y, mo, d, h, mi, sec);
  return std::chrono::system_clock::time_point(std::chrono::seconds(t.Unix()));
}

// A request to a credential endpoint.
vorundtls::Request EndpointRequest(const char* method, std::string url, Header header,
                                   std::chrono::milliseconds limit) {
  vorundtls::Request req;
  req.method = method;
  req.url = std::move(url);
  req.header = std::move(header);
  req.timeout = limit;
  return req;
}

// Its answer body when the status is 200.
Task<Result<std::string>> Fetch(vorundtls::Transport& transport, vorundtls::Request req) {
  // The request is a by-value parameter, so it lives in the coroutine frame across the wait and
  // its method and URL are still there for the error message. The transport is only a reference
  // and has to outlive the call.
  Result<vorundtls::Response> r = co_await transport.RoundTrip(req);
  if (!r.ok()) co_return r.error();
  if (r->status != 200) {
    co_return Error::New(req.method + " " + req.url + ": status " + r->status_text);
  }
  co_return std::move(r->body);
}

}  // namespace

// A task parked in Get until the running fetch ends. It remembers its own executor, because the
// event is set there and not on the thread of the task that fetched.
struct CredentialChain::Waiter {
  explicit Waiter(io::Executor ex) : ex(ex), done(ex) {}
  io::Executor ex;
  io::Event done;
};

// Reads the INI-style credentials file in one pass and keeps only keys within the wanted profile.
// If a key or a section is repeated, the last value wins. A profile without both the id and the
// secret counts as absent, while the session token is optional.
std::optional<Credentials> ParseSharedCredentials(std::string_view text,
                                                  std::string_view profile) {
  Credentials c;
  bool in_profile = false;
  bool found = false;
  size_t start = 0;
  // A last line without a newline is handled too: end becomes text.size(), and start then moves
  // one past it, which ends the loop. Empty text takes one round with an empty line.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      std::string_view name = Trim(line.substr(1, close == line.npos ? line.npos : close - 1));
      // The config file's spelling "[profile name]" is accepted as well.
      if (name.rfind("profile ", 0) == 0) name = Trim(name.substr(8));
      // Any other header switches this off again, so keys of later profiles are not mixed in.
      in_profile = name == profile;
      found = found || in_profile;
      continue;
    }
    if (!in_profile) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // Key names match in any case, but values keep theirs. The split is at the first equals sign,
    // so a value that contains more of them stays whole: "aws_session_token=ab==" gives "ab==".
    const std::string key = ascii::ToLower(Trim(line.substr(0, eq)));
    const std::string value(Trim(line.substr(eq + 1)));
    if (key == "aws_access_key_id") c.AccessKeyID = value;
    if (key == "aws_secret_access_key") c.SecretAccessKey = value;
    if (key == "aws_session_token") c.SessionToken = value;
  }
  if (!found || c.AccessKeyID.empty() || c.SecretAccessKey.empty()) return std::nullopt;
  return c;
}

// Turns the JSON answer of either endpoint into credentials with their expiry. Without an
// Expiration they count as lasting for good. A time that is already past is not an error here,
// since judging age is left to fresh.
Result<SourcedCredentials> ParseEndpointCredentials(std::string_view text, std::string source) {
  Result<json::Value> doc = json::Parse(text);
  if (!doc.ok()) return Error::Wrap("decoding credentials", doc.error());
  if (!doc->IsMap()) return Error::New("decoding credentials: not a JSON object");
  // A missing member and one that is not a string both read as empty, so one check for emptiness
  // covers either case.
  auto member = [&](std::string_view name) -> std::string {
    const json::Value* v = doc->AsMap().Find(name);
    return v != nullptr && v->IsString() ? v->AsString() : "";
  };
  // Code is checked only when it is present as a string, so an answer without it is accepted if
  // the keys are there.
  if (const json::Value* code = doc->AsMap().Find("Code");
      code != nullptr && code->IsString() && code->AsString() != "Success") {
    return Error::New("credentials endpoint answered Code " + code->AsString());
  }
  SourcedCredentials out;
  out.source = std::move(source);
  out.creds.AccessKeyID = member("AccessKeyId");
  out.creds.SecretAccessKey = member("SecretAccessKey");
  out.creds.SessionToken = member("Token");
  if (out.creds.AccessKeyID.empty() || out.creds.SecretAccessKey.empty()) {
    return Error::New("credentials endpoint gave no AccessKeyId and SecretAccessKey");
  }
  const std::string expiration = member("Expiration");
  if (!expiration.empty()) {
    out.expires = ParseExpiry(expiration);
    if (!out.expires) return Error::New("credentials endpoint gave an unreadable Expiration");
  }
  return out;
}

CredentialChain::CredentialChain(Credentials configured,
                                 std::shared_ptr<vorundtls::Transport> transport,
                                 ChainOptions options)
    : configured_(std::move(configured)),
      transport_(std::move(transport)),
      options_(std::move(options)) {}

CredentialChain::~CredentialChain() = default;

// The margin makes a refresh start while the old credentials still work. With refreshBefore at 600
// seconds, an expiry 3600 seconds away is fresh and one 300 seconds away is not. Exactly 600 is
// not fresh either.
bool CredentialChain::fresh(const SourcedCredentials& c, SystemTime now) const {
  return !c.expires || now + options_.refreshBefore < *c.expires;
}

// Lets at most one caller at a time run resolve for this chain. A caller returns from the cache,
// joins the running fetch as a waiter or becomes the fetcher itself, and that choice is made under
// one lock so that two callers cannot both start.
Task<Result<Credentials>> CredentialChain::Get() {
  // Configured credentials skip the lock and the cache, and a half-filled pair is ignored in
  // favour of the other sources.
  if (!configured_.AccessKeyID.empty() && !configured_.SecretAccessKey.empty()) {
    co_return configured_;
  }
  const io::Executor ex = co_await io::asio::this_coro::executor;
  std::shared_ptr<Waiter> waiter;
  uint64_t seen = 0;
  {
    std::lock_guard lock(mu_);
    const SystemTime now = std::chrono::system_clock::now();
    if (cached_ && fresh(*cached_, now)) co_return cached_->creds;
    if (fetching_) {
      // Another task fetches; credentials that still work are good meanwhile.
      if (cached_ && cached_->expires && now < *cached_->expires) co_return cached_->creds;
      waiter = std::make_shared<Waiter>(ex);
      waiters_.push_back(waiter);
      // Remembers how many fetches had ended when this task joined, so that after waking it can
      // tell that one has finished since.
      seen = fetches_;
    } else {
      fetching_ = true;
    }
  }
  if (waiter) {
    co_await waiter->done.Wait();
    // The fetch this task waited for has ended: its result is this task's too.
    std::lock_guard lock(mu_);
    // This tests the expiry itself and not fresh. Credentials inside the refresh window still
    // work, and demanding fresh ones would turn a short-lived but valid answer into an error.
    if (cached_ && (!cached_->expires || std::chrono::system_clock::now() < *cached_->expires)) {
      co_return cached_->creds;
    }
    if (fetches_ != seen && last_error_) co_return last_error_;
    co_return Error::New("no AWS credentials: the fetch in progress was abandoned");
  }

  // No lock is held during the lookup, which may take several network round trips. Callers
  // arriving meanwhile see fetching_ and wait or use what still works.
  Result<SourcedCredentials> got = co_await resolve();
  std::vector<std::shared_ptr<Waiter>> waiting;
  // Result is built in one of the three branches below, so the optional holds its place until the
  // lock is released.
  std::optional<Result<Credentials>> out;
  {
    std::lock_guard lock(mu_);
    fetching_ = false;
    ++fetches_;
    // Taking the whole list together with clearing fetching_ means that a later caller cannot join
    // a fetch that is already over and wait for a wake-up that does not come.
    waiting.swap(waiters_);
    const SystemTime now = std::chrono::system_clock::now();
    if (got.ok()) {
      cached_ = *got;
      // Clears the error of an earlier failed fetch, which waiters would otherwise be able to pick
      // up.
      last_error_ = Error();
      out.emplace(got->creds);
    } else if (cached_ && cached_->expires && now < *cached_->expires) {
      last_error_ = got.error();
      out.emplace(cached_->creds);  // the refresh failed; the old ones still work for a while
    } else {
      cached_.reset();
      last_error_ = got.error();
      out.emplace(got.error());
    }
  }
  // Waiters are woken after the lock is released, since they take it themselves on waking. Posting
  // runs Set on the waiter's executor, and the captured pointer keeps the waiter alive until then.
  for (const std::shared_ptr<Waiter>& w : waiting) {
    io::asio::post(w->ex, [w] { w->done.Set(); });
  }
  co_return std::move(*out);
}

namespace {

// What the sources look at, read from the environment in one plain function (coroutines keep
// no temporaries of conditions alive this way).
struct SourceSettings {
  Credentials env;
  std::string file;
  std::string profile;
  bool container = false;
  bool metadata = false;
};

SourceSettings ReadSourceSettings() {
  SourceSettings s;
  s.env = {Env("AWS_ACCESS_KEY_ID"), Env("AWS_SECRET_ACCESS_KEY"), Env("AWS_SESSION_TOKEN")};
  s.file = Env("AWS_SHARED_CREDENTIALS_FILE");
  const std::string home = Env("HOME");
  // Without an explicit path or a HOME the path stays empty, and resolve skips the file source.
  if (s.file.empty() && !home.empty()) s.file = home + "/.aws/credentials";
  s.profile = Env("AWS_PROFILE");
  if (s.profile.empty()) s.profile = "default";
  s.container = !Env("AWS_CONTAINER_CREDENTIALS_RELATIVE_URI").empty() ||
                !Env("AWS_CONTAINER_CREDENTIALS_FULL_URI").empty();
  // Only the word "true", in any case, turns the metadata service off. Other values, such as "1"
  // or "false", leave it on.
  s.metadata = !ascii::EqualFold(Env("AWS_EC2_METADATA_DISABLED"), "true");
  return s;
}

// An unreadable file and a file without a usable profile both give nothing, so the lookup goes on
// to the next source and reports no error for either.
std::optional<Credentials> ReadSharedFile(const std::string& path, const std::string& profile) {
  std::optional<std::string> text = ReadFile(path);
  if (!text) return std::nullopt;
  return ParseSharedCredentials(*text, profile);
}

}  // namespace

// Reads the environment anew on each run, so changed variables take effect at the next fetch. The
// environment and the file give credentials without an expiry, so once cached they stay for the
// life of the chain.
Task<Result<SourcedCredentials>> CredentialChain::resolve() {
  const SourceSettings s = ReadSourceSettings();
  const bool env_pair = !s.env.AccessKeyID.empty() && !s.env.SecretAccessKey.empty();
  if (env_pair) co_return SourcedCredentials{s.env, std::nullopt, "environment"};

  // The shared credentials file (read on the blocking pool).
  if (!s.file.empty()) {
    // The lambda owns copies of both strings because it runs on another thread. Reading the file
    // there keeps a slow disk from holding up the worker's other tasks.
    auto read = [file = s.file, profile = s.profile] { return ReadSharedFile(file, profile); };
    std::optional<Credentials> c = co_await io::RunBlocking(std::move(read));
    if (c) co_return SourcedCredentials{std::move(*c), std::nullopt, "shared file"};
  }

  // The container endpoint; when it is named, its answer is final.
  if (s.container) {
    // A failure is returned as it is and does not fall through to the instance role, which could
    // silently give the program a different identity.
    Result<SourcedCredentials> c = co_await fromContainer();
    co_return c;
  }
  // The instance's role.
  if (s.metadata) {
    Result<SourcedCredentials> c = co_await fromInstanceMetadata();
    co_return c;
  }
  co_return Error::New(
      "no AWS credentials: none configured, in the environment, in the shared credentials "
      "file or from a container endpoint, and the instance metadata service is disabled");
}

// g++ 12 reports -Wmismatched-new-delete for the frames of the two coroutines below (a frame
// allocated by the awaitable's own operator new is freed by the matching operator delete; the
// warning is a false positive of its inliner), so it is silenced for them alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

Task<Result<SourcedCredentials>> CredentialChain::fromContainer() {
  std::string url;
  const std::string relative = Env("AWS_CONTAINER_CREDENTIALS_RELATIVE_URI");
  if (!relative.empty()) {
    url = options_.containerBase + relative;
  } else {
    url = Env("AWS_CONTAINER_CREDENTIALS_FULL_URI");
    Result<origin::URL> parsed = origin::ParseURL(url);
    if (!parsed.ok()) co_return Error::Wrap("container credentials", parsed.error());
    // The request may carry an authorization token, so a full URI is accepted only if it points at
    // this machine. The relative form needs no such test, as its host comes from the options.
    const bool allowed =
        (parsed->scheme == "http" || parsed->scheme == "https") && IsLoopbackHost(parsed->host);
    if (!allowed) {
      co_return Error::New(
          "container credentials: AWS_CONTAINER_CREDENTIALS_FULL_URI must name a loopback "
          "address");
    }
  }
  Header header;
  std::string token;
  const std::string token_file = Env("AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE");
  if (!token_file.empty()) {
    auto read = [token_file] { return ReadFile(token_file); };
    std::optional<std::string> text = co_await io::RunBlocking(std::move(read));
    // A token file that is named but cannot be read is an error. Falling back to the variable
    // would hide the broken setup.
    if (!text) co_return Error::New("container credentials: cannot read " + token_file);
    // Trim leaves newlines alone, so the loop after it removes those at the end: "from-file\n"
    // becomes "from-file". A newline left in the token would corrupt the header.
    token = std::string(Trim(*text));
    while (!token.empty() && token.back() == '\n') token.pop_back();
  } else {
    token = Env("AWS_CONTAINER_AUTHORIZATION_TOKEN");
  }
  if (!token.empty()) header.Set("Authorization", token);
  vorundtls::Request req =
      EndpointRequest("GET", std::move(url), std::move(header), options_.endpointTimeout);
  Result<std::string> body = co_await Fetch(*transport_, std::move(req));
  if (!body.ok()) co_return Error::Wrap("container credentials", body.error());
  Result<SourcedCredentials> c = ParseEndpointCredentials(*body, "container");
  if (!c.ok()) co_return Error::Wrap("container credentials", c.error());
  co_return c;
}

// Makes three requests in a fixed order, because each needs the answer of the one before: a
// session token, the name of the role, and the credentials of that role. A failure at any step
// ends the lookup.
Task<Result<SourcedCredentials>> CredentialChain::fromInstanceMetadata() {
  const std::string base = options_.metadataBase;
  Header token_header;
  // The lifetime is in seconds: 21600 is six hours. The token is used only for the two requests
  // below and is not kept.
  token_header.Set("X-Aws-Ec2-Metadata-Token-Ttl-Seconds", "21600");
  vorundtls::Request token_req = EndpointRequest("PUT", base + "/latest/api/token",
                                                 std::move(token_header), options_.endpointTimeout);
  Result<std::string> token = co_await Fetch(*transport_, std::move(token_req));
  if (!token.ok()) co_return Error::Wrap("instance metadata credentials", token.error());
  Header header;
  header.Set("X-Aws-Ec2-Metadata-Token", *token);
  const std::string roles_url = base + "/latest/meta-data/iam/security-credentials/";
  vorundtls::Request roles_req =
      EndpointRequest("GET", roles_url, header, options_.endpointTimeout);
  Result<std::string> roles = co_await Fetch(*transport_, std::move(roles_req));
  if (!roles.ok()) co_return Error::Wrap("instance metadata credentials", roles.error());
  // Takes the first line as the role. If there is no newline, find returns npos and substr keeps
  // the whole text.
  const std::string role(Trim(roles->substr(0, roles->find('\n'))));
  if (role.empty()) co_return Error::New("instance metadata credentials: the instance has no role");
  // The header was copied into the previous request and not moved, so it still holds the token
  // here.
  vorundtls::Request role_req =
      EndpointRequest("GET", roles_url + role, header, options_.endpointTimeout);
  Result<std::string> body = co_await Fetch(*transport_, std::move(role_req));
  if (!body.ok()) co_return Error::Wrap("instance metadata credentials", body.error());
  Result<SourcedCredentials> c = ParseEndpointCredentials(*body, "instance metadata");
  if (!c.ok()) co_return Error::Wrap("instance metadata credentials", c.error());
  co_return c;
}

#pragma GCC diagnostic pop

}  // namespace vorund::platform::awslambda
