/*
 * Holds the one backend factory of the process and turns states and close codes into names.
 * SetFactory stores a backend's factory, and Create later calls it, so a backend has to be
 * installed before the first connection is made.
 */
#include "platform/net/WebSocket.h"

namespace lab {

namespace {
// A function-local static is built on first use, so a factory can be set even while other statics
// are still being initialised. It starts out empty.
WebSocketClient::Factory& CurrentFactory() {
  static WebSocketClient::Factory factory;
  return factory;
}
}  // namespace

std::string_view WebSocketStateName(WebSocketState state) {
  switch (state) {
    case WebSocketState::Connecting:
      return "Connecting";
    case WebSocketState::Open:
      return "Open";
    case WebSocketState::Closing:
      return "Closing";
    case WebSocketState::Closed:
      return "Closed";
  }
  return "Closed";
}

std::string WebSocketCloseCodeName(int code) {
  switch (code) {
    case 1000:
      return "Normal";
    case 1001:
      return "Away";
    case 1002:
      return "ProtocolError";
    case 1003:
      return "UnsupportedData";
    case 1005:
      return "NoStatus";
    case 1006:
      return "Abnormal";
    case 1007:
      return "InvalidData";
    case 1008:
      return "PolicyViolation";
    case 1009:
      return "TooBig";
    case 1010:
      return "MandatoryExtension";
    case 1011:
      return "ServerError";
    case 1015:
      return "TlsHandshakeFailure";
    // An unlisted code comes back as digits: 4001 gives "4001".
    default:
      return std::to_string(code);
  }
}

std::shared_ptr<WebSocketClient> WebSocketClient::Create(const std::string& url, std::vector<HttpHeader> headers) {
  auto& f = CurrentFactory();
  // Calling an empty std::function throws, hence the test.
  return f ? f(url, std::move(headers)) : nullptr;
}

void WebSocketClient::SetFactory(Factory factory) { CurrentFactory() = std::move(factory); }
bool WebSocketClient::HasFactory() { return static_cast<bool>(CurrentFactory()); }

}  // namespace lab
