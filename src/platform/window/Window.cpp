/*
 * Creates the process's window with its OpenGL 3.3 core context, through SDL or through a
 * surfaceless EGL display, and hides the difference from callers. Create runs InitSdl or InitEgl,
 * which store their handles as they go, so that after a failure half way the destructor releases
 * what was made. Later methods look at sdlWindow_ or eglDisplay_ to tell the mode. Changes of size
 * end in OnResized, which passes the drawable size on to Screen. The X11 helpers decide whether
 * full screen is left to the window manager or done by CoverScreen.
 */
#include "platform/window/Window.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>

#include "platform/core/Log.h"
#include "platform/scene3d/Screen.h"
#include "platform/sdl/SdlLibrary.h"

#if LAB_WINDOW_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace lab {

namespace {
// Set once Create has succeeded and cleared by that window's destructor. It does not own the
// window; the caller of Create does.
Window* gCurrentWindow = nullptr;

#if LAB_WINDOW_X11
// Xlib, opened like SDL on the first window on screen.
#define LAB_X11_FUNCTIONS(X) \
  X(XOpenDisplay) X(XCloseDisplay) X(XInternAtom) X(XGetWindowProperty) X(XFree) X(XSync) X(XSetErrorHandler)
struct X11Library {
  LAB_LIBRARY_TABLE(LAB_X11_FUNCTIONS)
};
// Opened on the first call and kept for the rest of the process. The result can be null, so
// callers must check it.
const X11Library* X11() {
  static const std::unique_ptr<X11Library> library = OpenTable<X11Library>("libX11.so.6");
  return library.get();
}

// A global because an Xlib error handler gets no user data. Xlib's default handler would end the
// process on the first error.
bool gX11Error = false;
int CatchX11Error(Display*, XErrorEvent*) {
  gX11Error = true;
  return 0;
}

// The window that `property` of `window` names, or None.
::Window WindowProperty(const X11Library& x11, Display* display, ::Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  ::Window found = None;
  // Asks for a single item. A missing property also returns Success, but with type None, so the
  // type, format and count are checked before the data is read.
  if (x11.XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                             &data) == Success &&
      type == XA_WINDOW && format == 32 && count == 1)
    found = *reinterpret_cast<::Window*>(data);
  // Freed also when the checks above rejected the data.
  if (data) x11.XFree(data);
  return found;
}

// Whether a live window manager on the X display takes part in full screen
// (it names itself on the root window and lists the full screen state).
// Without one, X has no full screen state: asking for it changes nothing
// on the server while SDL takes the window for the screen's size.
bool X11WindowManagerDoesFullScreen() {
  const X11Library* opened = X11();
  if (!opened) return true;  // cannot tell: leave it to SDL
  const X11Library& x11 = *opened;
  // A connection of its own, apart from SDL's, closed again before returning.
  Display* display = x11.XOpenDisplay(nullptr);
  if (!display) return true;  // cannot tell: leave it to SDL
  const ::Window root = DefaultRootWindow(display);
  const Atom check = x11.XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  // A window manager that ended leaves its root property behind, naming a
  // window that is gone (an X error, caught here) or no longer names itself.
  x11.XSync(display, False);
  // Cleared after the sync above, so errors of earlier requests do not count against the checks
  // that follow.
  gX11Error = false;
  auto* previous = x11.XSetErrorHandler(CatchX11Error);
  const ::Window wm = WindowProperty(x11, display, root, check);
  // The window named by the root must name itself in the same property. If the root says 0x400001,
  // window 0x400001 must say 0x400001 too; an id since reused by some other window fails this.
  const bool alive = wm != None && WindowProperty(x11, display, wm, check) == wm;
  // X errors arrive late. This sync brings them in while CatchX11Error is still installed; without
  // it they could reach the previous handler.
  x11.XSync(display, False);
  x11.XSetErrorHandler(previous);
  bool fullScreen = false;
  if (alive && !gX11Error) {
    const Atom supported = x11.XInternAtom(display, "_NET_SUPPORTED", False);
    const Atom state = x11.XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so this reads up to 4096 atoms.
    if (x11.XGetWindowProperty(display, root, supported, 0, 4096, False, XA_ATOM, &type, &format, &count, &after,
                               &data) == Success &&
        type == XA_ATOM && format == 32) {
      const Atom* atoms = reinterpret_cast<const Atom*>(data);
      // With no match, or an empty list, find returns the end pointer and the answer is false.
      fullScreen = std::find(atoms, atoms + count, state) != atoms + count;
    }
    if (data) x11.XFree(data);
  }
  x11.XCloseDisplay(display);
  return fullScreen;
}
#endif
}  // namespace

