#pragma once
// Material files and sprite settings as content writes them.
//
// A material file is a small JSON object:
//   {"shader": "Unlit/Transparent", "renderQueue": 3000,
//    "colors": {"_Color": "#FFFFFF00"}, "floats": {"_Glossiness": 0.2},
//    "textures": {"_MainTex": "ui/white"}}
// Colours are "#RRGGBB", "#RRGGBBAA" or [r, g, b, a] in 0..1.

#include "platform/core/Json.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/content/Assets.h"

namespace lab {

std::optional<MaterialAsset> ReadMaterialText(std::string_view text, std::string name, std::string_view source);
std::optional<MaterialAsset> ReadMaterial(const lab::Json& json, std::string name, std::string_view source);
lab::Json WriteMaterial(const MaterialAsset& material);

// A sprite over a picture. `meta` may give "rect" [x, y, w, h] (pixels,
// origin bottom left; default: the whole picture), "pivot" [x, y] (0..1),
// "border" [l, b, r, t] and "pixelsPerUnit"; bad values are reported and
// the defaults kept.
SpriteAsset MakeSprite(std::string name, std::shared_ptr<const ImageData> image, const lab::Json& meta,
                       std::string_view source);

}  // namespace lab
