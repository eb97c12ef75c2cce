#include "beat_analysis/analysis_child.hpp"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <span>

#include "beat_analysis/analysis_result.hpp"
#include "beat_analysis/child_heap.hpp"
#include "beat_analysis/decode/mono_decode.hpp"
#include "beat_analysis/decode/mono_resampler.hpp"
#include "beat_analysis/grid/kick_phase.hpp"
#include "beat_analysis/grid/regularize.hpp"
#include "beat_analysis/tracker_thread.hpp"
#include "meterline/inference.hpp"
#include "meterline/peak_picker.hpp"

namespace corvalane {
namespace beat_analysis {
namespace {

inline constexpr double kMaxAnalysisSeconds = 720.0;
inline constexpr float kUnsureBeatLogit = -1.0F;  // odds of about one in four

// The grid through the tracker's beats above `beat_floor`; nothing when too few.
Result<std::optional<grid::RegularGrid>> fit_grid(const meterline::BeatLogits& logits,
                                                  const grid::BandEvidence& evidence, float beat_floor) {
  auto events =
      meterline::PeakPicker(static_cast<float>(grid::kLogitFps), beat_floor).decode(logits.beats, logits.downbeats);
  if (!events) return std::move(events).take_error();
  return grid::regularize(events->beats, events->downbeats, logits.beats, logits.downbeats, &evidence);
}

}  // namespace

Result<Json> analyze_file(const std::string& audio_path, const std::string& model_dir) {
  AnalysisFacts facts;
  const std::filesystem::path models(model_dir);
  const meterline::InferenceRuntime runtime;
  const ModelLoader load_models = [&]() -> Result<TrackerModels> {
    auto mel_model = runtime.load_model((models / "mel_spectrogram.onnx").string());
    if (!mel_model) return std::move(mel_model).take_error();
    auto beat_model = runtime.load_model((models / "meterline_small.onnx").string());
    if (!beat_model) return std::move(beat_model).take_error();
    return TrackerModels{std::move(mel_model).value(), std::move(beat_model).value()};
  };
  TrackerThread tracker(load_models, static_cast<std::size_t>(kMaxAnalysisSeconds * kAnalysisRate));
  const ConvertedPrefix feed = [&tracker](std::span<const float> converted) { return tracker.feed(converted); };

  const auto started = StageClock::now();
  auto audio = decode_mono(audio_path, kMaxAnalysisSeconds, 0, feed);
  if (!audio) return std::move(audio).take_error();
  facts.timing.decode_ms = elapsed_ms(started);
  facts.analyzed_seconds = static_cast<double>(audio->samples.size()) / static_cast<double>(kAnalysisRate);
  facts.duration_seconds = audio->duration;

  // The kick band's evidence needs only the samples: it is made while the networks finish.
  std::future<grid::BandEvidence> bands = std::async(
      std::launch::async, [&samples = audio->samples] { return grid::band_evidence(samples, kAnalysisRate); });
  auto tracked = tracker.finish(audio->samples);
  grid::BandEvidence evidence = bands.get();
  if (!tracked) return std::move(tracked).take_error();
  evidence.mel = {std::move(tracked->mel), meterline::kMelBands, grid::kLogitFps};
  facts.timing.mel_ms = tracked->mel_ms;
  facts.timing.predict_ms = tracked->predict_ms;
  const meterline::BeatLogits& logits = tracked->logits;

  auto fitted = fit_grid(logits, evidence, 0.0F);
  if (!fitted) return std::move(fitted).take_error();
  // A short or bare track can leave the tracker short of sure beats; its
  // weaker peaks then get a grid rather than none.
  if (!*fitted) fitted = fit_grid(logits, evidence, kUnsureBeatLogit);
  if (!fitted) return std::move(fitted).take_error();
  if (!*fitted) return error("too few beats to fit a grid");
  facts.phase_refine_ms = grid::refine_phase_to_kick(**fitted, evidence);
  facts.grid = **fitted;
  facts.peak_rss_mb = peak_rss_mb();
  return analysis_result_json(facts);
}

}  // namespace beat_analysis

std::optional<int> run_beat_analysis_child(int argc, const char* const* argv) {
  if (argc < 2 || std::strcmp(argv[1], kAnalyzeBeatsFlag) != 0) return std::nullopt;
  // Nobody waits for an analysis once the console is gone, whether it quit
  // or was killed: the child dies with it.
  (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A parent that died before that call left this process to another.
  if (const char* parent = std::getenv(kAnalysisParentVariable);
      parent != nullptr && std::to_string(::getppid()) != parent) {
    return 1;
  }
  // The child runs at nice 10 so analyses never starve playback.
  (void)::setpriority(PRIO_PROCESS, 0, 10);
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <audio> <model-dir>\n", kAnalyzeBeatsFlag);
    return 2;
  }
  beat_analysis::prepare_child_heap();
  auto result = beat_analysis::analyze_file(argv[2], argv[3]);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return 1;
  }
  const std::string line = json_text(*result) + "\n";
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) return 1;
  return 0;
}

}  // namespace corvalane
