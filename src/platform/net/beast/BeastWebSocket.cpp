/*
 * Runs one WebSocket connection on an io_context thread and carries its events to the main thread.
 * Connect checks the address and headers, then starts the chain Resolve, TlsHandshake (wss only),
 * WsHandshake and the Read loop, where each step starts the next from its completion callback.
 * SendText and Close post their work to that thread, so the streams and outbox_ are used there
 * without a lock. Results come back through Push into queue_, guarded by mutex_, and
 * DispatchMessageQueue empties it. Finish ends a running connection once, with an Error or Close
 * event followed by Ended.
 */
#include <utility>  // before Asio: g++ 12 in C++20 needs std::exchange declared first

#include "platform/net/beast/BeastWebSocket.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

namespace lab {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

struct ParsedUrl {
  bool tls = false;
  std::string host, port, target;
};

bool ParseWsUrl(const std::string& url, ParsedUrl& out, std::string& error) {
  std::string rest;
  if (url.rfind("ws://", 0) == 0) {
    rest = url.substr(5);
  } else if (url.rfind("wss://", 0) == 0) {
    out.tls = true;
    rest = url.substr(6);
  } else {
    error = "not a ws:// or wss:// address";
    return false;
  }
  auto slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  out.target = slash == std::string::npos ? "/" : rest.substr(slash);
  if (authority.empty() || authority.find('@') != std::string::npos) {
    error = "no host in the address";
    return false;
  }
  auto colon = authority.rfind(':');
  // An IPv6 address has colons of its own, so the last colon proves nothing here and is looked up
  // again behind the bracket. For "[::1]:8080" close is 4, the host is "::1" and the port starts
  // after index 5.
  if (authority.front() == '[') {  // [v6]:port
    auto close = authority.find(']');
    if (close == std::string::npos) {
      error = "bad host in the address";
      return false;
    }
    out.host = authority.substr(1, close - 1);
    colon = authority.size() > close + 1 && authority[close + 1] == ':' ? close + 1 : std::string::npos;
  } else {
    out.host = authority.substr(0, colon);
  }
  out.port = colon == std::string::npos ? (out.tls ? "443" : "80") : authority.substr(colon + 1);
  if (out.host.empty() || out.port.empty() || out.port.find_first_not_of("0123456789") != std::string::npos) {
    error = "bad host or port in the address";
    return false;
  }
  return true;
}

// What the queue carries. text holds a message's bytes or an error, code is the close code, and
// Ended is internal: it reaches no handler in events_ but releases the callbacks given to Connect
// and Close.
struct Event {
  enum Kind { Open, Message, Error, Close, Ended } kind;
  std::string text;
  int code = 0;
};

class BeastWebSocket final : public WebSocketClient {
 public:
  BeastWebSocket(std::string url, std::vector<HttpHeader> headers, BeastWebSocketSettings settings)
      : url_(std::move(url)), headers_(std::move(headers)), settings_(std::move(settings)) {}

  // The callbacks on the io thread hold a bare this, so the thread has to be stopped and joined
  // before the members go. Events still queued are dropped, and waiting callbacks do not run.
  ~BeastWebSocket() override {
    work_.reset();
    io_.stop();
    if (thread_.joinable()) thread_.join();
  }

  void SetHandlers(WebSocketEvents events) override { events_ = std::move(events); }
  void ClearHandlers() override { events_ = {}; }

  void Connect(std::function<void()> onEnded) override {
    // A second call does nothing, not even store its onEnded.
    if (started_) return;
    started_ = true;
    onEnded_ = std::move(onEnded);
    state_ = WebSocketState::Connecting;
    std::string error;
    ParsedUrl url;
    if (!ParseWsUrl(url_, url, error)) return Fail(error);
    for (const auto& h : headers_)
      if (auto problem = CheckHeader(h); !problem.empty()) return Fail("refused: header " + h.name + ": " + problem);
    url_parts_ = url;
    if (url.tls) {
      // The context is only prepared here; the peer's certificate is checked during the handshake,
      // and its host name by the callback that TlsHandshake sets.
      sslContext_.emplace(ssl::context::tls_client);
      sslContext_->set_verify_mode(ssl::verify_peer);
      beast::error_code ec;
      if (settings_.caFile.empty())
        sslContext_->set_default_verify_paths(ec);
      else
        sslContext_->load_verify_file(settings_.caFile, ec);
      if (ec) return Fail("refused: certificates: " + ec.message());
      tlsStream_.emplace(io_, *sslContext_);
    } else {
      plainStream_.emplace(io_);
    }
    // Without the guard run() could return as soon as it found nothing to do, before Resolve is
    // posted. Finish releases it.
    work_.emplace(io_.get_executor());
    thread_ = std::thread([this] { io_.run(); });
    asio::post(io_, [this] { Resolve(); });
  }

