#pragma once
// The built-in resources with plain templates (an object of the template's
// name, nothing else) at the paths given, in place of the shipped ones,
// while it lives: what opens, and when, is the point of the tests that use
// it, not the screens themselves. Everything else (toasts, dialogs,
// materials) stays the shipped one: a copy of the current resources folder.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/content/Resources.h"

namespace lab::test {

class PlainResources {
 public:
  explicit PlainResources(const std::vector<std::string>& paths)
      : dir_(std::filesystem::temp_directory_path() /
             ("lab_plain_resources_" + std::to_string(::getpid()) + "_" + std::to_string(++Serial()))) {
    std::filesystem::remove_all(dir_);
    std::error_code ec;
    const std::filesystem::path shipped = Resources::Root();
    if (std::filesystem::is_directory(shipped, ec))
      std::filesystem::copy(shipped, dir_, std::filesystem::copy_options::recursive, ec);
    for (const std::string& path : paths) {
      const std::filesystem::path file = dir_ / (path + ".json");
      std::filesystem::create_directories(file.parent_path());
      std::ofstream(file) << R"({"format": 1, "name": ")" << file.stem().string() << R"("})";
      files_.push_back(file);
    }
    Resources::SetRoot(dir_);
  }
  ~PlainResources() {
    Resources::SetRoot("");
    std::filesystem::remove_all(dir_);
  }
  PlainResources(const PlainResources&) = delete;
  PlainResources& operator=(const PlainResources&) = delete;

  // The plain templates gone: the built-in resources have none of them.
  void Clear() {
    for (const auto& file : files_) std::filesystem::remove(file);
    Resources::SetRoot(dir_);
  }

 private:
  static int& Serial() {
    static int n = 0;
    return n;
  }
  std::filesystem::path dir_;
  std::vector<std::filesystem::path> files_;
};

}  // namespace lab::test