// Depends on videoDriver_, so InitSdl must have read the driver name first. Drivers other than X11
// are left to SDL.
bool Window::WindowManagerDoesFullScreen() const {
#if LAB_WINDOW_X11
  if (videoDriver_ == "x11") return X11WindowManagerDoesFullScreen();
#endif
  return true;
}

std::unique_ptr<Window> Window::Create(const WindowSettings& settings) {
  if (gCurrentWindow) {
    Log::Error("Window: a window already exists; only one is supported");
    return nullptr;
  }
  std::unique_ptr<Window> w(new Window(settings));
  // Clamped so that a size of 0 or less becomes 1.
  w->offscreenWidth_ = std::max(1, settings.width);
  w->offscreenHeight_ = std::max(1, settings.height);
  bool ok = settings.offscreen ? w->InitEgl() : w->InitSdl();
  // Dropping the unique_ptr runs the destructor, which releases whatever the failed start had
  // already made. gCurrentWindow is not set yet, so a later Create can try again.
  if (!ok) return nullptr;
  // Needs the current context that both start paths leave behind.
  w->ReadGlStrings();
  gCurrentWindow = w.get();
  w->OnResized();
  Log::Infof("Window: {} {}x{} on {} ({}){}", settings.offscreen ? "offscreen" : "on screen", w->DrawableWidth(),
             w->DrawableHeight(), w->glRenderer_, w->glVersion_,
             settings.offscreen ? "" : ", SDL video driver " + w->videoDriver_);
  return w;
}

Window* Window::Current() { return gCurrentWindow; }

// An empty name counts as not visible too; that is what VideoDriver() returns for an offscreen
// window.
bool Window::ShowsOnScreen(std::string_view sdlVideoDriver) {
  return !sdlVideoDriver.empty() && sdlVideoDriver != "offscreen" && sdlVideoDriver != "dummy";
}

