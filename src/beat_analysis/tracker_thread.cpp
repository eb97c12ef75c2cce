/*
 * Runs both networks on one worker thread beside the decoder. feed copies new samples into
 * arrived_ and wakes the worker, which moves them into window_ and runs step without the lock;
 * finish hands over the whole track, waits for the last step and takes the output. The mutex
 * guards what both sides touch, while the window, the networks and the output belong to the worker
 * until it has ended. Calls to feed come first, then a single finish, which joins the thread.
 */
#include "beat_analysis/tracker_thread.hpp"

#include <new>

#include "beat_analysis/analysis_result.hpp"
#include "beat_analysis/decode/decoded_audio.hpp"
#include "beat_analysis/decode/mono_resampler.hpp"

namespace corvalane::beat_analysis {
namespace {

// The thread takes fed samples a second at a time: waking it for every
// decoded buffer would cost more than it saves.
constexpr std::size_t kWakeSamples = kAnalysisRate;

}  // namespace

TrackerThread::TrackerThread(ModelLoader load, std::size_t most_samples)
    : load_(std::move(load)), most_samples_(most_samples), thread_([this] { work(); }) {}

// Without a finish, stopped_ ends the worker at its next wait. A step already running completes
// first, so this can block for as long as that step takes.
TrackerThread::~TrackerThread() {
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

Status TrackerThread::feed(std::span<const float> converted) {
  const std::lock_guard lock(mutex_);
  if (failure_) return *failure_;
  if (converted.size() <= fed_) return {};
  // Only the part beyond fed_ is copied: with 1000 samples fed and a span of 1500, the last 500
  // are added.
  arrived_.insert(arrived_.end(), converted.begin() + static_cast<std::ptrdiff_t>(fed_), converted.end());
  fed_ = converted.size();
  if (arrived_.size() >= kWakeSamples) changed_.notify_all();
  return {};
}

Result<TrackerOutput> TrackerThread::finish(std::span<const float> track) {
  {
    std::unique_lock lock(mutex_);
    // Only a view is stored; the caller's samples stay valid because this call does not return
    // before done_ is set.
    track_ = track;
    ended_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return done_; });
  }
  // Once the thread is joined, failure_ and output_ can be read without the lock.
  thread_.join();
  if (failure_) return *failure_;
  return std::move(output_);
}

void TrackerThread::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopped_ || ended_ || arrived_.size() >= kWakeSamples; });
    if (stopped_) return;
    // Read under the lock and kept for the whole pass: ended_ may turn true during the step, and
    // the next pass then does the final work.
    const bool last = ended_;
    // The final step reads track_, which already contains these samples, so they are not copied
    // for it.
    if (!last) window_.insert(window_.end(), arrived_.begin(), arrived_.end());
    arrived_.clear();
    lock.unlock();
    Status stepped;
    // An exception that left the thread's function would end the process, so running out of memory
    // becomes an ordinary failure.
    try {
      stepped = step(last);
    } catch (const std::bad_alloc&) {
      stepped = error(decode::kNotEnoughMemory);
    }
    lock.lock();
    if (!stepped || last) {
      if (!stepped) failure_ = std::move(stepped).take_error();
      done_ = true;
      changed_.notify_all();
      return;
    }
  }
}

Status TrackerThread::step(bool last) {
  // Too little for a first piece: the window keeps growing and the models stay unloaded. The last
  // step skips this test, so a short track is still analysed.
  if (!last && window_start_ + window_.size() < meterline::first_piece_samples()) return {};
  if (!extractor_) {
    auto models = load_();
    if (!models) return std::move(models).take_error();
    extractor_.emplace(std::move(models->mel));
    extractor_->reserve(last ? track_.size() : most_samples_);
    predictor_.emplace(std::move(models->beats));
  }
  auto started = StageClock::now();
  if (!last) {
    Status advanced = extractor_->advance(window_, window_start_);
    output_.mel_ms += elapsed_ms(started);
    if (!advanced) return advanced;
    // What no later piece reads goes; the buffer keeps its room for what comes.
    const std::size_t done = extractor_->next_piece_first_sample() - window_start_;
    // If the window starts at track sample 3000 and the next piece at 5000, the first 2000 samples
    // go and window_start_ becomes 5000.
    window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(done));
    window_start_ += done;
    started = StageClock::now();
    Status predicted = predictor_->advance(extractor_->frames_so_far());
    output_.predict_ms += elapsed_ms(started);
    return predicted;
  }
  // Gives the window's memory back before the final extraction, which reads the whole track
  // instead.
  window_ = {};
  auto mel = extractor_->extract(track_);
  output_.mel_ms += elapsed_ms(started);
  if (!mel) return std::move(mel).take_error();
  started = StageClock::now();
  auto logits = predictor_->predict(*mel);
  output_.predict_ms += elapsed_ms(started);
  if (!logits) return std::move(logits).take_error();
  output_.logits = std::move(logits).value();
  output_.mel = std::move(mel->data);
  return {};
}

}  // namespace corvalane::beat_analysis
