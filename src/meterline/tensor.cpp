/*
 * Looks up a model's outputs by name, handing each over by move, and writes shapes as text for
 * messages.
 */
#include "meterline/tensor.hpp"

#include <algorithm>

namespace corvalane::meterline {

std::optional<Tensor> take_tensor(TensorMap& tensors, std::string_view name) {
  auto found = std::find_if(tensors.begin(), tensors.end(), [&](const auto& entry) { return entry.first == name; });
  if (found == tensors.end()) return std::nullopt;
  Tensor tensor = std::move(found->second);
  // The other outputs keep their order; of a repeated name only the first entry goes.
  tensors.erase(found);
  return tensor;
}

std::string format_shape(const std::vector<std::size_t>& shape) {
  std::string text = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(shape[i]);
  }
  return text + "]";
}

}  // namespace corvalane::meterline
