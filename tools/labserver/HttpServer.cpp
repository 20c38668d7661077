/*
 * Serves HTTP/1.1 and WebSocket connections from one io_context, whose handlers run on the thread
 * that calls Run. The accept loop in Impl gives each socket to a Session, which reads a request,
 * calls the request handler, writes the reply and reads again while the connection is kept alive.
 * When the socket handler's check answers an upgrade with 101, the socket moves on to a WsSession.
 * Sessions are owned by the shared pointers their pending operations capture, and refer to
 * handlers stored in Impl, which must outlive them.
 */
#include <utility>  // before Asio: g++ 12 in C++20 needs std::exchange declared first

#include "HttpServer.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <cerrno>
#include <deque>

#include <cctype>
#include <chrono>
#include <iostream>
#include <optional>
#include <stdexcept>

namespace labserver {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

class WsSession;

// What the socket handlers see of a connection: a weak handle, so that a
// peer kept by the application (the match server's latest connection per
// user) never keeps the session, whose stream belongs to the server's
// io_context, alive past the server. Once the session is gone, Send and Drop
// do nothing.
class PeerHandle : public SocketPeer {
 public:
  PeerHandle(std::weak_ptr<WsSession> session, std::uint64_t id) : session_(std::move(session)), id_(id) {}
  void Send(std::string text) override;
  void Drop() override;
  std::uint64_t Id() const override { return id_; }

 private:
  std::weak_ptr<WsSession> session_;
  // A copy, so that Id() still answers once the session is gone.
  std::uint64_t id_;
};

// One upgraded connection: text frames in and out, one write at a time.
// Only its pending operations own it: it ends with its connection or with
// the server's io_context.
class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(tcp::socket socket, const SocketHandler& handler)
      : ws_(std::move(socket)), handler_(handler), id_(NextId()) {}

  // Finishes the handshake, after a wait when a delay is given: the timer then calls this method
  // again with 0. The timer is captured by its own handler, as it would otherwise be destroyed on
  // return and its wait cancelled.
  void Accept(http::request<http::string_body> req, ServerRequest request, double delaySeconds) {
    auto self = shared_from_this();
    if (delaySeconds > 0) {
      auto timer = std::make_shared<asio::steady_timer>(ws_.get_executor());
      timer->expires_after(std::chrono::milliseconds(static_cast<long>(delaySeconds * 1000)));
      timer->async_wait([self, timer, req = std::move(req), request = std::move(request)](beast::error_code) mutable {
        self->Accept(std::move(req), std::move(request), 0);
      });
      return;
    }
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "labserver"); }));
    // The flags and the handle are set before `opened` runs, and reading starts after it, so the
    // application sees `opened` before the first message. The handle can't be made in the
    // constructor: weak_from_this() is empty until a shared_ptr owns the session.
    ws_.async_accept(req, [self, request = std::move(request)](beast::error_code ec) {
      if (ec) return self->Ended();
      self->open_ = true;
      self->accepted_ = true;
      self->peer_ = std::make_shared<PeerHandle>(self->weak_from_this(), self->id_);
      if (self->handler_.opened) self->handler_.opened(request, self->peer_);
      self->Read();
    });
  }

  // Posted to the stream's executor, so the outbox is touched on the server's thread whoever
  // calls. A size of 1 after the push means that no write was running: three quick calls start one
  // write, whose completion sends the second text and then the third. Text is discarded before the
  // handshake and after the end.
  void Send(std::string text) {
    asio::post(ws_.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
      if (!self->open_) return;
      self->outbox_.push_back(std::move(text));
      if (self->outbox_.size() == 1) self->WriteNext();
    });
  }

  // Closes the TCP socket without touching the flags: the pending read then fails, and its handler
  // calls Ended, which reports the close.
  void Drop() {
    asio::post(ws_.get_executor(), [self = shared_from_this()] {
      beast::error_code ec;
      beast::get_lowest_layer(self->ws_).socket().close(ec);
    });
  }

 private:
  static std::uint64_t NextId() {
    static std::atomic<std::uint64_t> next{1};
    return next++;
  }

  // Starts the next read once the handler returns, so messages arrive one at a time and in order.
  // The buffer must be emptied each time, as the next read appends to it.
  void Read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->Ended();
      std::string text = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      if (self->handler_.message) {
        try {
          self->handler_.message(self->peer_, text);
        } catch (const std::exception& e) {
          std::cerr << "labserver: socket handler failed: " << e.what() << std::endl;
        }
      }
      self->Read();
    });
  }

  // The text stays at the front of the outbox until its write completes, because the operation
  // refers to its bytes; a deque keeps that reference valid while Send appends. After a failed
  // write the rest is discarded.
  void WriteNext() {
    ws_.text(true);
    ws_.async_write(asio::buffer(outbox_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->outbox_.pop_front();
      if (ec) {
        self->outbox_.clear();
        return;
      }
      if (!self->outbox_.empty()) self->WriteNext();
    });
  }

  // Does its work once, after a failed handshake or read. `closed` needs a completed handshake, so
  // that it is paired with an earlier `opened`.
  void Ended() {
    if (ended_) return;
    ended_ = true;
    open_ = false;
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
    if (accepted_ && handler_.closed) handler_.closed(peer_);
  }

  websocket::stream<beast::tcp_stream> ws_;
  const SocketHandler& handler_;
  std::uint64_t id_;
  std::shared_ptr<PeerHandle> peer_;  // set once accepted
  beast::flat_buffer buffer_;
  std::deque<std::string> outbox_;
  bool open_ = false;
  bool accepted_ = false;
  bool ended_ = false;
};

