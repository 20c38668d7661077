/*
 * Turns bytes into MD5 hex digests, and to and from Base64, through OpenSSL's EVP functions.
 * Md5Hex and Md5HexOfFile both feed an Md5Digest and then finish it, so a string in memory and a
 * file read in blocks take the same path. The Base64 functions keep no state and size their output
 * before calling OpenSSL.
 */
#include "platform/io/Codec.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

namespace lab {

// Keeps the OpenSSL type out of the header. Once a step fails, `ok` stays false, later input is
// ignored and FinishHex returns an empty string.
struct Md5Digest::Context {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  bool ok = false;
};

Md5Digest::Md5Digest() : context_(std::make_unique<Context>()) {
  context_->ok = context_->ctx && EVP_DigestInit_ex(context_->ctx.get(), EVP_md5(), nullptr);
}

// Defaulted here because unique_ptr needs the complete Context to delete it.
Md5Digest::~Md5Digest() = default;

void Md5Digest::Update(std::string_view bytes) {
  if (context_->ok && !bytes.empty())
    context_->ok = EVP_DigestUpdate(context_->ctx.get(), bytes.data(), bytes.size()) != 0;
}

std::string Md5Digest::FinishHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!context_->ok || !EVP_DigestFinal_ex(context_->ctx.get(), digest, &len)) return {};
  // The context is used up: a second FinishHex returns empty.
  context_->ok = false;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned i = 0; i < len; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

std::string Md5Hex(std::string_view bytes) {
  Md5Digest d;
  d.Update(bytes);
  return d.FinishHex();
}

std::optional<std::string> Md5HexOfFile(const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return std::nullopt;
  Md5Digest d;
  char buffer[1 << 16];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) d.Update(std::string_view(buffer, n));
  // fread returns 0 at the end and on an error alike; without this check a half-read file would
  // get the digest of its first part.
  if (std::ferror(f.get())) return std::nullopt;
  std::string hex = d.FinishHex();
  if (hex.empty()) return std::nullopt;
  return hex;
}

std::string Base64Encode(std::string_view bytes) {
  // Four characters for each started group of three bytes: 4 bytes give 4 * (6 / 3) = 8. The NUL
  // that EVP_EncodeBlock appends lands on the string's own terminator.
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
  if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  for (size_t i = 0; i < text.size() - padding; ++i) {
    char c = text[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!ok) return std::nullopt;
  }
  std::string out(3 * (text.size() / 4), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes: "TQ==" gives n = 3, and taking off 2 leaves the
  // single byte "M".
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

}  // namespace lab
