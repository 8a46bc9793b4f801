#include "vorundhttp/internal.h"
namespace vorund::vorundhttp {
void ServeHTTP2(const std::shared_ptr<Server::State>& state, std::unique_ptr<Conn> conn) {
  (void)state;
  conn->Close();
}
}  // namespace vorund::vorundhttp
