/*
 * Records what an extra camera sees into RGB24 textures, one per Update, and publishes them by
 * name in the experiment data's transcribeList. Launch validates the script value and puts a
 * component on a new child of the root; Init then sets up the camera and its render target and
 * starts the Record routine. Record opens and closes the time window through isPlaying and
 * readBack, and Update captures while that window is open. The component and the table share
 * ownership of the frames, so they outlive the object, which Record destroys at the end.
 */
#include "actions/TranscribeUtils.h"

#include "actions/UiUtils.h"
#include "engine/ExperimentDataManager.h"
#include "platform/core/Log.h"
#include "platform/core/SceneObject.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Texture.h"
#include "session/JsonValue.h"

namespace lab {

namespace {

// Serves the camera numbers as well as the times. A missing key and an unreadable value both give
// nullopt, so a caller that must tell them apart tests contains() first, as Problem does for the
// optional keys.
std::optional<double> Seconds(const lab::Json& object, const char* key) {
  if (!object.contains(key)) return std::nullopt;
  try {
    return JsonDouble(object[key]);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> TranscribeUtils::Problem(const lab::Json& v) {
  if (!v.is_object()) return "the value is not an object";
  if (!v.contains("name") || JsonText(v["name"]).empty()) return "\"name\" is missing or empty";
  if (!v.contains("camera") || !v["camera"].is_object()) return "\"camera\" is missing or not an object";
  const lab::Json& camera = v["camera"];
  if (!camera.contains("transform")) return "\"camera\" has no \"transform\"";
  try {
    // A throwaway object takes the transform, so the parser Init uses later also decides here
    // whether the array is valid, before anything is created under the root.
    SceneObject probe("probe");
    UiUtils::setTransform(&probe, camera["transform"]);
  } catch (const std::exception& e) {
    return std::string("\"camera\"/\"transform\": ") + e.what();
  }
  for (const char* key : {"fieldOfView", "nearClipPlane"})
    if (camera.contains(key) && !Seconds(camera, key)) return std::string("\"camera\"/\"") + key + "\" is not a number";
  if (camera.contains("color")) {
    try {
      UiUtils::HexToColorConverter(JsonText(camera["color"]));
    } catch (const std::exception& e) {
      return std::string("\"camera\"/\"color\": ") + e.what();
    }
  }
  const std::optional<double> play = Seconds(v, "playTime");
  // Written as a negated comparison so that NaN is refused too: NaN > 0 is false.
  if (!play || !(*play > 0)) return "\"playTime\" is missing or not a number above 0";
  if (v.contains("awaitTime")) {
    const std::optional<double> wait = Seconds(v, "awaitTime");
    if (!wait || !(*wait >= 0)) return "\"awaitTime\" is not a number of 0 or more";
  }
  return std::nullopt;
}

TranscribeUtils* TranscribeUtils::Launch(SceneObject* exp, SceneObject* root, const lab::Json& jsonData) {
  if (std::optional<std::string> problem = Problem(jsonData)) {
    Log::Errorf("transcribe: {}; nothing is recorded ({})", *problem, jsonData.dump());
    return nullptr;
  }
  if (!root) {
    Log::Error("transcribe: there is no experiment root to record under");
    return nullptr;
  }
  SceneObject* object = root->CreateChild("transcribe");
  auto* transcribe = object->AddComponent<TranscribeUtils>();
  transcribe->Init(exp, root, jsonData);
  return transcribe;
}

void TranscribeUtils::Init(SceneObject* /*exp*/, SceneObject* /*root*/, const lab::Json& jsonData) {
  // Init is public and can be reached without Launch, so it checks again. On failure the whole
  // owner goes, not just this component.
  if (std::optional<std::string> problem = Problem(jsonData)) {
    Log::Errorf("transcribe: {}; nothing is recorded", *problem);
    Destroy(Owner());
    return;
  }
  keyName = JsonText(jsonData["name"]);
  const lab::Json& settings = jsonData["camera"];
  Camera* c = Owner()->AddComponent<Camera>();
  camera = c;
  if (auto fov = Seconds(settings, "fieldOfView")) c->fieldOfView = static_cast<float>(*fov);
  if (auto nearPlane = Seconds(settings, "nearClipPlane")) c->nearClipPlane = static_cast<float>(*nearPlane);
  if (settings.contains("color")) {
    c->clearFlags = CameraClearFlags::SolidColor;
    c->backgroundColor = UiUtils::HexToColorConverter(JsonText(settings["color"]));
  }
  renderTexture = std::make_shared<RenderTexture>(kSize, kSize, 24, "RuntimeRenderTexture");
  // Read back only while frames are captured, not while waiting.
  renderTexture->readBack = false;
  c->targetTexture = renderTexture;
  c->SetLayerVisible("Hint", false);
  UiUtils::setTransform(Owner(), settings["transform"]);
  // Problem has already established that "playTime" reads as a number, so the optional
  // dereferenced below holds a value; "awaitTime" may be absent and then means no wait.
  const double wait = Seconds(jsonData, "awaitTime").value_or(0.0);
  StartRoutine(Record(wait, *Seconds(jsonData, "playTime")));
}

Routine TranscribeUtils::Record(double awaitTime, double playTime) {
  if (awaitTime > 0) co_await WaitSeconds{awaitTime};
  ExperimentDataManager* data = ExperimentDataManager::Instance();
  if (data->transcribeList.count(keyName))
    Log::Warningf("transcribe: a recording named {} exists already; the new one replaces it", keyName);
  // The entry is emptied before isPlaying is set, because Capture appends to it and would
  // otherwise add to the frames of an earlier recording.
  data->transcribeList[keyName] = {};
  isPlaying = true;
  if (renderTexture) renderTexture->readBack = true;
  co_await WaitSeconds{playTime};
  isPlaying = false;
  if (renderTexture) renderTexture->readBack = false;
  // The manager is looked up again, since the routine was suspended for playTime seconds and the
  // earlier pointer may be stale. The assignment makes the entry exactly this recording's frames.
  if (ExperimentDataManager* d = ExperimentDataManager::InstanceOrNull()) d->transcribeList[keyName] = textures;
  Log::Infof("transcribe: {} recorded {} frames", keyName, textures.size());
  Destroy(Owner());
}

void TranscribeUtils::Capture() {
  // One frame is 512 * 512 * 3 = 786432 bytes, or 0.75 MiB. With the default caps the frame count
  // is reached first: 300 frames take 225 MiB of the 256 allowed.
  const std::size_t frameBytes = static_cast<std::size_t>(kSize) * kSize * 3;
  if (textures.size() >= maxFrames || bytes_ + frameBytes > maxBytes) {
    if (!capped_)
      Log::Warningf("transcribe: {} reached its cap of {} frames ({} MiB); later frames are not kept", keyName,
                    textures.size(), bytes_ >> 20);
    capped_ = true;
    return;
  }
  auto frame = std::make_shared<Texture2D>(kSize, kSize, TextureFormat::RGB24);
  frame->wrapMode = WrapMode::Clamp;
  frame->filterMode = FilterMode::Point;
  frame->name = keyName + "#" + std::to_string(textures.size());
  // ReadPixels is given a rectangle but no source, so the target has to be made active first. It
  // stays active afterwards; OnDestroy clears it.
  RenderTexture::SetActive(renderTexture);
  frame->ReadPixels(Rect{0, 0, static_cast<float>(kSize), static_cast<float>(kSize)}, 0, 0);
  textures.push_back(frame);
  bytes_ += frameBytes;
  // Readers see the frames captured so far.
  if (ExperimentDataManager* d = ExperimentDataManager::InstanceOrNull()) d->transcribeList[keyName].push_back(frame);
}

void TranscribeUtils::Update() {
  if (isPlaying && renderTexture) Capture();
}

void TranscribeUtils::OnDestroy() {
  // The active target is shared static state, so it is cleared only if it is still this one. The
  // camera's pointer is dropped as well, or it would keep the target alive.
  if (renderTexture && RenderTexture::Active() == renderTexture) RenderTexture::SetActive(nullptr);
  if (Camera* c = camera.Get()) c->targetTexture.reset();
  renderTexture.reset();
}

}  // namespace lab
