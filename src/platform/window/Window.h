#pragma once
// The window and its OpenGL 3.3 core context.
//
// Two modes:
// - on screen: an SDL2 window (resizable, high-DPI aware) with a GL context
//   made through SDL; vertical sync is off because the engine paces frames;
// - offscreen: no display at all, a surfaceless EGL context (Mesa's
//   EGL_PLATFORM_SURFACELESS_MESA, llvmpipe when there is no GPU). The
//   renderer draws into its own framebuffers either way, so the offscreen
//   mode needs no default framebuffer. Headless runs and tests use it.
//
// One window per process; the context is current on the main thread.

#include <memory>
#include <string>
#include <string_view>

namespace lab {

struct WindowSettings {
  std::string title = "labplayer";
  int width = 1280;  // points (screen coordinates) on screen, pixels offscreen
  int height = 720;
  bool offscreen = false;
  bool fullscreen = false;  // on screen: start in desktop full screen
  bool resizable = true;
  bool highDpi = true;
};

class Window {
 public:
  // Creates the window and makes its context current. nullptr (and an error
  // line saying why) when no window or context can be made.
  static std::unique_ptr<Window> Create(const WindowSettings& settings);
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  // The live window, if any.
  static Window* Current();
  // Whether windows of that SDL video driver can be seen: not those of
  // "offscreen" and "dummy", the drivers SDL falls back to without a display.
  static bool ShowsOnScreen(std::string_view sdlVideoDriver);

  bool Offscreen() const { return settings_.offscreen; }
  // The size of what GL draws into, in pixels (the points times the
  // display scale on high-DPI screens).
  int DrawableWidth() const;
  int DrawableHeight() const;
  // Offscreen there is no display to follow: the caller picks the size.
  void SetOffscreenSize(int width, int height);

  // The title bar's text (kept offscreen too, where nothing shows it).
  const std::string& Title() const { return settings_.title; }
  void SetTitle(const std::string& title);
  // Desktop full screen (the display's own mode, no mode switch) or the
  // window as it was. Offscreen only the state is kept. On an X display
  // without a window manager that does full screen (a kiosk session), the
  // window itself is moved and sized over the display, without borders, so
  // that what SDL reports is the window's real size.
  bool Fullscreen() const { return settings_.fullscreen; }
  void SetFullscreen(bool fullscreen);

  void MakeCurrent();
  // Shows the default framebuffer (no-op offscreen).
  void Present();
  const std::string& GlRenderer() const { return glRenderer_; }
  const std::string& GlVersion() const { return glVersion_; }
  // The SDL video driver of an on-screen window ("x11", "wayland", ...;
  // empty offscreen).
  const std::string& VideoDriver() const { return videoDriver_; }

  // For the event pump (on screen only).
  void* SdlWindow() const { return sdlWindow_; }
  // Called by the event pump when the window was resized.
  void OnResized();

 private:
  explicit Window(const WindowSettings& settings) : settings_(settings) {}
  bool InitSdl();
  bool InitEgl();
  void ReadGlStrings();
  // Whether the window manager makes windows full screen (true where the
  // platform has no such question).
  bool WindowManagerDoesFullScreen() const;
  // Moves and sizes the window over its display, or back where it was.
  void CoverScreen(bool cover);

  WindowSettings settings_;
  int offscreenWidth_ = 0;
  int offscreenHeight_ = 0;
  // SDL mode
  void* sdlWindow_ = nullptr;   // SDL_Window*
  void* sdlContext_ = nullptr;  // SDL_GLContext
  bool coversScreen_ = false;   // full screen by CoverScreen
  int windowedX_ = 0, windowedY_ = 0, windowedWidth_ = 0, windowedHeight_ = 0;
  bool sdlVideoInit_ = false;
  // EGL mode
  void* eglDisplay_ = nullptr;
  void* eglContext_ = nullptr;
  std::string glRenderer_;
  std::string glVersion_;
  std::string videoDriver_;
};

}  // namespace lab
