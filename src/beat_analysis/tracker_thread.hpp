// The beat tracker's two networks on a thread of their own, fed while the
// track is still being decoded: each mel piece runs as soon as its samples
// are in, each chunk of the beat network as soon as its frames are, so that
// little is left to do once the last sample arrives.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "meterline/beat_predictor.hpp"
#include "meterline/inference.hpp"
#include "meterline/mel_extractor.hpp"

namespace corvalane::beat_analysis {

struct TrackerModels {
  meterline::InferenceModel mel;
  meterline::InferenceModel beats;
};
// Loads both models; called on the tracker's thread before the first piece,
// so a track that never gets that far (a bad file) never loads them.
using ModelLoader = std::function<Result<TrackerModels>()>;

struct TrackerOutput {
  meterline::BeatLogits logits;
  std::vector<float> mel;   // the whole track's frames, kMelBands values each
  double mel_ms = 0.0;      // time spent in the mel front end, on all pieces
  double predict_ms = 0.0;  // time spent in the beat network, on all chunks
};

class TrackerThread {
 public:
  // `most_samples`: the longest track it may be fed, so that the frames
  // have their room from the start; 0 when unknown.
  explicit TrackerThread(ModelLoader load, std::size_t most_samples = 0);
  ~TrackerThread();
  TrackerThread(const TrackerThread&) = delete;
  TrackerThread& operator=(const TrackerThread&) = delete;

  // The track's samples converted so far, each call a longer start of the
  // track. Returns the thread's failure once it had one, so that decoding
  // can stop.
  [[nodiscard]] Status feed(std::span<const float> converted);
  // The whole track, whose start is what was fed: runs what is left and
  // returns the logits of every frame. The samples are only read, and only
  // until it returns.
  [[nodiscard]] Result<TrackerOutput> finish(std::span<const float> track);

 private:
  void work();
  // The thread's work on the samples in hand; the last call has them all.
  [[nodiscard]] Status step(bool last);

  ModelLoader load_;
  std::size_t most_samples_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t fed_ = 0;           // samples fed so far
  std::vector<float> arrived_;    // fed, not yet taken by the thread
  std::span<const float> track_;  // the whole track, once it has ended
  bool ended_ = false;            // the track's last sample has arrived
  bool stopped_ = false;          // nobody waits for the output any more
  bool done_ = false;             // the thread finished, with output_ or failure_
  std::optional<Error> failure_;

  // The thread's own: the fed samples from the first one the next mel piece
  // reads on, so a long track is not held twice.
  std::vector<float> window_;
  std::size_t window_start_ = 0;  // the track sample window_ starts with
  std::optional<meterline::MelExtractor> extractor_;
  std::optional<meterline::BeatPredictor> predictor_;
  TrackerOutput output_;

  std::thread thread_;  // last: starts once the rest is in place
};

}  // namespace corvalane::beat_analysis
