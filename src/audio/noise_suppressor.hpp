#pragma once
// The speech noise suppressor behind voice enhancement. It works on frames of 480 samples at 48000 Hz whose
// values are on the 16-bit scale (float samples times 32767), and keeps state from frame to frame, so one
// suppressor serves one buffer from its start. Kept behind this small interface so that another suppressor
// can take the place of the one in use.

#include <cstddef>
#include <memory>
#include <span>

namespace vorlami {

inline constexpr std::size_t kNoiseFrame = 480;

class NoiseSuppressor {
 public:
  virtual ~NoiseSuppressor() = default;
  // Cleans one frame in place; values are on the 16-bit scale, in and out.
  virtual void process(std::span<float, kNoiseFrame> frame) = 0;
};

// A fresh suppressor (speexdsp's preprocessor, denoising only); nothing when it cannot be made.
std::unique_ptr<NoiseSuppressor> make_noise_suppressor();

}  // namespace vorlami
