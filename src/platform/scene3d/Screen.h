#pragma once
// The size of the screen in pixels. The window backend sets it from the
// window; headless runs keep a virtual screen whose size is a setting
// (default 1920 x 1080).

namespace lab {

class Screen {
 public:
  static constexpr int kDefaultWidth = 1920;
  static constexpr int kDefaultHeight = 1080;

  static int Width();
  static int Height();
  // Sizes below 1 pixel are raised to 1.
  static void SetSize(int width, int height);
  static void ResetToDefault() { SetSize(kDefaultWidth, kDefaultHeight); }
  static float Dpi();
  static void SetDpi(float dpi);
};

}  // namespace lab
