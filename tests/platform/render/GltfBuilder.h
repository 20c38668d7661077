#pragma once
// Writes small glTF 2.0 files for tests: one embedded buffer (a data URI),
// accessors over float and integer arrays, and the rest of the document
// as JSON the test fills in.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/Json.h"
#include "platform/io/Codec.h"
#include "platform/io/Image.h"

namespace lab::test {

class GltfBuilder {
 public:
  GltfBuilder() {
    doc["asset"] = {{"version", "2.0"}};
    for (const char* k : {"buffers", "bufferViews", "accessors", "meshes", "nodes", "materials"})
      doc[k] = Json::array();
    doc["scenes"] = Json::array({{{"nodes", Json::array()}}});
    doc["scene"] = 0;
  }

  // An accessor over floats; `type` "SCALAR", "VEC2", "VEC3", "VEC4" or "MAT4".
  int Floats(const std::vector<float>& values, const std::string& type, bool minMax = false) {
    const int view = View(values.data(), values.size() * 4);
    Json a = {
        {"bufferView", view}, {"componentType", 5126}, {"count", values.size() / Components(type)}, {"type", type}};
    if (minMax) {
      const int n = Components(type);
      std::vector<float> lo(n, 1e30f), hi(n, -1e30f);
      for (std::size_t i = 0; i < values.size(); ++i) {
        lo[i % n] = std::min(lo[i % n], values[i]);
        hi[i % n] = std::max(hi[i % n], values[i]);
      }
      a["min"] = lo;
      a["max"] = hi;
    }
    doc["accessors"].push_back(a);
    return static_cast<int>(doc["accessors"].size()) - 1;
  }
  // An accessor over unsigned shorts (indices, joints) or normalised shorts.
  int Shorts(const std::vector<std::uint16_t>& values, const std::string& type, int componentType = 5123,
             bool normalized = false) {
    const int view = View(values.data(), values.size() * 2);
    Json a = {{"bufferView", view},
              {"componentType", componentType},
              {"count", values.size() / Components(type)},
              {"type", type}};
    if (normalized) a["normalized"] = true;
    doc["accessors"].push_back(a);
    return static_cast<int>(doc["accessors"].size()) - 1;
  }
  // A buffer view over raw bytes (pictures); its index.
  int View(const void* data, std::size_t size) {
    while (bytes_.size() % 4) bytes_.push_back(0);
    const std::size_t offset = bytes_.size();
    bytes_.resize(offset + size);
    std::memcpy(bytes_.data() + offset, data, size);
    doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", size}});
    return static_cast<int>(doc["bufferViews"].size()) - 1;
  }
  // A PNG embedded as a data URI; the image index.
  int Image(const ImageData& image) {
    if (!doc.contains("images")) doc["images"] = Json::array();
    doc["images"].push_back({{"uri", "data:image/png;base64," + Base64Encode(EncodePng(image))}});
    return static_cast<int>(doc["images"].size()) - 1;
  }
  int Add(const char* kind, Json value) {
    if (!doc.contains(kind)) doc[kind] = Json::array();
    doc[kind].push_back(std::move(value));
    return static_cast<int>(doc[kind].size()) - 1;
  }
  void Root(int node) { doc["scenes"][0]["nodes"].push_back(node); }

  std::string Text() {
    Json out = doc;
    out["buffers"] = Json::array(
        {{{"byteLength", bytes_.size()},
          {"uri", "data:application/octet-stream;base64," + Base64Encode(std::string(bytes_.begin(), bytes_.end()))}}});
    return out.dump();
  }

  Json doc;

 private:
  static int Components(const std::string& type) {
    if (type == "VEC2") return 2;
    if (type == "VEC3") return 3;
    if (type == "VEC4") return 4;
    if (type == "MAT4") return 16;
    return 1;
  }
  std::vector<char> bytes_;
};

}  // namespace lab::test
