/*
 * Fills a picture panel from its JSON value: the child "img" is placed by "rectTransform" first
 * and then given the sprite that "sprite" names, so a value without a sprite still moves the
 * picture.
 */
#include "plugins/panels/ExpPlugin_Chartlet.h"

#include "actions/UiUtils.h"
#include "platform/core/Log.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/Graphic.h"
#include "plugins/panels/PanelAssets.h"
#include "session/JsonValue.h"

namespace lab {

void ExpPlugin_Chartlet::Init(SceneObject* /*exp*/, SceneObject* /*root*/, const lab::Json& jsonData,
                              std::function<void()> /*myAction*/) {
  SceneObject* img = Owner()->Find("img");
  Image* image = img ? img->GetComponent<Image>() : nullptr;
  // Covers a missing child as well as a child without an Image.
  if (!image) {
    Log::Error("Chartlet: the template has no image \"img\"; nothing is shown");
    return;
  }
  if (jsonData.contains("rectTransform")) UiUtils::setRectTransform(img, jsonData["rectTransform"]);
  if (!jsonData.contains("sprite")) {
    Log::Error("Chartlet: the value has no \"sprite\"; nothing is shown");
    return;
  }
  image->SetSprite(PanelAssets::LoadSprite("Chartlet_Sprite", JsonText(jsonData["sprite"])));
}

}  // namespace lab
