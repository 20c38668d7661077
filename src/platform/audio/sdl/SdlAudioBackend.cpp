#include "platform/audio/sdl/SdlAudioBackend.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/sdl/SdlLibrary.h"

namespace lab {

namespace {

constexpr int kMixChannels = 32;

// Frees a mixer chunk when the last voice using it and the cache let go.
struct Chunk {
  Mix_Chunk* chunk = nullptr;
  std::shared_ptr<Chunk> parent;  // a chunk that starts inside another one's buffer
  ~Chunk() {
    if (chunk) Mixer().Mix_FreeChunk(chunk);
  }
};

using Clock = std::chrono::steady_clock;

}  // namespace

// State shared with the mixer's audio thread. The thread only touches
// `channelVoice` (under `mutex`) and `queue`; the rest is main-thread only,
// changed by work the thread posts.
struct SdlAudioBackend::Impl {
  struct Voice {
    int channel;
    std::shared_ptr<Chunk> chunk;
    VoiceParams params;
    double length;
    double startOffset;
    Clock::time_point started;
    Clock::duration pausedFor{};
    Clock::time_point pausedAt;
    bool paused = false;
    bool ended = false;
  };

  std::mutex mutex;
  std::vector<VoiceId> channelVoice = std::vector<VoiceId>(kMixChannels, 0);
  // A channel that ended before Play could record its voice.
  std::vector<bool> endedEarly = std::vector<bool>(kMixChannels, false);
  std::shared_ptr<MainThreadQueue> queue;

  std::unordered_map<VoiceId, Voice> voices;
  std::unordered_map<const AudioClip*, std::pair<std::weak_ptr<const AudioClip>, std::shared_ptr<Chunk>>> cache;
  VoiceId nextId = 1;
  bool globalPause = false;
  float masterVolume = 1;
  bool pitchWarned = false;
  std::weak_ptr<Impl> self;

