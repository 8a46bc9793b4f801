#pragma once

// The WebSocket tunnel: a request that asks for a WebSocket upgrade is written to the origin
// server over a TCP connection of the tunnel's own, the client's connection is taken over from
// the HTTP server, and from then on bytes are copied both ways unchanged (the origin's upgrade
// answer included) until either side ends; then both connections close.

#include <memory>

#include "origin/url.h"
#include "platform/header/header.h"
#include "vorundhttp/http.h"

namespace vorund::frontend::websocket {

// The first "Connection" value, split at ",", holds the token "upgrade" (any letter case,
// blanks around items ignored). Later "Connection" lines are not looked at.
bool hasConnectionUpgrade(const platform::Header& header);

// hasConnectionUpgrade, and the first "Upgrade" value, trimmed, is "websocket" in any letter
// case.
bool IsWebsocket(const platform::Header& header);

// A handler that tunnels each request to the host part of `target` (its path and query play
// no part). The connection speaks no TLS, whatever the URL's scheme; a host without a port is
// dialled on the scheme's usual port (80, or 443 for "https").
std::shared_ptr<vorundhttp::Handler> NewWebSocketProxy(origin::URL target);

}  // namespace vorund::frontend::websocket
