#include "platform/io/Zip.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/core/Log.h"
#include "platform/core/Utf8.h"

namespace lab {

// Accepts relative paths with forward slashes whose parts are never "..". "a/../b" is refused,
// while "a..b" passes because only a whole part counts. A single slash at the end, as in "a/", is
// allowed.
bool IsSafeArchivePath(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // "C:..."
  size_t start = 0;
  // With `<=` the empty part after a closing slash is visited too; it is the one empty part that
  // the test below lets through.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part == "..") return false;
    if (part.empty() && end != name.size()) return false;  // "a//b"
    start = end + 1;
  }
  return true;
}

namespace {

// Files whose bytes are compressed already (pictures, sounds, archives).
bool IsCompressedFormat(std::string_view name) {
  static constexpr std::string_view kExtensions[] = {".png", ".jpg", ".jpeg", ".webp", ".gif",
                                                     ".ogg", ".mp3", ".mp4",  ".zip",  ".ab"};
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext(name.substr(dot));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view e : kExtensions)
    if (ext == e) return true;
  return false;
}

}  // namespace

ZipReader::~ZipReader() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEnd = 0x06054b50;
constexpr std::uint32_t kEnd64 = 0x06064b50;
constexpr std::uint32_t kEnd64Locator = 0x07064b50;
constexpr std::size_t kEndSize = 22, kEnd64Size = 56, kLocatorSize = 20, kCentralSize = 46, kLocalSize = 30;
// The directory is read whole: far above what any bundle's needs.
constexpr std::uint64_t kMaxDirectory = 64ull << 20;

std::uint16_t U16(const char* p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
}
std::uint32_t U32(const char* p) { return U16(p) | static_cast<std::uint32_t>(U16(p + 2)) << 16; }
std::uint64_t U64(const char* p) { return U32(p) | static_cast<std::uint64_t>(U32(p + 4)) << 32; }

// Exactly `size` bytes at `offset`, or false.
bool ReadAt(int fd, std::uint64_t offset, char* out, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

// The end of the directory: where it starts, how long it is and how many
// files it lists; the reason when the file is not a zip archive.
struct Directory {
  std::uint64_t offset = 0, size = 0, count = 0;
};
std::optional<Directory> EndRecordIn(int fd, std::uint64_t fileSize, const std::string& buf, std::string& why);

std::optional<Directory> FindDirectory(int fd, std::uint64_t fileSize, std::string& why) {
  // The end record is the last thing in the file, followed only by a
  // comment of at most 65535 bytes: a short tail first (archives without a
  // comment), the longest one only when that has no end record.
  std::string buf;
  std::uint64_t tail = 0;
  for (std::uint64_t want : {std::uint64_t{kEndSize + 256}, std::uint64_t{kEndSize + 0xFFFF}}) {
    if (tail == std::min(fileSize, want)) break;
    tail = std::min(fileSize, want);
    buf.assign(tail, '\0');
    if (tail < kEndSize || !ReadAt(fd, fileSize - tail, buf.data(), tail)) {
      why = "not a zip archive";
      return std::nullopt;
    }
    if (auto d = EndRecordIn(fd, fileSize, buf, why); d || !why.empty()) return d;
  }
  why = "not a zip archive";
  return std::nullopt;
}

// The directory named by the last end record in `buf` (the file's last
// bytes); nullopt with `why` empty when `buf` holds none.
std::optional<Directory> EndRecordIn(int fd, std::uint64_t fileSize, const std::string& buf, std::string& why) {
  const std::uint64_t tail = buf.size();
  for (std::size_t at = tail - kEndSize + 1; at-- > 0;) {
    const char* p = buf.data() + at;
    if (U32(p) != kEnd || at + kEndSize + U16(p + 20) > tail) continue;
    const std::uint64_t endOffset = fileSize - tail + at;
    if (U16(p + 4) != 0 || U16(p + 6) != 0) {
      why = "archives split over several files are not read";
      return std::nullopt;
    }
    Directory d{U32(p + 16), U32(p + 12), U16(p + 10)};
    std::uint64_t directoryEnd = endOffset;
    if (d.offset == 0xFFFFFFFF || d.size == 0xFFFFFFFF || d.count == 0xFFFF) {
      // ZIP64: a locator just before the end record names the real one.
      char loc[kLocatorSize], end[kEnd64Size];
      if (endOffset < kLocatorSize || !ReadAt(fd, endOffset - kLocatorSize, loc, kLocatorSize) ||
          U32(loc) != kEnd64Locator) {
        why = "its ZIP64 end record is missing";
        return std::nullopt;
      }
      const std::uint64_t end64 = U64(loc + 8);
      if (end64 > endOffset - kLocatorSize || endOffset - kLocatorSize - end64 < kEnd64Size ||
          !ReadAt(fd, end64, end, kEnd64Size) || U32(end) != kEnd64) {
        why = "its ZIP64 end record is damaged";
        return std::nullopt;
      }
      d = Directory{U64(end + 48), U64(end + 40), U64(end + 32)};
      directoryEnd = end64;
    }
    if (d.offset > directoryEnd || d.size > directoryEnd - d.offset) {
      why = "its directory lies outside the file";
      return std::nullopt;
    }
    if (d.size > kMaxDirectory) {
      why = "its directory of " + std::to_string(d.size) + " bytes is too large";
      return std::nullopt;
    }
    return d;
  }
  return std::nullopt;
}

}  // namespace

