#pragma once
// The top menu on the title bar: the running time, the report, feedback,
// settings and colour views (each opened once under the menu, closing
// itself), the sound switch and leaving the experiment. "left/feedback"
// and "right/color" are optional; the other controls missing are logged
// and simply absent.

#include <memory>
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"

namespace lab {

class SceneObject;
class Text;

class ExpPlugin_TopMenu : public Component {
  LAB_COMPONENT(ExpPlugin_TopMenu)
 public:
  // The time label on "left/schedule/time".
  Ref<Text> timeText;

  void Init(SceneObject* exp, SceneObject* root);
  // After the clock's tick: the label follows the running clock; once it
  // stops the last time stays.
  void LateUpdate() override;

  // What the controls do (public so that tools and tests can drive them).
  void OpenView(const std::string& childName, const std::string& path);
  static void SetSound(bool on);
  void RequestExit();
};

}  // namespace lab