  // Before Connect or after the end, onClosed travels as an Ended event of its own and so runs
  // from DispatchMessageQueue, not inside this call. Otherwise it waits in closeWaiters_ for the
  // connection's own Ended.
  void Close(std::function<void()> onClosed) override {
    if (!started_ || ended_) {
      if (onClosed) Push({Event::Ended, {}, 0}, std::move(onClosed));
      if (!started_) state_ = WebSocketState::Closed;
      return;
    }
    if (onClosed) closeWaiters_.push_back(std::move(onClosed));
    // The connection has finished but its Ended event is still queued; that event will run the
    // waiter just added.
    if (state_ == WebSocketState::Closed) return;
    state_ = WebSocketState::Closing;
    asio::post(io_, [this] { StartClose(); });
  }

  bool SendText(const std::string& text, std::string& error) override {
    if (state_ != WebSocketState::Open) {
      error = std::string("the connection is ") + std::string(WebSocketStateName(state_));
      return false;
    }
    // The text is copied into the callback because the caller's string may be gone by the time the
    // io thread runs it.
    asio::post(io_, [this, text] {
      outbox_.push_back(text);
      // A size of 1 means that no write was under way. With more entries, the running write goes
      // on to the next one when it completes.
      if (outbox_.size() == 1) WriteNext();
    });
    return true;
  }

  WebSocketState State() const override { return state_; }

  void DispatchMessageQueue() override {
    std::deque<QueuedEvent> batch;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The batch is taken out under the lock and delivered without it, since a handler may call
      // Close, which can lock mutex_ again through Push. Events that arrive during delivery wait
      // for the next call.
      batch.swap(queue_);
    }
    for (auto& e : batch) {
      // A handler may clear or replace the handlers: read them afresh.
      switch (e.kind) {
        case Event::Open:
          if (events_.onOpen) events_.onOpen();
          break;
        case Event::Message:
          if (events_.onMessage) events_.onMessage(e.text);
          break;
        case Event::Error:
          if (events_.onError) events_.onError(e.text);
          break;
        case Event::Close:
          if (events_.onClose) events_.onClose(e.code);
          break;
        case Event::Ended: {
          ended_ = true;
          state_ = WebSocketState::Closed;  // a close asked for meanwhile may have said Closing
          // Both lists are moved out before anything runs, so that a callback which calls Close
          // again does not change the vector being walked. ended_ is already true by then, so such
          // a call queues a new Ended event.
          auto waiters = std::move(closeWaiters_);
          closeWaiters_.clear();
          auto ended = std::move(onEnded_);
          onEnded_ = nullptr;
          if (ended) ended();
          for (auto& w : waiters) w();
          for (auto& w : e.extra) w();
          break;
        }
      }
    }
  }

