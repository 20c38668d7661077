#pragma once
// Digests and text encodings of bytes.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lab {

// An MD5 digest fed piece by piece (bytes as they arrive).
class Md5Digest {
 public:
  Md5Digest();
  ~Md5Digest();
  Md5Digest(const Md5Digest&) = delete;
  Md5Digest& operator=(const Md5Digest&) = delete;
  void Update(std::string_view bytes);
  // The digest of everything fed, as 32 lower-case hex digits; empty when
  // the digest could not be made. Ends the digest.
  std::string FinishHex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// The MD5 digest as 32 lower-case hex digits.
std::string Md5Hex(std::string_view bytes);
// The same of a file's content; nullopt when it cannot be read.
std::optional<std::string> Md5HexOfFile(const std::filesystem::path& path);

// Standard Base64 with '=' padding, no line breaks.
std::string Base64Encode(std::string_view bytes);
// Strict decoding: the alphabet A-Z a-z 0-9 + /, a length that is a multiple
// of four and '=' only as the last one or two characters. Surrounding
// whitespace is ignored; anything else gives nullopt.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace lab
