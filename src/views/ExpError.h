#pragma once
// The wrong-answer overlay: `close` (bound to the overlay's close button)
// logs "关闭" and removes the overlay at the end of the frame.
//
// Templates hold it as {"type": "ExpError", "closeButton": "panel/close"}
// once RegisterExpErrorComponentType() has run (RegisterOverlayTemplates
// calls it).

#include "platform/core/Component.h"
#include "platform/core/Ref.h"
#include "platform/ui/Controls.h"

namespace lab {

class ExpError : public Component {
  LAB_COMPONENT(ExpError)
 public:
  // The close control; found as "panel/close" when not set.
  Ref<Button> closeButton;

  void close();

  void Start() override;
  void OnCloned(const CloneMap& map) override { RemapRef(closeButton, map); }
};

// Registers the template reader and writer of `ExpError` (once; later calls
// do nothing). Its one property, "closeButton", is the path of the close
// control's Button.
void RegisterExpErrorComponentType();

}  // namespace lab
