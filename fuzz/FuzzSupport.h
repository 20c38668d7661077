#pragma once
// Shared pieces of the fuzz harnesses: a quiet log, a scratch folder per
// process, and a fresh deterministic engine per input. Every harness is one
// LLVMFuzzerTestOneInput; the same source builds a libFuzzer binary (fuzz
// preset) and a replayer of the corpus (test builds, ReplayMain.cpp).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/core/Log.h"
#include "platform/core/Paths.h"

namespace lab::fuzz {

inline std::string_view Bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A folder of this process, emptied once; harnesses write their files here.
inline const std::filesystem::path& Scratch() {
  static const std::filesystem::path dir = [] {
    std::filesystem::path d = std::filesystem::temp_directory_path() / ("lab_fuzz_" + std::to_string(::getpid()));
    std::error_code ec;
    std::filesystem::remove_all(d, ec);
    std::filesystem::create_directories(d, ec);
    return d;
  }();
  return dir;
}

// The log stays silent (a harness's inputs are bad on purpose) unless
// LAB_FUZZ_VERBOSE is set, to see what one input does.
inline void QuietLog() {
  static const bool done = [] {
    if (!std::getenv("LAB_FUZZ_VERBOSE")) Log::SetStderrEnabled(false);
    return true;
  }();
  (void)done;
}

// The files of the fuzzer's working folders are written through this, so a
// harness never touches anything outside its scratch folder.
inline std::filesystem::path WriteScratch(const std::string& name, std::string_view bytes) {
  std::filesystem::path p = Scratch() / name;
  std::filesystem::create_directories(p.parent_path());
  WriteFileAtomically(p, std::string(bytes));
  return p;
}

}  // namespace lab::fuzz
