// The GIF player on a raw image, on the deterministic clock (real time
// advances 1/30 s a frame): frame timing from the GIF's delays, looping
// and not, damaged and empty files, a second start, the shared texture.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "GifMaker.h"
#include "engine/ExperimentDataManager.h"
#include "media/GifStream.h"
#include "media/GifUtils.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/scene3d/Texture.h"
#include "platform/ui/Graphic.h"
#include "support/LogCapture.h"

namespace lab {
namespace {

using test::GifFrame;
using test::MakeGif;

// Tests compare these exactly with a pixel read back from the texture, so the GIF has to carry the
// colours without rounding them.
constexpr std::array<std::uint8_t, 3> kRed{200, 0, 0}, kGreen{0, 200, 0}, kBlue{0, 0, 200}, kWhite{250, 250, 250};

class GifUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lookup is shared by all players and captures this fixture, so it reads whatever files
    // holds when a player asks. A name with no entry gives nullopt, which is how the "missing"
    // case below arises.
    GifUtils::SetBytesLookup([this](std::string_view name) -> std::optional<std::string> {
      auto it = files.find(std::string(name));
      if (it == files.end()) return std::nullopt;
      return it->second;
    });
  }
  // Members are destroyed after this, files before engine, so a lookup left in place would let a
  // player still in the scene search a dead map.
  void TearDown() override { GifUtils::SetBytesLookup({}); }

  GifUtils* Start(const lab::Json& gif) {
    SceneObject* img = scene.CreateObject("img");
    // The RawImage is in place before Init, which puts the texture on it at once: the
    // shared-texture test reads raw->texture without a single engine step.
    img->AddComponent<RawImage>();
    auto* player = img->AddComponent<GifUtils>();
    player->Init(nullptr, nullptr, {{"gif", gif}});
    return player;
  }
  // The colour of the shown frame (its bottom-left pixel), if any.
  static std::optional<std::array<std::uint8_t, 3>> Shown(GifUtils* player) {
    RawImage* raw = player->Owner()->GetComponent<RawImage>();
    if (!raw || !raw->texture) return std::nullopt;
    const Color32 c = raw->texture->GetPixel32(0, 0);
    return std::array<std::uint8_t, 3>{c.r, c.g, c.b};
  }
  // (real time, colour) at each change of the shown frame over `seconds`.
  std::vector<std::pair<double, std::array<std::uint8_t, 3>>> Watch(GifUtils* player, double seconds) {
    // A change is told by FramesShown, not by colour, so two equal frames in a row give two
    // entries. Times are those of engine steps, 1/30 s apart.
    std::vector<std::pair<double, std::array<std::uint8_t, 3>>> changes;
    std::optional<std::array<std::uint8_t, 3>> last;
    // No count is negative, so the first step that finds a texture is recorded even if its frame
    // was shown before the watch began.
    std::int64_t lastCount = -1;
    const double until = engine.RealTimeSinceStartup() + seconds;
    while (engine.RealTimeSinceStartup() < until) {
      engine.Step();
      auto now = Shown(player);
      if (now && (player->FramesShown() != lastCount)) changes.push_back({engine.RealTimeSinceStartup(), *now});
      last = now;
      lastCount = player->FramesShown();
    }
    return changes;
  }

  // scene refers into engine and is initialised from it, so engine has to be declared first.
  Engine engine{{.deterministic = true}};
  Scene& scene = engine.GetScene();
  std::map<std::string, std::string> files;
};

TEST_F(GifUtilsTest, DelaysOfZeroAndOneHundredthShowForATenthOfASecondAndTenHundredthsAsGiven) {
  // Delays are in hundredths of a second. 0 and 1 are both stretched to 0.1 s, so one round takes
  // 0.1 + 0.1 + 0.1 + 0.5 = 0.8 s and the second kRed falls inside the 1.2 s watched.
  files["a"] = MakeGif({{kRed, 0}, {kGreen, 1}, {kBlue, 10}, {kWhite, 50}});
  engine.Step();
  GifUtils* player = Start({{"name", "a"}});
  const auto changes = Watch(player, 1.2);
  ASSERT_GE(changes.size(), 5u);
  // The first frame at once, then one change per delay: 0.1, 0.1, 0.1, 0.5 s;
  // after the last frame's delay the playback starts again at the first.
  const std::vector<std::array<std::uint8_t, 3>> order = {kRed, kGreen, kBlue, kWhite, kRed};
  const std::vector<double> gaps = {0.1, 0.1, 0.1, 0.5};
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(changes[i].second, order[i]) << "frame " << i;
  // A change becomes visible on an engine step, so each gap may be off by one step of 1/30 s; the
  // 1e-9 absorbs floating-point rounding.
  for (size_t i = 0; i < gaps.size(); ++i)
    EXPECT_NEAR(changes[i + 1].first - changes[i].first, gaps[i], 1.0 / 30 + 1e-9) << "gap " << i;
}