std::unique_ptr<ZipReader> ZipReader::Open(const std::filesystem::path& path) {
  std::unique_ptr<ZipReader> reader(new ZipReader());
  reader->path_ = path.string();
  auto fail = [&](const std::string& why) {
    Log::Errorf("Cannot open the archive {}: {}", reader->path_, why);
    return nullptr;
  };
  reader->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (reader->fd_ < 0) return fail(std::strerror(errno));
  struct stat st {};
  if (::fstat(reader->fd_, &st) != 0 || !S_ISREG(st.st_mode)) return fail("not a regular file");
  reader->fileSize_ = static_cast<std::uint64_t>(st.st_size);
  std::string why;
  std::optional<Directory> dir = FindDirectory(reader->fd_, reader->fileSize_, why);
  if (!dir) return fail(why);
  std::string cd(dir->size, '\0');
  if (!ReadAt(reader->fd_, dir->offset, cd.data(), cd.size())) return fail("its directory cannot be read");
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < dir->count; ++i) {
    if (cd.size() - at < kCentralSize || U32(cd.data() + at) != kCentralHeader)
      return fail("its directory is damaged (file " + std::to_string(i) + ")");
    const char* h = cd.data() + at;
    const std::size_t nameLen = U16(h + 28), extraLen = U16(h + 30), commentLen = U16(h + 32);
    if (cd.size() - at - kCentralSize < nameLen + extraLen + commentLen)
      return fail("its directory is damaged (file " + std::to_string(i) + ")");
    const std::uint16_t flags = U16(h + 8);
    Member m;
    m.method = U16(h + 10);
    m.crc = U32(h + 16);
    m.packedSize = U32(h + 20);
    m.size = U32(h + 24);
    m.headerOffset = U32(h + 42);
    std::string name(h + kCentralSize, nameLen);
    // ZIP64 sizes and offset, in this order, for the fields that say so.
    const char* extra = h + kCentralSize + nameLen;
    for (std::size_t e = 0; e + 4 <= extraLen;) {
      const std::uint16_t id = U16(extra + e), len = U16(extra + e + 2);
      if (e + 4 + len > extraLen) break;
      if (id == 0x0001) {
        std::size_t f = e + 4;
        for (std::uint64_t* field : {&m.size, &m.packedSize, &m.headerOffset}) {
          if (*field != 0xFFFFFFFF) continue;
          if (f + 8 > e + 4 + len) return fail("its directory is damaged (file " + std::to_string(i) + ")");
          *field = U64(extra + f);
          f += 8;
        }
      }
      e += 4 + len;
    }
    at += kCentralSize + nameLen + extraLen + commentLen;
    if (!name.empty() && name.back() == '/') continue;  // folder entries
    if (!IsSafeArchivePath(name)) {
      Log::Errorf("Rejected the entry \"{}\" of the archive {}: unsafe path", name, reader->path_);
      continue;
    }
    if (!IsValidUtf8(name)) {
      Log::Errorf("Rejected an entry of the archive {}: its name is not UTF-8", reader->path_);
      continue;
    }
    // Its data must lie before the directory: a file cut short or patched
    // is refused here instead of failing later, entry by entry.
    if (m.headerOffset > dir->offset || dir->offset - m.headerOffset < kLocalSize + nameLen ||
        dir->offset - m.headerOffset - kLocalSize - nameLen < m.packedSize)
      return fail("the data of \"" + name + "\" lies outside the archive");
    if (flags & 1) {
      Log::Errorf("Rejected the entry \"{}\" of the archive {}: it is encrypted", name, reader->path_);
      continue;
    }
    if (m.method != 0 && m.method != 8) {
      Log::Errorf("Rejected the entry \"{}\" of the archive {}: compression method {} is not read", name, reader->path_,
                  m.method);
      continue;
    }
    if (reader->index_.emplace(name, m).second) reader->names_.push_back(std::move(name));
  }
  return reader;
}

bool ZipReader::Contains(std::string_view name) const { return index_.find(name) != index_.end(); }

std::optional<std::uint64_t> ZipReader::Size(std::string_view name) const {
  auto it = index_.find(name);
  if (it == index_.end()) return std::nullopt;
  return it->second.size;
}

