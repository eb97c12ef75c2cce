// The tracker's adapter to the inference engine (OpenCV's DNN module).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <opencv2/dnn.hpp>

#include "common/result.hpp"
#include "meterline/tensor.hpp"

namespace corvalane::meterline {

// OpenCV reads no thread-count variable itself; the runner reads this one
// and passes it on. The analysis child's parent sets it to 2.
inline constexpr const char* kInferenceThreadsVariable = "OMP_NUM_THREADS";

class InferenceModel {
 public:
  // Runs the model on named inputs and returns every output, in the model's
  // order. The inputs are taken over: each one's values are let go as soon as
  // the engine holds its own copy (a track's samples for the mel model).
  [[nodiscard]] Result<TensorMap> run(std::vector<std::pair<std::string, Tensor>> inputs);
  // The same for one input read in place: the engine copies the values, so
  // a track's samples need no copy of our own first.
  [[nodiscard]] Result<TensorMap> run(const std::string& name, const std::vector<std::size_t>& shape,
                                      std::span<const float> data);

  const std::vector<std::string>& input_names() const { return inputs_; }
  const std::vector<std::string>& output_names() const { return outputs_; }

 private:
  friend class InferenceRuntime;
  [[nodiscard]] Status set_input(const std::string& name, const std::vector<std::size_t>& shape,
                                 std::span<const float> data);
  [[nodiscard]] Result<TensorMap> forward();

  InferenceModel(const cv::dnn::Net& net, std::vector<std::string> inputs, std::vector<std::string> outputs)
      : net_(net), inputs_(std::move(inputs)), outputs_(std::move(outputs)) {}

  cv::dnn::Net net_;
  std::vector<std::string> inputs_;   // the engine takes inputs by name
  std::vector<std::string> outputs_;  // the engine's output nodes, by name
};

class InferenceRuntime {
 public:
  // Sets the engine's log level and thread count from the environment.
  InferenceRuntime();

  // The engine's error text when the file cannot be read or is no valid model.
  [[nodiscard]] Result<InferenceModel> load_model(const std::string& path) const;
};

}  // namespace corvalane::meterline
