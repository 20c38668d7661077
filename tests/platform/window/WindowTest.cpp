// The SDL window (under SDL's offscreen video driver, which the test
// environment selects) and its event pump feeding the input state.

#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/core/Engine.h"
#include "platform/input/Input.h"
#include "platform/input/InputEvents.h"
#include "platform/scene3d/Screen.h"
#include "platform/window/EventPump.h"
#include "platform/window/Window.h"

namespace lab {
namespace {

// Feeds made-up SDL events to a real window and checks what reaches Input, Screen and the engine's
// quit flag. Frame queues the events and steps the engine once; no test calls the pump itself, so
// that step has to carry the queue into the input state. The window is static and shared by the
// tests, while gtest builds a new engine and pump for each one. A test that changes the title or
// the full-screen mode therefore has to put it back.
class WindowTest : public ::testing::Test {
 protected:
  // Kept to the end of the process: destroying the context unloads Mesa's
  // driver, whose own allocations then show up as leaks of an unknown module.
  static void SetUpTestSuite() {
    // gtest can run the suite setup again in one process, for instance with --gtest_repeat; the
    // first window is then kept.
    if (window) return;
    WindowSettings s;
    s.width = 400;
    s.height = 300;
    // release() drops ownership on purpose, so no destructor takes the GL context down at exit.
    window = Window::Create(s).release();
  }
  void SetUp() override {
    ASSERT_NE(window, nullptr) << "no SDL window with OpenGL 3.3 under SDL_VIDEODRIVER="
                               << (std::getenv("SDL_VIDEODRIVER") ? std::getenv("SDL_VIDEODRIVER") : "(unset)");
    // The input queue is static and outlives the fixture, so events left by an earlier test would
    // show up in this one.
    InputEvents::Reset();
  }
  void TearDown() override { InputEvents::Reset(); }

  // Pushes an SDL event the way the platform would and runs one frame.
  void Frame(std::initializer_list<SDL_Event> events) {
    // Copies each event, because the elements of an initializer_list are const and the timestamp
    // is written here. SDL_PushEvent copies it again into SDL's queue.
    for (SDL_Event e : events) {
      e.common.timestamp = SDL_GetTicks();
      SDL_PushEvent(&e);
    }
    // One step per call: a press and its release go in separate calls so that each phase can be
    // seen. An empty list just lets a frame pass.
    engine.Step();
  }
  // SDL_Event is a union, so the type decides whether the motion or the button member is filled.
  // Coordinates are SDL's, with y counted down from the top.
  static SDL_Event Mouse(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT, Uint32 which = 0) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
      e.motion.x = x;
      e.motion.y = y;
      e.motion.which = which;
    } else {
      e.button.x = x;
      e.button.y = y;
      e.button.button = button;
      e.button.which = which;
      e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    }
    return e;
  }
  // The zeroed event leaves key.repeat at 0, which means a fresh press; a test for auto-repeat
  // sets it afterwards.
  static SDL_Event KeyEvent(Uint32 type, SDL_Keycode key) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = key;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    return e;
  }

  static Window* window;
  Engine engine{EngineSettings{.deterministic = true}};
  // Declared after engine because it is built from it; members are destroyed in reverse, so the
  // pump also goes first.
  EventPump pump{engine, *window};
};

Window* WindowTest::window = nullptr;

TEST_F(WindowTest, HasACoreContextAndSetsTheScreenSize) {
  EXPECT_FALSE(window->Offscreen());
  // epoxy reports the version as major times ten plus minor, so 33 stands for OpenGL 3.3.
  EXPECT_GE(epoxy_gl_version(), 33);
  EXPECT_FALSE(epoxy_is_desktop_gl() == 0);
  EXPECT_EQ(Screen::Width(), window->DrawableWidth());
  EXPECT_EQ(Screen::Height(), window->DrawableHeight());
  // Both sides are read after the call: the check is that Screen still agrees with the window, not
  // that the width became 320.
  window->SetOffscreenSize(320, 200);
  EXPECT_EQ(Screen::Width(), window->DrawableWidth());
}

TEST_F(WindowTest, MouseEventsBecomeBottomLeftPixelsAndButtonPhases) {
  const int h = window->DrawableHeight();
  Frame({Mouse(SDL_MOUSEMOTION, 10, 20)});
  EXPECT_FLOAT_EQ(Input::mousePosition().x, 10);
  // SDL counts y from the top and Input from the bottom: with a drawable 300 high, y 20 becomes
  // 280.
  EXPECT_FLOAT_EQ(Input::mousePosition().y, static_cast<float>(h - 20));
  Frame({Mouse(SDL_MOUSEBUTTONDOWN, 30, 40)});
  EXPECT_TRUE(Input::GetMouseButtonDown(0));
  // No motion event was sent to this point, so the press itself has to move the pointer.
  EXPECT_FLOAT_EQ(Input::mousePosition().x, 30);
  // A frame without events ends the "down" phase while the button stays held.
  Frame({});
  EXPECT_FALSE(Input::GetMouseButtonDown(0));
  EXPECT_TRUE(Input::GetMouseButton(0));
  Frame({Mouse(SDL_MOUSEBUTTONUP, 30, 40)});
  EXPECT_TRUE(Input::GetMouseButtonUp(0));
  // Right button is button 1.
  Frame({Mouse(SDL_MOUSEBUTTONDOWN, 5, 5, SDL_BUTTON_RIGHT)});
  EXPECT_TRUE(Input::GetMouseButtonDown(1));
}

