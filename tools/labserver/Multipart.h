#pragma once
// multipart/form-data bodies, parsed strictly: the parts in order, or an
// error text.

#include <string>
#include <string_view>
#include <vector>

namespace labserver {

struct FormPart {
  std::string name;
  std::string fileName;     // empty: a text field
  std::string contentType;  // as sent; may be empty
  std::string value;
  bool isFile = false;
};

// `contentType` is the request's Content-Type header. False (with `error`)
// when it is not multipart/form-data or the body is malformed.
bool ParseMultipart(std::string_view contentType, std::string_view body, std::vector<FormPart>& parts,
                    std::string& error);

}  // namespace labserver
