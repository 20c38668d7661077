#pragma once
// SDL2 and SDL2_mixer, opened when first used instead of linked: a run that
// opens no window on screen and no sound device (headless runs, tests, the
// tools) never loads them, nor the seventy libraries they bring along
// (X11, Wayland, PulseAudio, ALSA, the mixer's codecs and synthesiser).
// Each is the Debian package's run-time library, opened by its soname;
// every function the backends call is looked up at that moment, so a
// missing one fails the open, never a later call.
//
// Usage:
//   const SdlLibrary* sdl = SdlLibrary::Get();
//   if (!sdl) return false;  // logged
//   sdl->SDL_InitSubSystem(SDL_INIT_VIDEO);

#include <SDL.h>
#include <SDL_mixer.h>

#include "platform/core/LoadedLibrary.h"

namespace lab {

// The SDL2 functions the window, the event pump and the audio backend call.
// clang-format off
#define LAB_SDL_FUNCTIONS(X) \
  X(SDL_InitSubSystem) \
  X(SDL_QuitSubSystem) \
  X(SDL_GetError) \
  X(SDL_SetHint) \
  X(SDL_GetTicks) \
  X(SDL_Delay) \
  X(SDL_GetCurrentVideoDriver) \
  X(SDL_GetCurrentAudioDriver) \
  X(SDL_GL_SetAttribute) \
  X(SDL_GL_CreateContext) \
  X(SDL_GL_DeleteContext) \
  X(SDL_GL_MakeCurrent) \
  X(SDL_GL_SetSwapInterval) \
  X(SDL_GL_SwapWindow) \
  X(SDL_GL_GetDrawableSize) \
  X(SDL_CreateWindow) \
  X(SDL_DestroyWindow) \
  X(SDL_GetWindowPosition) \
  X(SDL_SetWindowPosition) \
  X(SDL_GetWindowSize) \
  X(SDL_SetWindowSize) \
  X(SDL_SetWindowBordered) \
  X(SDL_SetWindowTitle) \
  X(SDL_SetWindowFullscreen) \
  X(SDL_RaiseWindow) \
  X(SDL_GetWindowDisplayIndex) \
  X(SDL_GetDisplayBounds) \
  X(SDL_StartTextInput) \
  X(SDL_PollEvent) \
  X(SDL_RWFromConstMem)
// clang-format on

// The SDL2_mixer functions of the audio backend (its errors are SDL's).
// clang-format off
#define LAB_MIXER_FUNCTIONS(X) \
  X(Mix_OpenAudio) \
  X(Mix_CloseAudio) \
  X(Mix_QuerySpec) \
  X(Mix_AllocateChannels) \
  X(Mix_ChannelFinished) \
  X(Mix_LoadWAV_RW) \
  X(Mix_QuickLoad_RAW) \
  X(Mix_FreeChunk) \
  X(Mix_PlayChannel) \
  X(Mix_HaltChannel) \
  X(Mix_Pause) \
  X(Mix_Resume) \
  X(Mix_Volume)
// clang-format on

struct SdlLibrary {
  LAB_LIBRARY_TABLE(LAB_SDL_FUNCTIONS)
  // SDL2, opened at the first call; null (logged once, with why) when it
  // cannot be.
  static const SdlLibrary* Get();
};

struct MixerLibrary {
  LAB_LIBRARY_TABLE(LAB_MIXER_FUNCTIONS)
  // SDL2_mixer (with SDL2 beneath it), opened at the first call; null
  // (logged once) when it cannot be.
  static const MixerLibrary* Get();
};

// The opened tables, for code that runs only once Get() gave one (a window
// on screen exists, the sound device is open).
inline const SdlLibrary& Sdl() { return *SdlLibrary::Get(); }
inline const MixerLibrary& Mixer() { return *MixerLibrary::Get(); }

}  // namespace lab
