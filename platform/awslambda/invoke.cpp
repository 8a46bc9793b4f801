#include "platform/awslambda/invoke.h"

#include <stdlib.h>

#include <algorithm>
#include <ctime>
#include <utility>

#include "origin/url.h"
#include "platform/json/reader.h"
#include "platform/sigv4/sigv4.h"

namespace vorund::platform::awslambda {
namespace {

std::string Env(const char* name) {
  const char* v = ::getenv(name);
  return v == nullptr ? "" : v;
}

// What Lambda said about a refused call: its error type and message, when its answer names
// them.
std::string Explain(const vorundtls::Response& r) {
  std::string text = "status " + r.status_text;
  std::string type = r.header.Get("X-Amzn-Errortype");
  std::string message;
  Result<json::Value> doc = json::Parse(r.body);
  if (doc.ok() && doc->IsMap()) {
    for (const char* name : {"message", "Message"}) {
      const json::Value* v = doc->AsMap().Find(name);
      if (v != nullptr && v->IsString()) message = v->AsString();
    }
    const json::Value* t = doc->AsMap().Find("Type");
    if (type.empty() && t != nullptr && t->IsString()) type = t->AsString();
  }
  if (const size_t colon = type.find(':'); colon != std::string::npos) type.resize(colon);
  if (!type.empty()) text += ": " + type;
  if (!message.empty()) text += ": " + message;
  return text;
}

}  // namespace

HTTPLambdaClient::HTTPLambdaClient(std::string region, Credentials configured,
                                   std::shared_ptr<vorundtls::Transport> transport,
                                   ClientOptions options)
    : region_(std::move(region)),
      transport_(transport),
      chain_(std::move(configured), std::move(transport), options.chain) {
  std::string endpoint = options.endpoint;
  if (endpoint.empty()) endpoint = Env("AWS_ENDPOINT_URL_LAMBDA");
  if (endpoint.empty()) endpoint = Env("AWS_ENDPOINT_URL");
  if (region_.empty()) {
    setup_error_ = Error::New("lambda: no AWS region (the function ARN names none)");
    return;
  }
  if (endpoint.empty()) endpoint = "https://lambda." + region_ + ".amazonaws.com";
  Result<origin::URL> url = origin::ParseURL(endpoint);
  if (!url.ok()) {
    setup_error_ = Error::Wrap("lambda: endpoint", url.error());
    return;
  }
  if ((url->scheme != "http" && url->scheme != "https") || url->host.empty()) {
    setup_error_ = Error::New("lambda: endpoint " + url->Redacted() + " is not an http(s) URL");
    return;
  }
  host_ = url->host;
  std::transform(host_.begin(), host_.end(), host_.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The Host header leaves out a default port, as the signing peer reckons it.
  const std::string default_port = url->scheme == "https" ? ":443" : ":80";
  if (host_.size() > default_port.size() &&
      host_.compare(host_.size() - default_port.size(), default_port.size(), default_port) == 0 &&
      host_.back() != ']') {
    host_.resize(host_.size() - default_port.size());
  }
  base_path_ = url->EscapedPath();
  while (!base_path_.empty() && base_path_.back() == '/') base_path_.pop_back();
  endpoint_ = url->scheme + "://" + url->host + base_path_;
}

Task<Result<std::string>> HTTPLambdaClient::Invoke(std::string_view function,
                                                   std::string_view qualifier,
                                                   std::string payload,
                                                   io::Clock::time_point deadline) {
  if (setup_error_) co_return setup_error_;
  const std::string path =
      base_path_ + "/2015-03-31/functions/" + sigv4::URIEncode(function, false) + "/invocations";
  const std::string query =
      qualifier.empty() ? "" : "Qualifier=" + sigv4::URIEncode(qualifier, false);
  vorundtls::Request req;
  req.method = "POST";
  req.url = endpoint_.substr(0, endpoint_.size() - base_path_.size()) + path +
            (query.empty() ? "" : "?" + query);
  req.body = std::move(payload);
  req.deadline = deadline;

  const io::Executor ex = co_await io::asio::this_coro::executor;
  for (int attempt = 0;; ++attempt) {
    Result<Credentials> creds = co_await chain_.Get();
    if (!creds.ok()) co_return Error::Wrap("lambda: credentials", creds.error());
    req.header = Header();
    req.header.Set("Host", host_);
    req.header.Set("X-Amz-Invocation-Type", "RequestResponse");
    sigv4::Sign({"POST", host_, path, query, req.body}, req.header, *creds, region_, "lambda",
                std::time(nullptr));

    Result<vorundtls::Response> answer = co_await transport_->RoundTrip(req);
    Error failure;
    bool retry = false;
    if (!answer.ok()) {
      failure = answer.error();
      retry = failure.Is(vorundtls::ErrNotSent) && !failure.Is(vorundtls::ErrCanceled);
    } else if (answer->status >= 200 && answer->status <= 299) {
      co_return std::move(answer->body);
    } else {
      failure = Error::New("lambda: Invoke: " + Explain(*answer));
      retry = answer->status == 429;
    }
    const auto delay = std::min<std::chrono::milliseconds>(kRetryBase * (1 << attempt), kRetryCap);
    if (!retry || attempt + 1 >= kMaxInvokeAttempts || io::Clock::now() + delay >= deadline) {
      co_return failure;
    }
    io::Timer timer(ex, delay);
    io::error_code ec;
    co_await timer.async_wait(io::use_task_ec(ec));
    if (ec) co_return failure;  // cancelled: the caller went away
  }
}

}  // namespace vorund::platform::awslambda
