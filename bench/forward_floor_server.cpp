// The least work a forwarding proxy built from vorund's own parts can do: the HTTP/1.1 server
// of vorundhttp reads each request body and posts it unchanged, through the outbound transport
// of vorundtls, to one origin URL; the origin's body comes back with its Content-Type. No
// GraphQL decoding, parsing, normalising or answer rewriting. proxy_bench.sh runs it beside
// vorund to show how much of a proxied request's cost the server and the transport take alone.
// Usage: forward_floor_server ORIGIN_URL; prints "port=<port>" once it listens and serves until
// it reads end of input.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "platform/io/io.h"
#include "vorundhttp/server.h"
#include "vorundtls/transport.h"

using namespace vorund;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: forward_floor_server ORIGIN_URL\n";
    return 2;
  }
  const std::string origin = argv[1];
  vorundtls::TransportSettings settings;
  settings.max_idle_conns_per_host = 128;
  auto client =
      std::make_shared<vorundtls::Client>(std::make_shared<vorundtls::Transport>(settings));
  vorundhttp::Server server(vorundhttp::MakeHandler(
      [&](vorundhttp::ResponseWriter& w, vorundhttp::Request& r) -> vorundhttp::Task<void> {
        vorundtls::Request out;
        out.method = "POST";
        out.url = origin;
        out.header.Set("Content-Type", "application/json");
        auto body = co_await r.body().ReadAll();
        if (!body.ok()) {
          w.WriteHeader(400);
          co_return;
        }
        out.body = std::move(*body);
        auto answer = co_await client->Do(out);
        if (!answer.ok()) {
          w.WriteHeader(502);
          co_return;
        }
        w.Header().Set("Content-Type", answer->header.Get("Content-Type"));
        w.WriteHeader(answer->status);
        (void)co_await w.Write(answer->body);
      }));
  auto listener = vorundhttp::ListenTCP("127.0.0.1:0");
  if (!listener.ok()) return 1;
  const int port = (*listener)->Port();
  std::shared_ptr<vorundhttp::Listener> l = vorundhttp::NewKeepAliveListener(std::move(*listener));
  server.Serve(l);
  std::printf("port=%d\n", port);
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  (void)server.Close();  // exiting anyway
  return 0;
}