bool Window::InitSdl() {
  // Checked before the first use of Sdl(), since the library is opened at run time and may be
  // absent.
  if (!SdlLibrary::Get()) {
    Log::Error("Window: SDL video could not start: libSDL2 cannot be opened");
    return false;
  }
  if (Sdl().SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    Log::Errorf("Window: SDL video could not start: {}", Sdl().SDL_GetError());
    return false;
  }
  // Recorded at once, so the destructor quits the subsystems even when a later step fails.
  sdlVideoInit_ = true;
  if (const char* driver = Sdl().SDL_GetCurrentVideoDriver()) videoDriver_ = driver;
  // The GL attributes have to be set before SDL_CreateWindow, which uses them to choose the
  // window's pixel format.
  Sdl().SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  Sdl().SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  Sdl().SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  Sdl().SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // The renderer draws into its own framebuffers; the window's needs no depth.
  Sdl().SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  Sdl().SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  Uint32 flags = SDL_WINDOW_OPENGL;
  if (settings_.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (settings_.highDpi) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
  // When the window has to cover the screen itself, it is first created at its normal size without
  // the full screen flag. CoverScreen at the end can then save a windowed position and size to
  // return to.
  const bool ownFullScreen = settings_.fullscreen && !WindowManagerDoesFullScreen();
  if (settings_.fullscreen && !ownFullScreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_Window* window = Sdl().SDL_CreateWindow(settings_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                              std::max(1, settings_.width), std::max(1, settings_.height), flags);
  if (!window) {
    Log::Errorf("Window: SDL could not create the window: {}", Sdl().SDL_GetError());
    return false;
  }
  sdlWindow_ = window;
  SDL_GLContext context = Sdl().SDL_GL_CreateContext(window);
  if (!context) {
    Log::Errorf("Window: no OpenGL 3.3 core context: {}", Sdl().SDL_GetError());
    return false;
  }
  sdlContext_ = context;
  Sdl().SDL_GL_MakeCurrent(window, context);
  // The engine paces frames itself.
  Sdl().SDL_GL_SetSwapInterval(0);
  // SDL sends SDL_TEXTINPUT events only while text input is started; the event pump forwards them
  // as typed text.
  Sdl().SDL_StartTextInput();
  if (ownFullScreen) CoverScreen(true);
  return true;
}

void Window::CoverScreen(bool cover) {
  auto* window = static_cast<SDL_Window*>(sdlWindow_);
  if (cover) {
    // Saved before anything is changed, because leaving full screen restores exactly these values.
    Sdl().SDL_GetWindowPosition(window, &windowedX_, &windowedY_);
    Sdl().SDL_GetWindowSize(window, &windowedWidth_, &windowedHeight_);
    SDL_Rect bounds{0, 0, 0, 0};
    // SDL returns a negative index when it cannot tell the display; the first display is used
    // then.
    Sdl().SDL_GetDisplayBounds(std::max(0, Sdl().SDL_GetWindowDisplayIndex(window)), &bounds);
    Sdl().SDL_SetWindowBordered(window, SDL_FALSE);
    Sdl().SDL_SetWindowPosition(window, bounds.x, bounds.y);
    Sdl().SDL_SetWindowSize(window, bounds.w, bounds.h);
    Sdl().SDL_RaiseWindow(window);
    Log::Infof("Window: no window manager does full screen here; the window covers the screen ({}x{}) itself", bounds.w,
               bounds.h);
  } else {
    Sdl().SDL_SetWindowBordered(window, SDL_TRUE);
    Sdl().SDL_SetWindowSize(window, windowedWidth_, windowedHeight_);
    Sdl().SDL_SetWindowPosition(window, windowedX_, windowedY_);
  }
  // Remembered so that SetFullscreen(false) undoes this and does not ask SDL to leave a full
  // screen state it never entered.
  coversScreen_ = cover;
}

bool Window::InitEgl() {
  EGLDisplay display = EGL_NO_DISPLAY;
  // Asked with EGL_NO_DISPLAY, which queries the client extensions; these can be read before a
  // display exists. If the extension is missing, display stays EGL_NO_DISPLAY and the start fails
  // below.
  if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
    display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) {
    Log::Error("Window: offscreen mode needs EGL_MESA_platform_surfaceless (Mesa's EGL), which is missing");
    return false;
  }
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) {
    Log::Errorf("Window: EGL could not start (error 0x{:x})", eglGetError());
    return false;
  }
  // Stored only after eglInitialize succeeded, so the destructor terminates only a display that
  // was started.
  eglDisplay_ = display;
  // Must come before eglCreateContext: EGL's default API is OpenGL ES, and the context would be
  // made for that.
  if (!eglBindAPI(EGL_OPENGL_API)) {
    Log::Error("Window: EGL has no desktop OpenGL");
    return false;
  }
  const EGLint contextAttribs[] = {
      EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
      EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  // No surface at all: the renderer only uses framebuffer objects.
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttribs);
  if (context == EGL_NO_CONTEXT) {
    Log::Errorf("Window: no OpenGL 3.3 core context through EGL (error 0x{:x})", eglGetError());
    return false;
  }
  eglContext_ = context;
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    Log::Errorf("Window: the EGL context cannot be made current (error 0x{:x})", eglGetError());
    return false;
  }
  return true;
}

void Window::ReadGlStrings() {
  // glGetString returns null on an error; "?" stands in, since a std::string cannot be built from
  // null.
  auto str = [](GLenum name) {
    const GLubyte* s = glGetString(name);
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
  };
  glRenderer_ = str(GL_RENDERER);
  glVersion_ = str(GL_VERSION);
}

