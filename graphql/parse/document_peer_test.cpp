// Property test against the reference GraphQL implementation (Node's graphql package): for a
// corpus of random valid documents and a few real-world queries, the normalised text and the
// signature must parse there, and its printing of our normalised text must equal its printing
// of the operations we selected plus the fragments they reach.
//
// The reference side selects as this system does, which differs from "the named operation and
// the fragments it reaches" in principled ways, so the comparison stays exact:
// - with an empty operation name every operation is written, but only the fragments reached
//   from the first one;
// - when a fragment name is defined twice, the last definition is the one searched and every
//   definition of a reached name is written;
// - a variable defined twice is written with its last definition in both places; the reference
//   keeps each as written, so the generated corpus here has no duplicate variables (the rule is
//   covered by the worked examples instead).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "graphql/parse/parse_document.h"
#include "graphql/parse/testing/document_generator.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace vorund::graphql::parse {
namespace {

namespace fs = std::filesystem;

struct Request {
  std::string source;
  std::string opName;
  std::string normalized;
  std::string signature;
};

const char* const kRealWorld[] = {
    // An introspection query as tools send it.
    R"(query IntrospectionQuery {
  __schema {
    queryType { name }
    mutationType { name }
    subscriptionType { name }
    types { ...FullType }
    directives { name description locations args { ...InputValue } }
  }
}
fragment FullType on __Type {
  kind name description
  fields(includeDeprecated: true) {
    name description args { ...InputValue } type { ...TypeRef } isDeprecated deprecationReason
  }
  inputFields { ...InputValue }
  interfaces { ...TypeRef }
  enumValues(includeDeprecated: true) { name description isDeprecated deprecationReason }
  possibleTypes { ...TypeRef }
}
fragment InputValue on __InputValue { name description type { ...TypeRef } defaultValue }
fragment TypeRef on __Type {
  kind name
  ofType { kind name ofType { kind name ofType { kind name ofType { kind name } } } }
})",
    // A paginated connection with variables, aliases and directives.
    R"(query RepoIssues($owner: String!, $name: String!, $first: Int = 20, $after: String,
    $withLabels: Boolean! = false) {
  repository(owner: $owner, name: $name) {
    id
    openIssues: issues(first: $first, after: $after, states: [OPEN], orderBy: {field: CREATED_AT, direction: DESC}) {
      totalCount
      pageInfo { hasNextPage endCursor }
      edges {
        cursor
        node {
          ...IssueFields
          labels(first: 5) @include(if: $withLabels) { nodes { name color } }
        }
      }
    }
  }
}
fragment IssueFields on Issue { number title createdAt author { login ... on User { name } } }
# a second operation that is not selected
query Other { viewer { login } })",
    // A mutation with an input object, block string and escapes.
    R"(mutation CreatePost($input: CreatePostInput!) {
  createPost(input: $input, meta: {source: "web", tags: ["a", "b\u00e9\n"], note: """
    First line
      indented "quoted"
    Last line
  """}) {
    post { id slug }
    errors { field message }
  }
})",
    // A subscription, and an anonymous shorthand query with a comment.
    R"(subscription OnMessage($room: ID!) { messageAdded(roomId: $room) { id text sender { id } } })",
    R"({
  # the current user
  me { id name friends(first: 10) @skip(if: false) { edges { node { id } } } }
})",
    // The standard example with a fragment that is not reached.
    R"(query Hero($ep: Episode = JEDI, $withFriends: Boolean!) { hero(episode: $ep) { name ... on Droid @include(if: $withFriends) { primaryFunction } ...HeroDetails @skip(if: false) friends: allFriends(first: 10, filter: {kind: HUMAN, ids: [1, 2]}) { id } } } fragment HeroDetails on Character { id appearsIn ...More } fragment More on Character { x } fragment Other on Character { y })",
};

std::string ToJSONLine(const Request& r) {
  platform::json::Map m;
  m.Set("source", platform::json::Value(r.source));
  m.Set("opName", platform::json::Value(r.opName));
  m.Set("normalized", platform::json::Value(r.normalized));
  m.Set("signature", platform::json::Value(r.signature));
  Result<std::string> out = platform::json::ToJSON(platform::json::Value(std::move(m)));
  EXPECT_TRUE(out.ok());
  return out.ok() ? *out : std::string("{}");
}

