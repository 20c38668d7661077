// The preference store: the file read at the first use, the stored colours
// parsed as start-up parses them, and a save and a reload that keep every
// value.
#include "FuzzSupport.h"
#include "platform/core/Json.h"
#include "platform/core/Preferences.h"
#include "session/JsonValue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lab::fuzz::QuietLog();
  const auto file = lab::fuzz::WriteScratch("prefs.json", lab::fuzz::Bytes(data, size));
  lab::Preferences::SetFile(file.string());
  static const char* kKeys[] = {"cameraColor", "hadeColor", "hadeColor2", "marqueeColor", "jsonString"};
  std::string before[5];
  for (int i = 0; i < 5; ++i) {
    before[i] = lab::Preferences::GetString(kKeys[i], "-");
    // The stored colour form {"r","g","b","a"}, read through the values' text.
    if (auto j = lab::ParseJson(before[i]); j && j->is_object()) {
      try {
        for (const char* c : {"r", "g", "b", "a"}) (void)lab::JsonDouble(lab::JsonAt(*j, c));
      } catch (const std::exception&) {
      }
    }
  }
  if (!lab::Preferences::Save()) return 0;
  lab::Preferences::SetFile(file.string());
  for (int i = 0; i < 5; ++i)
    if (lab::Preferences::GetString(kKeys[i], "-") != before[i]) __builtin_trap();  // lost in a save
  return 0;
}