void PeerHandle::Send(std::string text) {
  if (auto session = session_.lock()) session->Send(std::move(text));
}

void PeerHandle::Drop() {
  if (auto session = session_.lock()) session->Drop();
}

// One connection: read a request, answer it, again while kept alive.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, const RequestHandler& handler, std::size_t bodyLimit, const SocketHandler& sockets)
      : stream_(std::move(socket)),
        timer_(stream_.get_executor()),
        handler_(handler),
        sockets_(sockets),
        bodyLimit_(bodyLimit) {}

  void Start() { Read(); }

 private:
  // Each request needs a fresh parser, since a parser reads one message. buffer_ is kept, as it
  // may already hold the start of the next request. The 120 seconds also cover the idle wait
  // between requests; when they pass, the read fails and the connection closes.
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
    // The rest of a body beyond the limit stays unread and would be parsed as the next request, so
    // the connection closes after this reply.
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
    // DecodePath also fills request.path, so it must run before `check` sees the request. A path
    // it refuses falls through to the 400 below.
    if (websocket::is_upgrade(req) && sockets_.check && DecodePath(request.target, request.path)) {
      try {
        response = sockets_.check(request);
      } catch (const std::exception& e) {
        response = ServerResponse{};
        response.status = 500;
        std::cerr << "labserver: socket handler failed: " << e.what() << std::endl;
      }
      if (response.drop) return Close();
      if (response.status == 101) {
        // The WebSocket stream sets its own timeouts, so this one ends before the socket is handed
        // over. No operation of this session is left, and it is freed once this handler returns.
        stream_.expires_never();
        timer_.cancel();
        auto peer = std::make_shared<WsSession>(stream_.release_socket(), sockets_);
        return peer->Accept(parser_->release(), std::move(request), response.delaySeconds);
      }
      keepAlive_ = false;
      return Write(response);
    }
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

  // Sends the reply, then reads the next request or closes, as keepAlive_ says. The completion
  // handler captures the message's shared_ptr, because async_write refers to the message until it
  // is done.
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
      // A file that cannot be opened becomes a 404. That reply has no filePath, so the nested call
      // goes no deeper.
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

  // insert, unlike set, keeps earlier fields of the same name, so a header listed twice in
  // r.headers is sent twice.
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
  const SocketHandler& sockets_;
  std::size_t bodyLimit_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool keepAlive_ = true;
  unsigned version_ = 11;
};

}  // namespace

