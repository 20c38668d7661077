/*
 * Runs component templates through the engine's read, write and instantiate steps and checks both
 * the objects that come out and the messages logged on the way. Most tests feed JSON to the
 * template reader, with assets served from memory or from a zip bundle built in a temporary
 * folder. They then compare written JSON, object pointers and cache counts. A log collector has to
 * be alive before the step under test, because it sees only what is logged during its lifetime.
 * The final template test walks the shipped content instead, with simple components registered for
 * types defined elsewhere.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "platform/anim/Animation.h"
#include "platform/audio/AudioSource.h"
#include "platform/content/Bundle.h"
#include "platform/content/ComponentTypes.h"
#include "platform/content/EngineAssets.h"
#include "platform/content/Resources.h"
#include "platform/content/Template.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/SceneObject.h"
#include "platform/io/Image.h"
#include "platform/io/Zip.h"
#include "platform/scene3d/Material.h"
#include "platform/ui/BuiltinTemplates.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Text.h"

namespace lab {
namespace {

namespace fs = std::filesystem;
using json = lab::Json;

// Every warning and error while it lives.
struct Problems {
  std::vector<std::string> texts;
  LogSubscriberId id;
  Problems() {
    Log::SetStderrEnabled(false);
    // The callback holds this object's address, so a Problems must stay where it was built for as
    // long as it is subscribed.
    id = Log::Subscribe([this](const LogMessage& m) {
      if (m.level != LogLevel::Log) texts.push_back(m.text);
    });
  }
  // The destructor body runs before the members are destroyed, so the callback is gone before
  // texts is.
  ~Problems() { Log::Unsubscribe(id); }
  std::string All() const {
    std::string out;
    for (auto& t : texts) out += t + "\n";
    return out;
  }
  // The search runs over the joined text, so a match tells that some message contains s but not
  // which one. Tests that care about the number of messages check texts.size() as well.
  bool Mentions(const std::string& s) const { return All().find(s) != std::string::npos; }
};

// Builds a mono, 16-bit PCM file at 8000 Hz holding silence. With 800 frames the data is 1600
// bytes and the RIFF size field is 1636.
std::string Wav(int frames) {
  // These helpers copy the number's bytes as they lie in memory. WAV fields are little-endian, so
  // the header comes out right on a little-endian host.
  auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  std::string data(static_cast<size_t>(frames) * 2, '\0');
  // The 36 covers what follows the RIFF size field apart from the samples: 4 bytes for "WAVE", 24
  // for the format chunk and 8 for the data chunk's header. The byte rate 16000 is 8000 frames of
  // 2 bytes.
  return "RIFF" + u32(36 + data.size()) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(8000) + u32(16000) + u16(2) +
         u16(16) + "data" + u32(data.size()) + data;
}

// Gives an opaque white picture with one odd pixel, so a test can tell whether rows were flipped
// on the way to a texture. Both sizes must be at least 1, because the first byte is overwritten
// without a check.
ImageData Picture(int w, int h) {
  ImageData img;
  img.width = w;
  img.height = h;
  img.rgba.assign(static_cast<size_t>(w) * h * 4, 255);
  img.rgba[0] = 10;  // the top-left pixel is marked
  return img;
}

// An in-memory asset source with one asset of each kind the readers name.
class MemorySource : public AssetSource {
 public:
  MemorySource() {
    auto sprite = std::make_shared<SpriteAsset>();
    sprite->name = "ui/dot";
    sprite->texture = std::make_shared<const ImageData>(Picture(4, 2));
    sprite->rect = {0, 0, 4, 2};
    Put(AssetKind::Sprite, sprite->name, sprite);
    auto material = std::make_shared<MaterialAsset>();
    material->name = "Materials/glow";
    material->shader = "Unlit/Color";
    material->colors["_Color"] = Color(1, 0, 0, 1);
    // The texture is given by the name of the sprite stored above. The round-trip test relies on
    // this when it expects the material and the image to end up with the same texture object.
    material->textures["_MainTex"] = "ui/dot";
    Put(AssetKind::Material, material->name, material);
    auto mesh = std::make_shared<MeshAsset>();
    mesh->name = "box/mesh/cube";
    mesh->positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->indices = {0, 1, 2};
    Put(AssetKind::Mesh, mesh->name, mesh);
    auto audio = std::make_shared<AudioAsset>();
    audio->name = "叮";
    audio->format = AudioFormat::Wav;
    audio->bytes = Wav(800);
    Put(AssetKind::Audio, audio->name, audio);
    Put(AssetKind::Clip, "open",
        AnimationClip::FromJsonText(
            R"({"name": "open", "length": 1, "curves": [{"path": "", "property": "scale", "component": "x",
                "keys": [[0, 0], [1, 1]]}]})",
            "open"));
  }
  // The kind is part of the key, so one name can exist once per kind, and a second Put with the
  // same pair replaces the first. The pointer's type is erased here, so the caller must pass an
  // object of the type that belongs to the kind.
  void Put(AssetKind kind, const std::string& name, std::shared_ptr<const void> asset) {
    assets_[{kind, name}] = std::move(asset);
  }
  void Clear() { assets_.clear(); }
  // A miss is an ordinary null result and logs nothing here. The reader that asked has to turn it
  // into a message with a JSON path.
  std::shared_ptr<const void> FindAsset(AssetKind kind, std::string_view name) override {
    auto it = assets_.find({kind, std::string(name)});
    return it == assets_.end() ? nullptr : it->second;
  }
  std::string Describe() const override { return "memory"; }

 private:
  std::map<std::pair<AssetKind, std::string>, std::shared_ptr<const void>> assets_;
};

// Is every member of `part` in `whole` with the same value (objects compared
// member by member, recursively)?
bool Contains(const json& whole, const json& part, std::string& why, const std::string& at = "") {
  // The comparison goes one way: members that only whole has are ignored, so a writer may add
  // defaults. An empty part, as for RectMask2D, therefore matches any object.
  if (part.is_object()) {
    if (!whole.is_object()) {
      why = at + ": not an object";
      return false;
    }
    for (auto it = part.begin(); it != part.end(); ++it) {
      if (!whole.contains(it.key())) {
        why = at + "/" + it.key() + ": missing";
        return false;
      }
      // The first mismatch ends the search, so why describes one place only. The path grows with
      // each level, for example "/colors/colorMultiplier".
      if (!Contains(whole[it.key()], *it, why, at + "/" + it.key())) return false;
    }
    return true;
  }
  // Both sides are compared as doubles, so 2 matches 2.0, and the tolerance absorbs rounding from
  // values held as float. It applies to single numbers only: arrays take the branch below and must
  // match exactly, in length and in each element.
  if (part.is_number() && whole.is_number()) {
    if (std::abs(part.get<double>() - whole.get<double>()) < 1e-5) return true;
  } else if (part == whole) {
    return true;
  }
  why = at + ": " + whole.dump() + " instead of " + part.dump();
  return false;
}

// --- round trip of every component type ---------------------------------------

struct ComponentCase {
  const char* type;
  const char* props;  // the component entry without "type", in written form
};

// Each type may appear only once, because the type name forms the child's name and the lookup
// stops at the first match. Reference paths such as "targets/rect" start at the root built by
// CaseTemplate. A new component type needs a row here to be covered by the round trip.
const ComponentCase kComponentCases[] = {
    {"Canvas", R"({"renderMode": "WorldSpace", "sortingOrder": 7})"},
    {"CanvasScaler",
     R"({"uiScaleMode": "ConstantPixelSize", "referenceResolution": [1280, 720], "matchWidthOrHeight": 0.5,
         "scaleFactor": 2})"},
    {"CanvasGroup", R"({"alpha": 0.5, "interactable": false, "blocksRaycasts": false})"},
    {"Image",
     R"({"color": "#336699FF", "sprite": "ui/dot", "material": "Materials/glow", "imageType": "Filled",
         "fillMethod": "Radial360", "fillAmount": 0.25, "fillClockwise": false, "preserveAspect": true,
         "raycastTarget": false})"},
    {"RawImage", R"({"texture": "ui/dot", "uvRect": [0, 0, 0.5, 0.5], "color": "#FFFFFF80"})"},
    {"Text",
     R"({"text": "电流表", "fontSize": 28, "color": "#1E2A3AFF", "alignment": "MiddleCenter", "fontStyle": "Bold",
         "richText": false, "horizontalOverflow": "Overflow", "verticalOverflow": "Overflow", "lineSpacing": 1.5})"},
    {"Shadow", R"({"effectColor": "#00000080", "effectDistance": [2, -2], "useGraphicAlpha": false})"},
    {"Mask", R"({"showMaskGraphic": false})"},
    {"RectMask2D", R"({})"},
    {"Button",
     R"({"interactable": false, "transition": "None", "targetGraphic": "targets/graphic",
         "colors": {"normalColor": "#FF0000FF", "pressedColor": "#00FF00FF", "colorMultiplier": 2}})"},
    {"Toggle", R"({"isOn": false, "group": "targets/group", "graphic": "targets/graphic"})"},
    {"ToggleGroup", R"({"allowSwitchOff": true})"},
    {"Slider",
     R"({"direction": "BottomToTop", "wholeNumbers": true, "minValue": 1, "maxValue": 5, "value": 3,
         "fillRect": "targets/rect", "handleRect": "targets/rect"})"},
    {"Dropdown",
     R"({"options": ["甲", {"text": "乙", "image": "ui/dot"}], "value": 1, "itemHeight": 40,
         "captionText": "targets/label"})"},
    {"InputField",
     R"({"text": "abc", "lineType": "MultiLineNewline", "characterLimit": 12, "textComponent": "targets/label",
         "placeholder": "targets/label"})"},
    {"ScrollRect",
     R"({"horizontal": true, "vertical": false, "movementType": "Unrestricted", "scrollSensitivity": 10,
         "content": "targets/rect", "viewport": "targets"})"},
    {"VerticalLayoutGroup",
     R"({"padding": [1, 2, 3, 4], "spacing": 6, "childAlignment": "LowerRight", "childControlWidth": false,
         "childForceExpandHeight": false})"},
    {"HorizontalLayoutGroup", R"({"padding": [5, 0, 0, 5], "spacing": 2, "childAlignment": "MiddleCenter"})"},
    {"ContentSizeFitter", R"({"horizontalFit": "MinSize", "verticalFit": "PreferredSize"})"},
    {"AspectRatioFitter", R"({"aspectMode": "FitInParent", "aspectRatio": 2})"},
    {"LayoutElement", R"({"ignoreLayout": true, "minWidth": 10, "preferredHeight": 20, "flexibleWidth": 1})"},
    {"EventSystem", R"({"pixelDragThreshold": 5})"},
    {"Camera",
     R"({"fieldOfView": 45, "orthographic": true, "orthographicSize": 3, "clearFlags": "SolidColor",
         "backgroundColor": "#FFFFFFFF", "cullingMask": 33, "depth": 2, "rect": [0, 0, 0.5, 1]})"},
    {"MeshFilter", R"({"mesh": "box/mesh/cube"})"},
    {"MeshRenderer", R"({"materials": ["Materials/glow"], "castShadows": false, "sortingOrder": 3})"},
    {"LineRenderer",
     R"({"positions": [[0, 0, 0], [1, 2, 3]], "startWidth": 0.5, "endColor": "#FF0000FF", "loop": true,
         "materials": ["Materials/glow"]})"},
    {"Outline", R"({"outlineMode": "OutlineHidden", "outlineColor": "#2F8CFFFF", "outlineWidth": 4})"},
    {"Light",
     R"({"lightType": "Spot", "color": "#FFEEDDFF", "intensity": 2, "range": 5, "spotAngle": 45,
         "cullingMask": 1})"},
    {"BoxCollider", R"({"isTrigger": true, "center": [0, 1, 0], "size": [2, 2, 2]})"},
    {"SphereCollider", R"({"center": [1, 0, 0], "radius": 2})"},
    {"CapsuleCollider", R"({"radius": 0.25, "height": 3, "direction": "Z"})"},
    {"MeshCollider", R"({"mesh": "box/mesh/cube", "isTrigger": true})"},
    {"Animation", R"({"clips": ["open"], "clip": "open", "playAutomatically": false})"},
    {"AudioSource",
     R"({"clip": "叮", "volume": 0.5, "pitch": 2, "loop": true, "spatialBlend": 1, "mute": true,
         "playOnAwake": false})"},
};

// The root, the targets with a rectangle and the cases share this layout, so one parsed copy can
// check the written rectTransform of each case.
const char* kRect = R"({"anchorMin": [0, 0.5], "anchorMax": [1, 0.5], "pivot": [0, 1],
                        "anchoredPosition": [10, -20], "sizeDelta": [300, 40]})";

// A root with shared reference targets and one child per case.
json CaseTemplate() {
  json root = {{"format", 1}, {"name", "Cases"}, {"layer", "UI"}, {"rectTransform", json::parse(kRect)}};
  json targets = {{"name", "targets"}, {"rectTransform", json::parse(kRect)}};
  // The nested braces matter: a pair whose first item is a string becomes an object member, and
  // the extra outer level makes "components" an array with one object in it. Dropping a level
  // would change the JSON's shape without a compile error.
  targets["children"] =
      json::array({{{"name", "graphic"}, {"rectTransform", json::parse(kRect)}, {"components", {{{"type", "Image"}}}}},
                   {{"name", "rect"}, {"rectTransform", json::parse(kRect)}},
                   {{"name", "group"}, {"components", {{{"type", "ToggleGroup"}}}}},
                   {{"name", "label"}, {"rectTransform", json::parse(kRect)}, {"components", {{{"type", "Text"}}}}}});
  // The targets stay at index 0 and the cases follow from index 1. The test of unresolved
  // references picks children[0] and depends on this.
  root["children"] = json::array({targets});
  for (const ComponentCase& c : kComponentCases) {
    json component = json::parse(c.props);
    component["type"] = c.type;
    root["children"].push_back({{"name", std::string("case-") + c.type},
                                {"rectTransform", json::parse(kRect)},
                                {"components", json::array({component})}});
  }
  return root;
}

// Returns a pointer into written, which must outlive its use, or null when the child or its
// component is absent.
const json* CaseComponent(const json& written, const std::string& type) {
  for (auto& child : written["children"])
    if (child["name"] == "case-" + type && child.contains("components"))
      for (auto& c : child["components"])
        if (c["type"] == type) return &c;
  return nullptr;
}

TEST(EngineComponents, EveryTypeSurvivesWriteReadAndInstantiate) {
  MemorySource assets;
  Engine engine(EngineSettings{true});
  const json input = CaseTemplate();
  Problems problems;
  auto tree = ReadTemplate(input, "cases.json", &assets);
  ASSERT_TRUE(tree);
  // The reader reports unknown properties and unresolved names, so an empty list shows that each
  // property in the table was understood and each reference found.
  EXPECT_TRUE(problems.texts.empty()) << problems.All();

  json written = WriteTemplate(*tree);
  for (const ComponentCase& c : kComponentCases) {
    const json* out = CaseComponent(written, c.type);
    ASSERT_TRUE(out) << c.type << " was not written";
    std::string why;
    // This checks the written values against the hand-made table. The later comparisons only set
    // one output against another and could not notice a property lost on the first read.
    EXPECT_TRUE(Contains(*out, json::parse(c.props), why)) << c.type << why;
    std::string rectWhy;
    for (auto& child : written["children"])
      if (child["name"] == std::string("case-") + c.type) {
        EXPECT_TRUE(Contains(child["rectTransform"], json::parse(kRect), rectWhy)) << c.type << rectWhy;
      }
  }
  auto again = ReadTemplate(written, "written.json", &assets);
  ASSERT_TRUE(again);
  // Here equality is strict, so the members that Contains ignores must also survive a second pass
  // unchanged.
  EXPECT_EQ(WriteTemplate(*again), written);

  // An instance writes like its template: references inside the tree point
  // at the copies (a reference left on the template would lie outside the
  // instance and be reported).
  SceneObject* instance = engine.GetScene().Instantiate(*tree);
  ASSERT_TRUE(instance);
  json fromInstance = WriteTemplate(*instance);
  // The root's name is taken from the template's output, so the comparison below does not depend
  // on how an instance is named.
  fromInstance["name"] = written["name"];
  EXPECT_EQ(fromInstance, written);
  EXPECT_TRUE(problems.texts.empty()) << problems.All();

  // The references themselves, on the instance.
  Image* graphic = instance->Find("targets/graphic")->GetComponent<Image>();
  RectTransform* rect = instance->Find("targets/rect")->GetComponent<RectTransform>();
  auto* group = instance->Find("targets/group")->GetComponent<ToggleGroup>();
  // Pointers are compared rather than names, because the template holds an object of the same name
  // and only identity shows that the reference was moved to the copy.
  EXPECT_EQ(instance->Find("case-Button")->GetComponent<Button>()->targetGraphic.Get(), graphic);
  EXPECT_EQ(instance->Find("case-Toggle")->GetComponent<Toggle>()->group(), group);
  EXPECT_EQ(instance->Find("case-Slider")->GetComponent<Slider>()->fillRect.Get(), rect);
  EXPECT_EQ(instance->Find("case-ScrollRect")->GetComponent<ScrollRect>()->content.Get(), rect);
  // Assets arrive as engine objects, shared with the template.
  Image* image = instance->Find("case-Image")->GetComponent<Image>();
  ASSERT_TRUE(image->sprite && image->sprite->texture);
  EXPECT_EQ(image->sprite, tree->Find("case-Image")->GetComponent<Image>()->sprite);
  EXPECT_EQ(image->sprite->texture->Width(), 4);
  // Texture rows count from the bottom. The picture is 2 pixels high, so its marked top-left pixel
  // is found at y = 1.
  EXPECT_EQ(image->sprite->texture->GetPixel32(0, 1).r, 10);  // the picture's top row is the texture's top row
  ASSERT_TRUE(image->material);
  // The material names "ui/dot" as its main texture and the image names it as its sprite. Both
  // must lead to one texture object instead of two copies.
  EXPECT_EQ(image->material->MainTexture(), image->sprite->texture);
  auto* source = instance->Find("case-AudioSource")->GetComponent<AudioSource>();
  ASSERT_TRUE(source->clip);
  EXPECT_EQ(source->clip->FrameCount(), 800u);
  auto* animation = instance->Find("case-Animation")->GetComponent<Animation>();
  EXPECT_TRUE(animation->GetState("open"));
}

TEST(EngineComponents, UnresolvedReferencesNameTheFileAndJsonPath) {
  MemorySource assets;
  struct Case {
    const char* component;
    const char* logged;
  };
  // Each row pairs a component holding one mistake with a piece of the message it must cause. The
  // numbers in a path are array positions, so "clips/1" points at the second clip while the valid
  // first one stays unmentioned.
  const Case cases[] = {
      {R"({"type": "Image", "sprite": "ui/none"})",
       "refs.json: /children/1/components/0/sprite: no sprite \"ui/none\""},
      {R"({"type": "Image", "material": "Materials/none"})", "/children/1/components/0/material: no material"},
      {R"({"type": "ScrollRect", "content": "targets/nothing"})",
       "/children/1/components/0/content: no object at \"targets/nothing\""},
      {R"({"type": "Toggle", "group": "targets"})",
       "/children/1/components/0/group: the object \"targets\" has no ToggleGroup"},
      {R"({"type": "Toggle", "group": "../../.."})", "/children/1/components/0/group: no object at \"../../..\""},
      {R"({"type": "Animation", "clips": ["open", "shut"]})", "/children/1/components/0/clips/1: no clip \"shut\""},
      {R"({"type": "MeshRenderer", "materials": ["Materials/none"]})",
       "/children/1/components/0/materials/0: no material"},
      {R"({"type": "AudioSource", "clip": "silence"})", "/children/1/components/0/clip: no audio clip \"silence\""},
      {R"({"type": "Text", "alignment": "Middle"})", "/children/1/components/0/alignment: unknown value \"Middle\""},
      {R"({"type": "Slider", "colour": "#FFFFFF"})", "/children/1/components/0/colour: unknown property"},
  };
  for (const Case& c : cases) {
    json t = CaseTemplate();
    // Only the targets and one new object are kept, which puts the tested component at
    // /children/1/components/0 in each case.
    t["children"] = json::array({t["children"][0], {{"name", "x"}, {"components", {json::parse(c.component)}}}});
    // A fresh collector per round keeps messages of one case from counting towards the next.
    Problems problems;
    auto tree = ReadTemplate(t, "refs.json", &assets);
    // A bad reference or property is reported but does not make the read fail, so a tree is still
    // expected.
    ASSERT_TRUE(tree) << c.component;
    EXPECT_TRUE(problems.Mentions(c.logged)) << c.component << "\n" << problems.All();
    // Exactly one message is allowed, so a single mistake must not set off follow-up reports.
    EXPECT_EQ(problems.texts.size(), 1u) << problems.All();
  }
}

TEST(EngineComponents, ABaseTemplatesComponentsAreFilledInNotDoubled) {
  MemorySource assets;
  assets.Put(AssetKind::Template, "base",
             ReadTemplateText(R"({"name": "base", "components": [{"type": "Text", "text": "基", "fontSize": 20},
                                 {"type": "AudioSource"}, {"type": "AudioSource"}]})",
                              "base.json", &assets));
  // The collector starts after the base has been read, so only the derived template's messages
  // count.
  Problems problems;
  auto tree = ReadTemplateText(R"({"name": "derived", "template": "base",
      "components": [{"type": "Text", "text": "派生"}, {"type": "AudioSource", "volume": 0.5}]})",
                               "derived.json", &assets);
  ASSERT_TRUE(tree);
  EXPECT_TRUE(problems.texts.empty()) << problems.All();
  ASSERT_EQ(tree->GetComponents<Text>().size(), 1u);
  EXPECT_EQ(tree->GetComponent<Text>()->text(), "派生");
  // The derived entry gives no size, so 20 can only come from the base, while the text checked
  // above was replaced.
  EXPECT_EQ(tree->GetComponent<Text>()->fontSize(), 20);
  auto sources = tree->GetComponents<AudioSource>();
  ASSERT_EQ(sources.size(), 2u);
  // Entries of one type pair up by position: the single AudioSource in the derived template
  // changes the first of the base's two, and the second keeps its volume of 1.
  EXPECT_EQ(sources[0]->volume, 0.5f);
  EXPECT_EQ(sources[1]->volume, 1.0f);
}

// --- engine objects shared per bundle and released with it ---------------------

TEST(EngineAssets, TemplatesOfOneBundleShareSpritesUntilItIsUnloaded) {
  // The process id in the folder name keeps test processes running at the same time out of each
  // other's files.
  fs::path dir = fs::temp_directory_path() / ("engine-assets-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ZipWriter zip;
  zip.Add("index.json", R"({"name": "shared", "assets": [
      {"name": "dot", "kind": "sprite", "file": "dot.png"},
      {"name": "glow", "kind": "material", "file": "glow.mat.json"},
      {"name": "A", "kind": "template", "file": "A.json"},
      {"name": "B", "kind": "template", "file": "B.json"}]})");
  zip.Add("dot.png", EncodePng(Picture(8, 8)));
  zip.Add("glow.mat.json", R"({"shader": "Unlit/Texture", "textures": {"_MainTex": "dot"}})");
  const char* page = R"({"name": "%", "components": [{"type": "Image", "sprite": "dot", "material": "glow"}]})";
  // Both pages differ only in their name, so they ask for the same sprite and material and any
  // sharing must come from the loader.
  std::string a = page, b = page;
  a.replace(a.find('%'), 1, "A");
  b.replace(b.find('%'), 1, "B");
  zip.Add("A.json", a);
  zip.Add("B.json", b);
  ASSERT_TRUE(zip.Write(dir / "shared.ab"));

  Engine engine(EngineSettings{true});
  Problems problems;
  // The cache may already hold entries from elsewhere, so later checks are made relative to this
  // count.
  const size_t cachedBefore = CachedEngineAssetCount();
  auto bundle = Bundle::Open(dir / "shared.ab");
  auto ta = bundle->Load<SceneObject>("A");
  auto tb = bundle->Load<SceneObject>("B");
  ASSERT_TRUE(ta && tb);
  EXPECT_TRUE(problems.texts.empty()) << problems.All();
  Image* ia = ta->GetComponent<Image>();
  Image* ib = tb->GetComponent<Image>();
  ASSERT_TRUE(ia->sprite);
  EXPECT_EQ(ia->sprite, ib->sprite);
  EXPECT_EQ(ia->material, ib->material);
  EXPECT_EQ(ia->material->MainTexture(), ia->sprite->texture);
  // Two templates add three entries in total. The material adds no texture of its own, because its
  // "dot" is the texture already made for the sprite.
  EXPECT_EQ(CachedEngineAssetCount(), cachedBefore + 3);  // sprite, texture, material

  SceneObject* instance = engine.GetScene().Instantiate(*ta);
  // A weak pointer watches the sprite without keeping it alive, so the check after the unload
  // tells whether the instance does. It has to be taken before the templates are released, because
  // ia points into one of them.
  std::weak_ptr<Sprite> sprite = ia->sprite;
  ta.reset();
  tb.reset();
  bundle->Unload();
  EXPECT_EQ(CachedEngineAssetCount(), cachedBefore);
  // The instance keeps what it uses.
  EXPECT_FALSE(sprite.expired());
  EXPECT_EQ(instance->GetComponent<Image>()->sprite, sprite.lock());
  fs::remove_all(dir);
}

// --- built-in templates from files ----------------------------------------------

TEST(ResourceTemplates, FileTemplatesWinOverCodeBuiltOnes) {
  auto codeBuilt = [] { return SceneObject::NewDetached("code-built"); };
  // The same name is registered once before the resource root is set and once after, so the file
  // must win in both orders.
  BuiltinTemplates::Register("toast/toast", codeBuilt);
  Resources::SetRoot(fs::path(LAB_SOURCE_DIR) / "content/resources");
  // Code that registers later (a view on first use) does not replace it.
  BuiltinTemplates::Register("toast/toast", codeBuilt);
  BuiltinTemplates::Register("code/only", codeBuilt);
  const SceneObject* toast = BuiltinTemplates::Load("toast/toast");
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->Name(), "toast");
  ASSERT_TRUE(toast->Find("text"));
  EXPECT_TRUE(toast->Find("text")->GetComponent<Text>());
  EXPECT_TRUE(BuiltinTemplates::Has("Prefabs/SettingView"));
  EXPECT_FALSE(BuiltinTemplates::Has("Materials/default"));
  EXPECT_FALSE(BuiltinTemplates::Has("7_Bio_21"));
  // A template registered only from code is still served by its factory once files are in use.
  EXPECT_EQ(BuiltinTemplates::Load("code/only")->Name(), "code-built");
}

// --- the shipped content ----------------------------------------------------------

// The system's own component types that shipped templates hold ("ExpError"
// of "Prefabs/ExpError", registered by the views) are outside this module:
// a stand-in reads their properties as the real reader does, references
// included, so that a wrong path still shows up as a problem.
class SystemTypeStandIn : public Component {
  LAB_COMPONENT(SystemTypeStandIn)
};

void RegisterSystemTypeStandIns() {
  // A type that already has a reader keeps it, which also makes repeated calls of this function
  // harmless.
  if (!ComponentTypes::IsRegistered("TubeRenderer"))
    ComponentTypes::Register(
        "TubeRenderer",
        [](SceneObject& owner, TemplateProps& props) -> Component* {
          // Taking the property marks it as handled, so it is not reported as unknown. Its
          // contents are not examined.
          props.Take("points");
          std::string material;
          // An empty name means no material, and without an asset source there is nothing to look
          // in, so neither case is reported.
          if (props.Read("lineMaterial", material) && !material.empty() && props.Context().Assets() &&
              !FindMaterial(*props.Context().Assets(), material))
            props.Context().ReportAt("lineMaterial", "no material \"" + material + "\"");
          // The values are read and then dropped: the calls only claim these properties so that
          // they do not count as unknown.
          float f;
          int i;
          bool b;
          props.Read("radius", f);
          props.Read("segments", i);
          props.Read("closedLoop", b);
          props.Read("addCaps", b);
          return owner.AddComponent<SystemTypeStandIn>();
        },
        nullptr);
  // ExpError stands for the whole group below: if it is registered, none of the remaining types is
  // added by this call.
  if (ComponentTypes::IsRegistered("ExpError")) return;
  ComponentTypes::Register(
      "ExpError",
      [](SceneObject& owner, TemplateProps& props) -> Component* {
        // The callback does nothing because only the lookup matters: a path that leads to no
        // Button is still reported.
        props.ReadRef<Button>("closeButton", owner, [](Button*) {});
        return owner.AddComponent<SystemTypeStandIn>();
      },
      nullptr);
  // The views find their controls by path: no properties.
  for (const char* type :
       {"ColorView", "ColorPicker", "HandColorPicker", "MarqueeColorPicker", "SettingView", "FeedbackView"})
    ComponentTypes::Register(
        type, [](SceneObject& owner, TemplateProps&) -> Component* { return owner.AddComponent<SystemTypeStandIn>(); },
        nullptr);
  // The results screens, the footer and the report view (views): every
  // property is the path of a bound control.
  for (const char* type : {"GameFooter", "GameOverView", "GamePkOverView", "ReportView"})
    ComponentTypes::Register(
        type,
        [](SceneObject& owner, TemplateProps& props) -> Component* {
          // The keys are taken from the JSON itself, so a newly bound control needs no change
          // here. The "type" member is skipped because it is not a path.
          for (const auto& [key, value] : props.Json().items())
            if (key != "type") props.ReadRef<SceneObject>(key, owner, [](SceneObject*) {});
          return owner.AddComponent<SystemTypeStandIn>();
        },
        nullptr);
}

// Every built-in template and every template and model of the packed
// bundles reads without a single warning and instantiates.
TEST(ShippedContent, EveryTemplateReadsWithoutWarningsAndInstantiates) {
  fs::path contentRoot = fs::path(LAB_BINARY_DIR) / "content-root";
  if (!fs::exists(contentRoot)) GTEST_SKIP() << "content not built";
  Engine engine(EngineSettings{true});
  Problems problems;
  RegisterSystemTypeStandIns();
  Resources::SetRoot(fs::path(LAB_SOURCE_DIR) / "content/resources");
  int templates = 0;
  // A failed ASSERT inside this lambda leaves only the lambda, so the loops go on and one run
  // names all the templates that fail. The counter rises only after a successful instantiation.
  auto check = [&](const SceneObject* t, const std::string& what) {
    ASSERT_TRUE(t) << what;
    SceneObject* instance = engine.GetScene().Instantiate(*t);
    ASSERT_TRUE(instance) << what;
    ++templates;
  };
  const int builtins = RegisterResourceTemplates();
  EXPECT_GE(builtins, 17);
  for (auto& e : fs::recursive_directory_iterator(fs::path(LAB_SOURCE_DIR) / "content/resources")) {
    if (e.path().extension() != ".json") continue;
    std::string rel = fs::relative(e.path(), fs::path(LAB_SOURCE_DIR) / "content/resources").generic_string();
    // Cuts the five characters of ".json", so "Prefabs/SettingView.json" becomes the registered
    // name "Prefabs/SettingView".
    rel.resize(rel.size() - 5);
    // JSON files that are not registered as templates are passed over here.
    if (BuiltinTemplates::Has(rel)) check(BuiltinTemplates::Load(rel), rel);
  }
  int bundles = 0;
  for (auto& e : fs::recursive_directory_iterator(contentRoot)) {
    if (e.path().extension() != ".ab") continue;
    auto bundle = Bundle::Open(e.path());
    ASSERT_FALSE(bundle->IsEmpty()) << e.path();
    ++bundles;
    for (auto& entry : bundle->Entries())
      if (entry.kind == AssetKind::Template || entry.kind == AssetKind::Model)
        check(bundle->Load<SceneObject>(entry.name).get(), e.path().string() + ": " + entry.name);
  }
  // Runs one frame with all the instances in the scene, so problems that show up only when
  // components run are collected too.
  engine.Step();
  EXPECT_GE(bundles, 16);
  // Guards against loops that silently find nothing. With 17 built-in templates and 16 bundles, at
  // least 34 instantiations are needed.
  EXPECT_GT(templates, builtins + bundles);
  EXPECT_TRUE(problems.texts.empty()) << problems.texts.size() << " problems:\n" << problems.All();
}

}  // namespace
// Pictures are decoded when their sprite is first looked up: a broken one
// is reported then, once, and a file that another entry reads as text keeps
// its bytes after its picture was decoded.
TEST(EngineAssets, PicturesAreDecodedOnFirstUseAndReportedOnce) {
  fs::path dir = fs::temp_directory_path() / ("lazy-pictures-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string png = EncodePng(Picture(4, 4));
  ZipWriter zip;
  // One picture file is listed both as a sprite and as text, while solo.png has a single entry, so
  // decoding is tried with and without a second reader of the bytes.
  zip.Add("index.json", R"({"name": "pics", "assets": [
      {"name": "dot", "kind": "sprite", "file": "dot.png"},
      {"name": "dotBytes", "kind": "text", "file": "dot.png"},
      {"name": "solo", "kind": "sprite", "file": "solo.png"},
      {"name": "bad", "kind": "sprite", "file": "bad.png"}]})");
  zip.Add("dot.png", png);
  zip.Add("solo.png", png);
  zip.Add("bad.png", "not a picture at all");
  ASSERT_TRUE(zip.Write(dir / "pics.ab"));

  Engine engine(EngineSettings{true});
  Problems problems;
  auto bundle = Bundle::Open(dir / "pics.ab");
  // The broken picture is already in the bundle at this point, so silence here shows that opening
  // does not decode it.
  EXPECT_TRUE(problems.texts.empty()) << problems.All();
  EXPECT_EQ(bundle->Entries().size(), 4u);

  // The second round repeats each lookup, to show that a failed decode is not reported again and
  // that good pictures remain available.
  for (int round = 0; round < 2; ++round) {
    EXPECT_FALSE(bundle->Load<SpriteAsset>("bad"));
    auto dot = bundle->Load<SpriteAsset>("dot");
    auto solo = bundle->Load<SpriteAsset>("solo");
    ASSERT_TRUE(dot && solo);
    ASSERT_TRUE(dot->texture && solo->texture);
    EXPECT_EQ(dot->texture->width, 4);
    auto bytes = bundle->Load<TextAsset>("dotBytes");
    ASSERT_TRUE(bytes);
    // The text entry is loaded after the sprite on purpose: the bytes must equal the original PNG
    // even though the picture has been decoded from them.
    EXPECT_EQ(bytes->bytes, png);
  }
  // Two failed lookups, one per round, must leave a single message.
  ASSERT_EQ(problems.texts.size(), 1u) << problems.All();
  EXPECT_NE(problems.texts[0].find("bad.png"), std::string::npos) << problems.texts[0];
  fs::remove_all(dir);
}

}  // namespace lab
