#pragma once
// The rich-text label: text with <b>, <i>, <color>, <size> markup, laid out
// by the text engine in the control's rect, with preferred sizes for layout
// groups and size fitters. Sizes are layout units (pixels at scale 1).

#include <optional>
#include <string>

#include "platform/text/Text.h"
#include "platform/ui/Graphic.h"

namespace lab {

enum class FontStyle { Normal, Bold, Italic, BoldAndItalic };

class Text : public Graphic, public ILayoutElement {
  LAB_COMPONENT(Text)
 public:
  Text();
  Text(const Text& other);

  const std::string& text() const { return text_; }
  void SetText(std::string text);
  int fontSize() const { return fontSize_; }
  void SetFontSize(int size);
  TextAnchor alignment() const { return alignment_; }
  void SetAlignment(TextAnchor a);
  FontStyle fontStyle() const { return fontStyle_; }
  void SetFontStyle(FontStyle s);
  bool supportRichText() const { return richText_; }
  void SetSupportRichText(bool on);
  HorizontalOverflow horizontalOverflow() const { return hOverflow_; }
  void SetHorizontalOverflow(HorizontalOverflow o);
  VerticalOverflow verticalOverflow() const { return vOverflow_; }
  void SetVerticalOverflow(VerticalOverflow o);
  float lineSpacing() const { return lineSpacing_; }
  void SetLineSpacing(float s);

  // The style handed to the text engine (colour without tint).
  TextStyle Style() const;
  // The layout in the current rect (cached until text, style or size change).
  const TextLayout& Layout();
  float PreferredWidth();
  // At the current width when wrapping.
  float PreferredHeight();

  float GetLayoutValue(LayoutValue kind, int axis) override;

 private:
  void Changed();

  std::string text_;
  int fontSize_ = 14;
  TextAnchor alignment_ = TextAnchor::UpperLeft;
  FontStyle fontStyle_ = FontStyle::Normal;
  bool richText_ = true;
  HorizontalOverflow hOverflow_ = HorizontalOverflow::Wrap;
  VerticalOverflow vOverflow_ = VerticalOverflow::Truncate;
  float lineSpacing_ = 1;

  // Caches; a change of any property empties them.
  std::optional<TextLayout> layout_;
  glm::vec2 layoutSize_{-1.0f};
  Color layoutColor_{-1, -1, -1, -1};
  std::optional<float> preferredWidth_;
  std::optional<float> preferredHeight_;
  float preferredHeightWidth_ = -1;
};

}  // namespace lab