  void MarkEnded(VoiceId id) {
    auto it = voices.find(id);
    if (it != voices.end()) it->second.ended = true;
  }
  // False once the voice's channel finished (and may be reused by another
  // voice) even if the posted report has not arrived yet.
  bool Live(VoiceId id, const Voice& v) {
    if (v.ended) return false;
    std::lock_guard lock(mutex);
    return channelVoice[v.channel] == id;
  }
  void ApplyVolume(const Voice& v) const {
    Mixer().Mix_Volume(v.channel, static_cast<int>(std::lround(std::clamp(v.params.volume * masterVolume, 0.0f, 1.0f) *
                                                               MIX_MAX_VOLUME)));
  }
};

namespace {

// The mixer's finish callback carries no user data: the one open backend.
// Set while the device is open; callbacks only come while it is.
std::atomic<SdlAudioBackend::Impl*> gOpen{nullptr};

void OnChannelFinished(int channel) {
  // Runs on the audio thread (or inside Mix_HaltChannel on the main thread).
  SdlAudioBackend::Impl* impl = gOpen.load();
  if (!impl || channel < 0 || channel >= kMixChannels) return;
  VoiceId id;
  std::shared_ptr<MainThreadQueue> queue;
  {
    std::lock_guard lock(impl->mutex);
    id = std::exchange(impl->channelVoice[channel], 0);
    queue = impl->queue;
    // The mixer finishes a channel's previous sound before it can be given
    // out again, so an end for an unrecorded channel is the new sound's.
    if (id == 0) impl->endedEarly[channel] = true;
  }
  if (id == 0 || !queue) return;
  std::weak_ptr<SdlAudioBackend::Impl> weak = impl->self;
  queue->Post([weak, id] {
    if (auto s = weak.lock()) s->MarkEnded(id);
  });
}

}  // namespace

std::unique_ptr<SdlAudioBackend> SdlAudioBackend::Open(int frequency, int channels) {
  if (gOpen.load()) {
    Log::Error("SDL audio: a backend is already open");
    return nullptr;
  }
  // The mixer brings SDL2 with it.
  if (!MixerLibrary::Get() || !SdlLibrary::Get()) {
    Log::Error("SDL audio: SDL2_mixer cannot be opened");
    return nullptr;
  }
  if (Sdl().SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    Log::Errorf("SDL audio: cannot start the audio subsystem: {}", Sdl().SDL_GetError());
    return nullptr;
  }
  if (Mixer().Mix_OpenAudio(frequency, AUDIO_S16SYS, channels, 1024) != 0) {
    Log::Errorf("SDL audio: cannot open the audio device: {}", Sdl().SDL_GetError());
    Sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  Mixer().Mix_AllocateChannels(kMixChannels);
  // The mixer records a pause as the tick count at which it began, and a
  // count of 0 reads as "not paused": never pause in SDL's first millisecond.
  while (Sdl().SDL_GetTicks() == 0) Sdl().SDL_Delay(1);
  auto impl = std::make_shared<Impl>();
  impl->self = impl;
  gOpen = impl.get();
  Mixer().Mix_ChannelFinished(&OnChannelFinished);
  Log::Infof("SDL audio: opened {} ({} Hz, {} channels)",
             Sdl().SDL_GetCurrentAudioDriver() ? Sdl().SDL_GetCurrentAudioDriver() : "?", frequency, channels);
  return std::unique_ptr<SdlAudioBackend>(new SdlAudioBackend(impl));
}

SdlAudioBackend::~SdlAudioBackend() {
  auto& impl = impl_;
  if (!impl) return;
  Mixer().Mix_HaltChannel(-1);
  Mixer().Mix_ChannelFinished(nullptr);
  impl->voices.clear();
  impl->cache.clear();  // chunks are freed while the device is still open
  Mixer().Mix_CloseAudio();
  Sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
  gOpen = nullptr;
}

VoiceId SdlAudioBackend::Play(const std::shared_ptr<const AudioClip>& clip, const VoiceParams& params,
                              double startTime) {
  auto& impl = impl_;
  if (!impl || !clip || clip->FrameCount() == 0) return 0;
  if (params.pitch != 1 && !impl->pitchWarned) {
    Log::Warning("SDL audio: pitch is not supported; sounds play at their own pitch");
    impl->pitchWarned = true;
  }
  // The queue of the engine running now receives the end reports.
  if (Engine* engine = Engine::CurrentOrNull()) {
    std::lock_guard lock(impl->mutex);
    impl->queue = engine->MainQueue();
  }

  std::shared_ptr<Chunk> chunk;
  if (auto it = impl->cache.find(clip.get()); it != impl->cache.end() && it->second.first.lock() == clip) {
    chunk = it->second.second;
  } else {
    std::vector<std::uint8_t> wav = clip->EncodeWav();
    SDL_RWops* rw = Sdl().SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size()));
    Mix_Chunk* c = rw ? Mixer().Mix_LoadWAV_RW(rw, 1) : nullptr;
    if (!c) {
      Log::Errorf("SDL audio: cannot load clip {}: {}", clip->Name(), Sdl().SDL_GetError());
      return 0;
    }
    chunk = std::make_shared<Chunk>();
    chunk->chunk = c;
    impl->cache[clip.get()] = {clip, chunk};
  }
  std::shared_ptr<Chunk> playing = chunk;
  startTime = std::clamp(startTime, 0.0, clip->Length());
  if (startTime > 0) {
    // Start inside the converted buffer, at a whole device frame.
    int freq = 0, chans = 0;
    Uint16 format = 0;
    Mixer().Mix_QuerySpec(&freq, &format, &chans);
    const Uint32 frameBytes = static_cast<Uint32>(chans * (SDL_AUDIO_BITSIZE(format) / 8));
    Uint32 offset = static_cast<Uint32>(startTime * freq) * frameBytes;
    if (frameBytes > 0 && offset < chunk->chunk->alen) {
      Mix_Chunk* sub = Mixer().Mix_QuickLoad_RAW(chunk->chunk->abuf + offset, chunk->chunk->alen - offset);
      if (sub) {
        playing = std::make_shared<Chunk>();
        playing->chunk = sub;
        playing->parent = chunk;
      }
    }
  }

  const VoiceId id = impl->nextId++;
  const int channel = Mixer().Mix_PlayChannel(-1, playing->chunk, params.loop ? -1 : 0);
  if (channel < 0 || channel >= kMixChannels) {
    Log::Errorf("SDL audio: no free channel for clip {}: {}", clip->Name(), Sdl().SDL_GetError());
    return 0;
  }
  bool ended = false;
  {
    std::lock_guard lock(impl->mutex);
    ended = impl->endedEarly[channel];
    impl->endedEarly[channel] = false;
    if (!ended) impl->channelVoice[channel] = id;
  }
  Impl::Voice v{channel, playing, params, clip->Length(), startTime, Clock::now()};
  v.ended = ended;
  if (!ended) {
    impl->ApplyVolume(v);
    if (impl->globalPause) {
      v.pausedAt = v.started;
      Mixer().Mix_Pause(channel);
    }
  }
  impl->voices.emplace(id, std::move(v));
  return id;
}

