#pragma once
// The player's graphics: the window (or an offscreen context), the
// renderer drawing each frame in the Render phase, the live input pump and
// the screenshot schedule.
//
// On screen: an SDL window of --window-size points, presented each frame.
// Headless (--headless): nothing is drawn unless screenshots are asked for;
// then an offscreen context renders every frame at the virtual screen size
// (or --window-size) and --screenshot-at frames are written to
// --screenshot-dir as "frame-<N>.png". A headless run without --frames
// stops after the last screenshot.
// F11 toggles desktop full screen (--fullscreen starts in it); offscreen
// the window only keeps the state.

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lab {

class Engine;
class Window;
class FrameRenderer;
class EventPump;
class FrameScreenshots;

struct GraphicsOptions {
  std::string screenshotDir;
  std::string screenshotAt;  // "FRAME[,FRAME...]"
  std::string windowSize;    // "WxH"
  int quality = -1;          // -1: the stored or default level
  bool draw = false;         // headless: draw every frame even without screenshots (screen captures)
  bool fullscreen = false;   // a window run starts in desktop full screen
  bool named = false;        // pictures by name (Capture) into screenshotDir: drawn headless too
};

void AddGraphicsOptions(CLI::App& app, GraphicsOptions& options);

class Graphics {
 public:
  // nullptr with `error` set when the options are bad or no context can be
  // made; a headless run without screenshots gets a Graphics that draws nothing.
  static std::unique_ptr<Graphics> Start(Engine& engine, const GraphicsOptions& options, bool headless,
                                         std::uint64_t frameLimit, std::string& error);
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;
  ~Graphics();

  // The window's title ("labplayer" until the experiment's name is known);
  // nothing without a window.
  void SetTitle(const std::string& title);
  // What closing the window does (default: the engine quits); nothing
  // without a window.
  void SetCloseHandler(std::function<void()> handler);
  // This frame's picture as screenshotDir/<name>.png; nothing without
  // --screenshot-dir or a renderer.
  void Capture(const std::string& name);

 private:
  explicit Graphics(Engine& engine);
  void OnRender();
  void OnInput();

  Engine& engine_;
  std::unique_ptr<Window> window_;
  std::unique_ptr<FrameRenderer> renderer_;
  std::unique_ptr<EventPump> pump_;
  std::unique_ptr<FrameScreenshots> screenshots_;
  std::uint64_t hook_ = 0;
  std::uint64_t keyHook_ = 0;
  bool quitAfterScreenshots_ = false;
  int fixedWidth_ = 0;
  int fixedHeight_ = 0;
};

}  // namespace lab