TEST_F(WindowTest, MouseEventsSynthesisedFromTouchesAreDropped) {
  Frame({Mouse(SDL_MOUSEMOTION, 50, 50)});
  // SDL marks mouse events it makes from touches with this id. Fingers arrive as events of their
  // own, so accepting both would count one tap twice. The pointer must stay at 50, where the real
  // mouse left it.
  Frame({Mouse(SDL_MOUSEBUTTONDOWN, 90, 90, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID)});
  EXPECT_FALSE(Input::GetMouseButtonDown(0));
  EXPECT_FLOAT_EQ(Input::mousePosition().x, 50);
}

TEST_F(WindowTest, FingersKeepTheirIdsAndPhases) {
  const float w = static_cast<float>(window->DrawableWidth()), h = static_cast<float>(window->DrawableHeight());
  SDL_Event down{};
  down.type = SDL_FINGERDOWN;
  down.tfinger.fingerId = 7;
  // Finger positions are fractions of the window, y from the top. In a 400 x 300 drawable, 0.25
  // and 0.75 become x 100 and y 75 from the bottom.
  down.tfinger.x = 0.25f;
  down.tfinger.y = 0.75f;
  Frame({down});
  ASSERT_EQ(Input::touchCount(), 1);
  Touch t = Input::GetTouch(0);
  EXPECT_EQ(t.fingerId, 7);
  EXPECT_EQ(t.phase, TouchPhase::Began);
  EXPECT_NEAR(t.position.x, 0.25f * w, 0.5f);
  EXPECT_NEAR(t.position.y, 0.25f * h, 0.5f);
  // Copied from the press so that finger id 7 carries over and the event continues the same touch.
  SDL_Event move = down;
  move.type = SDL_FINGERMOTION;
  move.tfinger.x = 0.5f;
  Frame({move});
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
  SDL_Event up = move;
  up.type = SDL_FINGERUP;
  Frame({up});
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
}

TEST_F(WindowTest, KeysWheelAndTextReachTheInputState) {
  Frame({KeyEvent(SDL_KEYDOWN, SDLK_LEFT)});
  EXPECT_TRUE(Input::GetKeyDown(Key::LeftArrow));
  EXPECT_FLOAT_EQ(Input::GetAxisRaw("Horizontal"), -1);
  SDL_Event repeat = KeyEvent(SDL_KEYDOWN, SDLK_LEFT);
  repeat.key.repeat = 1;
  Frame({repeat});
  EXPECT_FALSE(Input::GetKeyDown(Key::LeftArrow)) << "auto-repeat is not a new press";
  Frame({KeyEvent(SDL_KEYUP, SDLK_LEFT)});
  EXPECT_TRUE(Input::GetKeyUp(Key::LeftArrow));

  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = 2;
  Frame({wheel});
  // Two wheel notches give 0.2, so one notch is worth 0.1 on this axis.
  EXPECT_NEAR(Input::GetAxis("Mouse ScrollWheel"), 0.2f, 1e-5f);

  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  SDL_strlcpy(text.text.text, "实验", sizeof(text.text.text));
  Frame({text});
  EXPECT_EQ(Input::inputString(), "实验");
}

TEST_F(WindowTest, TitleAndFullScreenReachTheSdlWindow) {
  auto* sdl = static_cast<SDL_Window*>(window->SdlWindow());
  EXPECT_STREQ(SDL_GetWindowTitle(sdl), "labplayer");
  window->SetTitle("简单电路");
  EXPECT_EQ(window->Title(), "简单电路");
  EXPECT_STREQ(SDL_GetWindowTitle(sdl), "简单电路");
  // Restores the shared window's title, which the first check of this test relies on when the
  // suite is repeated.
  window->SetTitle("labplayer");

  ASSERT_FALSE(window->Fullscreen());
  window->SetFullscreen(true);
  EXPECT_TRUE(window->Fullscreen());
  // This flag is made of more than one bit, so the masked value is compared with the whole flag; a
  // nonzero test would also accept plain full screen.
  EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP, SDL_WINDOW_FULLSCREEN_DESKTOP);
  EXPECT_EQ(Screen::Width(), window->DrawableWidth());
  window->SetFullscreen(false);
  EXPECT_FALSE(window->Fullscreen());
  EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
}

TEST_F(WindowTest, ClosingTheWindowAsksTheEngineToQuit) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  Frame({quit});
  EXPECT_TRUE(engine.QuitRequested());
}

struct KeyCase {
  SDL_Keycode sdl;
  Key key;
};

// TranslateKey is static, so no window or fixture is needed. Both enter keys map to Return, and a
// key that is not tracked gives Key::None.
TEST(EventPumpKeys, TranslatesTheTrackedKeys) {
  const KeyCase cases[] = {
      {SDLK_a, Key::A},           {SDLK_z, Key::Z},        {SDLK_0, Key::Alpha0},          {SDLK_9, Key::Alpha9},
      {SDLK_F1, Key::F1},         {SDLK_F12, Key::F12},    {SDLK_RETURN, Key::Return},     {SDLK_KP_ENTER, Key::Return},
      {SDLK_ESCAPE, Key::Escape}, {SDLK_UP, Key::UpArrow}, {SDLK_RSHIFT, Key::RightShift}, {SDLK_CAPSLOCK, Key::None}};
  for (const KeyCase& c : cases) EXPECT_EQ(EventPump::TranslateKey(c.sdl), c.key) << SDL_GetKeyName(c.sdl);
}

}  // namespace
}  // namespace lab
