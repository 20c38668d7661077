#pragma once
// A picture from a web address on the image (or raw image) of this object:
// LoadImage downloads it, recognises PNG, JPEG and WebP by their first
// bytes, decodes it and shows it. The users' avatars on the footer and the
// results screens come this way.
//
// Outside data is bounded: a status other than 2xx is a failed download;
// a body over kMaxBytes or a picture over kMaxSide pixels a side is
// refused; a transfer gives up after kTimeoutSeconds. A failure of any
// kind keeps the picture shown before.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/core/Component.h"
#include "platform/core/Routine.h"

namespace lab {

class HttpImage : public Component {
  LAB_COMPONENT(HttpImage)
 public:
  static constexpr std::size_t kMaxBytes = 5 * 1024 * 1024;
  static constexpr int kMaxSide = 4096;
  static constexpr double kTimeoutSeconds = 30;

  // Format codes of GetImageFormat.
  static constexpr int kUnknown = 0, kPng = 1, kJpeg = 2, kWebp = 3;

  // Downloads `path` and shows the picture when it arrives.
  void LoadImage(const std::string& path);
  // An avatar: a picture that cannot be fetched is a warning, not an error
  // (a run without an avatar server keeps the template's default picture).
  bool optional = false;
  // The format code of the bytes (empty: missing): 0 unknown, 1 PNG,
  // 2 JPEG, 3 WebP. 11 bytes or fewer are unknown.
  static int GetImageFormat(std::string_view imageData);

  // What the last LoadImage came to (tests, tools).
  enum class State { Idle, Loading, Shown, Failed };
  State state() const { return state_; }

 private:
  Routine Load(std::string path);
  void Show(std::string_view bytes, const std::string& path);
  State state_ = State::Idle;
};

// The avatar server's address of an avatar file name ("sys/386.webp"):
// the base address, "/images/HeadPic/" and the name with each path segment
// percent-encoded ("/" kept). Empty, with an error line, for a name that is
// empty or has an empty, "." or ".." segment (it would leave the folder).
std::string AvatarAddress(const std::string& baseUrl, const std::string& fileName);

class SceneObject;
// Puts the avatar `fileName` from the configured avatar server on the image
// of `target` through an HttpImage; nothing when the name is refused.
// Without a file name or an avatar server the template's default picture
// stays (an information line).
void ShowAvatar(SceneObject* target, const std::string& fileName);

}  // namespace lab
