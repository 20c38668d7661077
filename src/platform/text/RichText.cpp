// The rich-text markup parser. Two passes: tokens first, then tags are
// matched so that only balanced tags take effect and everything else stays
// readable as typed.

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

#include "platform/text/Text.h"

namespace lab {
namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes of
// UTF-8 text can be where char is signed.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The result is a view into the caller's storage, so it lives no longer than that text.
// All-whitespace input gives an empty view.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct NamedColor {
  std::string_view name;
  std::uint32_t rgba;
};

// Packed as 0xRRGGBBAA, with lower-case names because lookups are lower-cased first. Keep the
// array length equal to the number of entries: a spare slot would have an empty name and match
// empty text.
constexpr std::array<NamedColor, 25> kNamedColors{{
    {"black", 0x000000FF},       {"white", 0xFFFFFFFF},    {"red", 0xFF0000FF},       {"green", 0x008000FF},
    {"blue", 0x0000FFFF},        {"yellow", 0xFFFF00FF},   {"cyan", 0x00FFFFFF},      {"aqua", 0x00FFFFFF},
    {"magenta", 0xFF00FFFF},     {"fuchsia", 0xFF00FFFF},  {"grey", 0x808080FF},      {"gray", 0x808080FF},
    {"orange", 0xFFA500FF},      {"purple", 0x800080FF},   {"brown", 0xA52A2AFF},     {"lime", 0x00FF00FF},
    {"maroon", 0x800000FF},      {"navy", 0x000080FF},     {"olive", 0x808000FF},     {"silver", 0xC0C0C0FF},
    {"teal", 0x008080FF},        {"darkblue", 0x0000A0FF}, {"lightblue", 0xADD8E6FF}, {"clear", 0x00000000},
    {"transparent", 0x00000000},
}};

// Red sits in the top byte: 0xFFA500FF gives r 1, g 165/255 (about 0.647), b 0, a 1.
Color FromRgba(std::uint32_t v) {
  return {((v >> 24) & 0xFF) / 255.0f, ((v >> 16) & 0xFF) / 255.0f, ((v >> 8) & 0xFF) / 255.0f, (v & 0xFF) / 255.0f};
}

// "24", "1.5" and "24PX" are accepted. The number must use up the whole text, so "12 px" fails on
// the space left once the suffix is gone.
std::optional<float> ParseSize(std::string_view text) {
  text = Trim(text);
  if (text.size() > 2 && Lower(text.substr(text.size() - 2)) == "px") text.remove_suffix(2);
  float value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also reads "inf" and "nan", and a NaN would get past value <= 0, hence the separate
  // finite check.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value <= 0) return {};
  return value;
}

enum class TagKind { None, Bold, Italic, Color, Size };

struct Token {
  std::string_view raw;  // as typed
  TagKind kind = TagKind::None;
  bool closing = false;
  Color color{};
  float size = 0;
  // Starts true for tags too; ParseRichText clears it on both halves of a matched pair.
  bool literal = true;  // shown as text
};

// Reads "<...>" at the start of s; kind None when it is not a tag we know.
Token ReadTag(std::string_view raw) {
  // Expects raw to start with '<' and end with '>', so it holds at least two characters and the
  // subtraction below cannot wrap. "<>" gives an empty body and stays kind None.
  Token t;
  t.raw = raw;
  std::string_view body = raw.substr(1, raw.size() - 2);
  if (!body.empty() && body.front() == '/') {
    t.closing = true;
    body.remove_prefix(1);
  }
  std::string_view name = body;
  std::string_view value;
  bool hasValue = false;
  if (auto eq = body.find('='); eq != std::string_view::npos) {
    name = body.substr(0, eq);
    value = Trim(body.substr(eq + 1));
    hasValue = true;
    // One matching pair of quotes is dropped, so "red" and 'red' both work. The length check keeps
    // a lone quote from counting as its own partner.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
  }
  const std::string lname = Lower(Trim(name));
  if (t.closing) {
    // A closer carries no value: "</color=red>" keeps kind None and so stays text.
    if (hasValue) return t;
    if (lname == "b") t.kind = TagKind::Bold;
    if (lname == "i") t.kind = TagKind::Italic;
    if (lname == "color") t.kind = TagKind::Color;
    if (lname == "size") t.kind = TagKind::Size;
    return t;
  }
  if ((lname == "b" || lname == "i") && !hasValue) {
    t.kind = lname == "b" ? TagKind::Bold : TagKind::Italic;
  } else if (lname == "color" && hasValue) {
    // A value that does not parse leaves kind None, which makes the whole tag plain text.
    if (auto c = ParseTextColor(value)) {
      t.kind = TagKind::Color;
      t.color = *c;
    }
  } else if (lname == "size" && hasValue) {
    if (auto s = ParseSize(value)) {
      t.kind = TagKind::Size;
      t.size = *s;
    }
  }
  return t;
}

