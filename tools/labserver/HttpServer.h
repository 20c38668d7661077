#pragma once
// A small HTTP/1.1 server: requests are read whole and handed to one
// handler on the server's thread; its response is written back (after a
// delay, or not at all when the connection is to be dropped); a WebSocket
// upgrade goes to the socket handler instead. The only file of labserver
// that includes Boost.Beast.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace labserver {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ServerRequest {
  std::string method;  // "GET", "POST", ...
  std::string target;  // as sent: path and query
  std::string path;    // percent-decoded path
  std::string query;   // after '?', raw
  HeaderList headers;  // in the order received
  std::string body;
  bool fromLoopback = false;  // the peer's address is a loopback one
  // The first header of that name (case-insensitive); null when absent.
  const std::string* Header(std::string_view name) const;
  // A query parameter (raw); empty when absent.
  std::string QueryValue(std::string_view key) const;
};

struct ServerResponse {
  int status = 200;
  std::string contentType = "application/json; charset=utf-8";
  std::string body;
  HeaderList headers;
  // Non-empty: the file is sent as the body, with its length.
  std::string filePath;
  double delaySeconds = 0;
  // Close the connection without any reply.
  bool drop = false;
};

using RequestHandler = std::function<ServerResponse(const ServerRequest&)>;

// One open WebSocket connection of the server; usable from any thread.
class SocketPeer {
 public:
  virtual ~SocketPeer() = default;
  virtual void Send(std::string text) = 0;
  // Ends the connection at once, without a closing handshake (a dropped link).
  virtual void Drop() = 0;
  virtual std::uint64_t Id() const = 0;
};

// WebSocket upgrades. `check` decides: status 101 accepts (after
// `delaySeconds`; `drop` closes without a reply); anything else is written
// back as a plain reply. `opened` runs once the handshake is done.
struct SocketHandler {
  std::function<ServerResponse(const ServerRequest&)> check;
  std::function<void(const ServerRequest&, const std::shared_ptr<SocketPeer>&)> opened;
  std::function<void(const std::shared_ptr<SocketPeer>&, const std::string& text)> message;
  std::function<void(const std::shared_ptr<SocketPeer>&)> closed;
};

class HttpServer {
 public:
  // Binds at once (port 0: a free port); throws std::runtime_error when it
  // cannot. `bodyLimit`: larger request bodies get 413.
  HttpServer(const std::string& host, std::uint16_t port, RequestHandler handler, std::size_t bodyLimit,
             SocketHandler sockets = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t Port() const;
  // Where the server's own lines go (an accept that fails, and its end);
  // standard error unless set. Set before Run().
  void SetLog(std::function<void(const std::string&)> log);
  // Serves until Stop() or, after StopOnSignals(), SIGINT or SIGTERM.
  void Run();
  void StopOnSignals();
  // From any thread.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The path part of a target, percent-decoded; false when it holds a bad
// escape or a NUL.
bool DecodePath(std::string_view target, std::string& path);

}  // namespace labserver
