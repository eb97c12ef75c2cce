// The tensors the tracker hands to and takes from its two models.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvalane::meterline {

// Mel bands per frame, fixed by both model files.
inline constexpr std::size_t kMelBands = 128;

struct Tensor {
  std::vector<std::size_t> shape;
  std::vector<float> data;  // row-major, as many values as the shape's product
};

// A model's outputs by name, in the model's order.
using TensorMap = std::vector<std::pair<std::string, Tensor>>;

// Removes the named tensor from the map and returns it.
std::optional<Tensor> take_tensor(TensorMap& tensors, std::string_view name);

// "[1, 500, 64]"
std::string format_shape(const std::vector<std::size_t>& shape);

}  // namespace corvalane::meterline
