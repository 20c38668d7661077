/*
 * Wraps OpenSSL's EVP functions to give MD5 digests as hex text and to convert Base64 both ways.
 * The functions are independent of each other and share no state. Failure shows in the result
 * alone, since nothing is logged: the functions that return a plain string give an empty one, the
 * others nullopt.
 */
#include "platform/io/Codec.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

namespace lab {

std::string Md5Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr)) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned i = 0; i < len; ++i) {
    // High half of the byte first: 0x3f becomes "3f".
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

// Feeds the file to the digest in pieces of 64 KiB, so memory use does not grow with the file. The
// unique_ptrs close the file and free the context on every return path.
std::optional<std::string> Md5HexOfFile(const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || !EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr)) return std::nullopt;
  char buffer[1 << 16];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) EVP_DigestUpdate(ctx.get(), buffer, n);
  // fread returns 0 both at the end of the file and on an error. Without this test a read that
  // broke off would give the digest of only part of the file.
  if (std::ferror(f.get())) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

std::string Base64Encode(std::string_view bytes) {
  // Four characters for each started group of three bytes: 4 bytes give 4 * ((4 + 2) / 3) = 8.
  // EVP_EncodeBlock also writes a closing NUL, which falls on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return std::string();
  // EVP_DecodeBlock accepts '=' in the middle silently: check the alphabet
  // and the padding ourselves first.
  size_t padding = 0;
  // The text has at least four characters here, so looking at the second to last is in range.
  // "QQ==" has padding 2, "QUI=" has 1.
  if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  // Only the counted padding is left out of the check, so an '=' anywhere earlier fails as a
  // character outside the alphabet.
  for (size_t i = 0; i < text.size() - padding; ++i) {
    char c = text[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!ok) return std::nullopt;
  }
  std::string out(3 * (text.size() / 4), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes: for "QQ==" it returns 3, and taking off the
  // padding of 2 leaves the single byte "A".
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

}  // namespace lab
