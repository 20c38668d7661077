#pragma once
// The player's HTTP client: one for the whole process.
//
// A request is a plain value (method, address, headers in the order they are
// sent, a raw body or a multipart form, a time-out). `Start` hands it to the
// backend, which runs the transfer off the main thread; the completion comes
// back on the main thread, in the routine phase, as a `Task<HttpResponse>`.
// A transfer never fails its task: transport errors, time-outs and HTTP error
// statuses are all in the response (`ok` false, `error`, `status`).
//
// Header names and values are checked before anything is sent: a name that
// is not an HTTP token, or a value with CR, LF or another control character,
// refuses the request (a log line names the header, never its value).
// Request headers are never logged: they carry the session token.
//
// In the engine's deterministic mode transfers are tracked background work,
// so a headless run sees each reply at the same frame however fast the
// server is (see Engine.h), and their progress reads 0 until they are done;
// `HttpClientSettings` can turn that off.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Ref.h"
#include "platform/core/Routine.h"

namespace lab {

struct HttpHeader {
  std::string name;
  std::string value;
  bool operator==(const HttpHeader&) const = default;
};

// One part of a multipart form: a text field, or a file when `fileName` is
// set (`value` then holds the file's bytes).
struct HttpFormPart {
  std::string name;
  std::string value;
  std::string fileName;
  std::string contentType;  // file parts; empty: application/octet-stream
};

enum class HttpMethod { Get, Post };

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  // http://, https:// or file://. Redirects are followed over http(s) only.
  std::string url;
  // Sent in this order, after the transport's own (Host, Accept,
  // Content-Length). No User-Agent is sent unless one is listed here.
  std::vector<HttpHeader> headers;
  // POST: the raw body (used when `form` is empty).
  std::string body;
  // POST: a multipart form in this order; the transport sets its content type.
  std::vector<HttpFormPart> form;
  // The whole transfer; 0: no limit.
  double timeoutSeconds = 0;
  // A larger reply body fails the transfer; 0: no limit.
  std::size_t maxBodyBytes = 0;
  // Non-empty: the body is written to this file instead of kept in memory;
  // the file appears (replaced whole) only when the transfer succeeded.
  std::string saveToFile;
  // The transport makes the body's MD5 digest as the bytes arrive, off the
  // main thread (`HttpResponse::md5`).
  bool md5 = false;

  static HttpRequest Get(std::string url, double timeoutSeconds = 0);
  static HttpRequest PostRaw(std::string url, std::string body, std::vector<HttpHeader> headers = {});
  static HttpRequest PostForm(std::string url, std::vector<HttpFormPart> form, std::vector<HttpHeader> headers = {});
};

struct HttpResponse {
  // The transfer completed and the status is 2xx (file://: the file was read).
  bool ok = false;
  // The HTTP status; 0 for file:// and when no reply arrived.
  long status = 0;
  // Why it failed: the transport's text ("Timeout was reached"), "HTTP 500",
  // "refused: ..."; empty when ok.
  std::string error;
  std::string body;                 // empty when saved to a file
  std::uint64_t bodyBytes = 0;      // the body's size, kept or saved
  std::string md5;                  // asked for and ok: the body's digest, lower-case hex
  std::vector<HttpHeader> headers;  // the reply's, in order (last response of redirects)
  double seconds = 0;               // from start to completion
};

// Progress of one transfer, readable on the main thread at any time.
struct HttpProgress {
  std::atomic<std::uint64_t> received{0};
  std::atomic<std::uint64_t> expected{0};  // 0: unknown
  std::atomic<std::uint64_t> sent{0};
  std::atomic<bool> cancel{false};
};

// A transfer in flight: its completion, its progress, and a way to end it.
class HttpTransfer {
 public:
  HttpTransfer() = default;
  HttpTransfer(Task<HttpResponse> done, std::shared_ptr<HttpProgress> progress)
      : done_(std::move(done)), progress_(std::move(progress)) {}

  const Task<HttpResponse>& Done() const { return done_; }
  bool IsDone() const { return done_.IsDone(); }
  // Download fraction 0..1; 0 while the size is unknown, 1 once done.
  double Progress() const;
  std::uint64_t BytesReceived() const { return progress_ ? progress_->received.load() : 0; }
  // Ends the transfer; it completes (not ok, error "cancelled") soon after.
  void Cancel() const {
    if (progress_) progress_->cancel = true;
  }

 private:
  Task<HttpResponse> done_;
  std::shared_ptr<HttpProgress> progress_;
};

struct HttpClientSettings {
  // Deterministic engines wait for replies in the routine phase.
  bool trackInDeterministicMode = true;
  // A PEM file of trusted certificates used instead of the system's (a test
  // with its own authority); empty: the system's. Verification of the peer
  // and of its host name is always on.
  std::string caFile;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // Starts the transfer (needs a current Engine). A refused request
  // completes at once with ok false.
  virtual HttpTransfer Start(HttpRequest request) = 0;
  // Transfers started and not yet completed.
  virtual int InFlight() const = 0;

  Task<HttpResponse> Send(HttpRequest request) { return Start(std::move(request)).Done(); }
  // Calls `callback` on the main thread when done, unless `owner` died first.
  void Send(HttpRequest request, std::weak_ptr<LifeToken> owner, std::function<void(const HttpResponse&)> callback);

  // The player's one client; null until the executable (or a test) installs one.
  static std::shared_ptr<HttpClient> Current();
  static void SetCurrent(std::shared_ptr<HttpClient> client);
};

// The first problem with a header, or empty: a name must be an HTTP token,
// a value must hold no control character (CR, LF, NUL, DEL ...).
std::string CheckHeader(const HttpHeader& header);

}  // namespace lab