struct HttpServer::Impl {
  // Before the io_context: the sessions it still owns refer to them until
  // it is gone.
  RequestHandler handler;
  SocketHandler sockets;
  std::size_t bodyLimit = 0;
  asio::io_context io{1};
  // The acceptor, signals and timer are declared after io and so destroyed before it, as they use
  // it.
  tcp::acceptor acceptor{io};
  asio::signal_set signals{io};
  asio::steady_timer retry{io};
  std::function<void(const std::string&)> log = [](const std::string& line) { std::cerr << line << std::endl; };
  std::uint64_t failedAccepts = 0;  // in a row

  // Out of descriptors or memory, the pending connection stays queued and
  // every new accept fails at once: accepting again at once would spin.
  static bool LacksResources(const beast::error_code& ec) {
    // no_descriptors is the limit of this process; ENFILE, the limit of the whole system, is
    // compared by its number.
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
           ec == beast::error_code(ENFILE, asio::error::get_system_category());
  }

  // One accept is pending at a time, and its completion starts the next; closing the acceptor
  // aborts it and ends the loop. After 50 failures in a row for lack of resources, the log holds
  // one line from the first of them and one from the connection that then succeeds.
  void Accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted) return;
      if (!ec) {
        if (failedAccepts > 0)
          log("labserver: accepting connections again after " + std::to_string(failedAccepts) + " failed accepts");
        failedAccepts = 0;
        std::make_shared<Session>(std::move(socket), handler, bodyLimit, sockets)->Start();
        return Accept();
      }
      if (!LacksResources(ec)) return Accept();  // that one connection failed (it was reset, say)
      // One line for the whole stretch; then a try every 100 ms until a
      // connection closes and frees a descriptor.
      if (failedAccepts++ == 0)
        log("labserver: cannot accept connections (" + ec.message() + "); trying again every 100 ms");
      retry.expires_after(std::chrono::milliseconds(100));
      retry.async_wait([this](beast::error_code wec) {
        if (!wec) Accept();
      });
    });
  }
};

// Each step runs only while `ec` is clear, so the exception carries the first error. The handlers
// are stored before accepting starts. Connections made before Run() wait in the system's queue.
HttpServer::HttpServer(const std::string& host, std::uint16_t port, RequestHandler handler, std::size_t bodyLimit,
                       SocketHandler sockets)
    : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->sockets = std::move(sockets);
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

// Defined here, where Impl is complete, as unique_ptr needs. Destroying the io_context destroys
// the pending handlers and with them the sessions they own.
HttpServer::~HttpServer() = default;

// Asks the socket, so port 0 yields the port the system chose. Throws once Stop has closed the
// acceptor.
std::uint16_t HttpServer::Port() const { return impl_->acceptor.local_endpoint().port(); }

void HttpServer::SetLog(std::function<void(const std::string&)> log) { impl_->log = std::move(log); }

void HttpServer::Run() { impl_->io.run(); }

void HttpServer::StopOnSignals() {
  impl_->signals.add(SIGINT);
  impl_->signals.add(SIGTERM);
  impl_->signals.async_wait([this](beast::error_code ec, int) {
    if (!ec) Stop();
  });
}

// Posted, so the acceptor and the timer are touched on the server's thread. io.stop() makes Run()
// return without waiting for open connections or delayed replies. A Stop posted before Run() takes
// effect when Run() starts.
void HttpServer::Stop() {
  asio::post(impl_->io, [this] {
    beast::error_code ec;
    impl_->acceptor.close(ec);
    impl_->retry.cancel();
    impl_->signals.cancel(ec);
    impl_->io.stop();
  });
}

}  // namespace labserver
