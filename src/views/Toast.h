#pragma once
// The overlay service: toasts that vanish by themselves, a blocking mask
// with a text, a loading indicator with a text, and a two-button dialog.
// Each overlay is an instance of a built-in template parented under the
// "Toast" scene object, which carries a screen-overlay canvas drawn above
// everything else and survives scene changes. Several overlays may be up at
// once. The timers are frame routines of this component (scaled game time).

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Ref.h"
#include "platform/core/Singleton.h"
#include "platform/ui/UiTypes.h"
#include "views/ToastPlacement.h"

namespace lab {

class Toast : public SceneSingleton<Toast> {
  LAB_COMPONENT(Toast)
 public:
  // Drawn above every other canvas.
  static constexpr int kSortingOrder = 30000;

  void showToast(const std::string& text) { showToast(text, 1.5f); }
  void showToast(const std::string& text, float time);
  // time 0: stays until the caller destroys it.
  SceneObject* showMask(const std::string& text, float time);
  SceneObject* showLoading(const std::string& text) { return showLoading(text, 20.0f); }
  SceneObject* showLoading(const std::string& text, float time);
  // Either button closes the dialog at once, then calls its callback if given.
  // Returns the dialog (nullptr when none could be shown), so that a caller
  // whose question became moot can close it.
  SceneObject* showDialog(const std::string& text, std::function<void()> callback, std::function<void()> callback2);

 protected:
  void SingletonAwake() override;

 private:
  // Instantiates a template under this object and fills its text child.
  SceneObject* Show(const char* templatePath, const char* textPath, const std::string& text);
  void DestroyLater(SceneObject* instance, float seconds);
  void PlaceToast(SceneObject& toast);
  void PlaceToast(SceneObject& toast, const std::vector<ScreenObstacle>& seen);
  std::vector<const SceneObject*> ToastsUp() const;
  void LateUpdate() override;

  // The toasts up, where they went (screen pixels) and whether they dim
  // the screen for want of a free place.
  struct Placed {
    Ref<SceneObject> toast;
    UiRect rect;
    bool shaded = false;
  };
  std::vector<Placed> placed_;
  // The toast template's box: the widest and the lowest a toast is.
  std::optional<glm::vec2> templateSize_;
};

}  // namespace lab
