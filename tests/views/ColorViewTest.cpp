// The colour view and its pickers on the real built-in templates, pressed
// and tapped through the input system; what they store is read back as
// start-up reads it at the next start.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "flows/Boot.h"
#include "platform/content/EngineAssets.h"
#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Preferences.h"
#include "platform/core/Scene.h"
#include "platform/input/InputEvents.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Material.h"
#include "platform/scene3d/Screen.h"
#include "platform/scene3d/Texture.h"
#include "platform/ui/Controls.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Text.h"
#include "views/ColorPicker.h"
#include "views/ColorView.h"
#include "views/Toast.h"

namespace lab::test {
namespace {

namespace fs = std::filesystem;

// Drives the colour view through injected clicks on a deterministic engine and compares the
// resulting colours channel by channel. A picked colour travels from the picker's own field,
// through its confirm button, to the live target (the camera background or the shared material)
// and into a preference string. A restart is imitated by setting the same preference file again
// and letting Boot apply the stored style. Preferences, resources, screen size and injected input
// are shared by the whole process, so the fixture sets them up before a view opens, and steps must
// run between a click and the check of its effect.
void ExpectColor(const Color& a, const Color& b, float eps = 1e-4f) {
  SCOPED_TRACE(a.ToHexRGBA() + " vs " + b.ToHexRGBA());
  EXPECT_NEAR(a.r, b.r, eps);
  EXPECT_NEAR(a.g, b.g, eps);
  EXPECT_NEAR(a.b, b.b, eps);
  EXPECT_NEAR(a.a, b.a, eps);
}

// Builds a small scene per test: an event system to route clicks, a camera to colour, and a menu
// object that serves as the view's parent.
class ColorViewTest : public ::testing::Test {
 protected:
  ColorViewTest() {
    Log::SetStderrEnabled(false);
    // The callback writes into this fixture's errors vector, so the subscription must not outlive
    // it.
    logId_ = Log::Subscribe([this](const LogMessage& m) {
      if (m.level == LogLevel::Error) errors.push_back(m.text);
    });
    // The process id keeps test programs running side by side out of each other's preference
    // files.
    dir = fs::temp_directory_path() / ("lab_colors_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Preferences::SetFile((dir / "prefs.json").string());
    Resources::SetRoot(fs::path(LAB_SOURCE_DIR) / "content/resources");
    Screen::SetSize(1920, 1080);
    InputEvents::Reset();
    scene.CreateObject("EventSystem")->AddComponent<EventSystem>();
    camera = scene.CreateObject("MainCamera")->AddComponent<Camera>();
    menu = scene.CreateObject("Exp")->CreateChild("ExperimentTitle(Clone)");
    engine.Step();
  }
  ~ColorViewTest() override {
    // Unsubscribing comes first: members are destroyed in reverse order, so errors is gone before
    // engine is torn down, and a message logged by that teardown would otherwise be pushed into a
    // dead vector.
    Log::Unsubscribe(logId_);
    InputEvents::Reset();
    Preferences::SetFile("");
    fs::remove_all(dir);
    Log::SetStderrEnabled(true);
  }

  void Steps(int n) {
    for (int i = 0; i < n; ++i) engine.Step();
  }
  // Clicks the centre of a control as a user would, and lets it act.
  void Click(SceneObject* control) {
    // A fatal assertion in a helper returns from the helper alone; the test goes on, so callers
    // that use the control afterwards need their own check.
    ASSERT_NE(control, nullptr);
    InputEvents::InjectClick(control->GetComponent<RectTransform>()->ScreenRect().Center());
    // Several frames let the queued click reach the control and let objects it destroys disappear,
    // which later checks for a closed picker rely on.
    Steps(3);
  }
  // Taps the saturation/value square at (s, v) of its screen rectangle.
  void TapSquare(SceneObject* picker, float s, float v) {
    // Both fractions count from the rectangle's origin, with y growing upwards. On a 200 by 200
    // square at (100, 50), the pair (0.75, 0.5) clicks at (250, 150).
    const UiRect r = picker->Find("view/svPanel")->GetComponent<RectTransform>()->ScreenRect();
    InputEvents::InjectClick({r.x + s * r.width, r.y + v * r.height});
    Steps(3);
  }
  SceneObject* OpenView() {
    // Open gives null while a view is already open under the menu, so callers check the result.
    SceneObject* view = ColorView::Open(*menu);
    engine.Step();  // laid out, pressable
    return view;
  }
  // Counts toasts that are still alive and whose label equals the text exactly. The boolean adds 0
  // or 1, and children without a label are passed over.
  size_t Toasts(const std::string& text) {
    size_t n = 0;
    SceneObject* t = Toast::Instance()->Owner();
    for (size_t i = 0; i < t->ChildCount(); ++i)
      if (SceneObject* label = t->Child(i)->Find("text"))
        n += t->Child(i)->IsAlive() && label->GetComponent<Text>()->text() == text;
    return n;
  }
  // An unreadable or missing value records a failure without ending the test, and the transparent
  // fallback lets the comparison after it run.
  Color Stored(const char* key) {
    auto c = StoredColors::Parse(Preferences::GetString(key));
    EXPECT_TRUE(c) << key;
    return c.value_or(Color::Clear());
  }
  // The preference file as the next start reads it.
  void Restart() { Preferences::SetFile((dir / "prefs.json").string()); }

  // The engine is declared before the scene reference because that reference is bound from it. The
  // camera and menu pointers are owned by the scene and must not be deleted here.
  Engine engine{EngineSettings{.deterministic = true}};
  Scene& scene = engine.GetScene();
  Camera* camera = nullptr;
  SceneObject* menu = nullptr;
  fs::path dir;
  std::vector<std::string> errors;

 private:
  LogSubscriberId logId_ = 0;
};

TEST_F(ColorViewTest, CameraColourPickedOnTheSquareStoredAndReappliedAtTheNextStart) {
  camera->backgroundColor = Color::Black();  // as start-up leaves it without a stored colour
  SceneObject* view = OpenView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->Name(), "ColorView(Clone)");
  EXPECT_EQ(ColorView::Open(*menu), nullptr);  // one view at a time

