/*
 * Exercises the Lambda client and the AWS credential chain against HTTP servers on the loopback
 * interface. A shared fixture clears the environment, so a test sees only the variables it sets,
 * and gives it a scratch directory for credential files. The invocation tests look at what the
 * peer recorded: signature, query, payload and number of attempts. The chain tests serve
 * credentials with chosen lifetimes and count the fetches, which shows the order of the sources,
 * the caching and the sharing of one fetch among callers.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/awslambda/credentials.h"
#include "platform/awslambda/invoke.h"
#include "platform/cachecontrol/http_time.h"
#include "tests/lambda/invoke_peer.h"
#include "vorundtls/test_peer.h"

namespace vorund::platform::awslambda {
namespace {

using namespace std::chrono_literals;
using testing::InvokePeer;
using testing::Text;
using vorundtls::testing::PeerRequest;
using vorundtls::testing::TestPeer;

// HOME is in the list because the chain falls back to $HOME/.aws/credentials, so a developer's
// real file could otherwise answer a test.
const char* const kAWSVariables[] = {
    "AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN",
    "AWS_SHARED_CREDENTIALS_FILE", "AWS_PROFILE", "AWS_CONTAINER_CREDENTIALS_RELATIVE_URI",
    "AWS_CONTAINER_CREDENTIALS_FULL_URI", "AWS_CONTAINER_AUTHORIZATION_TOKEN",
    "AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE", "AWS_ENDPOINT_URL", "AWS_ENDPOINT_URL_LAMBDA",
    "HOME", "HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy"};

// Every AWS variable cleared (and the metadata service off) around each test.
class AWSEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kAWSVariables) {
      // Only variables that were set are saved, so TearDown can tell an unset variable from one
      // that was set to an empty string.
      if (const char* old = getenv(v)) saved_.emplace_back(v, old);
      unsetenv(v);
    }
    // This variable is not in kAWSVariables and so needs its own line. Without it a chain that
    // finds no other source would go on to ask the instance metadata service.
    setenv("AWS_EC2_METADATA_DISABLED", "true", 1);
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer and not a
    // literal.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorund-aws-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
  }
  void TearDown() override {
    // Clearing comes before restoring, because a variable that the test set but that was unset at
    // the start has no entry in saved_ and would leak into the next test.
    for (const char* v : kAWSVariables) unsetenv(v);
    for (const auto& [k, v] : saved_) setenv(k.c_str(), v.c_str(), 1);
    // The overload with an error code does not throw when removal fails, so a leftover directory
    // does not fail the test.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Puts text into a file below the scratch directory and returns its path. The temporary stream
  // is destroyed at the end of its statement, so the text is flushed before a caller reads it.
  // Directories within name must exist already.
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name) << text;
    return dir_ + "/" + name;
  }
  template <class T>
  static T On(io::Task<T> t) {
    // Runs the coroutine on the first worker and hands its result back to the test thread, so that
    // test bodies can stay plain functions.
    return io::RunSync(io::Workers::Get().At(0), std::move(t));
  }
  std::string dir_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

// Gives a moment relative to now in the form ParseExpiry reads, such as "2024-05-01T12:34:56Z",
// which has exactly the 20 characters it asks for as a minimum. A negative argument gives a time
// in the past. Fractions of a second are dropped.
std::string Expiry(std::chrono::seconds from_now) {
  const auto t = std::chrono::system_clock::now() + from_now;
  const int64_t unix = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  const Time::Civil c = Time::FromUnix(unix).ToCivil();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02dZ", static_cast<long long>(c.year),
                c.month, c.day, c.hour, c.minute, c.second);
  return buf;
}

// Builds an endpoint answer whose secret and token derive from the key: "KEY1" comes with "s-KEY1"
// and "t-KEY1". A test can therefore tell which fetch a set of credentials came from, and that its
// parts belong together. The arguments are pasted in unescaped, so they must not contain quotes or
// backslashes.
std::string CredentialsJSON(const std::string& key, const std::string& expiration) {
  return R"({"Code": "Success", "AccessKeyId": ")" + key +
         R"(", "SecretAccessKey": "s-)" + key + R"(", "Token": "t-)" + key +
         R"(", "Expiration": ")" + expiration + R"("})";
}

std::string OK(const std::string& body) {
  return TestPeer::Answer(200, "OK", {{"Content-Type", "application/json"}}, body);
}

// ---- Invocation against the signature-checking stand-in ----

class InvokeTest : public AWSEnvTest {};

// Both clients talk to one peer and differ only in the secret, so the forged one shows that a
// wrong signature is refused and not tried again. The table then separates throttling, which is
// retried, from other failures, which end after one request.
TEST_F(InvokeTest, SignedInvocationsAndWhatIsRetried) {
  InvokePeer peer;
  setenv("AWS_ENDPOINT_URL_LAMBDA", peer.Endpoint().c_str(), 1);
  setenv("AWS_ENDPOINT_URL", "http://127.0.0.1:1", 1);  // the Lambda-specific one wins
  auto transport = vorundtls::NewHTTPTransport();
  HTTPLambdaClient good("eu-west-1", {InvokePeer::kAccessKey, InvokePeer::kSecret, ""}, transport);
  HTTPLambdaClient forged("eu-west-1", {InvokePeer::kAccessKey, "not-the-secret", ""}, transport);
  EXPECT_EQ(good.endpoint(), peer.Endpoint());

  struct Case {
    const char* name;
    HTTPLambdaClient* client;
    const char* function;
    const char* qualifier;
    bool ok;
    const char* error_part;  // of the failure
    size_t calls;            // requests the peer saw
    const char* query;
  };
  // The query column holds the encoded form: the dollar sign is byte 0x24, so $LATEST travels as
  // %24LATEST, while the qualifier the peer decodes is compared with the plain text. An empty
  // qualifier must leave the query empty. A function throttled without end uses up
  // kMaxInvokeAttempts and reports the last 429.
  const Case cases[] = {
      {"plain", &good, "echo", "", true, "", 1, ""},
      {"latest", &good, "echo", "$LATEST", true, "", 1, "Qualifier=%24LATEST"},
      {"alias", &good, "echo", "live", true, "", 1, "Qualifier=live"},
      {"forged signature", &forged, "echo", "", false, "403 Forbidden: InvalidSignatureException",
       1, ""},
      {"service failure is not retried", &good, "failing", "", false,
       "500 Internal Server Error: ServiceException: internal failure", 1, ""},
      {"throttled once, then answered", &good, "throttledonce", "", true, "", 2, ""},
      {"throttled every time", &good, "throttled", "", false, "429", kMaxInvokeAttempts, ""},
      {"unknown function", &good, "nosuch", "", false, "ResourceNotFoundException", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The peer keeps its requests across the whole table, so a row's own calls are the growth
    // since this point.
    const size_t before = peer.Requests().size();
    Result<std::string> r = On(c.client->Invoke(c.function, c.qualifier, R"({"p": 1})",
                                                io::Clock::now() + 10s));
    ASSERT_EQ(r.ok(), c.ok) << (r.ok() ? *r : r.error().Message());
    if (!c.ok) {
      EXPECT_NE(r.error().Message().find(c.error_part), std::string::npos) << r.error().Message();
    }
    std::vector<json::Map> seen = peer.Requests();
    // This has to be an ASSERT: rows expect at least one call, and back() on an empty vector would
    // be undefined behaviour.
    ASSERT_EQ(seen.size() - before, c.calls);
    const json::Map& last = seen.back();
    EXPECT_EQ(Text(last, "path"), std::string("/2015-03-31/functions/") + c.function + "/invocations");
    EXPECT_EQ(Text(last, "query"), c.query);
    EXPECT_EQ(Text(last, "qualifier"), c.qualifier);
    EXPECT_EQ(Text(last, "invocationType"), "RequestResponse");
    EXPECT_EQ(Text(last, "payload"), R"({"p": 1})");
    // Comparing the pointers tells which client the row used: requests of the good client must
    // verify and those of the forged one must not. The peer's own account of the problem is
    // printed on a mismatch.
    EXPECT_EQ(last.Find("signed")->AsBool(), c.client == &good) << Text(last, "problem");
    if (c.ok && std::string(c.function) == "echo") {
      // The raw string contains real backslashes, because the echoed request is JSON text inside a
      // JSON string and its quotes arrive escaped. The closing quote is left out, so with an empty
      // qualifier this checks only that the member is there.
      EXPECT_NE(r->find(R"(\"qualifier\": \")" + std::string(c.qualifier)), std::string::npos) << *r;
    }
  }
}

// The client is given empty credentials, so it has to take them from the environment, session
// token included. The token contains a slash, a plus and an equals sign, characters that break a
// signature if one side encodes them differently.
TEST_F(InvokeTest, SessionTokenFromTheEnvironmentIsSigned) {
  InvokePeer peer("session/token+value=");
  setenv("AWS_ENDPOINT_URL", peer.Endpoint().c_str(), 1);  // the general one serves too
  setenv("AWS_ACCESS_KEY_ID", InvokePeer::kAccessKey, 1);
  setenv("AWS_SECRET_ACCESS_KEY", InvokePeer::kSecret, 1);
  setenv("AWS_SESSION_TOKEN", "session/token+value=", 1);
  HTTPLambdaClient client("us-east-1", {}, vorundtls::NewHTTPTransport());
  Result<std::string> r = On(client.Invoke("echo", "", "{}", io::Clock::now() + 10s));
  ASSERT_TRUE(r.ok()) << r.error().Message();
  ASSERT_EQ(peer.Requests().size(), 1u);
  EXPECT_TRUE(peer.Requests()[0].Find("signed")->AsBool()) << Text(peer.Requests()[0], "problem");
}

TEST_F(InvokeTest, UnreachableHangingAndRegionlessInvocationsFail) {
  // Nothing listens: the request was never sent, so it is tried again after a back-off, as
  // long as the deadline allows.
  TestPeer placeholder([](const PeerRequest&) { return std::optional<std::string>(); });
  // Binding a server and stopping it yields a port number that was free a moment ago, so
  // connecting to it should be refused at once instead of hanging.
  const int closed_port = placeholder.port();
  placeholder.Stop();
  setenv("AWS_ENDPOINT_URL_LAMBDA", ("http://127.0.0.1:" + std::to_string(closed_port)).c_str(), 1);
  HTTPLambdaClient unreachable("eu-west-1", {"AK", "SK", ""}, vorundtls::NewHTTPTransport());
  auto start = io::Clock::now();
  Result<std::string> r = On(unreachable.Invoke("api", "", "{}", io::Clock::now() + 5s));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is(vorundtls::ErrNotSent)) << r.error().Message();
  // The wait doubles between attempts: kRetryBase and then twice that, so two back-offs take at
  // least three times kRetryBase. A shorter run would mean that an attempt or a wait was skipped.
  EXPECT_GE(io::Clock::now() - start, kRetryBase + 2 * kRetryBase);  // two back-offs
  // A deadline too close for a back-off: one attempt only.
  start = io::Clock::now();
  r = On(unreachable.Invoke("api", "", "{}", io::Clock::now() + 20ms));
  ASSERT_FALSE(r.ok());
  // Finishing in less than one back-off shows that the client gave up without waiting.
  EXPECT_LT(io::Clock::now() - start, kRetryBase);

  // A function that never answers: the deadline ends the one attempt.
  InvokePeer peer;
  setenv("AWS_ENDPOINT_URL_LAMBDA", peer.Endpoint().c_str(), 1);
  HTTPLambdaClient client("eu-west-1", {InvokePeer::kAccessKey, InvokePeer::kSecret, ""},
                          vorundtls::NewHTTPTransport());
  start = io::Clock::now();
  r = On(client.Invoke("hang", "", "{}", io::Clock::now() + 300ms));
  ASSERT_FALSE(r.ok());
  // A timeout differs from ErrNotSent: the function may already be running, so sending the request
  // again could run it twice. The single recorded request below confirms that it is not repeated.
  EXPECT_TRUE(r.error().Is(vorundtls::ErrTimeout)) << r.error().Message();
  // The bound is ten times the 300 ms deadline, which leaves room for a slow machine and still
  // catches a client that ignores the deadline.
  EXPECT_LT(io::Clock::now() - start, 3s);
  EXPECT_EQ(peer.Requests().size(), 1u);

  // The endpoint override is still set here, so an address is known. The region is needed all the
  // same, because it is part of what an AWS signature covers.
  HTTPLambdaClient regionless("", {"AK", "SK", ""}, vorundtls::NewHTTPTransport());
  r = On(regionless.Invoke("api", "", "{}", io::Clock::now() + 1s));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "lambda: no AWS region (the function ARN names none)");
}

// SetUp has cleared both endpoint variables, so the address can only come from the region name.
TEST_F(InvokeTest, DefaultEndpointIsTheRegionsOwn) {
  HTTPLambdaClient client("eu-west-1", {}, vorundtls::NewHTTPTransport());
  EXPECT_EQ(client.endpoint(), "https://lambda.eu-west-1.amazonaws.com");
}

// ---- The credential chain ----

class ChainTest : public AWSEnvTest {};

// Each row sets up an environment and names the source that has to win. The servers and files give
// out different key ids, so the AccessKeyID alone shows where the credentials came from.
TEST_F(ChainTest, SourcesInOrder) {
  std::atomic<int> container_calls{0};
  std::string seen_authorization;
  // Guards seen_authorization, which the server's handler writes while the test body runs on its
  // own thread.
  std::mutex mu;
  TestPeer container([&](const PeerRequest& r) -> std::optional<std::string> {
    ++container_calls;
    std::lock_guard lock(mu);
    seen_authorization = r.Header("Authorization");
    return OK(CredentialsJSON("CONTAINER", Expiry(3600s)));
  });
  // Enforces the order of the metadata protocol: a PUT for a token, then the role list, then the
  // role's credentials, with the token sent on both GETs. A client that skips the first step gets
  // 401.
  TestPeer metadata([&](const PeerRequest& r) -> std::optional<std::string> {
    const std::string line = r.RequestLine();
    if (line.rfind("PUT /latest/api/token", 0) == 0) {
      return TestPeer::Answer(200, "OK", {}, "imds-token");
    }
    if (r.Header("X-Aws-Ec2-Metadata-Token") != "imds-token") {
      return TestPeer::Answer(401, "Unauthorized", {}, "");
    }
    // The space at the end of the prefix matches the one before the HTTP version in the request
    // line. Without it the role list would also answer the request for the role itself.
    if (line.rfind("GET /latest/meta-data/iam/security-credentials/ ", 0) == 0) {
      // The newline makes sure the client cuts the role name at the end of the line before it
      // builds the next URL.
      return TestPeer::Answer(200, "OK", {}, "the-role\n");
    }
    if (line.rfind("GET /latest/meta-data/iam/security-credentials/the-role ", 0) == 0) {
      return OK(CredentialsJSON("INSTANCE", Expiry(3600s)));
    }
    return TestPeer::Answer(404, "Not Found", {}, "");
  });
  const std::string container_base = "http://127.0.0.1:" + std::to_string(container.port());
  // The work profile has an indented key and a value followed by a space, so the parser must trim
  // both sides. It follows the default profile, so keys must not carry over from one section to
  // the next.
  const std::string file = Write("credentials",
                                 "[default]\naws_access_key_id = FILEDEFAULT\n"
                                 "aws_secret_access_key = s1\n\n"
                                 "# a comment\n[work]\n aws_access_key_id=FILEWORK \n"
                                 "aws_secret_access_key=s2\naws_session_token=t2\n");
  const std::string token_file = Write("token", "from-file\n");

  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::string>> env;
    Credentials configured;
    std::string want;  // access key id, or the start of the error
  };
  // Rows where an earlier source is incomplete check that the chain moves on: an access key
  // without its secret falls through to the file, and a file without the wanted profile falls
  // through to the container. The address off this machine must be refused with an error and not
  // skipped.
  const Case cases[] = {
      {"configured pair first", {{"AWS_ACCESS_KEY_ID", "ENV"}, {"AWS_SECRET_ACCESS_KEY", "s"}},
       {"CONFIGURED", "s", ""}, "CONFIGURED"},
      {"environment", {{"AWS_ACCESS_KEY_ID", "ENV"}, {"AWS_SECRET_ACCESS_KEY", "s"},
                        {"AWS_SHARED_CREDENTIALS_FILE", file}}, {}, "ENV"},
      {"environment needs both keys", {{"AWS_ACCESS_KEY_ID", "ENV"},
                                       {"AWS_SHARED_CREDENTIALS_FILE", file}}, {}, "FILEDEFAULT"},
      {"file, named profile", {{"AWS_SHARED_CREDENTIALS_FILE", file}, {"AWS_PROFILE", "work"}},
       {}, "FILEWORK"},
      {"file under HOME", {{"HOME", dir_ + "/home"}}, {}, "FILEHOME"},
      {"file without the profile, then container",
       {{"AWS_SHARED_CREDENTIALS_FILE", file}, {"AWS_PROFILE", "absent"},
        {"AWS_CONTAINER_CREDENTIALS_RELATIVE_URI", "/v2/creds"},
        {"AWS_CONTAINER_AUTHORIZATION_TOKEN", "from-env"}}, {}, "CONTAINER"},
      {"container, full loopback URI, token file",
       {{"AWS_CONTAINER_CREDENTIALS_FULL_URI", container_base + "/creds"},
        {"AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE", token_file},
        {"AWS_CONTAINER_AUTHORIZATION_TOKEN", "from-env"}}, {}, "CONTAINER"},
      {"container, full URI off this machine",
       {{"AWS_CONTAINER_CREDENTIALS_FULL_URI", "http://192.0.2.1/creds"}}, {},
       "container credentials: AWS_CONTAINER_CREDENTIALS_FULL_URI must name a loopback address"},
      {"instance metadata", {{"AWS_EC2_METADATA_DISABLED", "false"}}, {}, "INSTANCE"},
      {"nothing at all", {}, {}, "no AWS credentials"},
  };
  // Write does not create directories, so this has to come before it.
  std::filesystem::create_directories(dir_ + "/home/.aws");
  Write("home/.aws/credentials", "[default]\naws_access_key_id=FILEHOME\naws_secret_access_key=x\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous row's variables are still set at this point and would otherwise count as
    // sources for this one.
    for (const char* v : kAWSVariables) unsetenv(v);
    setenv("AWS_EC2_METADATA_DISABLED", "true", 1);
    for (const auto& [k, v] : c.env) setenv(k, v.c_str(), 1);
    ChainOptions options;
    options.containerBase = container_base;
    options.metadataBase = "http://127.0.0.1:" + std::to_string(metadata.port());
    // A new chain for every row starts with an empty cache, so no row can be answered with the
    // credentials of an earlier one.
    CredentialChain chain(c.configured, vorundtls::NewHTTPTransport(), options);
    Result<Credentials> got = On(chain.Get());
    // Rows carry no success flag. If a row that wants a key gets an error, or the other way round,
    // the comparison in the branch taken fails, since want then holds the other kind of text.
    if (got.ok()) {
      EXPECT_EQ(got->AccessKeyID, c.want);
    } else {
      EXPECT_EQ(got.error().Message().rfind(c.want, 0), 0u) << got.error().Message();
    }
  }
  std::lock_guard lock(mu);
  // The variable keeps the value of the last container request only, so this check depends on the
  // token file row coming after the row that sends "from-env".
  EXPECT_EQ(seen_authorization, "from-file");  // the token file wins over the variable
  // Two rows reach the container. The row with the address off this machine is refused before a
  // request goes out.
  EXPECT_EQ(container_calls.load(), 2);
  std::optional<Credentials> parsed = ParseSharedCredentials(
      "[profile work]\naws_access_key_id=A\naws_secret_access_key=B\naws_session_token=C\n", "work");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->SessionToken, "C");
}

TEST_F(ChainTest, TemporaryCredentialsAreCachedAndRefreshedByOneTask) {
  std::atomic<int> calls{0};
  std::atomic<int> lifetime{3600};
  TestPeer container([&](const PeerRequest&) -> std::optional<std::string> {
    // The number is taken once per request, so the answers are KEY1, KEY2 and so on, and a key id
    // tells which fetch produced it.
    const int n = ++calls;
    std::this_thread::sleep_for(100ms);  // long enough for callers to pile up
    return OK(CredentialsJSON("KEY" + std::to_string(n),
                              Expiry(std::chrono::seconds(lifetime.load()))));
  });
  setenv("AWS_CONTAINER_CREDENTIALS_RELATIVE_URI", "/creds", 1);
  ChainOptions options;
  options.containerBase = "http://127.0.0.1:" + std::to_string(container.port());
  // With a window of 600 seconds, credentials that last 3600 seconds are served from the cache,
  // and those that last 300 are due for a refresh as soon as they arrive.
  options.refreshBefore = 600s;
  CredentialChain chain({}, vorundtls::NewHTTPTransport(), options);

  // Many callers on every worker at once: one fetch, every caller gets its result.
  std::vector<std::thread> threads;
  std::atomic<int> got_first{0};
  for (size_t i = 0; i < 16; ++i) {
    threads.emplace_back([&, i] {
      // The modulo spreads the 16 callers over the workers, so waiters sit on different executors
      // and have to be woken there. A caller that starts only after the fetch has ended finds the
      // cached result, which leaves the count at one.
      Result<Credentials> c = io::RunSync(
          io::Workers::Get().At(i % io::Workers::Get().Count()), chain.Get());
      if (c.ok() && c->AccessKeyID == "KEY1" && c->SessionToken == "t-KEY1") ++got_first;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(got_first.load(), 16);

  // Still an hour to go: cached.
  EXPECT_EQ(On(chain.Get())->AccessKeyID, "KEY1");
  EXPECT_EQ(calls.load(), 1);

  // A fresh chain whose credentials expire within the refresh window: fetched again on each
  // use, and each new pair replaces the old.
  lifetime = 300;
  // Its cache is empty, so the first use makes request number two. The 300 seconds left are below
  // the window, so the next use makes number three. KEY4 then lasts 7200 seconds and answers the
  // last call without a fetch.
  CredentialChain expiring({}, vorundtls::NewHTTPTransport(), options);
  EXPECT_EQ(On(expiring.Get())->AccessKeyID, "KEY2");
  EXPECT_EQ(On(expiring.Get())->AccessKeyID, "KEY3");
  // Now they last: the last pair stays.
  lifetime = 7200;
  EXPECT_EQ(On(expiring.Get())->AccessKeyID, "KEY4");
  EXPECT_EQ(On(expiring.Get())->AccessKeyID, "KEY4");
  EXPECT_EQ(calls.load(), 4);
}

TEST_F(ChainTest, CallersWaitingOnAFailedFetchGetItsError) {
  std::atomic<int> calls{0};
  TestPeer container([&](const PeerRequest&) -> std::optional<std::string> {
    ++calls;
    // A failure is not cached, so a caller that arrived after the answer would start a fetch of
    // its own and raise the count. The delay gives the eight threads time to join the first one.
    std::this_thread::sleep_for(300ms);
    return TestPeer::Answer(503, "Service Unavailable", {}, "");
  });
  setenv("AWS_CONTAINER_CREDENTIALS_RELATIVE_URI", "/creds", 1);
  ChainOptions options;
  options.containerBase = "http://127.0.0.1:" + std::to_string(container.port());
  CredentialChain chain({}, vorundtls::NewHTTPTransport(), options);
  std::vector<std::thread> threads;
  std::atomic<int> failed{0};
  for (size_t i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      Result<Credentials> c = io::RunSync(
          io::Workers::Get().At(i % io::Workers::Get().Count()), chain.Get());
      if (!c.ok() && c.error().Message().find("503") != std::string::npos) ++failed;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failed.load(), 8);
  EXPECT_EQ(calls.load(), 1);
}

TEST_F(ChainTest, EndpointAnswersThatGiveNoCredentials) {
  struct Case {
    std::string answer;
    std::string error;
  };
  // Expected errors are prefixes. The first one stops before the port, which changes from run to
  // run. An empty error marks the row whose answer parses well but is already out of date.
  const Case cases[] = {
      {TestPeer::Answer(500, "Internal Server Error", {}, ""),
       "container credentials: GET http://127.0.0.1"},
      {OK("not json"), "container credentials: decoding credentials"},
      {OK(R"({"AccessKeyId": "A"})"),
       "container credentials: credentials endpoint gave no AccessKeyId and SecretAccessKey"},
      {OK(R"({"AccessKeyId": "A", "SecretAccessKey": "B", "Expiration": "soon"})"),
       "container credentials: credentials endpoint gave an unreadable Expiration"},
      {OK(CredentialsJSON("OLD", Expiry(-60s))), ""},  // expired at once: refused below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    TestPeer container([&](const PeerRequest&) { return std::optional<std::string>(c.answer); });
    setenv("AWS_CONTAINER_CREDENTIALS_RELATIVE_URI", "/creds", 1);
    ChainOptions options;
    options.containerBase = "http://127.0.0.1:" + std::to_string(container.port());
    CredentialChain chain({}, vorundtls::NewHTTPTransport(), options);
    Result<Credentials> got = On(chain.Get());
    if (c.error.empty()) {
      // Expired credentials are handed out only once (they are fetched again each time).
      (void)On(chain.Get());
      // The first Get stores the expired credentials, but fresh rejects them on the next call, so
      // a second request has to reach the server.
      EXPECT_EQ(container.requests().size(), 2u);
      continue;
    }
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Message().rfind(c.error, 0), 0u) << got.error().Message();
  }
}

}  // namespace
}  // namespace vorund::platform::awslambda
