/*
 * Builds request values, reports transfer progress, delivers replies to callbacks and checks
 * headers. The transfer itself belongs to whichever HttpClient subclass implements Start; the
 * callback form of Send only wraps the task that Start returns. The process-wide client sits in
 * one static slot that Current and SetCurrent share.
 */
#include "platform/net/Http.h"

#include <utility>

namespace lab {

namespace {
std::shared_ptr<HttpClient>& CurrentClient() {
  // Built on first use, so it is ready even for a caller running during static initialisation.
  static std::shared_ptr<HttpClient> client;
  return client;
}

bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds upper case onto lower: 'A' (0x41) becomes 'a' (0x61).
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}
// A name for a log line: control and non-ASCII bytes as \xNN.
std::string Printable(std::string_view text) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  // Unsigned, so that bytes from 0x80 up give valid indexes into kHex: 0xE9 becomes \xe9.
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}
}  // namespace

HttpRequest HttpRequest::Get(std::string url, double timeoutSeconds) {
  HttpRequest r;
  r.method = HttpMethod::Get;
  r.url = std::move(url);
  r.timeoutSeconds = timeoutSeconds;
  return r;
}

HttpRequest HttpRequest::PostRaw(std::string url, std::string body, std::vector<HttpHeader> headers) {
  HttpRequest r;
  r.method = HttpMethod::Post;
  r.url = std::move(url);
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

HttpRequest HttpRequest::PostForm(std::string url, std::vector<HttpFormPart> form, std::vector<HttpHeader> headers) {
  HttpRequest r;
  r.method = HttpMethod::Post;
  r.url = std::move(url);
  r.form = std::move(form);
  r.headers = std::move(headers);
  return r;
}

double HttpTransfer::Progress() const {
  if (IsDone()) return 1.0;
  if (!progress_) return 0.0;
  // Read once, so the zero test and the division see the same value while the transfer may be
  // updating it.
  std::uint64_t expected = progress_->expected.load();
  if (expected == 0) return 0.0;
  double f = static_cast<double>(progress_->received.load()) / static_cast<double>(expected);
  return f > 1.0 ? 1.0 : f;
}

void HttpClient::Send(HttpRequest request, std::weak_ptr<LifeToken> owner,
                      std::function<void(const HttpResponse&)> callback) {
  Task<HttpResponse> task = Send(std::move(request));
  // The capture holds the owner weakly and so does not keep it alive. An empty owner counts as
  // expired, so its callback never runs.
  task.OnComplete([owner = std::move(owner), callback = std::move(callback)](const Task<HttpResponse>& t) {
    if (owner.expired() || !callback || t.IsFaulted()) return;
    callback(t.Result());
  });
}

// Returns a shared copy, so a caller's client survives a later SetCurrent.
std::shared_ptr<HttpClient> HttpClient::Current() { return CurrentClient(); }
void HttpClient::SetCurrent(std::shared_ptr<HttpClient> client) { CurrentClient() = std::move(client); }

std::string CheckHeader(const HttpHeader& header) {
  if (header.name.empty()) return "a header has no name";
  // A refused name may hold control characters, so it is escaped for the message. Past this loop
  // it is plain ASCII and can be quoted as it is.
  for (unsigned char c : header.name)
    if (!IsTokenChar(c))
      return "the header name \"" + Printable(header.name) + "\" holds a character not allowed in a name";
  // Tab is refused too, while bytes from 0x80 up pass. The message leaves out the value, which may
  // be secret.
  for (unsigned char c : header.value)
    if (c < 0x20 || c == 0x7f) return "the value of header \"" + header.name + "\" holds a control character";
  return {};
}

}  // namespace lab
