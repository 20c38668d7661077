// Models: glTF text or binary (GLB), imported as the bundle reader does, and
// the template the import makes read back into a scene object.
#include "FuzzSupport.h"
#include "platform/content/ModelImport.h"
#include "platform/content/Template.h"
#include "platform/core/SceneObject.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lab::fuzz::QuietLog();
  // A model may name further files (buffers); the harness offers one.
  lab::ModelFileReader reader = [](const std::string& rel) -> std::optional<std::string> {
    if (rel == "model.bin") return std::string(64, '\0');
    return std::nullopt;
  };
  auto model = lab::ImportGltf(lab::fuzz::Bytes(data, size), "fuzz.gltf", "Model", reader);
  if (model) auto object = lab::ReadTemplate(model->templateJson, "fuzz.gltf", nullptr);
  return 0;
}
