#pragma once
// Files: the persistent data folder and an atomic write.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace lab {

class Paths {
 public:
  // The app's persistent data folder, created on first use. Default:
  // $XDG_DATA_HOME/labplayer, else ~/.local/share/labplayer.
  static std::string PersistentDataPath();
  static void SetPersistentDataPath(const std::string& path);
  // The folder of the running executable (built-in resources sit beside it).
  static std::string ExecutableDir();
};

// Writes a file so that a crash or a full disk never leaves it half written:
// the data goes to a temporary file beside it, is flushed to disk, and only
// then renamed over the old file. Returns false (old file intact) on failure.
bool WriteFileAtomically(const std::filesystem::path& path, const std::string& data);
// The same, with the bytes produced by a writer; a writer that returns false
// or throws aborts the write.
bool WriteFileAtomically(const std::filesystem::path& path, const std::function<bool(std::FILE*)>& writer);

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

// Replaces `path` whole through a temporary file beside it, like
// WriteFileAtomically, without waiting for the disk: many files are written
// this way and then made durable at once with SyncFileSystem.
bool WriteFileReplacing(const std::filesystem::path& path, const std::string& data);
// Waits until everything written to the file system holding `path` is on
// the disk (one call for any number of files).
bool SyncFileSystem(const std::filesystem::path& path);
// The whole file when it has at most `maxBytes`; a larger file is refused
// before it is read (nullopt, and `error` names the file, its size and the
// limit). Also nullopt when it cannot be opened or read.
std::optional<std::string> ReadFileUpTo(const std::filesystem::path& path, std::uint64_t maxBytes,
                                        std::string* error = nullptr);

}  // namespace lab
