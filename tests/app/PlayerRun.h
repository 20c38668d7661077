#pragma once
// Running the real labplayer executable (LAB_PLAYER) from a test, and
// reading what a run leaves: its log file and its scene dump.

#include <sys/wait.h>
#include "platform/core/Json.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/LabServerProcess.h"

namespace lab::test {

struct RunResult {
  int status = -1;     // the exit status; -1 when the player did not exit normally
  std::string output;  // stdout and stderr
};

// The arguments a headless test run of the player starts with: its data
// folder, the built resources, and the log and scene dump in `dir`.
inline std::vector<std::string> HeadlessArgs(const std::filesystem::path& dir, const std::filesystem::path& data) {
  return {"--headless",
          "--data-dir",
          data.string(),
          "--resources",
          (std::filesystem::path(LAB_BINARY_DIR) / "resources").string(),
          "--log-file",
          (dir / "log.txt").string(),
          "--dump-scene",
          (dir / "scene.json").string()};
}

// `s` as one single-quoted shell word.
inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command; its stdout and stderr together.
inline RunResult RunShell(const std::string& cmd) {
  RunResult r;
  FILE* pipe = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!pipe) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) r.output.append(buf, n);
  const int raw = ::pclose(pipe);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

// Runs labplayer with `args` through the shell; `environment` ("NAME=value
// ...", or empty) is set for that run only.
inline RunResult RunPlayer(const std::vector<std::string>& args, const std::string& environment = "") {
  std::string cmd = (environment.empty() ? "" : environment + " ") + Quote(LAB_PLAYER);
  for (const auto& a : args) cmd += " " + Quote(a);
  return RunShell(cmd);
}

// The log file starts each line with a time stamp, "2026-12-24 02:10:11.123 ".
inline bool HasTimeStamp(const std::string& line) {
  static constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd.ddd ";
  if (line.size() < kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i)
    if (kShape[i] == 'd' ? (line[i] < '0' || line[i] > '9') : line[i] != kShape[i]) return false;
  return true;
}

// The lines of a file; a log file's lines without their time stamps (each
// starts with its level tag then).
inline std::vector<std::string> Lines(const std::filesystem::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) out.push_back(HasTimeStamp(line) ? line.substr(24) : line);
  return out;
}

// The raw lines of a file, time stamps and all.
inline std::vector<std::string> RawLines(const std::filesystem::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// In a scene dump: the child of `node` with that name, or nullptr.
inline const lab::Json* Child(const lab::Json& node, const std::string& name) {
  for (const auto& c : node["children"])
    if (c["name"] == name) return &c;
  return nullptr;
}

// In a scene dump: the object at `path` ("a/b/c") below `node`, or nullptr.
inline const lab::Json* Below(const lab::Json& node, const std::string& path) {
  const lab::Json* at = &node;
  for (std::size_t start = 0; at && start <= path.size();) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    at = Child(*at, path.substr(start, slash - start));
    start = slash + 1;
  }
  return at;
}

// In a scene dump: the root object with that name, or nullptr.
inline const lab::Json* Root(const lab::Json& dump, const std::string& name) {
  for (const auto& c : dump["roots"])
    if (c["name"] == name) return &c;
  return nullptr;
}

inline bool HasComponent(const lab::Json& node, const std::string& type) {
  for (const auto& c : node["components"])
    if (c == type) return true;
  return false;
}

inline bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The log file tags each line with its level: "[I] ", "[W] ", "[E] ", ...
// The texts of the lines with `tag`, in order, without it.
inline std::vector<std::string> WithTag(const std::vector<std::string>& log, const std::string& tag) {
  std::vector<std::string> out;
  for (const auto& line : log)
    if (StartsWith(line, tag)) out.push_back(line.substr(tag.size()));
  return out;
}

// The texts after `prefix` of the information lines that start with it, in order.
inline std::vector<std::string> After(const std::vector<std::string>& log, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& line : WithTag(log, "[I] "))
    if (StartsWith(line, prefix)) out.push_back(line.substr(prefix.size()));
  return out;
}

// The development server for one sample run: labserver on a free loopback
// port that knows the tests' user 7 (token "tok-7"); `Args` are the options
// and `Launch` the launch members that point a run at it, so the run ends on
// its results screen with its record stored.
class RunServer {
 public:
  RunServer() : server_(std::vector<std::string>{"--user", "7:tok-7:学生:sys/386.png"}) {}
  std::vector<std::string> Args() const { return {"--api-url", server_.ApiBase(), "--avatar-url", server_.BaseUrl()}; }
  static void Launch(lab::Json& launch) {
    launch["token"] = "tok-7";
    launch["userInfo"]["headportrait"] = "sys/386.png";
  }
  LabServerProcess& Server() { return server_; }

 private:
  LabServerProcess server_;
};

}  // namespace lab::test
