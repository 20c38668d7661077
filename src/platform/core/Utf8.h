#pragma once
// UTF-8: decoding, encoding, validating, counting and stepping by code
// point. Outside text may hold any bytes: nothing here throws, an invalid or
// cut-off sequence reads as one U+FFFD per byte, and every position returned
// lies within the string.

#include <cstddef>
#include <string>
#include <string_view>

namespace lab {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point at s[i] and advances i past it. An invalid byte
// (a stray continuation, a cut-off or overlong sequence, a surrogate, a
// value above U+10FFFF) gives U+FFFD and advances by one. i < s.size().
char32_t DecodeUtf8(std::string_view s, std::size_t& i);

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view s);

// Appends cp as UTF-8; a surrogate or a value above U+10FFFF appends U+FFFD.
void AppendUtf8(std::string& out, char32_t cp);

// Code points in s (each invalid byte counts as one).
std::size_t CountCodePoints(std::string_view s);

// UTF-16 code units of s (code points above U+FFFF count two).
std::size_t Utf16Length(std::string_view s);

// The position after the code point at pos (s.size() at or past the end).
std::size_t NextCodePoint(std::string_view s, std::size_t pos);

// The start of the code point that ends at pos (0 at the start).
std::size_t PrevCodePoint(std::string_view s, std::size_t pos);

// The start of the code point that holds the byte at pos: pos itself when a
// code point starts there or pos is at or past the end.
std::size_t CodePointStart(std::string_view s, std::size_t pos);

}  // namespace lab
