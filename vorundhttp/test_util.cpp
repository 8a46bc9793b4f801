#include "vorundhttp/test_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace vorund::vorundhttp::testing {

TestServer::TestServer(std::shared_ptr<Handler> handler, std::shared_ptr<TLSConfig> tls_config,
                       ServerOptions options) {
  auto l = ListenTCP("127.0.0.1:0");
  if (!l.ok()) throw std::runtime_error(l.error().Message());
  port = (*l)->Port();
  std::shared_ptr<Listener> listener;
  if (tls_config) {
    tls = true;
    listener = NewTLSListener(std::move(*l), tls_config);
  } else {
    listener = std::move(*l);
  }
  server = std::make_unique<Server>(std::move(handler), std::move(options));
  result_ = served_.get_future().share();
  server->Serve(listener, [this](Error e) { served_.set_value(std::move(e)); });
}

TestServer::~TestServer() {
  (void)server->Close();  // a destructor has no one to report a close failure to
  result_.wait();
  // Let connections see the close before the handler's captures go away.
  for (int i = 0; i < 500 && server->ConnectionCount() > 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

Error TestServer::ServeResult() { return result_.get(); }

bool Gate::WaitBlocking(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!open.load()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::string TestServer::URL(const std::string& path) const {
  return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port) + path;
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/vorundhttp_test_XXXXXX";
  char* p = mkdtemp(tmpl);
  if (p == nullptr) throw std::runtime_error("mkdtemp failed");
  path = p;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

std::string Shell(const std::string& command, int* exit_status) {
  FILE* f = popen(command.c_str(), "r");
  if (f == nullptr) throw std::runtime_error("popen failed");
  std::string out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), f)) > 0) out.append(buf.data(), n);
  int st = pclose(f);
  if (exit_status != nullptr) *exit_status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

KeyPair::KeyPair(const TempDir& dir) {
  cert_file = dir.path + "/cert.pem";
  key_file = dir.path + "/key.pem";
  int st = 0;
  Shell(
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
      "-subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " +
          key_file + " -out " + cert_file + " 2>/dev/null",
      &st);
  if (st != 0) throw std::runtime_error("openssl req failed");
  auto c = TLSConfig::LoadKeyPair(cert_file, key_file);
  if (!c.ok()) throw std::runtime_error(c.error().Message());
  config = *c;
}

RawClient::RawClient(int port) {
  fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0)
    throw std::runtime_error("connect failed");
}

RawClient::~RawClient() { Close(); }

void RawClient::Close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void RawClient::ShutdownWrite() { ::shutdown(fd, SHUT_WR); }

void RawClient::Send(const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t r = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (r <= 0) return;
    off += static_cast<size_t>(r);
  }
}

std::string RawClient::ReadAll(int timeout_ms) {
  std::string out;
  out.swap(pending_);
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return out;
    ssize_t r = ::recv(fd, buf, sizeof(buf), 0);
    if (r <= 0) return out;
    out.append(buf, static_cast<size_t>(r));
  }
}

std::string RawClient::ReadUntil(const std::string& marker, int timeout_ms) {
  std::string out;
  out.swap(pending_);
  char buf[65536];
  while (out.find(marker) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) break;
    ssize_t r = ::recv(fd, buf, sizeof(buf), 0);
    if (r <= 0) break;
    out.append(buf, static_cast<size_t>(r));
  }
  return out;
}

bool HaveProgram(const std::string& name) {
  int st = 0;
  Shell("command -v " + name + " >/dev/null 2>&1", &st);
  return st == 0;
}

}  // namespace vorund::vorundhttp::testing
