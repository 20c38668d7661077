#include "platform/core/Paths.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/core/Log.h"

namespace lab {

namespace {
std::string gDataPath;
}

std::string Paths::PersistentDataPath() {
  if (gDataPath.empty()) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (xdg && *xdg) {
      gDataPath = std::string(xdg) + "/labplayer";
    } else if (home && *home) {
      gDataPath = std::string(home) + "/.local/share/labplayer";
    } else {
      gDataPath = "labplayer-data";
    }
  }
  std::error_code ec;
  std::filesystem::create_directories(gDataPath, ec);
  if (ec) Log::Error("Cannot create the data folder " + gDataPath + ": " + ec.message());
  return gDataPath;
}

void Paths::SetPersistentDataPath(const std::string& path) {
  gDataPath = path;
  while (gDataPath.size() > 1 && gDataPath.back() == '/') gDataPath.pop_back();
}

std::string Paths::ExecutableDir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return ".";
  return exe.parent_path().string();
}

bool WriteFileAtomically(const std::filesystem::path& path, const std::function<bool(std::FILE*)>& writer) {
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = false;
  try {
    ok = writer(f);
  } catch (...) {
    ok = false;
  }
  ok = ok && std::fflush(f) == 0 && ::fsync(fileno(f)) == 0;
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) {
    std::remove(tmp.c_str());
    return false;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

bool WriteFileAtomically(const std::filesystem::path& path, const std::string& data) {
  return WriteFileAtomically(path, [&data](std::FILE* f) {
    return std::fwrite(data.data(), 1, data.size(), f) == data.size();
  });
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

}  // namespace lab
