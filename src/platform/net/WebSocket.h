#pragma once
// The player's WebSocket client: one connection per object, text frames
// only. The backend (platform/net/beast) runs the connection on a thread of
// its own and queues what happens (open, message, error, close); nothing
// reaches the caller until `DispatchMessageQueue()` hands the queue out on
// the main thread, in arrival order. So every event handler runs on the
// main loop, once per frame when the owner ticks.
//
// Handshake headers are sent in the given order after the transport's own
// (Host, Upgrade, Connection, Sec-WebSocket-*). Names and values are checked
// like the HTTP client's (CheckHeader); a bad one refuses the connection.
// Header values are never logged: they carry the session token.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/Http.h"

namespace lab {

enum class WebSocketState { Connecting, Open, Closing, Closed };
std::string_view WebSocketStateName(WebSocketState state);

// Close codes of RFC 6455 by name ("Normal", "Abnormal", ...); other codes
// as their number.
std::string WebSocketCloseCodeName(int code);

struct WebSocketEvents {
  std::function<void()> onOpen;
  std::function<void(const std::string& error)> onError;
  std::function<void(int closeCode)> onClose;
  std::function<void(const std::string& bytes)> onMessage;
};

class WebSocketClient {
 public:
  virtual ~WebSocketClient() = default;

  // Replaces the four handlers (empty ones are skipped).
  virtual void SetHandlers(WebSocketEvents events) = 0;
  virtual void ClearHandlers() = 0;
  // Starts the handshake (once). The connection then lives until it ends
  // with a close or an error event; `onEnded` runs after that event.
  virtual void Connect(std::function<void()> onEnded = {}) = 0;
  // Starts the closing handshake; `onClosed` runs once the connection has
  // ended (at once if it never opened or has ended already). Failures are
  // ignored.
  virtual void Close(std::function<void()> onClosed = {}) = 0;
  // Queues a text frame; false with `error` when the connection is not open.
  virtual bool SendText(const std::string& text, std::string& error) = 0;
  virtual WebSocketState State() const = 0;
  // Delivers every queued event to the handlers, in arrival order.
  virtual void DispatchMessageQueue() = 0;
  // Events queued and not yet delivered.
  virtual std::size_t Queued() const = 0;

  using Factory =
      std::function<std::shared_ptr<WebSocketClient>(const std::string& url, std::vector<HttpHeader> headers)>;
  // A connection to ws:// or wss:// `url` (not yet started); null when no
  // backend is installed.
  static std::shared_ptr<WebSocketClient> Create(const std::string& url, std::vector<HttpHeader> headers);
  static void SetFactory(Factory factory);
  static bool HasFactory();
};

}  // namespace lab
