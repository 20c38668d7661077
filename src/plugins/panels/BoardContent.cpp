/*
 * Fills a board made from a template with text, a picture, an object template or a mixed list, and
 * handles its sound and its closing. FillBoardContent works on the content object of the scroll
 * view and returns a message for the first problem, or nothing on success; what was changed before
 * a problem stays changed. "text" is written first, then "contentType" may overwrite or remove
 * that label. CloseBoardAndComplete closes the board before the optional animation and passes on
 * the step's completion.
 */
#include "plugins/panels/BoardContent.h"

#include <glm/glm.hpp>

#include "actions/AnimationUtils.h"
#include "actions/AudioUtils.h"
#include "actions/UiUtils.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Layout.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "plugins/panels/PanelAssets.h"

namespace lab {

namespace {

constexpr const char* kContentPath = "bg/ScrollView/Viewport/Content";

// The board's rich-text labels in the default style: white 36 at the top
// left. The board's own label is the template's when it has one; the texts
// of a mixture are new labels in the default style.
struct BoardTextStyle {
  int fontSize = 36;
  Color color = Color::White();
  TextAnchor alignment = TextAnchor::UpperLeft;
};

void ApplyStyle(Text& label, const BoardTextStyle& style) {
  label.SetFontSize(style.fontSize);
  label.SetColor(style.color);
  label.SetAlignment(style.alignment);
  label.SetSupportRichText(true);
}

// The rich-text label of "text": the template's, or a new one in the
// default style.
Text* BoardLabel(SceneObject& textObject) {
  // The template's label keeps its own font size, colour and alignment; only rich text is forced
  // on.
  if (Text* own = textObject.GetComponent<Text>()) {
    own->SetSupportRichText(true);
    return own;
  }
  Text* label = textObject.AddComponent<Text>();
  ApplyStyle(*label, BoardTextStyle{});
  return label;
}

SceneObject* NewControl(SceneObject& parent, const std::string& name) {
  SceneObject* o = parent.CreateChild(name);
  // The new child is given its parent's layer explicitly, so that it is treated like the rest of
  // the board by whatever selects objects by layer.
  o->SetLayer(parent.Layer());
  o->AddComponent<RectTransform>();
  return o;
}

// A picture object: {"sprite", optional "rectTransform"}.
std::optional<std::string> AddPicture(SceneObject& content, const lab::Json& picture) {
  if (!picture.is_object()) return "a picture is not an object";
  SceneObject* img = NewControl(content, "img");
  auto* image = img->AddComponent<Image>();
  if (picture.contains("sprite")) {
    // A missing sprite was logged by the lookup; the picture stays empty.
    image->SetSprite(PanelAssets::LoadSprite("BlackBoard_Sprite", ScriptValue::Text(picture["sprite"])));
  }
  if (picture.contains("rectTransform")) {
    // The one placement helper: every key is read before any is applied, so
    // a bad later key leaves the picture as it was.
    try {
      // By now the picture object exists. A format error becomes the returned message, and the
      // object stays on the board without the placement.
      UiUtils::setRectTransform(img, picture["rectTransform"]);
    } catch (const UiFormatError& e) {
      return std::string("\"rectTransform\": ") + e.what();
    }
  }
  return std::nullopt;
}

void DestroyTextChild(SceneObject& content) {
  // Removed at once, not at the end of the frame, so the old label takes no part in the layout and
  // cannot be mistaken for the new "text" children of a mixture.
  if (SceneObject* text = content.Find("text")) DestroyImmediate(text);
}

}  // namespace

// Looks at direct children only and returns the first match. Children that are no longer alive are
// passed over, so a living one of the same name further on is still found.
SceneObject* FindExpChild(SceneObject* exp, std::string_view name) {
  if (!exp) return nullptr;
  for (size_t i = 0; i < exp->ChildCount(); ++i) {
    SceneObject* c = exp->Child(i);
    if (c->IsAlive() && c->Name() == name) return c;
  }
  return nullptr;
}

std::optional<std::string> FillBoardContent(SceneObject& board, const lab::Json& value) {
  SceneObject* content = board.Find(kContentPath);
  SceneObject* textObject = content ? content->Find("text") : nullptr;
  // Checked before anything is changed, so a template without this path is reported with the board
  // untouched.
  if (!textObject) return std::string("the board template has no \"") + kContentPath + "/text\"";
  // This pointer is good only while the "text" child exists. The Image, Prefab and mixture
  // branches destroy that child, so they must not use the label afterwards.
  Text* label = BoardLabel(*textObject);

  if (value.contains("text")) label->SetText(ScriptValue::Text(value["text"]));
  if (!value.contains("contentType")) return std::nullopt;

  const std::string type = ScriptValue::Text(value["contentType"]);
  if (!value.contains("content") || !value["content"].is_object())
    return "\"contentType\" \"" + type + "\" without a \"content\" object";
  const lab::Json& c = value["content"];

  if (type == "text") {
    if (!c.contains("text")) return std::string("\"contentType\" \"text\" without \"content\".\"text\"");
    // Replaces the top-level "text" set above when both are given.
    label->SetText(ScriptValue::Text(c["text"]));
  } else if (type == "Image") {
    if (!c.contains("image")) return std::string("\"contentType\" \"Image\" without \"content\".\"image\"");
    // A single picture is placed by its own rect, not by the layout.
    if (auto* fitter = content->GetComponent<ContentSizeFitter>()) DestroyImmediate(fitter);
    if (auto* layout = content->GetComponent<VerticalLayoutGroup>()) DestroyImmediate(layout);
    DestroyTextChild(*content);
    return AddPicture(*content, c["image"]);
  } else if (type == "Prefab") {
    DestroyTextChild(*content);
    const std::string name = ScriptValue::MemberText(c, "prefab");
    // An empty name is not looked up and gives the same message as an unknown one. The label is
    // already removed at this point.
    std::shared_ptr<const SceneObject> original = name.empty() ? nullptr : PanelAssets::LoadTemplate("Prefab", name);
    if (!original) return "\"contentType\" \"Prefab\": no object template \"" + name + "\" in \"Prefab\"";
    // The copy goes into the board's own scene when it has one, otherwise into the current scene.
    Scene& scene = board.GetScene() ? *board.GetScene() : Scene::Current();
    scene.Instantiate(*original, content, false);
  } else if (type == "mixture") {
    DestroyTextChild(*content);
    if (c.contains("childAlignment")) {
      std::optional<int> alignment = ScriptValue::Int(c["childAlignment"]);
      // The range is tested before the cast, so 4 is accepted while 9 or a non-integer returns the
      // message. Without a layout group a valid value has no effect.
      if (!alignment || *alignment < 0 || *alignment > 8)
        return "\"childAlignment\" is not an integer from 0 to 8: " + c["childAlignment"].dump();
      if (auto* layout = content->GetComponent<VerticalLayoutGroup>())
        layout->SetChildAlignment(static_cast<TextAnchor>(*alignment));
    }
    if (!c.contains("itemList") || !c["itemList"].is_array())
      return std::string("\"contentType\" \"mixture\" without an \"itemList\" array");
    // Children are created in list order. An unknown item type is skipped, while a bad picture
    // ends the loop and keeps the items already added.
    for (const lab::Json& item : c["itemList"]) {
      const std::string itemType = ScriptValue::MemberText(item, "type");
      if (itemType == "text") {
        SceneObject* t = NewControl(*content, "text");
        Text* itemLabel = t->AddComponent<Text>();
        ApplyStyle(*itemLabel, BoardTextStyle{});
        itemLabel->SetText(ScriptValue::MemberText(item, "text"));
        // The layout sets the width; the text's own lines set the height.
        t->AddComponent<ContentSizeFitter>()->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
      } else if (itemType == "image") {
        // The item itself is the picture object: "sprite" and "rectTransform" stand beside "type",
        // not in a nested object as with "Image".
        if (auto problem = AddPicture(*content, item)) return problem;
      }
    }
  }
  // Any other content type leaves only "text".
  return std::nullopt;
}

void PlayBoardSound(SceneObject& board, std::string_view folder, const std::string& name) {
  // Each call adds a new source, so a second sound does not cut off the first. The source sits on
  // the board and belongs to it.
  auto* source = board.AddComponent<AudioSource>();
  source->playOnAwake = false;
  source->clip = PanelAssets::LoadClip(folder, name);
  source->volume = 0.8f;
  source->pitch = 1;
  // Zero makes the sound fully 2D, so its loudness does not depend on where the board is.
  source->spatialBlend = 0;
  source->loop = false;
  source->Play();
}

void CloseBoardAndComplete(std::string_view board, const lab::Json& value, std::function<void()> done,
                           const std::function<void()>& close) {
  const bool animate = value.contains("animation");
  // Copied before close() runs, because closing may destroy whatever holds the step's value; after
  // it only the copy is used. The board name is still needed for the log, so its characters must
  // outlive close().
  lab::Json animation = animate ? value["animation"] : lab::Json();
  close();
  // With an animation, completion is handed to the player and not called here; without one it is
  // called directly, if set. The key's presence decides, even when its value is null.
  if (animate) {
    AnimationUtils* animations = AnimationUtils::Instance();
    if (!animations) {
      Log::Errorf("{}: no AnimationUtils to play \"animation\"; the step does not complete", board);
      return;
    }
    animations->PlayAnimation(animation, std::move(done));
  } else if (done) {
    done();
  }
}

}  // namespace lab