  Click(view->Find("view/cameraColor"));
  SceneObject* picker = view->Find("ColorPicker(Clone)");
  ASSERT_NE(picker, nullptr);
  Click(view->Find("view/cameraColor"));  // a second press opens nothing
  size_t pickers = 0;
  // Counted by hand because Find returns a single object and could not reveal a duplicate.
  for (size_t i = 0; i < view->ChildCount(); ++i) pickers += view->Child(i)->Name() == "ColorPicker(Clone)";
  EXPECT_EQ(pickers, 1u);

  auto* p = picker->GetComponent<ColorPicker>();
  ASSERT_NE(p, nullptr);
  // The square: pixel (x, y) is hue 0, saturation x/99, value y/99.
  ASSERT_TRUE(p->svTexture);
  EXPECT_EQ(p->svTexture->Width(), 100);
  // Hue 0 at full saturation and value is pure red, saturation 0 at full value is white, and the
  // bottom row has value 0, so it is black at x = 40 despite the saturation there.
  EXPECT_EQ(p->svTexture->GetPixel32(99, 99), Color32(255, 0, 0));
  EXPECT_EQ(p->svTexture->GetPixel32(0, 99), Color32(255, 255, 255));
  EXPECT_EQ(p->svTexture->GetPixel32(40, 0), Color32(0, 0, 0));

  TapSquare(picker, 0.75f, 0.5f);
  EXPECT_NEAR(p->svPos.x, 0.75f, 0.01f);
  EXPECT_NEAR(p->svPos.y, 0.5f, 0.01f);
  // Copied now because confirming destroys the picker, and p must not be read after that.
  const Color chosen = p->color;
  EXPECT_EQ(p->hue, 0);
  // Compared with the position the picker recorded, not the one tapped, so the tap's tolerance
  // stays out of the colour check. At exactly (0.75, 0.5) the result would be (0.5, 0.125, 0.125).
  ExpectColor(chosen, Color::FromHSV(0, p->svPos.x, p->svPos.y));
  Click(picker->Find("view/confirm"));
  EXPECT_EQ(view->Find("ColorPicker(Clone)"), nullptr);
  ExpectColor(camera->backgroundColor, chosen);
  ExpectColor(Stored("cameraColor"), chosen);
  EXPECT_EQ(Toasts("设置成功"), 1u);

  // The next start applies it.
  Restart();
  // Wiping the camera first means a match below can come only from the stored colour being applied
  // again.
  camera->backgroundColor = Color::Clear();
  auto boot = SceneObject::NewDetached("Boot");
  boot->AddComponent<Boot>(StartUpServices{})->setStystemStyle(nullptr);
  ExpectColor(camera->backgroundColor, chosen);