// Text from textStart up to i is pending. It is flushed only when a known tag is found or the
// input ends, so unknown tags simply remain inside the surrounding text token. "a<x>b<i>" gives
// "a<x>b" and "<i>". Tokens view the markup, which must outlive them.
std::vector<Token> Tokenize(std::string_view markup) {
  std::vector<Token> tokens;
  std::size_t textStart = 0;
  std::size_t i = 0;
  auto flushText = [&](std::size_t end) {
    if (end > textStart) tokens.push_back(Token{markup.substr(textStart, end - textStart)});
  };
  while (i < markup.size()) {
    if (markup[i] != '<') {
      ++i;
      continue;
    }
    // A tag candidate ends at the next '>' unless another '<' comes first.
    std::size_t close = markup.find_first_of("<>", i + 1);
    // In "1 < 2 <b>" the first '<' meets another '<' before any '>', so it is stepped over as text
    // and the second one is read as the tag.
    if (close == std::string_view::npos || markup[close] != '>') {
      ++i;
      continue;
    }
    Token tag = ReadTag(markup.substr(i, close - i + 1));
    if (tag.kind == TagKind::None) {
      i = close + 1;
      continue;
    }
    flushText(i);
    tokens.push_back(tag);
    i = close + 1;
    textStart = i;
  }
  flushText(markup.size());
  return tokens;
}

}  // namespace

std::optional<Color> ParseTextColor(std::string_view text) {
  text = Trim(text);
  // A leading '#' rules out names. Without it names are tried first, and what matches none is read
  // as hex.
  if (!text.empty() && text.front() == '#') {
    text.remove_prefix(1);
  } else {
    const std::string name = Lower(text);
    for (const NamedColor& c : kNamedColors) {
      if (c.name == name) return FromRgba(c.rgba);
    }
  }
  if (text.size() != 3 && text.size() != 4 && text.size() != 6 && text.size() != 8) return {};
  std::uint32_t digits[8];
  for (std::size_t k = 0; k < text.size(); ++k) {
    int d = HexDigit(text[k]);
    if (d < 0) return {};
    digits[k] = static_cast<std::uint32_t>(d);
  }
  std::uint32_t rgba = 0;
  if (text.size() <= 4) {  // #RGB / #RGBA: each digit doubled
    for (std::size_t k = 0; k < 4; ++k) {
      // A missing fourth digit counts as F, meaning opaque: "#F80" becomes 0xFF8800FF and "#F808"
      // becomes 0xFF880088.
      std::uint32_t d = k < text.size() ? digits[k] : 0xF;
      rgba = (rgba << 8) | (d << 4) | d;
    }
  } else {
    // Six digits are padded with FF for alpha; eight are used as they are.
    for (std::size_t k = 0; k < 8; ++k) rgba = (rgba << 4) | (k < text.size() ? digits[k] : 0xF);
  }
  return FromRgba(rgba);
}

std::vector<RichTextRun> ParseRichText(std::string_view markup) {
  std::vector<Token> tokens = Tokenize(markup);

  // Match closers to the innermost opener of the same kind; openers left
  // open inside it stay literal.
  std::vector<std::size_t> open;
  // Here open holds the token indexes of openers not yet closed, innermost last. In
  // "<b><i>x</b></i>" the </b> pairs with <b> and discards <i>, so </i> finds no partner. The
  // result is a bold "<i>x" followed by a plain "</i>".
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    Token& t = tokens[k];
    if (t.kind == TagKind::None) continue;
    if (!t.closing) {
      open.push_back(k);
      continue;
    }
    auto it = std::find_if(open.rbegin(), open.rend(), [&](std::size_t o) { return tokens[o].kind == t.kind; });
    if (it == open.rend()) continue;  // stray closer: literal
    std::size_t opener = *it;
    // next(it).base() is the forward iterator to the opener itself, so this erases it and
    // everything opened after it. That keeps the matched pairs properly nested, which the look
    // stack below relies on.
    open.erase(std::next(it).base(), open.end());
    tokens[opener].literal = false;
    t.literal = false;
  }

  struct Look {
    std::optional<Color> color;
    std::optional<float> size;
    bool bold = false;
    bool italic = false;
  };
  // The bottom entry is the unset base look. Each matched closer pops what its opener pushed, so
  // the stack never becomes empty and back() stays valid.
  std::vector<Look> stack{Look{}};
  std::vector<RichTextRun> runs;
  auto append = [&](std::string_view text) {
    if (text.empty()) return;
    const Look& look = stack.back();
    if (!runs.empty()) {
      RichTextRun& last = runs.back();
      // Comparing looks rather than tags lets "<b>a</b><b>b</b>" come out as the single bold run
      // "ab".
      if (last.color == look.color && last.size == look.size && last.bold == look.bold && last.italic == look.italic) {
        last.text.append(text);
        return;
      }
    }
    runs.push_back(RichTextRun{std::string(text), look.color, look.size, look.bold, look.italic});
  };
  for (const Token& t : tokens) {
    if (t.literal) {
      append(t.raw);
    } else if (t.closing) {
      stack.pop_back();
    } else {
      // Starts from a copy of the enclosing look, so a nested tag changes one property and
      // inherits the others.
      Look look = stack.back();
      switch (t.kind) {
        case TagKind::Bold:
          look.bold = true;
          break;
        case TagKind::Italic:
          look.italic = true;
          break;
        case TagKind::Color:
          look.color = t.color;
          break;
        case TagKind::Size:
          look.size = t.size;
          break;
        case TagKind::None:
          break;
      }
      stack.push_back(look);
    }
  }
  return runs;
}

}  // namespace lab
