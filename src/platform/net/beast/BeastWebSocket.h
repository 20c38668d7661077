#pragma once
// The WebSocket client on Boost.Beast: ws:// and wss:// (peer and host name
// verified against the system's certificates, or `caFile`). Each connection
// runs on a thread of its own; destroying the client ends the connection
// and joins the thread. The only file of the player that includes Beast.

#include <memory>
#include <string>
#include <vector>

#include "platform/net/WebSocket.h"

namespace lab {

struct BeastWebSocketSettings {
  std::string caFile;            // wss://: trusted certificates instead of the system's
  double handshakeSeconds = 30;  // the whole opening handshake
  double closeSeconds = 1;       // a closing handshake longer than this drops the socket
};

std::shared_ptr<WebSocketClient> MakeBeastWebSocket(const std::string& url, std::vector<HttpHeader> headers,
                                                    BeastWebSocketSettings settings = {});
// Installs MakeBeastWebSocket as WebSocketClient's factory.
void InstallBeastWebSocket(BeastWebSocketSettings settings = {});

}  // namespace lab
