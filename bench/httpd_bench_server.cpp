// Serves a fixed 100-byte JSON answer on a plain and a TLS port (HTTP/1.1 and HTTP/2) until
// it reads end of input. Prints "http=<port> https=<port>" once both listen.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "vorundhttp/server.h"

using namespace vorund::vorundhttp;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: httpd_bench_server CERT KEY\n";
    return 2;
  }
  auto tls = TLSConfig::LoadKeyPair(argv[1], argv[2]);
  if (!tls.ok()) {
    std::cerr << tls.error().Message() << "\n";
    return 1;
  }
  const std::string body =
      R"({"data":{"hero":{"id":"1000","name":"Luke Skywalker","friends":["Han","Leia","C-3PO","R2"]},"ok":1}})";
  static_assert(
      sizeof(
          R"({"data":{"hero":{"id":"1000","name":"Luke Skywalker","friends":["Han","Leia","C-3PO","R2"]},"ok":1}})") -
          1 ==
      100);
  Server server(MakeHandler([&body](ResponseWriter& w, Request&) -> vorund::vorundhttp::Task<void> {
    w.Header().Set("Content-Type", "application/json");
    (void)co_await w.Write(body);
  }));
  auto plain = ListenTCP("127.0.0.1:0");
  auto secure = ListenTCP("127.0.0.1:0");
  if (!plain.ok() || !secure.ok()) return 1;
  int p1 = (*plain)->Port(), p2 = (*secure)->Port();
  std::shared_ptr<Listener> l1 = NewKeepAliveListener(std::move(*plain));
  std::shared_ptr<Listener> l2 = NewTLSListener(NewKeepAliveListener(std::move(*secure)), *tls);
  server.Serve(l1);
  server.Serve(l2);
  std::printf("http=%d https=%d\n", p1, p2);
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  (void)server.Close();  // exiting anyway
  return 0;
}