bool ZipReader::Fits(std::string_view name, std::uint64_t maxBytes) const {
  auto it = index_.find(name);
  if (it == index_.end()) return false;
  const std::uint64_t limit = std::min(maxBytes, kMaxEntrySize);
  if (it->second.size <= limit) return true;
  Log::Errorf("Refused the entry \"{}\" of {}: {} bytes is over the limit of {} bytes", name, path_, it->second.size,
              limit);
  return false;
}

std::optional<std::string> ZipReader::Read(std::string_view name, std::uint64_t maxBytes) const {
  auto it = index_.find(name);
  if (it == index_.end()) {
    Log::Errorf("The archive {} has no entry \"{}\"", path_, name);
    return std::nullopt;
  }
  const Member& m = it->second;
  if (!Fits(name, maxBytes)) return std::nullopt;
  auto damaged = [&](const char* why) {
    Log::Errorf("The entry \"{}\" of {} is damaged: {}", name, path_, why);
    return std::nullopt;
  };
  char local[kLocalSize];
  if (!ReadAt(fd_, m.headerOffset, local, kLocalSize) || U32(local) != kLocalHeader)
    return damaged("its local header is missing");
  const std::uint64_t start = m.headerOffset + kLocalSize + U16(local + 26) + U16(local + 28);
  if (start > fileSize_ || fileSize_ - start < m.packedSize) return damaged("its data is cut short");
  std::string data(m.size, '\0');
  if (m.method == 0) {
    if (m.packedSize != m.size) return damaged("its stored size disagrees with its size");
    if (!ReadAt(fd_, start, data.data(), data.size())) return damaged("its data cannot be read");
  } else {
    // Deflate never grows data by more than a few bytes a block: a larger
    // stated size is refused before anything is read or allocated for it.
    if (m.packedSize > m.size + m.size / 8 + 1024) return damaged("its compressed size is implausible for its size");
    std::string packed(static_cast<std::size_t>(m.packedSize), '\0');
    if (!ReadAt(fd_, start, packed.data(), packed.size())) return damaged("its data cannot be read");
    // One decompressor per thread: bundles open on worker threads.
    thread_local std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!inflater) return damaged("out of memory");
    // No more than the stated size is ever inflated: the output is that big.
    std::size_t got = 0;
    const libdeflate_result result =
        libdeflate_deflate_decompress(inflater.get(), packed.data(), packed.size(), data.data(), data.size(), &got);
    if (result == LIBDEFLATE_BAD_DATA) return damaged("invalid compressed data");
    if (result != LIBDEFLATE_SUCCESS || got != m.size) return damaged("its data does not fit its size");
  }
  const std::uint32_t crc = libdeflate_crc32(0, data.data(), data.size());
  if (crc != m.crc) return damaged("CRC error");
  return data;
}

// Adding a name again replaces the earlier data.
void ZipWriter::Add(std::string name, std::string data) { entries_[std::move(name)] = std::move(data); }

bool ZipWriter::Write(const std::filesystem::path& path) const {
  for (auto& [name, data] : entries_) {
    if (!IsSafeArchivePath(name)) {
      Log::Errorf("Cannot write {}: the entry name \"{}\" is unsafe", path.string(), name);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  std::filesystem::remove(tmp, ec);
  int error = 0;
  ::zip* archive = zip_open(tmp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) {
    Log::Errorf("Cannot create the archive {}", path.string());
    return false;
  }
  bool ok = true;
  for (auto& [name, data] : entries_) {
    // The buffers stay alive in entries_ until zip_close has written them.
    zip_source_t* src = zip_source_buffer(archive, data.data(), data.size(), 0);
    zip_int64_t idx = src ? zip_file_add(archive, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
    if (idx < 0) {
      if (src) zip_source_free(src);
      ok = false;
      break;
    }
    auto i = static_cast<zip_uint64_t>(idx);
    // 1980-01-01 00:00: the same bytes on every build.
    zip_file_set_dostime(archive, i, 0, (0 << 9) | (1 << 5) | 1, 0);
    // Already-compressed data gains nothing from deflate and costs its
    // inflating at every open: it is stored as it is.
    zip_set_file_compression(archive, i, IsCompressedFormat(name) ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
    zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, 0100644u << 16);
  }
  if (!ok) {
    Log::Errorf("Cannot write {}: {}", path.string(), zip_strerror(archive));
    zip_discard(archive);
    return false;
  }
  if (zip_close(archive) != 0) {
    Log::Errorf("Cannot write {}: {}", path.string(), zip_strerror(archive));
    zip_discard(archive);
    return false;
  }
  if (entries_.empty()) {
    // libzip writes nothing for an empty archive; an empty zip is 22 bytes.
    static const char kEmpty[22] = {'P', 'K', 5, 6};
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f || std::fwrite(kEmpty, 1, sizeof kEmpty, f) != sizeof kEmpty) ok = false;
    if (f) std::fclose(f);
  }
  std::filesystem::rename(tmp, path, ec);
  if (ec || !ok) {
    Log::Errorf("Cannot write {}: {}", path.string(), ec.message());
    return false;
  }
  return true;
}

}  // namespace lab
