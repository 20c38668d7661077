/*
 * Shows one line of instruction text and keeps it legible against the camera's background. Awake
 * finds the camera, Init creates the label and starts the optional sound, and Update does nothing
 * until both references are there. Update remembers the last background it handled and repaints
 * the label after a change.
 */
#include "plugins/panels/ExpPlugin_Hint.h"

#include <cmath>

#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/scene3d/Camera.h"
#include "platform/ui/Text.h"
#include "plugins/panels/BoardContent.h"
#include "plugins/panels/StartOverLaunchers.h"
#include "session/GameDataManager.h"
#include "session/JsonValue.h"

namespace lab {

bool ExpPlugin_Hint::AreColorsSimilar(const Color& a, const Color& b, float threshold, bool ignoreAlpha) {
  const float dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b, da = ignoreAlpha ? 0.0f : a.a - b.a;
  return std::sqrt(dr * dr + dg * dg + db * db + da * da) <= threshold;
}

void ExpPlugin_Hint::Awake() {
  Scene* scene = GetScene();
  if (SceneObject* main = scene ? scene->Find("MainCamera") : nullptr) camera = main->GetComponent<Camera>();
}

void ExpPlugin_Hint::Init(SceneObject* /*exp*/, SceneObject* /*root*/, const lab::Json& jsonData,
                          std::function<void()> /*myAction*/) {
  if (!jsonData.is_object()) {
    Log::Errorf("Hint: the value is not an object ({}); no hint shown", jsonData.dump());
    return;
  }
  if (SceneObject* textObject = Owner()->Find("text")) {
    Text* label = textObject->AddComponent<Text>();
    label->SetFontSize(30);
    label->SetColor(defaultTextColor);
    label->SetAlignment(TextAnchor::UpperCenter);
    label->SetFontStyle(FontStyle::Bold);
    label->SetSupportRichText(true);
    label->SetText(JsonText(jsonData.value("text", lab::Json())));
    text = label;
  } else {
    Log::Error("Hint: the template has no child \"text\"; the hint shows no text");
  }
  if (jsonData.contains("audio")) PlayBoardSound(*Owner(), "Hint_Audio", JsonText(jsonData["audio"]));

  if (GameDataManager::Instance()->expType == "double") GameDataManager::Instance()->checkPkEexit();
}

void ExpPlugin_Hint::Update() {
  Camera* cam = camera.Get();
  Text* label = text.Get();
  // Leaving before lastBgColor is written keeps a background change pending until both the camera
  // and the label exist.
  if (!cam || !label) return;
  const Color bg = cam->backgroundColor;
  const float dr = bg.r - lastBgColor.r, dg = bg.g - lastBgColor.g, db = bg.b - lastBgColor.b,
              da = bg.a - lastBgColor.a;
  if (dr * dr + dg * dg + db * db + da * da < 1e-10f) return;
  lastBgColor = bg;
  // With a threshold of 1, a background of (0, 0.5, 0) is about 0.5 from the green and gives white
  // text, while black is about 1.0006 away and leaves the text green. Alpha plays no part here,
  // though a change of alpha does lead to a new comparison.
  label->SetColor(AreColorsSimilar(bg, defaultTextColor, 1.0f, true) ? Color::White() : defaultTextColor);
}

}  // namespace lab