TEST_F(GifUtilsTest, WithoutLoopTheLastFrameStaysAndThePlaybackEnds) {
  // One round takes 0.3 s, so the 1.0 s watched leaves time for several rounds: more than 3 frames
  // prove looping, exactly 3 prove a single pass.
  files["a"] = MakeGif({{kRed, 10}, {kGreen, 10}, {kBlue, 10}});
  // The JSON value false and the string "False" switch looping off; "false" does not.
  struct Case {
    lab::Json loop;
    bool loops;
  };
  for (const Case& c : {Case{false, false}, Case{"False", false}, Case{"false", true}, Case{nullptr, true}}) {
    lab::Json gif = {{"name", "a"}};
    // A null in the table stands for a request without the loop member, which checks that looping
    // is the default.
    if (!c.loop.is_null()) gif["loop"] = c.loop;
    GifUtils* player = Start(gif);
    Watch(player, 1.0);
    if (c.loops) {
      EXPECT_TRUE(player->Playing()) << c.loop.dump();
      EXPECT_GT(player->FramesShown(), 3) << c.loop.dump();
    } else {
      EXPECT_FALSE(player->Playing()) << c.loop.dump();
      EXPECT_EQ(player->FramesShown(), 3) << c.loop.dump();
      EXPECT_EQ(Shown(player), kBlue) << c.loop.dump();
    }
    DestroyImmediate(player->Owner());
  }
}

TEST_F(GifUtilsTest, OneSharedTextureAtTheLogicalSizeIsRewrittenInPlace) {
  files["a"] = MakeGif({{kRed, 5}, {kGreen, 5}}, 12, 7);
  GifUtils* player = Start({{"name", "a"}});
  RawImage* raw = player->Owner()->GetComponent<RawImage>();
  // Holding the texture keeps its address from being reused, so the pointer comparison below
  // really means the same object. The buffer address is compared too, since one texture could
  // still replace its pixel storage.
  std::shared_ptr<Texture2D> first = raw->texture;
  ASSERT_TRUE(first);
  const std::uint8_t* buffer = first->Pixels().data();
  Watch(player, 1.0);
  EXPECT_GT(player->FramesShown(), 5);
  EXPECT_EQ(raw->texture, first);
  EXPECT_EQ(first->Pixels().data(), buffer);  // no re-allocation
  EXPECT_EQ(first->Width(), 12);
  EXPECT_EQ(first->Height(), 7);
  EXPECT_EQ(first->Format(), TextureFormat::RGBA32);
  EXPECT_FALSE(first->mipmaps);
  EXPECT_EQ(first->wrapMode, WrapMode::Clamp);
}

TEST_F(GifUtilsTest, DamagedEmptyMissingAndOversizedFilesEndWithAnErrorLine) {
  test::LogCapture log;
  const std::string good = MakeGif({{kRed, 10}, {kGreen, 10}, {kBlue, 10}}, 40, 30);
  files["truncated"] = good.substr(0, good.size() * 2 / 3);
  files["empty"] = test::MakeEmptyGif();
  files["junk"] = "GIF89a but not really";
  // One pixel over the limit in width alone is enough for refusal; the height of 2 keeps the file
  // small.
  files["huge"] = MakeGif({{kRed, 10}}, GifStream::kMaxSide + 1, 2);
  for (const char* name : {"truncated", "empty", "junk", "huge", "missing"}) {
    // Each name is judged by its own lines, so an error left by the previous file cannot satisfy
    // this one.
    log.lines.clear();
    GifUtils* player = Start({{"name", name}});
    Watch(player, 1.0);
    EXPECT_FALSE(player->Playing()) << name;  // never loops without end
    int errors = 0;
    for (const auto& l : log.lines) errors += l.level == LogLevel::Error && l.text.find(name) != std::string::npos;
    EXPECT_GE(errors, 1) << name;
    DestroyImmediate(player->Owner());
  }
}

TEST_F(GifUtilsTest, TheFramesBeforeADamageAreShown) {
  const std::string good = MakeGif({{kRed, 10}, {kGreen, 10}, {kBlue, 10}}, 40, 30);
  files["cut"] = good.substr(0, good.size() - 4);  // inside the third frame's pixel data
  // Looping is asked for explicitly, yet the count stays at 2: reaching the damage ends the
  // playback instead of starting another round.
  GifUtils* player = Start({{"name", "cut"}, {"loop", true}});
  Watch(player, 1.0);
  EXPECT_EQ(player->FramesShown(), 2);
  EXPECT_EQ(Shown(player), kGreen);
}

TEST_F(GifUtilsTest, ASecondStartStopsTheFirstPlayback) {
  // Each file has a single colour, so one red entry after the second Init would betray the first
  // playback still running. Both loop by default, so the first has not ended by itself after 0.3
  // s.
  files["a"] = MakeGif({{kRed, 10}, {kRed, 10}});
  files["b"] = MakeGif({{kBlue, 10}, {kBlue, 10}});
  GifUtils* player = Start({{"name", "a"}});
  Watch(player, 0.3);
  player->Init(nullptr, nullptr, {{"gif", {{"name", "b"}}}});
  for (const auto& change : Watch(player, 1.0)) EXPECT_EQ(change.second, kBlue);
  EXPECT_EQ(player->keyName, "b");
}

TEST_F(GifUtilsTest, DestroyingRemovesTheGifListEntryUnlessDestroyIsFalse) {
  files["a"] = MakeGif({{kRed, 10}});
  auto& list = ExperimentDataManager::Instance()->gifList;
  for (const char* destroy : {"True", "False"}) {
    // The entry is put back for each round because the "True" round removes it. No engine step
    // follows the destruction, so the removal has to happen within DestroyImmediate.
    list["a"] = {{"frames", 1}};
    GifUtils* player = Start({{"name", "a"}, {"destroy", destroy}});
    DestroyImmediate(player->Owner());
    EXPECT_EQ(list.count("a"), std::string(destroy) == "False" ? 1u : 0u) << destroy;
  }
}

}  // namespace
}  // namespace lab
