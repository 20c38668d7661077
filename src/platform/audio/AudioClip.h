#pragma once
// Decoded sounds. A clip holds interleaved signed 16-bit PCM, so that its
// length is known without any audio device and every backend can play it.
// WAV (every encoding libsndfile reads: PCM, IEEE float, extensible, ADPCM,
// A-law, mu-law, ...) and Ogg Vorbis (chained files too, by libvorbisfile)
// are read; anything malformed is logged and gives no clip.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lab {

class AudioClip {
 public:
  AudioClip(std::string name, std::vector<std::int16_t> samples, int channels, int frequency);

  const std::string& Name() const { return name_; }
  // Interleaved: frame i, channel c is samples[i * channels + c].
  const std::vector<std::int16_t>& Samples() const { return samples_; }
  int Channels() const { return channels_; }
  int Frequency() const { return frequency_; }
  std::size_t FrameCount() const { return channels_ > 0 ? samples_.size() / channels_ : 0; }
  // Seconds.
  double Length() const { return frequency_ > 0 ? static_cast<double>(FrameCount()) / frequency_ : 0.0; }

  // Sniffs the format ("RIFF"/"WAVE" or "OggS"). nullptr (logged) when the
  // bytes are not a sound we read.
  static std::shared_ptr<AudioClip> Decode(std::span<const std::uint8_t> bytes, std::string name);
  static std::shared_ptr<AudioClip> DecodeWav(std::span<const std::uint8_t> bytes, std::string name);
  static std::shared_ptr<AudioClip> DecodeOggVorbis(std::span<const std::uint8_t> bytes, std::string name);
  // Reads and decodes a file; the clip is named after the file's stem.
  static std::shared_ptr<AudioClip> LoadFile(const std::string& path);

  // A RIFF WAV (16-bit PCM) of this clip, for backends that load WAV data.
  std::vector<std::uint8_t> EncodeWav() const;

 private:
  std::string name_;
  std::vector<std::int16_t> samples_;
  int channels_;
  int frequency_;
};

}  // namespace lab
