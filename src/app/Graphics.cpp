/*
 * Builds the drawing side of a run and drives it through two engine hooks. Start turns the options
 * into a window or an offscreen context, a renderer and, where needed, an input pump and a
 * screenshot schedule; it adds the hooks last, when no step that can fail is left. From then on
 * the engine calls OnRender and OnInput. A headless run that draws nothing has none of these
 * parts, so the other methods test the pointer they need and otherwise do nothing.
 */
#include "app/Graphics.h"

#include <charconv>
#include <set>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/input/Input.h"
#include "platform/render/FrameRenderer.h"
#include "platform/render/QualitySettings.h"
#include "platform/render/ScreenCapture.h"
#include "platform/scene3d/Screen.h"
#include "platform/window/EventPump.h"
#include "platform/window/Window.h"

namespace lab {

namespace {

// Both numbers must fill their side of the first 'x' completely: "1280x720x2" fails because the
// second number stops at the second 'x'. On failure w and h may already be overwritten, so a
// caller must not go on with them.
bool ParseSize(const std::string& text, int& w, int& h) {
  auto x = text.find('x');
  if (x == std::string::npos) return false;
  auto [e1, ec1] = std::from_chars(text.data(), text.data() + x, w);
  auto [e2, ec2] = std::from_chars(text.data() + x + 1, text.data() + text.size(), h);
  return ec1 == std::errc() && ec2 == std::errc() && e1 == text.data() + x && e2 == text.data() + text.size() &&
         w >= 16 && h >= 16 && w <= 16384 && h <= 16384;
}

}  // namespace

Graphics::Graphics(Engine& engine) : engine_(engine) {}

// The parser keeps references into o, so o must outlive the parse. The range check refuses -1 on
// the command line, which leaves it free to mean that no level was given.
void AddGraphicsOptions(CLI::App& app, GraphicsOptions& o) {
  app.add_option("--screenshot-dir", o.screenshotDir, "Write the frames listed by --screenshot-at as PNG files here");
  app.add_option("--screenshot-at", o.screenshotAt, "Frame numbers to save, FRAME[,FRAME...] (frame 1 is the first)");
  app.add_option("--window-size", o.windowSize, "Window size WxH (default 1280x720; headless: the virtual screen)");
  app.add_option("--quality", o.quality, "Rendering quality level 0, 1 or 2 (default: the stored level, else 2)")
      ->check(CLI::Range(0, 2));
  app.add_flag("--fullscreen", o.fullscreen, "Start the window in desktop full screen (F11 toggles it)");
}

std::unique_ptr<Graphics> Graphics::Start(Engine& engine, const GraphicsOptions& o, bool headless,
                                          std::uint64_t frameLimit, std::string& error) {
  // Held by the unique_ptr from here on, so each error return below destroys a half-built object;
  // the hook ids are still 0 then and the destructor removes nothing.
  std::unique_ptr<Graphics> g(new Graphics(engine));
  std::set<std::uint64_t> frames;
  if (!o.screenshotAt.empty() && !FrameScreenshots::ParseFrameList(o.screenshotAt, frames)) {
    error = "--screenshot-at wants frame numbers like 1,30,90";
    return nullptr;
  }
  if (!frames.empty() && o.screenshotDir.empty()) {
    error = "--screenshot-at needs --screenshot-dir";
    return nullptr;
  }
  int w = 1280, h = 720;
  if (!o.windowSize.empty()) {
    if (!ParseSize(o.windowSize, w, h)) {
      error = "--window-size wants WxH, for example 1280x720";
      return nullptr;
    }
    // Set only for a given size; 0 later tells OnRender to follow the current screen size instead.
    g->fixedWidth_ = w;
    g->fixedHeight_ = h;
  } else if (headless) {
    w = Screen::Width();
    h = Screen::Height();
  }
  if (o.quality >= 0) {
    // A switch of the level is stored at once, for the next runs.
    QualitySettings::StoreQualityLevel(o.quality);
  } else {
    const int level = QualitySettings::GetQualityLevel();
    Log::Infof("Quality level {} ({})", level, QualitySettings::Preset(level).name);
  }
  // A headless run draws only when someone will look at the pictures; a
  // given size is still its virtual screen, where layout and clicks happen.
  const bool named = o.named && !o.screenshotDir.empty();
  if (headless && frames.empty() && !o.draw && !named) {
    if (g->fixedWidth_) Screen::SetSize(w, h);
    Log::Infof("Headless: a virtual screen of {}x{}, not drawn", Screen::Width(), Screen::Height());
    return g;
  }

  WindowSettings ws;
  ws.offscreen = headless;
  ws.width = w;
  ws.height = h;
  ws.fullscreen = o.fullscreen && !headless;
  g->window_ = Window::Create(ws);
  if (!g->window_) {
    error = headless ? "no offscreen OpenGL context (Mesa's EGL is needed)" : "no window with OpenGL 3.3";
    return nullptr;
  }
  // Without a usable display SDL falls back to a driver whose window nobody
  // sees: a window run there would wait for input that cannot come.
  if (!headless && !Window::ShowsOnScreen(g->window_->VideoDriver())) {
    error = "no visible window: SDL's video driver \"" + g->window_->VideoDriver() +
            "\" shows nothing on screen (no usable display); run with --headless";
    return nullptr;
  }
  g->renderer_ = std::make_unique<FrameRenderer>();
  if (!g->renderer_->Valid()) {
    error = "the renderer's shaders do not build on this OpenGL";
    return nullptr;
  }
  if (!headless) {
    g->pump_ = std::make_unique<EventPump>(engine, *g->window_);
    // A window shows the same picture until something on it changes;
    // headless pictures are drawn every frame, as they always were.
    g->renderer_->SetReuseUnchangedFrames(true);
  }
  if (!frames.empty() || named) {
    g->screenshots_ = std::make_unique<FrameScreenshots>(o.screenshotDir, frames);
    // Pictures by name have no known last one, so only listed frames can end a run, and only when
    // no frame limit does.
    g->quitAfterScreenshots_ = headless && frameLimit == 0 && !frames.empty();
  }
  // The hooks hold a bare pointer: the object stays at its heap address, and the destructor
  // removes both hooks.
  g->hook_ = engine.AddPhaseHook(Phase::Render, [raw = g.get()] { raw->OnRender(); });
  // After the input state has applied this frame's events (its hook is -100).
  g->keyHook_ = engine.AddPhaseHook(
      Phase::Input, [raw = g.get()] { raw->OnInput(); }, 100);
  return g;
}

void Graphics::SetTitle(const std::string& title) {
  if (window_) window_->SetTitle(title);
}

void Graphics::SetCloseHandler(std::function<void()> handler) {
  if (pump_) pump_->onCloseRequested = std::move(handler);
}

void Graphics::Capture(const std::string& name) {
  if (screenshots_) screenshots_->AddNamed(name);
}

void Graphics::OnInput() {
  if (window_ && Input::GetKeyDown(Key::F11)) window_->SetFullscreen(!window_->Fullscreen());
}

Graphics::~Graphics() {
  // Hooks go first, so that no frame can call into parts already gone; the pump refers to the
  // window and goes before it.
  if (hook_) engine_.RemovePhaseHook(hook_);
  if (keyHook_) engine_.RemovePhaseHook(keyHook_);
  pump_.reset();
  renderer_.reset();  // GL objects go while the context is still there
  window_.reset();
}

void Graphics::OnRender() {
  if (!renderer_ || !window_) return;
  // Asked anew each frame, so a resized window is drawn at its new size. Offscreen with
  // --window-size 800x600 this gives 800; without the option, the virtual screen's width.
  const int w = window_->Offscreen() ? (fixedWidth_ ? fixedWidth_ : Screen::Width()) : window_->DrawableWidth();
  const int h = window_->Offscreen() ? (fixedHeight_ ? fixedHeight_ : Screen::Height()) : window_->DrawableHeight();
  if (window_->Offscreen() && fixedWidth_) Screen::SetSize(w, h);
  renderer_->RenderFrame(engine_.GetScene(), w, h);
  if (screenshots_) {
    // Runs after drawing, so the picture is this frame's, and the quit comes only once the last
    // listed frame has been handled.
    screenshots_->OnFrameRendered(engine_.FrameCount(), *renderer_);
    if (quitAfterScreenshots_ && screenshots_->Done()) engine_.Quit();
  }
  if (!window_->Offscreen()) {
    renderer_->Present(w, h);
    window_->Present();
  }
}

}  // namespace lab
