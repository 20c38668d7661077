#pragma once
// Autoplay for the wire steps: when a wire plugin waits on the experiment
// root, autoplay lays the wire as a user would, through injected input:
//   "electricWire": presses the first terminal, moves to its partner (the
//                   second terminal) in a few frames and releases there;
//   "electricWire2": drags the plug (the drag box) onto the first socket
//                   (target box).
// One log line per wire: "autoplay: wire <from path> to <to path>".

#include <cstdint>

#include "platform/core/Ref.h"

namespace lab {

class Component;
class SceneObject;

struct AutoplayWires {
  // Frames a wire step must wait before it is laid, and moves per pull.
  int settleFrames = 15;
  int pullFrames = 8;
  int maxAttempts = 3;

  // True while a wire step is waiting to be laid (autoplay then presses
  // nothing else); false without one, or once it has been tried
  // maxAttempts times or has nothing to connect.
  bool Tick(SceneObject* exp, std::uint64_t frame);

 private:
  Ref<Component> plugin_;
  std::uint64_t since_ = 0;
  int attempts_ = 0;
};

}  // namespace lab
