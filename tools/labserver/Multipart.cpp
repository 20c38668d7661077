/*
 * Splits a multipart/form-data body into its parts by walking from one boundary to the next. The
 * boundary comes from the Content-Type header, through the same parameter lookup that later reads
 * each part's name and file name. The walk copies the data out byte for byte and stops at the
 * closing delimiter or at the first error.
 */
#include "Multipart.h"

#include <cctype>

namespace labserver {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The value of `key` among "; key=value" parameters (quotes removed).
bool Param(std::string_view header, std::string_view key, std::string& out) {
  // Whatever stands before the first ';' is skipped, as it is the main value. Only the header's
  // side is lowercased, so `key` must be given in lower case.
  size_t pos = 0;
  while ((pos = header.find(';', pos)) != std::string_view::npos) {
    ++pos;
    std::string_view rest = Trim(header.substr(pos));
    size_t eq = rest.find('=');
    if (eq == std::string_view::npos) continue;
    // With "; x; name=a" the first try compares "x; name" and fails; the search then goes on from
    // the next ';' and finds "name".
    if (Lower(Trim(rest.substr(0, eq))) != key) continue;
    std::string_view v = rest.substr(eq + 1);
    if (!v.empty() && v.front() == '"') {
      size_t close = v.find('"', 1);
      if (close == std::string_view::npos) return false;
      // For "ab" in quotes the closing quote is at 3, so two characters are taken.
      out = std::string(v.substr(1, close - 1));
    } else {
      out = std::string(Trim(v.substr(0, v.find(';'))));
    }
    return true;
  }
  return false;
}

}  // namespace

// After a failure `parts` may still hold the parts read so far, so callers must go by the result.
// `error` is written only on failure.
bool ParseMultipart(std::string_view contentType, std::string_view body, std::vector<FormPart>& parts,
                    std::string& error) {
  parts.clear();
  if (Lower(Trim(contentType.substr(0, contentType.find(';')))) != "multipart/form-data") {
    error = "not a multipart/form-data body";
    return false;
  }
  std::string boundary;
  if (!Param(contentType, "boundary", boundary) || boundary.empty() || boundary.size() > 200) {
    error = "no boundary";
    return false;
  }
  const std::string delimiter = "--" + boundary;
  // Text before the first boundary is refused, not skipped.
  size_t pos = body.find(delimiter);
  if (pos != 0) {
    error = "the body does not start with the boundary";
    return false;
  }
  pos += delimiter.size();
  // At the top of each round `pos` is just past a delimiter and at most the body's size, so substr
  // can't throw; a body that ends there gives an empty string and the line break error.
  for (;;) {
    if (body.substr(pos, 2) == "--") return true;  // the closing delimiter
    if (body.substr(pos, 2) != "\r\n") {
      error = "a boundary is not followed by a line break";
      return false;
    }
    pos += 2;
    size_t headersEnd = body.find("\r\n\r\n", pos);
    if (headersEnd == std::string_view::npos) {
      error = "a part has no end of headers";
      return false;
    }
    FormPart part;
    bool named = false;
    std::string_view headers = body.substr(pos, headersEnd - pos);
    while (!headers.empty()) {
      size_t eol = headers.find("\r\n");
      std::string_view line = headers.substr(0, eol);
      headers = eol == std::string_view::npos ? std::string_view{} : headers.substr(eol + 2);
      size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string name = Lower(Trim(line.substr(0, colon)));
      std::string_view value = Trim(line.substr(colon + 1));
      if (name == "content-disposition") {
        if (Lower(Trim(value.substr(0, value.find(';')))) != "form-data") {
          error = "a part is not form-data";
          return false;
        }
        named = Param(value, "name", part.name);
        // The parameter's presence decides, so filename="" still marks a file.
        part.isFile = Param(value, "filename", part.fileName);
      } else if (name == "content-type") {
        part.contentType = std::string(value);
      }
    }
    if (!named) {
      error = "a part has no name";
      return false;
    }
    size_t dataStart = headersEnd + 4;
    // The line break before the delimiter belongs to the delimiter, not to the data. An empty
    // value is found at dataStart itself, with length 0.
    size_t next = body.find("\r\n" + delimiter, dataStart);
    if (next == std::string_view::npos) {
      error = "a part has no closing boundary";
      return false;
    }
    part.value = std::string(body.substr(dataStart, next - dataStart));
    parts.push_back(std::move(part));
    // With boundary "B" the delimiter is 3 long, so a match at 40 continues at 45.
    pos = next + 2 + delimiter.size();
  }
}

}  // namespace labserver
