#pragma once
// Starts the development server (labserver) for a test on a free loopback
// port, and talks plain HTTP/1.0 to it (for its control endpoints under
// "/_lab/", or to check a reply byte by byte). The server stops (SIGTERM,
// then SIGKILL after 5 s) when the object goes.
//
// Test targets that use it depend on the labserver target and see its path
// as LAB_BINARY_DIR "/tools/labserver/labserver".

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/Json.h"

namespace lab::test {

struct RawReply {
  int status = 0;  // 0: no reply (connection failed or dropped)
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  const std::string* Header(const std::string& name) const {
    for (const auto& [n, v] : headers)
      if (n.size() == name.size() && strncasecmp(n.c_str(), name.c_str(), n.size()) == 0) return &v;
    return nullptr;
  }
};

class LabServerProcess {
 public:
  // `args` are added to "--port 0" (unless they give a port); e.g.
  // {"--user", "1042:tok"}. `descriptorLimit` > 0: the server runs with at
  // most that many open files (RLIMIT_NOFILE).
  explicit LabServerProcess(std::vector<std::string> args = {}, rlim_t descriptorLimit = 0) {
    // Built before fork: the child of a threaded process may only exec.
    // A "--port" of the caller's (a restart on the same port) replaces 0.
    std::vector<std::string> all{Binary()};
    if (std::find(args.begin(), args.end(), "--port") == args.end()) all.insert(all.end(), {"--port", "0"});
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // no stray server when a test dies
      if (descriptorLimit > 0) {
        const rlimit limit{descriptorLimit, descriptorLimit};
        ::setrlimit(RLIMIT_NOFILE, &limit);
      }
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    // The first line: "listening on http://127.0.0.1:PORT".
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[256];
      ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    firstLine_ = line.substr(0, line.find('\n'));
    auto colon = firstLine_.rfind(':');
    if (firstLine_.rfind("listening on http://", 0) == 0 && colon != std::string::npos)
      port_ = std::stoi(firstLine_.substr(colon + 1));
  }
  ~LabServerProcess() { Stop(); }
  LabServerProcess(const LabServerProcess&) = delete;
  LabServerProcess& operator=(const LabServerProcess&) = delete;

  static std::string Binary() { return std::string(LAB_BINARY_DIR) + "/tools/labserver/labserver"; }

  bool Running() const { return port_ > 0; }
  int Port() const { return port_; }
  const std::string& FirstLine() const { return firstLine_; }
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string ApiBase() const { return BaseUrl() + "/api8101/brel"; }

  // SIGTERM and wait; the exit status (-1 when it did not exit by itself).
  int Stop() {
    if (pid_ <= 0) return exitStatus_;
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 500; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
        return exitStatus_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    exitStatus_ = -1;
    return exitStatus_;
  }

  // One request over its own connection; the reply read to its end.
  RawReply Request(const std::string& method, const std::string& target,
                   const std::vector<std::pair<std::string, std::string>>& headers = {},
                   const std::string& body = {}) const {
    RawReply reply;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return reply;
    }
    std::string req = method + " " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
    for (const auto& [n, v] : headers) req += n + ": " + v + "\r\n";
    if (!body.empty() || method == "POST") req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    req += "\r\n" + body;
    for (size_t sent = 0; sent < req.size();) {
      ssize_t n = ::send(fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    std::string raw;
    char buf[65536];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 15000) <= 0) break;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      raw.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    auto end = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/", 0) != 0 || end == std::string::npos) return reply;
    reply.status = std::stoi(raw.substr(raw.find(' ') + 1, 3));
    size_t pos = raw.find("\r\n") + 2;
    while (pos < end) {
      size_t eol = raw.find("\r\n", pos);
      std::string line = raw.substr(pos, eol - pos);
      auto colon = line.find(':');
      if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        reply.headers.emplace_back(line.substr(0, colon), value);
      }
      pos = eol + 2;
    }
    reply.body = raw.substr(end + 4);
    return reply;
  }

  // GET of a control endpoint, parsed ("requests", "records", ...).
  lab::Json Control(const std::string& what) const {
    RawReply r = Request("GET", "/_lab/" + what);
    return lab::ParseJsonOrDiscarded(r.body);
  }
  // Sets a test switch for paths ending with `path`.
  bool Switch(const std::string& path, const std::string& mode, int times = -1, double seconds = 3) const {
    lab::Json body = {{"path", path}, {"mode", mode}, {"times", times}, {"seconds", seconds}};
    return Request("POST", "/_lab/switch", {{"Content-Type", "application/json"}}, body.dump()).status == 200;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  int exitStatus_ = -1;
  std::string firstLine_;
};

}  // namespace lab::test
