#pragma once
// What the black boards share: filling the board's scroll content from the
// step value ("text", "contentType" with "content"), playing a board's
// opening sound, and closing a board to complete its step.

#include "platform/core/Json.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lab {

class SceneObject;

// Fills "bg/ScrollView/Viewport/Content" of the board. Returns a
// description of what is wrong with the value or the template, or nullopt
// when the board shows what the value asks for. A missing sprite is not a
// fault (the picture stays empty); a missing object template is.
std::optional<std::string> FillBoardContent(SceneObject& board, const lab::Json& value);

// Adds an audio source to the board and plays the clip of that folder once
// (volume 0.8, two-dimensional, not looping).
void PlayBoardSound(SceneObject& board, std::string_view folder, const std::string& name);

// Runs `close` (which removes the board, `value` with it) and then completes
// the step with `done`, after the value's "animation" when it has one. What
// the completion needs is copied before `close`. Without AnimationUtils the
// step is logged (as `board`'s) and never completes.
void CloseBoardAndComplete(std::string_view board, const lab::Json& value, std::function<void()> done,
                           const std::function<void()>& close);

// The direct child of "Exp" with that name, or nullptr.
SceneObject* FindExpChild(SceneObject* exp, std::string_view name);

}  // namespace lab
