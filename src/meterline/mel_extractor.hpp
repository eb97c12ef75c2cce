// The mel front end: mono samples at 22,050 Hz to 128-band mel frames at 50
// frames per second; the framing lives inside the model file.
#pragma once

#include <span>
#include <utility>

#include "common/result.hpp"
#include "meterline/inference.hpp"
#include "meterline/tensor.hpp"

namespace corvalane::meterline {

class MelExtractor {
 public:
  explicit MelExtractor(InferenceModel model) : model_(std::move(model)) {}

  // A tensor of shape [1, T, 128].
  [[nodiscard]] Result<Tensor> extract(std::span<const float> samples);

 private:
  InferenceModel model_;
};

}  // namespace corvalane::meterline
