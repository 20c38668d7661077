#pragma once
// A real X display for a test: Xvfb on a display number it picks itself
// (-displayfd, so parallel tests never race for one), optionally with a
// window manager (openbox), and xdotool to send real X input to the windows
// on it. Both stop (SIGTERM, then SIGKILL after 5 s) when the object goes,
// and with the test process if it dies.
//
// Missing() tells a test what is not installed, for GTEST_SKIP.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace lab::test {

// Waits for `condition`, checking it every 50 ms, up to `timeout`.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// A program started in the background, with its own environment and its
// output in a file; stopped when the object goes.
class ChildProcess {
 public:
  ChildProcess() = default;
  // `environment` holds "NAME=value" entries added to (or replacing) this
  // process's environment; output goes to `outputFile` (or nowhere).
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               const std::string& outputFile = "/dev/null") {
    // Built before fork: the child of a threaded process may only exec.
    std::vector<std::string> args = argv;
    std::vector<char*> cargs;
    for (auto& a : args) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      bool replaced = false;
      for (const auto& mine : environment) replaced |= mine.substr(0, mine.find('=')) == name;
      if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> cenv;
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // nothing left behind when a test dies
      if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
      }
      ::execve(cargs[0], cargs.data(), cenv.data());
      ::_exit(127);
    }
    if (out >= 0) ::close(out);
  }
  ~ChildProcess() { Stop(); }
  ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }
  ChildProcess& operator=(ChildProcess&& other) noexcept {
    Stop();
    pid_ = other.pid_;
    status_ = other.status_;
    other.pid_ = -1;
    return *this;
  }

  pid_t Pid() const { return pid_; }
  // Whether it still runs (and, once it ended, its status is kept).
  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
    return false;
  }
  // Waits up to `timeout` for it to end by itself; its exit status, or -1
  // (stopped then, or killed by a signal).
  int Wait(std::chrono::milliseconds timeout) {
    if (!WaitUntil([this] { return !Running(); }, timeout)) Stop();
    return status_;
  }
  // SIGTERM, then SIGKILL after 5 s.
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!WaitUntil([this] { return !Running(); }, std::chrono::seconds(5))) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    status_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// The full path of `program` on PATH, or empty.
inline std::string FindProgram(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return {};
}

class XvfbDisplay {
 public:
  // Empty when Xvfb and xdotool are installed, else what is missing.
  static std::string Missing() {
    std::string missing;
    for (const char* p : {"Xvfb", "xdotool"})
      if (FindProgram(p).empty()) missing += std::string(missing.empty() ? "" : " and ") + p;
    return missing.empty() ? "" : missing + " not installed (scripts/install-deps.sh installs them)";
  }

  // A screen of width x height pixels, 24-bit colour, no TCP.
  XvfbDisplay(int width, int height) : width_(width), height_(height) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    const std::string binary = FindProgram("Xvfb");
    if (binary.empty()) return;
    std::vector<std::string> args = {
        binary,      "-displayfd", std::to_string(fds[1]),
        "-screen",   "0",          std::to_string(width) + "x" + std::to_string(height) + "x24",
        "-nolisten", "tcp",        "-noreset"};
    std::vector<char*> cargs;
    for (auto& a : args) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::close(fds[0]);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execv(cargs[0], cargs.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    // Xvfb writes the display number once it accepts clients.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[32];
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (number.find('\n') != std::string::npos) name_ = ":" + number.substr(0, number.find('\n'));
  }
  ~XvfbDisplay() {
    windowManager_.Stop();
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      if (!WaitUntil(
              [this] {
                int status = 0;
                return ::waitpid(pid_, &status, WNOHANG) == pid_;
              },
              std::chrono::seconds(5))) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
      }
    }
  }
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  bool Running() const { return !name_.empty(); }
  // ":N"
  const std::string& Name() const { return name_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Runs a shell command line with DISPLAY set to this display; its output
  // (stdout and stderr) and exit status.
  struct Result {
    int status = -1;
    std::string output;
  };
  Result Run(const std::string& command) const {
    Result r;
    FILE* pipe = ::popen(("DISPLAY=" + name_ + " " + command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.output.append(buf, n);
    const int raw = ::pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
  }
  // xdotool with these arguments (a shell command line's words).
  Result Xdotool(const std::string& arguments) const { return Run("xdotool " + arguments); }

  // Starts openbox on the display and waits until it manages windows (it
  // answers for the active window). Empty on success, else why not.
  std::string StartWindowManager(const std::filesystem::path& homeDir) {
    const std::string openbox = FindProgram("openbox");
    if (openbox.empty()) return "openbox not installed (scripts/install-deps.sh installs it)";
    std::filesystem::create_directories(homeDir);
    windowManager_ = ChildProcess({openbox, "--sm-disable"}, {"DISPLAY=" + name_, "HOME=" + homeDir.string(),
                                                              "XDG_CONFIG_HOME=" + (homeDir / "config").string(),
                                                              "XDG_CACHE_HOME=" + (homeDir / "cache").string()});
    const bool ready = WaitUntil(
        [this] {
          return windowManager_.Running() &&
                 Xdotool("getactivewindow").output.find("claims not to support") == std::string::npos;
        },
        std::chrono::seconds(60));
    return ready ? "" : "openbox did not start on " + name_;
  }

 private:
  int width_ = 0;
  int height_ = 0;
  pid_t pid_ = -1;
  std::string name_;
  ChildProcess windowManager_;
};

}  // namespace lab::test
