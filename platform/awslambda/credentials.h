#pragma once

// Where AWS requests get their credentials, in the order the AWS SDKs use: a key pair given by
// the configuration; the environment (AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY,
// AWS_SESSION_TOKEN); the shared credentials file (AWS_SHARED_CREDENTIALS_FILE or
// ~/.aws/credentials, profile AWS_PROFILE or "default"); the container credentials endpoint
// (AWS_CONTAINER_CREDENTIALS_RELATIVE_URI, or AWS_CONTAINER_CREDENTIALS_FULL_URI on a loopback
// address, with AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE or AWS_CONTAINER_AUTHORIZATION_TOKEN);
// the instance metadata service (IMDSv2) unless AWS_EC2_METADATA_DISABLED is "true".

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/error/error.h"
#include "platform/io/io.h"
#include "platform/sigv4/sigv4.h"
#include "vorundtls/transport.h"

namespace vorund::platform::awslambda {

using io::Task;
using sigv4::Credentials;
using SystemTime = std::chrono::system_clock::time_point;

// Credentials with the time they stop working (none for long-term keys) and where they came
// from ("config", "environment", "shared file", "container", "instance metadata").
struct SourcedCredentials {
  Credentials creds;
  std::optional<SystemTime> expires;
  std::string source;
};

struct ChainOptions {
  // Bases of the two credential endpoints a machine provides.
  std::string containerBase = "http://169.254.170.2";
  std::string metadataBase = "http://169.254.169.254";
  // Temporary credentials are fetched anew this long before they expire.
  std::chrono::seconds refreshBefore{300};
  // The limit of one request to a credential endpoint.
  std::chrono::milliseconds endpointTimeout{2000};
};

// Resolves credentials on first use and keeps them: long-term keys for the life of the chain,
// temporary ones until they are about to expire. Only one task at a time fetches; the others
// wait for its result, or keep using credentials that are still valid meanwhile. Safe for use
// from every worker.
class CredentialChain {
 public:
  // `configured` is used alone when it holds a key pair.
  CredentialChain(Credentials configured, std::shared_ptr<vorundtls::Transport> transport,
                  ChainOptions options = {});
  ~CredentialChain();

  // Credentials valid now, or why there are none. On a worker.
  Task<Result<Credentials>> Get();

 private:
  // One pass over the sources after the configured pair.
  Task<Result<SourcedCredentials>> resolve();
  Task<Result<SourcedCredentials>> fromContainer();
  Task<Result<SourcedCredentials>> fromInstanceMetadata();
  bool fresh(const SourcedCredentials& c, SystemTime now) const;

  struct Waiter;
  const Credentials configured_;
  const std::shared_ptr<vorundtls::Transport> transport_;
  const ChainOptions options_;

  std::mutex mu_;  // guards the members below; never held across a wait
  std::optional<SourcedCredentials> cached_;
  bool fetching_ = false;
  uint64_t fetches_ = 0;  // fetches ended
  Error last_error_;      // of the last fetch, when it failed
  std::vector<std::shared_ptr<Waiter>> waiters_;
};

// The credentials of one profile of a shared credentials file's text (INI sections named by
// the profile, keys aws_access_key_id, aws_secret_access_key, aws_session_token); none when
// the profile is absent or lacks a key pair.
std::optional<Credentials> ParseSharedCredentials(std::string_view text, std::string_view profile);

// The answer of a credential endpoint: {"AccessKeyId", "SecretAccessKey", "Token",
// "Expiration"} with an RFC 3339 expiry in UTC.
Result<SourcedCredentials> ParseEndpointCredentials(std::string_view json, std::string source);

}  // namespace vorund::platform::awslambda