  // The default button applies and stores at once, with no picker and no confirm in between.
  Click(view->Find("view/cameraDefault"));
  ExpectColor(camera->backgroundColor, Color::Black());
  ExpectColor(Stored("cameraColor"), Color::Black());
  EXPECT_EQ(Toasts("设置默认成功"), 1u);
  Click(view->Find("view/close"));
  EXPECT_EQ(menu->Find("ColorView(Clone)"), nullptr);
}

TEST_F(ColorViewTest, MarqueeColourAlwaysStoredAtThreeQuartersAlpha) {
  SceneObject* view = OpenView();
  // Unchanged confirm of the default.
  Click(view->Find("view/marqueeColor"));
  SceneObject* picker = view->Find("MarqueeColorPicker(Clone)");
  ASSERT_NE(picker, nullptr);
  ExpectColor(picker->GetComponent<MarqueeColorPicker>()->color, Color(1, 1, 1, 0.75f));
  Click(picker->Find("view/confirm"));
  ExpectColor(Stored("marqueeColor"), Color(1, 1, 1, 0.75f));

  // An opaque stored colour confirmed unchanged still goes back at 0.75.
  StoredColors::Store("marqueeColor", Color(0, 0.5f, 1, 1));
  Click(view->Find("view/marqueeColor"));
  picker = view->Find("MarqueeColorPicker(Clone)");
  Click(picker->Find("view/confirm"));
  // Red, green and blue come through untouched; alpha 1 alone is replaced by 0.75.
  ExpectColor(Stored("marqueeColor"), Color(0, 0.5f, 1, 0.75f));

  // A colour chosen on the square, and the sample bar shows it.
  Click(view->Find("view/marqueeColor"));
  picker = view->Find("MarqueeColorPicker(Clone)");
  // Just inside the top right corner: a click at exactly 1 would lie on the square's outer edge,
  // where a hit is not certain.
  TapSquare(picker, 1.0f - 1e-3f, 1.0f - 1e-3f);
  auto* mp = picker->GetComponent<MarqueeColorPicker>();
  // Exact comparison is fine here, since 0.75 has an exact float representation.
  EXPECT_EQ(mp->color.a, 0.75f);
  ExpectColor(mp->img->color, mp->color);
  Click(picker->Find("view/confirm"));
  EXPECT_EQ(Stored("marqueeColor").a, 0.75f);

  Click(view->Find("view/marqueeDefault"));
  ExpectColor(Stored("marqueeColor"), Color(1, 1, 1, 0.75f));
}

TEST_F(ColorViewTest, HandPickerEditsTheChosenPropertyAndConfirmSharesIt) {
  // The material start-up gives the models, found the way start-up finds it.
  std::shared_ptr<Material> glow = FindMaterial(Resources::Source(), "Materials/发光");
  ASSERT_TRUE(glow);
  SceneObject* view = OpenView();
  // Compares pointers, not colours: the view must hold the very material the models use, or its
  // changes would not reach them.
  EXPECT_EQ(view->GetComponent<ColorView>()->globalMaterial, glow);

  Click(view->Find("view/handColor"));
  SceneObject* picker = view->Find("HandColorPicker(Clone)");
  ASSERT_NE(picker, nullptr);
  auto* hp = picker->GetComponent<HandColorPicker>();
  ASSERT_TRUE(hp->PreviewMaterial());
  EXPECT_NE(hp->PreviewMaterial(), glow);              // the preview edits its own copy
  ExpectColor(hp->color, *Color::FromHex("#8C8C8C"));  // index 0: "_color2"

  // Index 1 edits "_color". The picker's colour must follow within this call, as no engine step
  // runs before the next check.
  hp->dropdown->SetValue(1);
  ExpectColor(hp->color, glow->GetColor("_color"));
  TapSquare(picker, 0.5f, 0.5f);
  // Kept in a local because switching the dropdown overwrites the picker's current colour.
  const Color glowPick = hp->color;
  ExpectColor(hp->PreviewMaterial()->GetColor("_color"), glowPick);
  ExpectColor(glow->GetColor("_color"), *Color::FromHex("#00DCFF"));  // nothing shared before confirm
  hp->dropdown->SetValue(0);
  TapSquare(picker, 0.2f, 0.9f);
  const Color basePick = hp->color;
  ExpectColor(hp->PreviewMaterial()->GetColor("_color2"), basePick);
  // Editing the second property must leave the first edit in the preview, as one confirm hands
  // over both.
  ExpectColor(hp->PreviewMaterial()->GetColor("_color"), glowPick);

  Click(picker->Find("view/confirm"));
  EXPECT_EQ(view->Find("HandColorPicker(Clone)"), nullptr);
  ExpectColor(glow->GetColor("_color"), glowPick);
  ExpectColor(glow->GetColor("_color2"), basePick);
  // The property "_color" is stored under hadeColor and "_color2" under hadeColor2. The two picks
  // differ, so swapped keys would fail here.
  ExpectColor(Stored("hadeColor"), glowPick);
  ExpectColor(Stored("hadeColor2"), basePick);
  EXPECT_EQ(Toasts("设置成功"), 1u);

  // The next start gives the models the same colours.
  Restart();
  // The material still holds the pick in memory, so it is cleared to prove that the value checked
  // next was read back from the preferences.
  glow->SetColor("_color", Color::Clear());
  auto boot = SceneObject::NewDetached("Boot");
  boot->AddComponent<Boot>(StartUpServices{})->setStystemStyle(nullptr);
  ExpectColor(glow->GetColor("_color"), glowPick);

  Click(view->Find("view/handDefault"));
  ExpectColor(glow->GetColor("_color"), *Color::FromHex("#00DCFF"));
  ExpectColor(glow->GetColor("_color2"), *Color::FromHex("#8C8C8C"));
  ExpectColor(Stored("hadeColor"), *Color::FromHex("#00DCFF"));
}

TEST_F(ColorViewTest, SquareTapsClampAndASquareWithoutSizeIgnoresThem) {
  SceneObject* view = OpenView();
  Click(view->Find("view/cameraColor"));
  auto* p = view->Find("ColorPicker(Clone)")->GetComponent<ColorPicker>();
  // Taken before the square is shrunk below, so later positions still derive from its original
  // place.
  const UiRect r = p->svPanel->Rect()->ScreenRect();
  PointerEventData e;
  e.position = {r.x - 50, r.y + r.height + 80};  // left of and above the square
  // The handler is called directly because a click outside the square would not be routed to it.
  p->OnSVPanelClicked(e);
  // Fifty pixels left of the edge clamps x to 0, and eighty above the top clamps y to 1.
  EXPECT_EQ(p->svPos, glm::vec2(0, 1));
  e.position = {r.x + r.width + 5, r.y - 5};
  p->OnSVPanelClicked(e);
  EXPECT_EQ(p->svPos, glm::vec2(1, 0));

  p->svPanel->Rect()->SetSizeDelta({0, 0});
  // The new size reaches the screen rectangle through layout, hence a step before the next tap.
  engine.Step();
  e.position = {r.x + 10, r.y + 10};
  p->OnSVPanelClicked(e);
  // With no width or height there is nothing to divide by, so the tap leaves the last position (1,
  // 0) in place rather than producing NaN.
  EXPECT_EQ(p->svPos, glm::vec2(1, 0));
  EXPECT_FALSE(std::isnan(p->color.r));
}

TEST_F(ColorViewTest, AMalformedStoredColourReadsAsTheDefault) {
  // This one is well-formed JSON with a text where a number belongs; the next is not JSON at all.
  // Both must fall back to the default for their key.
  Preferences::SetString("marqueeColor", "{\"r\": 1, \"g\": \"x\"}");
  Preferences::SetString("hadeColor", "not json");
  ExpectColor(StoredColors::Read("marqueeColor"), Color(1, 1, 1, 0.75f));
  ExpectColor(StoredColors::Read("hadeColor"), *Color::FromHex("#00DCFF"));
  ExpectColor(StoredColors::Read("cameraColor"), Color::Black());  // missing
  // One error for each malformed value and none for the missing key, which is a normal state.
  // Counted before the view opens, because the picker reads the bad value again.
  EXPECT_EQ(errors.size(), 2u);
  SceneObject* view = OpenView();
  Click(view->Find("view/marqueeColor"));
  ExpectColor(view->Find("MarqueeColorPicker(Clone)")->GetComponent<MarqueeColorPicker>()->color,
              Color(1, 1, 1, 0.75f));
}

}  // namespace
}  // namespace lab::test
