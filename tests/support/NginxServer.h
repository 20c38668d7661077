#pragma once
// A real nginx serving a folder on a free loopback port, run as an ordinary
// process from its binary with its own configuration (no system service).
// Stopped, with its temporary folder, when the object goes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

namespace lab::test {

class NginxServer {
 public:
  // Serves `root` at "/"; a request log is kept (RequestCount).
  // `limitRate` ("64k"), when given, slows every reply to that many bytes a
  // second.
  explicit NginxServer(const std::filesystem::path& root, const std::string& limitRate = "") {
    dir_ = std::filesystem::temp_directory_path() /
           ("nginx-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "logs");
    port_ = FreePort();
    std::ofstream(dir_ / "nginx.conf") << "pid " << (dir_ / "nginx.pid").string() << ";\n"
                                       << "error_log " << (dir_ / "logs/error.log").string() << ";\n"
                                       << "events { worker_connections 64; }\n"
                                       << "http {\n"
                                       << "  access_log " << (dir_ / "logs/access.log").string() << ";\n"
                                       << "  client_body_temp_path " << (dir_ / "tmp").string() << ";\n"
                                       << "  proxy_temp_path " << (dir_ / "tmp").string() << ";\n"
                                       << "  fastcgi_temp_path " << (dir_ / "tmp").string() << ";\n"
                                       << "  uwsgi_temp_path " << (dir_ / "tmp").string() << ";\n"
                                       << "  scgi_temp_path " << (dir_ / "tmp").string() << ";\n"
                                       << "  server {\n"
                                       << "    listen 127.0.0.1:" << port_ << ";\n"
                                       << "    root " << std::filesystem::absolute(root).string() << ";\n"
                                       << (limitRate.empty() ? "" : "    limit_rate " + limitRate + ";\n") << "  }\n"
                                       << "}\n";
    pid_ = ::fork();
    if (pid_ == 0) {
      // A test that dies leaves no server behind.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::execl("/usr/sbin/nginx", "nginx", "-p", dir_.c_str(), "-e", (dir_ / "logs/error.log").c_str(), "-c",
              (dir_ / "nginx.conf").c_str(), "-g", "daemon off; master_process off;", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Ready when it accepts a connection.
    for (int i = 0; i < 200 && !Accepts(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~NginxServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  bool Running() const { return Accepts(); }
  int Port() const { return port_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Requests served so far whose path matches `pattern` (nginx writes its
  // access log line when a request ends).
  int RequestCount(const std::string& pattern = ".*") const {
    // nginx logs a request just after its reply went out.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(dir_ / "logs/access.log");
    std::regex re(pattern);
    int n = 0;
    for (std::string line; std::getline(in, line);) {
      auto a = line.find('"');
      auto b = line.find('"', a + 1);
      if (a == std::string::npos || b == std::string::npos) continue;
      if (std::regex_search(line.substr(a + 1, b - a - 1), re)) ++n;
    }
    return n;
  }

 private:
  static int FreePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    int port = ntohs(addr.sin_port);
    ::close(s);
    return port;
  }
  bool Accepts() const {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(s);
    return ok;
  }

  static inline int counter_ = 0;
  std::filesystem::path dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace lab::test