// Releases in the reverse order of creation: context, then window or display, then the SDL
// subsystems. Each handle is tested, because after a failed start some were never set. The EGL
// context is released from the thread first, as a current context is not really destroyed until
// then.
Window::~Window() {
  if (gCurrentWindow == this) gCurrentWindow = nullptr;
  if (eglDisplay_) {
    auto display = static_cast<EGLDisplay>(eglDisplay_);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (eglContext_) eglDestroyContext(display, static_cast<EGLContext>(eglContext_));
    eglTerminate(display);
  }
  if (sdlContext_) Sdl().SDL_GL_DeleteContext(static_cast<SDL_GLContext>(sdlContext_));
  if (sdlWindow_) Sdl().SDL_DestroyWindow(static_cast<SDL_Window*>(sdlWindow_));
  if (sdlVideoInit_) Sdl().SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

// Asks SDL anew on each call, so the value follows resizes and display changes. A reported 0
// becomes 1.
int Window::DrawableWidth() const {
  if (!sdlWindow_) return offscreenWidth_;
  int w = 0, h = 0;
  Sdl().SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(sdlWindow_), &w, &h);
  return std::max(1, w);
}

int Window::DrawableHeight() const {
  if (!sdlWindow_) return offscreenHeight_;
  int w = 0, h = 0;
  Sdl().SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(sdlWindow_), &w, &h);
  return std::max(1, h);
}

void Window::SetOffscreenSize(int width, int height) {
  offscreenWidth_ = std::max(1, width);
  offscreenHeight_ = std::max(1, height);
  // On screen the size is in points, so with a display scale of 2 and high DPI on, a width of 800
  // can give a drawable 1600 pixels wide.
  if (sdlWindow_) Sdl().SDL_SetWindowSize(static_cast<SDL_Window*>(sdlWindow_), offscreenWidth_, offscreenHeight_);
  OnResized();
}

void Window::SetTitle(const std::string& title) {
  if (title == settings_.title) return;
  settings_.title = title;
  if (sdlWindow_) Sdl().SDL_SetWindowTitle(static_cast<SDL_Window*>(sdlWindow_), title.c_str());
  Log::Infof("Window: title \"{}\"", title);
}

void Window::SetFullscreen(bool fullscreen) {
  if (fullscreen == settings_.fullscreen) return;
  // Left the way it was entered; entered by the window manager when one
  // does full screen, else by covering the screen with the window.
  if (sdlWindow_ && (fullscreen ? !WindowManagerDoesFullScreen() : coversScreen_)) {
    CoverScreen(fullscreen);
  } else if (sdlWindow_ && Sdl().SDL_SetWindowFullscreen(static_cast<SDL_Window*>(sdlWindow_),
                                                         fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    // Returning here leaves settings_.fullscreen as it was, so Fullscreen() keeps telling the real
    // state and a later call can try again.
    Log::Warningf("Window: cannot {} full screen: {}", fullscreen ? "enter" : "leave", Sdl().SDL_GetError());
    return;
  }
  settings_.fullscreen = fullscreen;
  OnResized();
  Log::Info(fullscreen ? "Window: full screen" : "Window: windowed");
}

void Window::MakeCurrent() {
  if (sdlWindow_)
    Sdl().SDL_GL_MakeCurrent(static_cast<SDL_Window*>(sdlWindow_), static_cast<SDL_GLContext>(sdlContext_));
  else if (eglDisplay_)
    eglMakeCurrent(static_cast<EGLDisplay>(eglDisplay_), EGL_NO_SURFACE, EGL_NO_SURFACE,
                   static_cast<EGLContext>(eglContext_));
}

void Window::Present() {
  if (sdlWindow_) Sdl().SDL_GL_SwapWindow(static_cast<SDL_Window*>(sdlWindow_));
}

void Window::OnResized() { Screen::SetSize(DrawableWidth(), DrawableHeight()); }

}  // namespace lab
