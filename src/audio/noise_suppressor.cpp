#include "audio/noise_suppressor.hpp"

#include <speex/speex_preprocess.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace vorlami {
namespace {

class SpeexSuppressor final : public NoiseSuppressor {
 public:
  explicit SpeexSuppressor(SpeexPreprocessState* state) : state_(state) {}
  ~SpeexSuppressor() override { speex_preprocess_state_destroy(state_); }
  SpeexSuppressor(const SpeexSuppressor&) = delete;
  SpeexSuppressor& operator=(const SpeexSuppressor&) = delete;

  void process(std::span<float, kNoiseFrame> frame) override {
    // The preprocessor takes 16-bit samples: a loud frame can exceed that range once scaled, so clamp first.
    for (std::size_t i = 0; i < kNoiseFrame; ++i) {
      const float v = std::clamp(frame[i], -32768.0f, 32767.0f);
      pcm_[i] = static_cast<spx_int16_t>(std::lrint(std::isfinite(v) ? v : 0.0f));
    }
    speex_preprocess_run(state_, pcm_.data());
    for (std::size_t i = 0; i < kNoiseFrame; ++i) frame[i] = static_cast<float>(pcm_[i]);
  }

 private:
  SpeexPreprocessState* state_;
  std::array<spx_int16_t, kNoiseFrame> pcm_{};
};

}  // namespace

std::unique_ptr<NoiseSuppressor> make_noise_suppressor() {
  SpeexPreprocessState* st = speex_preprocess_state_init(static_cast<int>(kNoiseFrame), 48000);
  if (st == nullptr) return nullptr;
  // Denoising only: gain control and dereverberation would change more than the noise. Voice detection is off
  // by default (setting it, even off, prints a warning).
  spx_int32_t on = 1;
  spx_int32_t off = 0;
  speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_DENOISE, &on);
  speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_AGC, &off);
  speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_DEREVERB, &off);
  return std::make_unique<SpeexSuppressor>(st);
}

}  // namespace vorlami
