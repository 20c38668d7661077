#pragma once
// Zip archives. The reader (libdeflate over the archive's directory,
// read with positioned reads of an open file) refuses entry names that
// could escape a folder when extracted (absolute paths, "..", backslashes,
// drive letters); the writer (libzip) is reproducible: entries sorted by
// name, a fixed time stamp, fixed compression.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lab {

// True for a relative path of plain names separated by "/".
bool IsSafeArchivePath(std::string_view name);

class ZipReader {
 public:
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // Opens an archive; nullptr (and an error line naming the file) when it
  // is missing, not a zip or damaged (its directory names data outside the
  // file). Unsafe entry names are logged and left out of Names(). The file
  // stays open until the reader goes: reads later see the archive as it was
  // opened, even when the file is replaced meanwhile.
  static std::unique_ptr<ZipReader> Open(const std::filesystem::path& path);

  const std::vector<std::string>& Names() const { return names_; }
  bool Contains(std::string_view name) const;
  // The whole entry; nullopt (and an error line) when it is missing, larger
  // than `maxBytes` or its data is damaged (bad checksum, truncated). The
  // size is the one the archive's directory states, checked before anything
  // is inflated; no more than that is ever inflated. Safe to call from
  // several threads at once.
  std::optional<std::string> Read(std::string_view name, std::uint64_t maxBytes = kMaxEntrySize) const;
  // Whether an entry's stated size is within `maxBytes` (and the limit of
  // every entry); when it is not, an error line says so, as Read would.
  bool Fits(std::string_view name, std::uint64_t maxBytes = kMaxEntrySize) const;
  // The size the directory states for an entry; nullopt when there is none.
  std::optional<std::uint64_t> Size(std::string_view name) const;

  // Entries larger than this are refused (a guard against zip bombs); far
  // above any picture, model or sound of real content.
  static constexpr std::uint64_t kMaxEntrySize = 64ull << 20;

 private:
  // One file of the archive's directory.
  struct Member {
    std::uint16_t method = 0;  // 0 stored, 8 deflated
    std::uint32_t crc = 0;
    std::uint64_t packedSize = 0;
    std::uint64_t size = 0;
    std::uint64_t headerOffset = 0;  // of its local header
  };
  ZipReader() = default;
  int fd_ = -1;
  std::uint64_t fileSize_ = 0;
  std::string path_;
  std::vector<std::string> names_;
  std::map<std::string, Member, std::less<>> index_;
};

class ZipWriter {
 public:
  // Adds (or replaces) one entry; nothing is written until Write.
  void Add(std::string name, std::string data);
  // Writes the archive to `path` (replacing it). False and an error line
  // naming the file on failure, or when an entry name is unsafe.
  bool Write(const std::filesystem::path& path) const;
  size_t Count() const { return entries_.size(); }

 private:
  std::map<std::string, std::string> entries_;  // sorted: reproducible order
};

}  // namespace lab
