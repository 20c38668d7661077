/*
 * Builds a small scene whose clips and sounds have known lengths, so tests can predict what
 * happens at a given game time. The constructor captures the log, creates the objects, replaces
 * the sound lookup and steps once. Tests then advance time with Frames or RunFor and inspect
 * animation states, log lines and the children of "Audios". The hooks are global and capture the
 * fixture, so the destructor removes them.
 */
#pragma once
// A headless experiment for the action components: "Exp" with an experiment
// root that carries a clip player and AnimationUtils, and "Audios" with
// AudioUtils. Sounds come from a table of lengths; the log is captured.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "actions/AnimationUtils.h"
#include "actions/AudioUtils.h"
#include "platform/anim/Animation.h"
#include "platform/audio/AudioBackend.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"

namespace lab::test {

// A silent clip of the given length (1 kHz mono).
inline std::shared_ptr<AudioClip> SilentClip(const std::string& name, double seconds) {
  // One sample per millisecond: 0.5 s gives 500 zero samples, and a fraction of a millisecond is
  // cut off.
  return std::make_shared<AudioClip>(name, std::vector<std::int16_t>(static_cast<size_t>(seconds * 1000), 0), 1, 1000);
}

class ActionsFixture : public ::testing::Test {
 protected:
  ActionsFixture() {
    Log::SetStderrEnabled(false);
    // Subscribed before the scene is built, so messages from the setup are captured too.
    logId_ = Log::Subscribe([this](const LogMessage& m) { log.push_back(m); });
    SetAudioBackend(nullptr);
    exp = engine.GetScene().CreateObject("Exp");
    root = exp->CreateChild("Root");
    lid = root->CreateChild("Lid");
    anim = root->AddComponent<Animation>();
    // Keeps clips still until a test starts one.
    anim->playAutomatically = false;
    // The number is the clip's length in seconds. Its curve runs from value 0 at time 0 to value
    // length at time length, so "Open" moves the lid from 0 to 3 in 3 s.
    for (auto& [name, length] : std::map<std::string, float>{{"Open", 3}, {"Pour", 2}, {"Close", 1}, {"Shake", 0.5f}}) {
      auto clip = std::make_shared<AnimationClip>(name);
      clip->SetCurve("Lid", AnimatedProperty::Position, 0, AnimationCurve::Linear(0, 0, length, length));
      anim->AddClip(clip);
    }
    animUtils = root->AddComponent<AnimationUtils>();
    audios = engine.GetScene().CreateObject("Audios");
    audioUtils = audios->AddComponent<AudioUtils>();
    // Every request is noted in lookups, even one that fails. The length is found by name alone,
    // whatever the folder; an unknown name logs an error and yields null.
    AudioUtils::SetClipLookup(
        [this](std::string_view folder, std::string_view name) -> std::shared_ptr<const AudioClip> {
          lookups.push_back(std::string(folder) + "/" + std::string(name));
          auto it = soundLengths.find(std::string(name));
          if (it == soundLengths.end()) {
            Log::Error("no sound " + std::string(name));
            return nullptr;
          }
          return SilentClip(std::string(name), it->second);
        });
    engine.Step();  // the first frame (delta 0): components start
  }
  ~ActionsFixture() override {
    AudioUtils::SetClipLookup(nullptr);
    // Members are destroyed in reverse order, so the engine, declared first, outlives the log
    // vector. Unsubscribing here keeps messages from the engine's teardown from reaching a
    // destroyed vector.
    Log::Unsubscribe(logId_);
    Log::SetStderrEnabled(true);
  }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine.Step();
  }
  // Steps until game time has advanced by `seconds` (whole frames).
  void RunFor(double seconds) {
    // The small tolerance stops rounding in the summed frame times from costing an extra frame.
    // Time may still overshoot the target by part of a frame.
    const double until = engine.Time() + seconds - 1e-9;
    while (engine.Time() < until) engine.Step();
  }
  // Compares the whole message, so a partial text does not match.
  bool Logged(const std::string& text) const {
    return std::any_of(log.begin(), log.end(), [&](const LogMessage& m) { return m.text == text; });
  }
  int CountLogged(const std::string& text) const {
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const LogMessage& m) { return m.text == text; }));
  }
  bool LoggedError() const {
    return std::any_of(log.begin(), log.end(), [](const LogMessage& m) { return m.level == LogLevel::Error; });
  }
  // Live children of "Audios" with that name.
  int SoundCount(const std::string& name) const {
    // A destroyed object may still be listed as a child, hence the check that it is alive.
    int n = 0;
    for (size_t i = 0; i < audios->ChildCount(); ++i)
      if (audios->Child(i)->Name() == name && audios->Child(i)->IsAlive()) ++n;
    return n;
  }
  static lab::Json J(const char* text) { return lab::Json::parse(text); }

  Engine engine{EngineSettings{.deterministic = true}};
  std::vector<LogMessage> log;
  std::map<std::string, double> soundLengths{{"ding", 1.0}, {"hum", 1.0}, {"bell", 0.5}};
  std::vector<std::string> lookups;
  SceneObject* exp;
  SceneObject* root;
  SceneObject* lid;
  SceneObject* audios;
  Animation* anim;
  AnimationUtils* animUtils;
  AudioUtils* audioUtils;

 private:
  LogSubscriberId logId_ = 0;
};

}  // namespace lab::test
