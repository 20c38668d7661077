/*
 * Finds the player's data and program folders, and reads and writes whole files. The write
 * functions share one helper that fills a temporary file and renames it over the target; they
 * differ in whether it waits for the disk, and SyncFileSystem can do that waiting later for many
 * files. ReadWholeFile is ReadFileUpTo with the largest possible limit. The data folder is a
 * cached path shared by the whole process.
 */
#include "platform/core/Paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

#include "platform/core/Log.h"

namespace lab {

namespace {
std::string gDataPath;
}

std::string Paths::PersistentDataPath() {
  // Resolved once and cached. A variable that is set but empty counts as unset, and without either
  // one the folder is relative to the working directory.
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

// Trailing slashes go, but a lone one stays: "/data//" becomes "/data", and "/" remains. An empty
// path brings back the default at the next lookup.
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

namespace {

bool WriteThroughTemporary(const std::filesystem::path& path, const std::function<bool(std::FILE*)>& writer,
                           bool sync) {
  std::filesystem::path tmp = path;
  // Beside the target, hence in the same folder for the rename: "prefs.json" is first written as
  // "prefs.json.tmp".
  tmp += ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = false;
  try {
    ok = writer(f);
  } catch (...) {
    ok = false;
  }
  // fflush must come before fsync, which sees only what the C buffer has already handed to the
  // system.
  ok = ok && std::fflush(f) == 0 && (!sync || ::fsync(fileno(f)) == 0);
  // fclose stands on the left so that it runs even after a failure; it can also report a late
  // write error.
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

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& path, const std::function<bool(std::FILE*)>& writer) {
  return WriteThroughTemporary(path, writer, true);
}

bool WriteFileReplacing(const std::filesystem::path& path, const std::string& data) {
  return WriteThroughTemporary(
      path, [&](std::FILE* f) { return data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size(); },
      false);
}

// The descriptor only selects the file system, so a path to any readable file or folder on it will
// do.
bool SyncFileSystem(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::syncfs(fd) == 0;
  ::close(fd);
  return ok;
}

bool WriteFileAtomically(const std::filesystem::path& path, const std::string& data) {
  return WriteFileAtomically(
      path, [&data](std::FILE* f) { return std::fwrite(data.data(), 1, data.size(), f) == data.size(); });
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
  return ReadFileUpTo(path, std::numeric_limits<std::uint64_t>::max());
}

std::optional<std::string> ReadFileUpTo(const std::filesystem::path& path, std::uint64_t maxBytes, std::string* error) {
  auto fail = [&](std::string message) -> std::optional<std::string> {
    if (error) *error = std::move(message);
    return std::nullopt;
  };
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return fail("cannot open " + path.string() + ": " + std::strerror(errno));
  struct stat st {};
  // Only a regular file gives its size up front; for a pipe or a device the limit is enforced
  // while reading.
  const bool sized = ::fstat(::fileno(file.get()), &st) == 0 && S_ISREG(st.st_mode);
  const auto over = [&](std::uint64_t size) {
    return fail(path.string() + " is " + (sized ? "" : "over ") + std::to_string(size) + " bytes, over the limit of " +
                std::to_string(maxBytes) + " bytes");
  };
  // Refused before a byte is read; the read itself never holds more than
  // the file (no stream buffers, no doubling copies).
  if (sized && static_cast<std::uint64_t>(st.st_size) > maxBytes) return over(static_cast<std::uint64_t>(st.st_size));
  std::string out;
  if (sized) out.reserve(static_cast<std::size_t>(st.st_size));
  // Unbuffered, and never asking for more than one byte past the limit: a
  // pipe or a device without an end gives up at most maxBytes + 1 bytes.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  char buffer[1 << 16];
  for (;;) {
    // With a limit of 10 and 4 bytes held, room is 7, and a seventh byte proves the excess. At the
    // largest limit with nothing read yet, the sum wraps to 0, which the next line takes as a full
    // buffer.
    const std::uint64_t room = maxBytes - out.size() + 1;  // out.size() <= maxBytes here
    const std::size_t want = room == 0 || room > sizeof buffer ? sizeof buffer : static_cast<std::size_t>(room);
    const std::size_t n = std::fread(buffer, 1, want, file.get());
    if (n > 0) {
      if (out.size() + n > maxBytes) return over(out.size() + n);  // grew, or not a plain file
      out.append(buffer, n);
    }
    if (n == 0 || std::feof(file.get()) || std::ferror(file.get())) break;
  }
  if (std::ferror(file.get())) return fail("cannot read " + path.string() + ": " + std::strerror(errno));
  return out;
}

}  // namespace lab
