/*
 * Holds a label's text and style and caches what the text engine works out from them: the laid-out
 * text, the preferred width and the preferred height. A property setter clears all three caches
 * and asks for a new layout, and the next query fills only the one it needs. The layout also
 * depends on the rect and the colour, and the preferred height on the wrap width, so these inputs
 * are compared on each query.
 */
#include "platform/ui/Text.h"

#include "platform/core/SceneObject.h"

namespace lab {
namespace {

// The label's path in the scene, for the engine's warning about a character
// that no font has.
std::string LabelName(const void* subject) {
  // The pointer must have been a Text* when it became void*; one taken from the ILayoutElement
  // base would have another address and the cast would go wrong.
  const SceneObject* owner = static_cast<const Text*>(subject)->Owner();
  return owner ? owner->Path() : std::string();
}

}  // namespace

Text::Text() { color = Color(0.196f, 0.196f, 0.196f, 1.0f); }

// Caches are not copied, so the copy measures itself on first use.
Text::Text(const Text& other)
    : Graphic(other),
      ILayoutElement(other),
      text_(other.text_),
      fontSize_(other.fontSize_),
      alignment_(other.alignment_),
      fontStyle_(other.fontStyle_),
      richText_(other.richText_),
      hOverflow_(other.hOverflow_),
      vOverflow_(other.vOverflow_),
      lineSpacing_(other.lineSpacing_) {}

void Text::Changed() {
  layout_.reset();
  preferredWidth_.reset();
  preferredHeight_.reset();
  MarkLayoutDirty();
}

void Text::SetText(std::string text) {
  // Setting the same text again each frame keeps the caches and costs no layout pass.
  if (text == text_) return;
  text_ = std::move(text);
  Changed();
}
void Text::SetFontSize(int size) {
  fontSize_ = size;
  Changed();
}
void Text::SetAlignment(TextAnchor a) {
  alignment_ = a;
  Changed();
}
void Text::SetFontStyle(FontStyle s) {
  fontStyle_ = s;
  Changed();
}
void Text::SetSupportRichText(bool on) {
  richText_ = on;
  Changed();
}
void Text::SetHorizontalOverflow(HorizontalOverflow o) {
  hOverflow_ = o;
  Changed();
}
void Text::SetVerticalOverflow(VerticalOverflow o) {
  vOverflow_ = o;
  Changed();
}
void Text::SetLineSpacing(float s) {
  lineSpacing_ = s;
  Changed();
}

TextStyle Text::Style() const {
  TextStyle s;
  // A size of zero or less is laid out as 1.
  s.fontSize = static_cast<float>(fontSize_ > 0 ? fontSize_ : 1);
  s.color = color;
  s.bold = fontStyle_ == FontStyle::Bold || fontStyle_ == FontStyle::BoldAndItalic;
  s.italic = fontStyle_ == FontStyle::Italic || fontStyle_ == FontStyle::BoldAndItalic;
  s.alignment = alignment_;
  s.horizontalOverflow = hOverflow_;
  s.verticalOverflow = vOverflow_;
  s.lineSpacing = lineSpacing_;
  s.richText = richText_;
  return s;
}

const TextLayout& Text::Layout() {
  RectTransform* rt = Rect();
  glm::vec2 size = rt ? rt->rect().Size() : glm::vec2(0.0f);
  Color c = color;
  // The colour is part of the style given to the engine but has no setter here that calls
  // Changed(), so it is checked against the one last used.
  if (!layout_ || size != layoutSize_ || c != layoutColor_) {
    TextStyle style = Style();
    // The engine wraps at the rect width only in wrap mode.
    const TextSourceScope source(LabelName, this);
    layout_ = LayoutText(text_, style, size.x, size.y);
    layoutSize_ = size;
    layoutColor_ = c;
  }
  return *layout_;
}

float Text::PreferredWidth() {
  if (!preferredWidth_) {
    const TextSourceScope source(LabelName, this);
    preferredWidth_ = MeasureText(text_, Style(), 0).preferredWidth;
  }
  return *preferredWidth_;
}

float Text::PreferredHeight() {
  RectTransform* rt = Rect();
  // Only a wrapping label grows taller as it gets narrower; otherwise the width stays 0 and
  // resizing the rect keeps the cached height.
  float width = (rt && hOverflow_ == HorizontalOverflow::Wrap) ? rt->rect().width : 0.0f;
  if (!preferredHeight_ || preferredHeightWidth_ != width) {
    const TextSourceScope source(LabelName, this);
    preferredHeight_ = MeasureText(text_, Style(), width).preferredHeight;
    preferredHeightWidth_ = width;
  }
  return *preferredHeight_;
}

float Text::GetLayoutValue(LayoutValue kind, int axis) {
  // A minimum of 0 lets a group squeeze the label to nothing, while -1 for flexible leaves that to
  // others. The preferred height uses the rect's current width, so the horizontal axis must be
  // settled before the vertical one is asked for.
  if (kind == LayoutValue::Min) return 0;
  if (kind == LayoutValue::Flexible) return -1;
  return axis == 0 ? PreferredWidth() : PreferredHeight();
}

}  // namespace lab