// Runs the reference printer over the requests, one answer per request.
std::vector<platform::json::Map> RunPeer(const std::vector<Request>& requests) {
  const char* srcEnv = std::getenv("VORUND_SOURCE_DIR");
  const fs::path src = srcEnv != nullptr ? srcEnv : VORUND_SOURCE_DIR;
  const fs::path script = src / "tests/node/document_peer.js";
  if (!fs::exists(src / "tests/node/node_modules/graphql/package.json")) {
    ADD_FAILURE() << "the graphql package is not installed; run scripts/setup (npm ci in "
                  << (src / "tests/node").string() << ")";
    return {};
  }
  char dirTemplate[] = "/tmp/document_peer_XXXXXX";
  const char* dir = mkdtemp(dirTemplate);
  if (dir == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return {};
  }
  const fs::path in = fs::path(dir) / "in.jsonl", out = fs::path(dir) / "out.jsonl";
  {
    std::ofstream f(in, std::ios::binary);
    for (const Request& r : requests) f << ToJSONLine(r) << '\n';
  }
  std::vector<platform::json::Map> answers;
  pid_t pid = fork();
  if (pid == 0) {
    const int fdIn = open(in.c_str(), O_RDONLY);
    const int fdOut = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fdIn < 0 || fdOut < 0) _exit(126);
    dup2(fdIn, 0);
    dup2(fdOut, 1);
    execlp("node", "node", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "node " << script << " failed, status " << status;
  } else {
    std::ifstream f(out, std::ios::binary);
    for (std::string line; std::getline(f, line);) {
      Result<platform::json::Value> v = platform::json::Parse(line);
      if (!v.ok() || !v->IsMap()) {
        ADD_FAILURE() << "bad answer line: " << line;
        break;
      }
      answers.push_back(v->AsMap());
    }
  }
  fs::remove_all(dir);
  return answers;
}

std::string Text(const platform::json::Map& m, std::string_view key) {
  const platform::json::Value* v = m.Find(key);
  return v != nullptr && v->IsString() ? v->AsString() : std::string();
}

TEST(DocumentPeerTest, NormalisedTextPrintsLikeTheSelectedOperations) {
  std::vector<Request> requests;
  auto add = [&](const std::string& text, const std::vector<std::string>& names) {
    DocumentResult r = ParseQueryDocument(text);
    ASSERT_TRUE(r.ok()) << "generated document does not parse: " << r.error->Errors.at(0).Message
                        << "\n"
                        << text;
    for (const std::string& name : names) {
      Request req{text, name, r.document->ToQueryString(name), r.document->ToQuerySignature(name)};
      // Our own fixed points: the normalised text reparses to itself, and to the same signature.
      if (!req.normalized.empty()) {
        DocumentResult again = ParseQueryDocument(req.normalized);
        ASSERT_TRUE(again.ok()) << req.normalized;
        EXPECT_EQ(again.document->ToQueryString(name), req.normalized) << text;
        EXPECT_EQ(again.document->ToQuerySignature(name), req.signature) << text;
      }
      requests.push_back(std::move(req));
    }
  };

  for (const char* text : kRealWorld) {
    DocumentResult r = ParseQueryDocument(text);
    ASSERT_TRUE(r.ok()) << text;
    std::vector<std::string> names{""};
    for (const Operation& op : r.document->Operations) names.push_back(op.Name);
    add(text, names);
  }
  testing::GeneratorOptions options;
  options.typeSystem = true;
  for (uint64_t seed = 1; seed <= 400; ++seed) {
    options.maxDepth = 2 + seed % 4;
    options.insignificant = seed % 5 != 0;
    testing::GeneratedDocument doc = testing::DocumentGenerator(seed, options).Next();
    std::vector<std::string> names = doc.operationNames;
    if (seed % 7 == 0) names.push_back("NoSuchOperation");
    add(doc.text, names);
  }

  const std::vector<platform::json::Map> answers = RunPeer(requests);
  ASSERT_EQ(answers.size(), requests.size());
  size_t failures = 0;
  for (size_t i = 0; i < requests.size() && failures < 10; ++i) {
    const Request& req = requests[i];
    const platform::json::Map& a = answers[i];
    SCOPED_TRACE("source:\n" + req.source + "\nopName \"" + req.opName + "\"\nnormalized:\n" +
                 req.normalized + "\nsignature:\n" + req.signature);
    const std::string error = Text(a, "error");
    EXPECT_EQ(error, "");
    EXPECT_EQ(Text(a, "actual"), Text(a, "expected"));
    if (!error.empty() || Text(a, "actual") != Text(a, "expected")) ++failures;
  }
}

TEST(DocumentGeneratorTest, SeededAndAlwaysValid) {
  testing::GeneratorOptions options;
  options.typeSystem = true;
  options.duplicates = true;
  EXPECT_EQ(testing::DocumentGenerator(7, options).Next().text,
            testing::DocumentGenerator(7, options).Next().text);
  testing::DocumentGenerator gen(99, options);
  for (int i = 0; i < 300; ++i) {
    const std::string text = gen.Next().text;
    DocumentResult r = ParseQueryDocument(text);
    ASSERT_TRUE(r.ok()) << r.error->Errors.at(0).Message << "\n" << text;
  }
}

}  // namespace
}  // namespace vorund::graphql::parse
