/*
 * Builds labels from a template and removes them by timer, by name or all at once. AddLabels hands
 * each entry to AddLabel, which instantiates the template under this component's object, places
 * it, and then applies the optional parts. Up to the placement a failure gives the label up and
 * ends the list; after it, faults handled here are logged and the label stays. labelList holds
 * handles, and Forget takes a label out before it is destroyed.
 */
#include "actions/LabelUtils.h"

#include <algorithm>
#include <cmath>

#include "actions/AudioUtils.h"
#include "actions/LineUtils.h"
#include "actions/LookAtCamera.h"
#include "actions/UiUtils.h"
#include "bundles/LoadABManager.h"
#include "platform/content/EngineAssets.h"
#include "platform/content/Resources.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/Text.h"

namespace lab {

void LabelUtils::AddLabels(SceneObject*, SceneObject* root, const lab::Json& labels) {
  if (!labels.is_array()) {
    Log::Errorf("modelLabel: expected an array of labels, got {}", labels.dump());
    return;
  }
  for (size_t i = 0; i < labels.size(); ++i)
    if (!AddLabel(root, labels[i], i)) return;
}

bool LabelUtils::AddLabel(SceneObject* root, const lab::Json& label, size_t index) {
  std::shared_ptr<const SceneObject> original;
  original = LoadABManager::Instance()->loadAB<SceneObject>(kTemplatePath, kTemplateName, false);
  if (!original) {
    Log::Errorf("modelLabel[{}]: the template {} ({}) is not available", index, kTemplateName, kTemplatePath);
    return false;
  }
  if (!label.is_object() || !label.contains("transform")) {
    Log::Errorf("modelLabel[{}]: \"transform\" is missing", index);
    return false;
  }
  // The raw pointer serves only within this call; the list and the timer get the handle, because
  // the label may be closed before they use it.
  SceneObject* made = Owner()->GetScene()->Instantiate(*original, Owner(), false);
  Ref<SceneObject> labelRef(made);
  made->AddComponent<LookAtCamera2>();
  try {
    UiUtils::setTransform(made, label["transform"]);
  } catch (const std::exception& e) {
    Log::Errorf("modelLabel[{}]: \"transform\": {}", index, e.what());
    // The label isn't in labelList yet, so destroying it here leaves nothing to forget.
    DestroyImmediate(made);
    return false;
  }
  labelList.push_back(labelRef);
  const int layer = targetLayer;
  // The whole tree gets the layer, including the "info" children, one of which may carry the
  // leader line added below.
  made->ForEachInTree([layer](SceneObject* o) { o->SetLayer(layer); });

  SceneObject* info = made->Find("info");
  if (label.contains("rectTransform")) {
    try {
      // Thrown so that a missing child takes the same logging path as a malformed "rectTransform";
      // the label is kept either way.
      if (!info) throw UiFormatError("the label has no child \"info\"");
      UiUtils::setRectTransform(info, label["rectTransform"]);
    } catch (const std::exception& e) {
      Log::Errorf("modelLabel[{}]: \"rectTransform\": {}", index, e.what());
    }
  }
  if (label.contains("text")) {
    if (SceneObject* textObject = made->Find("info/bg/text")) {
      auto* text = textObject->GetOrAddComponent<Text>();
      text->SetColor(UiUtils::HexToColorConverter("#FFFFFF"));
      text->SetAlignment(TextAnchor::MiddleCenter);
      text->SetText(ScriptValue::Text(label["text"]));
      float size = kDefaultFontSize;
      if (label.contains("fontSize")) {
        if (auto v = ScriptValue::Float(label["fontSize"]))
          size = static_cast<float>(*v);
        else
          Log::Errorf("modelLabel[{}]: \"fontSize\" is not a number: {}", index, label["fontSize"].dump());
      }
      // The size is in the label's world units; the text object's own
      // units may be finer (its scale), and the engine's sizes are whole.
      const float unit = std::fabs(textObject->transform.LocalScale().x);
      // With the default 0.06 and a text scale of 0.01 the size becomes 6. At scale 1 it would
      // round to 0, so max raises it to 1. A scale of 0 skips the division and uses the size as
      // given.
      text->SetFontSize(std::max(1, static_cast<int>(std::lround(unit > 0 ? size / unit : size))));
    } else {
      Log::Errorf("modelLabel[{}]: the label has no child \"info/bg/text\"", index);
    }
  }
  // CloseLabels looks for this name. Without "key" the label keeps the name it got when
  // instantiated.
  if (label.contains("key")) made->SetName(ScriptValue::Text(label["key"]));
  if (label.contains("modelInfo")) {
    const lab::Json& modelInfo = label["modelInfo"];
    if (ScriptValue::Has(modelInfo, "lineType")) {
      const std::string lineType = ScriptValue::MemberText(modelInfo, "lineType");
      const std::string modelPath = ScriptValue::MemberText(modelInfo, "model");
      // The line type is the name of a child: "left" would look up "info/left". The line component
      // goes on that child, so the line starts there.
      SceneObject* from = made->Find("info/" + lineType);
      SceneObject* model = root && !modelPath.empty() ? root->Find(modelPath) : nullptr;
      if (!from)
        Log::Errorf("modelLabel[{}]: the label has no child \"info/{}\"; shown without its line", index, lineType);
      else if (!model)
        Log::Errorf("modelLabel[{}]: no model \"{}\" under the experiment root; shown without its line", index,
                    modelPath);
      else
        from->AddComponent<LineUtils>()->init(model, modelInfo);
    }
  }
  // Without a readable "time" no timer starts, and the label stays until it is closed or its scene
  // goes.
  if (label.contains("time")) {
    if (auto seconds = ScriptValue::Float(label["time"]))
      StartRoutine(RemoveAfter(labelRef, *seconds));
    else
      Log::Errorf("modelLabel[{}]: \"time\" is not a number: {}", index, label["time"].dump());
  }
  return true;
}

Routine LabelUtils::RemoveAfter(Ref<SceneObject> label, double seconds) {
  co_await WaitSeconds{seconds};
  SceneObject* o = label.Get();
  if (!o) co_return;  // closed already
  // Forget must come first: it compares against the live pointer, which DestroyImmediate makes
  // invalid.
  Forget(o);
  DestroyImmediate(o);
}

void LabelUtils::Forget(const SceneObject* label) {
  std::erase_if(labelList, [label](const Ref<SceneObject>& r) { return !r || r.Get() == label; });
}

void LabelUtils::CloseLabels(SceneObject*, SceneObject*, const lab::Json& names) {
  if (!names.is_array()) {
    Log::Errorf("closeModelLabel: expected an array of label names, got {}", names.dump());
    return;
  }
  if (names.empty()) {
    for (const Ref<SceneObject>& r : labelList)
      if (SceneObject* o = r.Get()) DestroyImmediate(o);
    // Erasing waits until the loop is over, since removing entries inside it would upset the
    // iteration. By then the destroyed labels' handles read as empty.
    std::erase_if(labelList, [](const Ref<SceneObject>& r) { return !r; });
    return;
  }
  for (const lab::Json& name : names) {
    const std::string wanted = ScriptValue::Text(name);
    SceneObject* found = nullptr;
    // Each name takes the first living direct child that matches. With two labels named "a", ["a"]
    // removes one and ["a", "a"] removes both.
    for (size_t i = 0; i < Owner()->ChildCount() && !found; ++i) {
      SceneObject* c = Owner()->Child(i);
      if (c->IsAlive() && c->Name() == wanted) found = c;
    }
    if (!found) continue;
    Forget(found);
    DestroyImmediate(found);
  }
}

}  // namespace lab
