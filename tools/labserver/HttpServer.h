#pragma once
// A small HTTP/1.1 server: requests are read whole and handed to one
// handler on the server's thread; its response is written back (after a
// delay, or not at all when the connection is to be dropped). The only file
// of labserver that includes Boost.Beast.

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

class HttpServer {
 public:
  // Binds at once (port 0: a free port); throws std::runtime_error when it
  // cannot. `bodyLimit`: larger request bodies get 413.
  HttpServer(const std::string& host, std::uint16_t port, RequestHandler handler, std::size_t bodyLimit);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t Port() const;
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