void SdlAudioBackend::Stop(VoiceId voice) {
  auto& impl = impl_;
  if (!impl) return;
  auto it = impl->voices.find(voice);
  if (it == impl->voices.end()) return;
  if (impl->Live(voice, it->second))
    Mixer().Mix_HaltChannel(it->second.channel);  // reports the end through the callback
  impl->voices.erase(it);
}

void SdlAudioBackend::SetPaused(VoiceId voice, bool paused) {
  auto& impl = impl_;
  if (!impl) return;
  auto it = impl->voices.find(voice);
  if (it == impl->voices.end() || !impl->Live(voice, it->second) || it->second.paused == paused) return;
  Impl::Voice& v = it->second;
  v.paused = paused;
  if (paused) {
    v.pausedAt = Clock::now();
    Mixer().Mix_Pause(v.channel);
  } else {
    v.pausedFor += Clock::now() - v.pausedAt;
    if (!impl->globalPause) Mixer().Mix_Resume(v.channel);
  }
}

void SdlAudioBackend::SetParams(VoiceId voice, const VoiceParams& params) {
  auto& impl = impl_;
  if (!impl) return;
  auto it = impl->voices.find(voice);
  if (it == impl->voices.end()) return;
  // A playing channel's loop count is fixed; a change applies from the next Play.
  it->second.params.volume = params.volume;
  it->second.params.pitch = params.pitch;
  if (impl->Live(voice, it->second)) impl->ApplyVolume(it->second);
}

bool SdlAudioBackend::IsPlaying(VoiceId voice) const {
  auto& impl = impl_;
  if (!impl) return false;
  auto it = impl->voices.find(voice);
  return it != impl->voices.end() && !it->second.ended;
}

double SdlAudioBackend::Position(VoiceId voice) const {
  auto& impl = impl_;
  if (!impl) return 0;
  auto it = impl->voices.find(voice);
  if (it == impl->voices.end() || it->second.length <= 0) return 0;
  const Impl::Voice& v = it->second;
  auto now = v.paused || impl->globalPause ? v.pausedAt : Clock::now();
  double t = v.startOffset + std::chrono::duration<double>(now - v.started - v.pausedFor).count();
  return v.params.loop ? std::fmod(t, v.length) : std::min(t, v.length);
}

void SdlAudioBackend::SetGlobalPause(bool paused) {
  auto& impl = impl_;
  if (!impl || impl->globalPause == paused) return;
  impl->globalPause = paused;
  for (auto& [id, v] : impl->voices) {
    if (v.paused || !impl->Live(id, v)) continue;
    if (paused) {
      v.pausedAt = Clock::now();
      Mixer().Mix_Pause(v.channel);
    } else {
      v.pausedFor += Clock::now() - v.pausedAt;
      Mixer().Mix_Resume(v.channel);
    }
  }
}

void SdlAudioBackend::SetMasterVolume(float volume) {
  auto& impl = impl_;
  if (!impl) return;
  impl->masterVolume = std::clamp(volume, 0.0f, 1.0f);
  for (auto& [id, v] : impl->voices) {
    if (impl->Live(id, v)) impl->ApplyVolume(v);
  }
}

void SdlAudioBackend::Update(double) {
  auto& impl = impl_;
  if (!impl) return;
  // A channel whose end the mixer reported no longer names its voice; this
  // catches ends whose posted report has no engine to run it.
  {
    std::lock_guard lock(impl->mutex);
    for (auto& [id, v] : impl->voices) {
      if (!v.ended && impl->channelVoice[v.channel] != id) v.ended = true;
    }
  }
  // Ended voices are dropped (IsPlaying reads false for unknown voices);
  // their chunks go with them.
  std::erase_if(impl->voices, [](const auto& e) { return e.second.ended; });
  // Chunks of clips nobody holds any more.
  std::erase_if(impl->cache, [](const auto& e) { return e.second.first.expired(); });
}

}  // namespace lab
