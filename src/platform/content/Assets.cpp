/*
 * Maps asset kinds to and from their names through one table, recognises an audio format by its
 * leading bytes and looks up material colours. Unknown input gives "?", an empty optional or
 * Unknown, not an error.
 */
#include "platform/content/Assets.h"

#include <array>
#include <utility>

namespace lab {

namespace {
constexpr std::array<std::pair<AssetKind, std::string_view>, 8> kKindNames{{
    {AssetKind::Template, "template"},
    {AssetKind::Sprite, "sprite"},
    {AssetKind::Audio, "audio"},
    {AssetKind::Text, "text"},
    {AssetKind::Material, "material"},
    {AssetKind::Clip, "clip"},
    {AssetKind::Model, "model"},
    {AssetKind::Mesh, "mesh"},
}};
}  // namespace

std::string_view AssetKindName(AssetKind kind) {
  for (auto& [k, n] : kKindNames)
    if (k == kind) return n;
  return "?";
}

std::optional<AssetKind> AssetKindFromName(std::string_view name) {
  for (auto& [k, n] : kKindNames)
    if (n == name) return k;
  return std::nullopt;
}

AudioFormat SniffAudioFormat(std::string_view b) {
  // Bytes 4 to 7 hold the RIFF size and are not compared, so a WAV needs 12 bytes to be recognised
  // and an Ogg only 4.
  if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WAVE") return AudioFormat::Wav;
  if (b.size() >= 4 && b.substr(0, 4) == "OggS") return AudioFormat::Ogg;
  return AudioFormat::Unknown;
}

std::optional<Color> MaterialAsset::GetColor(std::string_view property) const {
  auto it = colors.find(property);
  if (it == colors.end()) return std::nullopt;
  return it->second;
}

}  // namespace lab