  std::size_t Queued() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
  }

 private:
  struct QueuedEvent : Event {
    // Callbacks of a Close that came before the start or after the end; they belong to this one
    // event and bypass closeWaiters_.
    std::vector<std::function<void()>> extra;
  };

  void Push(Event e, std::function<void()> extra = {}) {
    QueuedEvent q{e, {}};
    if (extra) q.extra.push_back(std::move(extra));
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(q));
  }

  // Main thread, before the thread runs.
  void Fail(const std::string& error) {
    // No stream may exist yet at this point, so this cannot go through Finish, which closes the
    // socket.
    state_ = WebSocketState::Closed;
    Push({Event::Error, error, 0});
    Push({Event::Ended, {}, 0});
  }

  // The two streams have different types, so f must be generic (auto&). Connect has to have
  // created one of them first, as the plain stream is dereferenced without a test.
  template <typename F>
  void WithStream(F&& f) {
    if (tlsStream_)
      f(*tlsStream_);
    else
      f(*plainStream_);
  }

  tcp::socket& Socket() {
    return tlsStream_ ? beast::get_lowest_layer(*tlsStream_).socket() : beast::get_lowest_layer(*plainStream_).socket();
  }

  // --- the connection's thread ----------------------------------------------

  void Resolve() {
    resolver_.async_resolve(url_parts_.host, url_parts_.port,
                            [this](beast::error_code ec, tcp::resolver::results_type results) {
                              if (ec) return Finish(Event::Error, "resolve: " + ec.message());
                              WithStream([&](auto& ws) {
                                auto& layer = beast::get_lowest_layer(ws);
                                // This deadline also covers the TLS handshake, because it stays
                                // set until WsHandshake lifts it. The name lookup is over before
                                // it starts.
                                layer.expires_after(Seconds(settings_.handshakeSeconds));
                                layer.async_connect(results, [this](beast::error_code e, const tcp::endpoint&) {
                                  if (e) return Finish(Event::Error, "connect: " + e.message());
                                  if (tlsStream_) return TlsHandshake();
                                  WsHandshake();
                                });
                              });
                            });
  }

  void TlsHandshake() {
    auto& ws = *tlsStream_;
    // Sends the host name in the TLS hello (SNI), so that a server with several names can pick the
    // matching certificate. It has to be set before the handshake starts.
    if (!SSL_set_tlsext_host_name(ws.next_layer().native_handle(), url_parts_.host.c_str()))
      return Finish(Event::Error, "tls: cannot set the server name");
    ws.next_layer().set_verify_callback(ssl::host_name_verification(url_parts_.host));
    ws.next_layer().async_handshake(ssl::stream_base::client, [this](beast::error_code ec) {
      if (ec) return Finish(Event::Error, "tls: " + ec.message());
      WsHandshake();
    });
  }

  void WsHandshake() {
    WithStream([&](auto& ws) {
      // The websocket stream has timeouts of its own from here on; leaving the TCP deadline set
      // would cut off a healthy connection when it expired.
      beast::get_lowest_layer(ws).expires_never();
      websocket::stream_base::timeout t = websocket::stream_base::timeout::suggested(beast::role_type::client);
      t.handshake_timeout = Seconds(settings_.handshakeSeconds);
      t.keep_alive_pings = false;
      ws.set_option(t);
      auto headers = headers_;
      ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
        // Beast sets its own User-Agent: gone unless the caller gives one.
        req.erase(beast::http::field::user_agent);
        for (const auto& h : headers) req.insert(h.name, h.value);
      }));
      std::string host = url_parts_.host;
      // The port goes into the Host header only when it is not the scheme's default: wss on 443
      // sends the bare host, wss on 8443 sends "host:8443".
      if ((url_parts_.tls && url_parts_.port != "443") || (!url_parts_.tls && url_parts_.port != "80"))
        host += ":" + url_parts_.port;
      ws.async_handshake(host, url_parts_.target, [this](beast::error_code ec) {
        if (ec) return Finish(Event::Error, "handshake: " + ec.message());
        // A close was asked for while the handshake was still running, so the connection ends with
        // code 1000 and onOpen is not called.
        if (closeRequested_) return Finish(Event::Close, {}, 1000);
        state_ = WebSocketState::Open;
        Push({Event::Open, {}, 0});
        Read();
      });
    });
  }

  // Keeps one read pending at a time; each completed message is queued, then the next read starts.
  // This loop is also where the end of an open connection is noticed, whether by a close frame, a
  // dropped socket or our own close.
  void Read() {
    WithStream([&](auto& ws) {
      ws.async_read(buffer_, [this, &ws](beast::error_code ec, std::size_t) {
        if (ec) {
          if (ec == websocket::error::closed) return Finish(Event::Close, {}, ws.reason().code);
          if (closeRequested_) return Finish(Event::Close, {}, 1000);
          return Finish(Event::Close, {}, 1006);  // dropped without a closing handshake
        }
        Push({Event::Message, beast::buffers_to_string(buffer_.data()), 0});
        // The next read appends to the buffer, so without this each message would begin with the
        // ones before it.
        buffer_.consume(buffer_.size());
        Read();
      });
    });
  }

  void WriteNext() {
    WithStream([&](auto& ws) {
      ws.text(true);
      // asio::buffer refers to the string without copying it, so the text stays at the front of
      // outbox_ until the write completes. Adding at the back of a deque leaves that reference
      // valid.
      ws.async_write(asio::buffer(outbox_.front()), [this](beast::error_code ec, std::size_t) {
        outbox_.pop_front();
        if (ec) {
          outbox_.clear();
          return;  // the read side reports the end
        }
        if (!outbox_.empty()) WriteNext();
      });
    });
  }

  void StartClose() {
    if (finished_) return;
    closeRequested_ = true;
    if (state_ != WebSocketState::Closing || !opened()) {
      // Not open yet: drop the socket; the pending step ends with an error.
      beast::error_code ec;
      Socket().close(ec);
      return;
    }
    // Guards against a peer that does not answer the close. With closeSeconds at 1 the socket is
    // closed after one second, the pending read fails, and Read reports 1000 because
    // closeRequested_ is set.
    closeTimer_.expires_after(Seconds(settings_.closeSeconds));
    closeTimer_.async_wait([this](beast::error_code ec) {
      if (ec) return;
      beast::error_code ignored;
      Socket().close(ignored);
    });
    WithStream([&](auto& ws) {
      ws.async_close(websocket::close_code::normal, [](beast::error_code) {
        // The read loop sees the close and finishes.
      });
    });
  }

  bool opened() {
    bool open = false;
    WithStream([&](auto& ws) { open = ws.is_open(); });
    return open;
  }

  // Several callbacks can fail for the same reason, so the first one decides the event and later
  // calls return at once. Ended is pushed after the Error or Close event, so the handlers run
  // before the onEnded and onClosed callbacks.
  void Finish(Event::Kind kind, const std::string& text, int code = 0) {
    if (finished_) return;
    finished_ = true;
    closeTimer_.cancel();
    beast::error_code ec;
    Socket().close(ec);
    state_ = WebSocketState::Closed;
    // A close asked for before the handshake ended reports no error.
    if (closeRequested_ && kind == Event::Error) kind = Event::Close, code = 1000;
    Push({kind, text, code});
    Push({Event::Ended, {}, 0});
    // With the guard gone, run() returns once the remaining callbacks are done, and the thread
    // ends by itself.
    work_.reset();
  }

  static std::chrono::steady_clock::duration Seconds(double s) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
  }

  std::string url_;
  std::vector<HttpHeader> headers_;
  BeastWebSocketSettings settings_;
  ParsedUrl url_parts_;

  // Declared before the resolver, timer and streams because they refer to it: members are
  // destroyed in reverse order, so it outlives them. The same holds for sslContext_ and
  // tlsStream_.
  asio::io_context io_{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  tcp::resolver resolver_{io_};
  asio::steady_timer closeTimer_{io_};
  std::optional<ssl::context> sslContext_;
  std::optional<websocket::stream<beast::tcp_stream>> plainStream_;
  std::optional<websocket::stream<beast::ssl_stream<beast::tcp_stream>>> tlsStream_;
  beast::flat_buffer buffer_;
  std::deque<std::string> outbox_;
  bool closeRequested_ = false;  // io thread
  bool finished_ = false;        // io thread
  std::thread thread_;

  // A new connection is connecting until it opens or ends.
  std::atomic<WebSocketState> state_{WebSocketState::Connecting};
  mutable std::mutex mutex_;
  std::deque<QueuedEvent> queue_;

  // Main thread.
  WebSocketEvents events_;
  bool started_ = false;
  bool ended_ = false;
  std::function<void()> onEnded_;
  std::vector<std::function<void()>> closeWaiters_;
};

}  // namespace

std::shared_ptr<WebSocketClient> MakeBeastWebSocket(const std::string& url, std::vector<HttpHeader> headers,
                                                    BeastWebSocketSettings settings) {
  return std::make_shared<BeastWebSocket>(url, std::move(headers), std::move(settings));
}

void InstallBeastWebSocket(BeastWebSocketSettings settings) {
  WebSocketClient::SetFactory([settings](const std::string& url, std::vector<HttpHeader> headers) {
    return MakeBeastWebSocket(url, std::move(headers), settings);
  });
}

}  // namespace lab
