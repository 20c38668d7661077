#include "platform/io/Zip.h"

#include <zip.h>

#include <cctype>
#include <string>

#include "platform/core/Log.h"

namespace lab {

bool IsSafeArchivePath(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // "C:..."
  size_t start = 0;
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
  static constexpr std::string_view kExtensions[] = {".png", ".jpg", ".jpeg", ".webp", ".gif", ".ogg",
                                                     ".mp3", ".mp4", ".zip", ".ab"};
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
  if (archive_) zip_discard(archive_);
}

std::unique_ptr<ZipReader> ZipReader::Open(const std::filesystem::path& path) {
  int error = 0;
  // ZIP_CHECKCONS: a truncated file whose central directory disagrees with
  // its local headers is refused here instead of failing later, per entry.
  ::zip* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archive) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, error);
    Log::Errorf("Cannot open the archive {}: {}", path.string(), zip_error_strerror(&ze));
    zip_error_fini(&ze);
    return nullptr;
  }
  std::unique_ptr<ZipReader> reader(new ZipReader());
  reader->archive_ = archive;
  reader->path_ = path.string();
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (!raw) continue;
    std::string name(raw);
    if (!name.empty() && name.back() == '/') continue;  // folder entries
    if (!IsSafeArchivePath(name)) {
      Log::Errorf("Rejected the entry \"{}\" of the archive {}: unsafe path", name, reader->path_);
      continue;
    }
    if (reader->index_.emplace(name, i).second) reader->names_.push_back(name);
  }
  return reader;
}

bool ZipReader::Contains(std::string_view name) const { return index_.find(name) != index_.end(); }

std::optional<std::uint64_t> ZipReader::Size(std::string_view name) const {
  auto it = index_.find(name);
  if (it == index_.end()) return std::nullopt;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, static_cast<zip_uint64_t>(it->second), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    return std::nullopt;
  return st.size;
}

std::optional<std::string> ZipReader::Read(std::string_view name, std::uint64_t maxBytes) const {
  auto it = index_.find(name);
  if (it == index_.end()) {
    Log::Errorf("The archive {} has no entry \"{}\"", path_, name);
    return std::nullopt;
  }
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, static_cast<zip_uint64_t>(it->second), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
    Log::Errorf("Cannot read the entry \"{}\" of {}: {}", name, path_, zip_strerror(archive_));
    return std::nullopt;
  }
  if (st.size > maxBytes) {
    Log::Errorf("Refused the entry \"{}\" of {}: {} bytes is over the limit of {} bytes", name, path_, st.size,
                maxBytes);
    return std::nullopt;
  }
  zip_file_t* file = zip_fopen_index(archive_, static_cast<zip_uint64_t>(it->second), 0);
  if (!file) {
    Log::Errorf("Cannot read the entry \"{}\" of {}: {}", name, path_, zip_strerror(archive_));
    return std::nullopt;
  }
  std::string data(st.size, '\0');
  zip_uint64_t got = 0;
  bool ok = true;
  while (got < st.size) {
    zip_int64_t n = zip_fread(file, data.data() + got, st.size - got);
    if (n <= 0) {
      ok = false;
      break;
    }
    got += static_cast<zip_uint64_t>(n);
  }
  // One more read must report the end; a CRC mismatch shows up here too.
  char extra = 0;
  if (ok && zip_fread(file, &extra, 1) != 0) ok = false;
  if (!ok) Log::Errorf("The entry \"{}\" of {} is damaged: {}", name, path_, zip_file_strerror(file));
  zip_fclose(file);
  if (!ok) return std::nullopt;
  return data;
}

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
