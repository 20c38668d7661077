#include <utility>  // before Asio: g++ 12 in C++20 needs std::exchange declared first

#include "HttpServer.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cctype>
#include <chrono>
#include <iostream>
#include <optional>
#include <stdexcept>

namespace labserver {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// One connection: read a request, answer it, again while kept alive.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, const RequestHandler& handler, std::size_t bodyLimit)
      : stream_(std::move(socket)), timer_(stream_.get_executor()), handler_(handler), bodyLimit_(bodyLimit) {}

  void Start() { Read(); }

 private:
  void Read() {
    parser_.emplace();
    parser_->body_limit(bodyLimit_);
    parser_->header_limit(64 * 1024);
    stream_.expires_after(std::chrono::seconds(120));
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    if (ec == http::error::end_of_stream || ec == asio::error::eof) return Close();
    if (ec == http::error::body_limit) {
      ServerResponse r;
      r.status = 413;
      r.body = "{\"status\":413,\"msg\":\"request body too large\"}";
      keepAlive_ = false;
      return Write(r);
    }
    if (ec) return Close();
    auto& req = parser_->get();
    ServerRequest request;
    request.method = std::string(req.method_string());
    request.target = std::string(req.target());
    auto q = request.target.find('?');
    if (q != std::string::npos) request.query = request.target.substr(q + 1);
    for (const auto& field : req)
      request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    request.body = std::move(req.body());
    beast::error_code peerError;
    auto peer = stream_.socket().remote_endpoint(peerError);
    request.fromLoopback = !peerError && peer.address().is_loopback();
    keepAlive_ = req.keep_alive();
    version_ = req.version();

    ServerResponse response;
    if (!DecodePath(request.target, request.path)) {
      response.status = 400;
      response.body = "{\"status\":400,\"msg\":\"bad path\"}";
    } else {
      try {
        response = handler_(request);
      } catch (const std::exception& e) {
        response = ServerResponse{};
        response.status = 500;
        response.body = std::string("{\"status\":500,\"msg\":\"server fault\"}");
        std::cerr << "labserver: handler failed: " << e.what() << std::endl;
      }
    }
    if (response.drop) return Close();
    if (response.delaySeconds > 0) {
      timer_.expires_after(std::chrono::milliseconds(static_cast<long>(response.delaySeconds * 1000)));
      timer_.async_wait([self = shared_from_this(), response](beast::error_code wec) {
        if (!wec) self->Write(response);
      });
      return;
    }
    Write(response);
  }

  void Write(const ServerResponse& r) {
    auto self = shared_from_this();
    auto done = [self](beast::error_code ec, std::size_t) {
      if (ec || !self->keepAlive_) return self->Close();
      self->Read();
    };
    stream_.expires_after(std::chrono::seconds(120));
    if (!r.filePath.empty()) {
      http::file_body::value_type file;
      beast::error_code ec;
      file.open(r.filePath.c_str(), beast::file_mode::scan, ec);
      if (!ec) {
        auto res = std::make_shared<http::response<http::file_body>>(
            std::piecewise_construct, std::make_tuple(std::move(file)),
            std::make_tuple(static_cast<http::status>(r.status), version_));
        Decorate(*res, r);
        res->prepare_payload();
        http::async_write(stream_, *res, [res, done](beast::error_code e, std::size_t n) { done(e, n); });
        return;
      }
      ServerResponse missing;
      missing.status = 404;
      missing.body = "{\"status\":404,\"msg\":\"not found\"}";
      return Write(missing);
    }
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(r.status), version_);
    Decorate(*res, r);
    res->body() = r.body;
    res->prepare_payload();
    http::async_write(stream_, *res, [res, done](beast::error_code e, std::size_t n) { done(e, n); });
  }

  template <typename Response>
  void Decorate(Response& res, const ServerResponse& r) {
    res.set(http::field::server, "labserver");
    if (!r.contentType.empty()) res.set(http::field::content_type, r.contentType);
    for (const auto& [name, value] : r.headers) res.insert(name, value);
    res.keep_alive(keepAlive_);
  }

  void Close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
    timer_.cancel();
  }

  beast::tcp_stream stream_;
  asio::steady_timer timer_;
  const RequestHandler& handler_;
  std::size_t bodyLimit_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool keepAlive_ = true;
  unsigned version_ = 11;
};

}  // namespace

struct HttpServer::Impl {
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::signal_set signals{io};
  RequestHandler handler;
  std::size_t bodyLimit;

  void Accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) {
        if (ec == asio::error::operation_aborted) return;
      } else {
        std::make_shared<Session>(std::move(socket), handler, bodyLimit)->Start();
      }
      Accept();
    });
  }
};

HttpServer::HttpServer(const std::string& host, std::uint16_t port, RequestHandler handler, std::size_t bodyLimit)
    : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->bodyLimit = bodyLimit;
  beast::error_code ec;
  auto address = asio::ip::make_address(host, ec);
  if (ec) throw std::runtime_error("bad listen address " + host);
  tcp::endpoint endpoint(address, port);
  impl_->acceptor.open(endpoint.protocol(), ec);
  if (!ec) impl_->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl_->acceptor.bind(endpoint, ec);
  if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message());
  impl_->Accept();
}

HttpServer::~HttpServer() = default;

std::uint16_t HttpServer::Port() const { return impl_->acceptor.local_endpoint().port(); }

void HttpServer::Run() { impl_->io.run(); }

void HttpServer::StopOnSignals() {
  impl_->signals.add(SIGINT);
  impl_->signals.add(SIGTERM);
  impl_->signals.async_wait([this](beast::error_code ec, int) {
    if (!ec) Stop();
  });
}

void HttpServer::Stop() {
  asio::post(impl_->io, [this] {
    beast::error_code ec;
    impl_->acceptor.close(ec);
    impl_->signals.cancel(ec);
    impl_->io.stop();
  });
}

}  // namespace labserver
