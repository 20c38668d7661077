/*
 * Turns JSON material descriptions into MaterialAsset values and back, and builds a sprite from a
 * picture plus optional settings. Text enters through ReadMaterialText, which only parses and
 * hands the result to ReadMaterial. Reading fails as a whole only when the text does not parse or
 * the root is not an object; a bad entry inside costs that entry and a warning. WriteMaterial
 * emits the same keys that ReadMaterial accepts.
 */
#include "platform/content/MaterialFile.h"

#include <algorithm>

#include "platform/core/Log.h"

namespace lab {

namespace {
std::optional<Color> ColorFromJson(const lab::Json& j) {
  if (j.is_string()) return Color::FromHex(j.get<std::string>());
  if (j.is_array() && (j.size() == 3 || j.size() == 4)) {
    // Alpha starts at 1, so a three-element array such as [1, 0, 0] gives an opaque colour.
    float v[4] = {0, 0, 0, 1};
    for (size_t i = 0; i < j.size(); ++i) {
      std::optional<float> f = JsonToFloat(j[i]);
      if (!f) return std::nullopt;
      v[i] = *f;
    }
    return Color(v[0], v[1], v[2], v[3]);
  }
  return std::nullopt;
}

// Writes to out only after all n numbers have converted, so a failure halfway leaves the caller's
// values alone. The local buffer holds four floats, so n must not exceed 4.
bool Floats(const lab::Json& meta, const char* key, float* out, size_t n) {
  if (!meta.is_object() || !meta.contains(key)) return false;
  const auto& j = meta[key];
  if (!j.is_array() || j.size() != n) return false;
  float v[4];
  for (size_t i = 0; i < n; ++i) {
    std::optional<float> f = JsonToFloat(j[i]);
    if (!f) return false;
    v[i] = *f;
  }
  std::copy(v, v + n, out);
  return true;
}
}  // namespace

std::optional<MaterialAsset> ReadMaterialText(std::string_view text, std::string name, std::string_view source) {
  std::string error;
  lab::Json j = lab::ParseJsonOrDiscarded(text, &error);
  if (j.is_discarded()) {
    Log::Errorf("{}: the material is not valid JSON: {}", source, error);
    return std::nullopt;
  }
  return ReadMaterial(j, std::move(name), source);
}

std::optional<MaterialAsset> ReadMaterial(const lab::Json& j, std::string name, std::string_view source) {
  if (!j.is_object()) {
    Log::Errorf("{}: a material must be a JSON object", source);
    return std::nullopt;
  }
  MaterialAsset m;
  m.name = std::move(name);
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& key = it.key();
    const auto& v = *it;
    if (key == "shader" && v.is_string()) {
      m.shader = v.get<std::string>();
    } else if (key == "renderQueue" && v.is_number_integer() && JsonToInt(v)) {
      // The condition has already tried this conversion; an integer that does not convert ends in
      // the warning branch below.
      m.renderQueue = *JsonToInt(v);
    } else if (key == "colors" && v.is_object()) {
      for (auto c = v.begin(); c != v.end(); ++c) {
        if (auto color = ColorFromJson(*c)) {
          m.colors[c.key()] = *color;
        } else {
          Log::Warningf("{}: /colors/{}: expected a colour, skipped", source, c.key());
        }
      }
    } else if (key == "floats" && v.is_object()) {
      for (auto f = v.begin(); f != v.end(); ++f) {
        if (std::optional<float> number = JsonToFloat(*f)) {
          m.floats[f.key()] = *number;
        } else {
          Log::Warningf("{}: /floats/{}: expected a number a float holds, skipped", source, f.key());
        }
      }
    } else if (key == "textures" && v.is_object()) {
      for (auto t = v.begin(); t != v.end(); ++t) {
        if (t->is_string()) {
          m.textures[t.key()] = t->get<std::string>();
        } else {
          Log::Warningf("{}: /textures/{}: expected a sprite name, skipped", source, t.key());
        }
      }
    } else {
      // Known keys with the wrong type land here too: "shader": 5 leaves the shader at its
      // default.
      Log::Warningf("{}: /{}: unknown or malformed property, skipped", source, key);
    }
  }
  return m;
}

lab::Json WriteMaterial(const MaterialAsset& m) {
  lab::Json j = {{"shader", m.shader}};
  // A negative queue is left out, so reading the result back yields the default queue.
  if (m.renderQueue >= 0) j["renderQueue"] = m.renderQueue;
  if (!m.colors.empty()) {
    lab::Json colors = lab::Json::object();
    for (auto& [k, c] : m.colors) colors[k] = "#" + c.ToHexRGBA();
    j["colors"] = colors;
  }
  if (!m.floats.empty()) j["floats"] = m.floats;
  if (!m.textures.empty()) j["textures"] = m.textures;
  return j;
}

SpriteAsset MakeSprite(std::string name, std::shared_ptr<const ImageData> image, const lab::Json& meta,
                       std::string_view source) {
  SpriteAsset s;
  s.name = std::move(name);
  // The size must be read before the image is moved away below. Without an image it is 0 by 0, and
  // then no rect from meta can pass the check.
  float w = image ? static_cast<float>(image->width) : 0, h = image ? static_cast<float>(image->height) : 0;
  s.texture = std::move(image);
  s.rect = {0, 0, w, h};
  float v[4];
  if (Floats(meta, "rect", v, 4)) {
    // In a 64 by 32 picture [32, 0, 32, 32] passes, since 32 + 32 = 64; [40, 0, 32, 32] would
    // reach 72 and is refused.
    if (v[0] >= 0 && v[1] >= 0 && v[2] > 0 && v[3] > 0 && v[0] + v[2] <= w && v[1] + v[3] <= h) {
      s.rect = {v[0], v[1], v[2], v[3]};
    } else {
      Log::Warningf("{}: the sprite {}: the rect lies outside the picture; the whole picture is used", source, s.name);
    }
  }
  if (Floats(meta, "pivot", v, 2)) s.pivot = {v[0], v[1]};
  if (Floats(meta, "border", v, 4)) s.border = {v[0], v[1], v[2], v[3]};
  if (meta.is_object() && meta.contains("pixelsPerUnit"))
    if (std::optional<float> ppu = JsonToFloat(meta["pixelsPerUnit"]); ppu && *ppu > 0) s.pixelsPerUnit = *ppu;
  return s;
}

}  // namespace lab
