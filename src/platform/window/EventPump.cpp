/*
 * Feeds SDL's event queue into the engine's input queue, from a hook on the input phase that lives
 * as long as the pump does. Poll measures the window once, then drains the queue: positions are
 * converted to drawable pixels and pushed to InputEvents, while window events go to the Window and
 * a quit goes to the close handler or the engine. The engine and the window are held by reference,
 * so both must outlive the pump.
 */
#include "platform/window/EventPump.h"

#include "platform/core/Log.h"
#include "platform/input/InputEvents.h"
#include "platform/scene3d/Screen.h"
#include "platform/sdl/SdlLibrary.h"
#include "platform/window/Window.h"

namespace lab {

EventPump::EventPump(Engine& engine, Window& window) : engine_(engine), window_(window) {
  // Turns off SDL's own conversion in both directions: no touches made from the mouse, no mouse
  // events made from touches.
  Sdl().SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  Sdl().SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  // The lambda keeps this pointer, so the hook must be removed before the pump dies; the
  // destructor does that.
  hook_ = engine_.AddPhaseHook(
      Phase::Input, [this] { Poll(); }, kHookOrder);
}

EventPump::~EventPump() { engine_.RemovePhaseHook(hook_); }

Key EventPump::TranslateKey(std::int32_t code) {
  // Relies on the letters being consecutive in Key as they are in SDL: SDLK_c - SDLK_a is 2, which
  // gives Key::A + 2. The digits and F1 to F12 work the same way.
  if (code >= SDLK_a && code <= SDLK_z) return static_cast<Key>(static_cast<int>(Key::A) + (code - SDLK_a));
  if (code >= SDLK_0 && code <= SDLK_9) return static_cast<Key>(static_cast<int>(Key::Alpha0) + (code - SDLK_0));
  if (code >= SDLK_F1 && code <= SDLK_F12) return static_cast<Key>(static_cast<int>(Key::F1) + (code - SDLK_F1));
  switch (code) {
    case SDLK_SPACE:
      return Key::Space;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return Key::Return;
    case SDLK_ESCAPE:
      return Key::Escape;
    case SDLK_BACKSPACE:
      return Key::Backspace;
    case SDLK_TAB:
      return Key::Tab;
    case SDLK_DELETE:
      return Key::Delete;
    case SDLK_INSERT:
      return Key::Insert;
    case SDLK_HOME:
      return Key::Home;
    case SDLK_END:
      return Key::End;
    case SDLK_PAGEUP:
      return Key::PageUp;
    case SDLK_PAGEDOWN:
      return Key::PageDown;
    case SDLK_UP:
      return Key::UpArrow;
    case SDLK_DOWN:
      return Key::DownArrow;
    case SDLK_LEFT:
      return Key::LeftArrow;
    case SDLK_RIGHT:
      return Key::RightArrow;
    case SDLK_LSHIFT:
      return Key::LeftShift;
    case SDLK_RSHIFT:
      return Key::RightShift;
    case SDLK_LCTRL:
      return Key::LeftControl;
    case SDLK_RCTRL:
      return Key::RightControl;
    case SDLK_LALT:
      return Key::LeftAlt;
    case SDLK_RALT:
      return Key::RightAlt;
    default:
      return Key::None;
  }
}

void EventPump::Poll() {
  auto* sdlWindow = static_cast<SDL_Window*>(window_.SdlWindow());
  if (!sdlWindow) return;  // offscreen: input comes from scripts
  // Window size in points, the unit of SDL's mouse positions. The lower bound of 1 below keeps the
  // scale from dividing by zero.
  int pointsW = 1, pointsH = 1;
  Sdl().SDL_GetWindowSize(sdlWindow, &pointsW, &pointsH);
  const float drawW = static_cast<float>(window_.DrawableWidth());
  const float drawH = static_cast<float>(window_.DrawableHeight());
  const float sx = drawW / static_cast<float>(std::max(1, pointsW));
  const float sy = drawH / static_cast<float>(std::max(1, pointsH));
  // SDL's y runs down from the top, ours up from the bottom. With an 800x600 window and a
  // 1600x1200 drawable the scale is 2, so (100, 50) becomes (200, 1100).
  auto toPixels = [&](int x, int y) { return glm::vec2(x * sx, drawH - y * sy); };

  SDL_Event e;
  while (Sdl().SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        // A handler replaces the default: the engine then keeps running unless the handler stops
        // it.
        if (onCloseRequested)
          onCloseRequested();
        else
          engine_.Quit();
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) window_.OnResized();
        if (e.window.event == SDL_WINDOWEVENT_ENTER) InputEvents::SetMousePresent(true);
        if (e.window.event == SDL_WINDOWEVENT_LEAVE) InputEvents::SetMousePresent(false);
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;
        InputEvents::Push(RawInputEvent::PointerMove(toPixels(e.motion.x, e.motion.y)));
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        // Left is 0, right 1 and middle 2; other buttons get -1 and are dropped.
        int button = e.button.button == SDL_BUTTON_LEFT     ? 0
                     : e.button.button == SDL_BUTTON_RIGHT  ? 1
                     : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                            : -1;
        if (button < 0) break;
        glm::vec2 at = toPixels(e.button.x, e.button.y);
        InputEvents::Push(e.type == SDL_MOUSEBUTTONDOWN ? RawInputEvent::ButtonDown(button, at)
                                                        : RawInputEvent::ButtonUp(button, at));
        break;
      }
      case SDL_MOUSEWHEEL: {
        if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
        float notches = static_cast<float>(e.wheel.y);
        // SDL negates the amount when it reports a flipped wheel, so a flipped -1 is turned back
        // into +1. A purely horizontal scroll has y = 0 and pushes nothing.
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        if (notches != 0) InputEvents::PushWheel(notches);
        break;
      }
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        // Finger ids are 64-bit and arbitrary; ours are small ints, unique per touch.
        int finger = static_cast<int>(e.tfinger.fingerId & 0x7FFFFFFF);
        // SDL gives finger positions as fractions of the window, from 0 to 1, so no point scale is
        // needed: y = 0.25 on a 1080 pixel high drawable becomes 810.
        float x = e.tfinger.x * drawW;
        float y = (1.0f - e.tfinger.y) * drawH;
        if (e.type == SDL_FINGERDOWN) InputEvents::PushFingerDown(finger, x, y);
        if (e.type == SDL_FINGERMOTION) InputEvents::PushFingerMove(finger, x, y);
        if (e.type == SDL_FINGERUP) InputEvents::PushFingerUp(finger, x, y);
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        // A held key counts as one press; the text it repeats still arrives through SDL_TEXTINPUT.
        if (e.key.repeat) break;
        Key key = TranslateKey(e.key.keysym.sym);
        if (key == Key::None) break;
        if (e.type == SDL_KEYDOWN)
          InputEvents::PushKeyDown(key);
        else
          InputEvents::PushKeyUp(key);
        break;
      }
      case SDL_TEXTINPUT:
        InputEvents::PushText(e.text.text);
        break;
      default:
        break;
    }
  }
}

}  // namespace lab
