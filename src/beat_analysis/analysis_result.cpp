/*
 * Maps the facts of one analysis onto the JSON object handed on as its result, and reads this
 * process's peak memory from the system. The two functions don't call each other: the memory
 * figure appears in the object only if the caller has put it into AnalysisFacts first.
 */
#include "beat_analysis/analysis_result.hpp"

#include <sys/resource.h>

#include "beat_analysis/analysis_version.hpp"

namespace corvalane::beat_analysis {

Json analysis_result_json(const AnalysisFacts& facts) {
  const grid::Confidence& c = facts.grid.confidence;
  Json confidence = {
      {"bar_margin", c.bar_margin},
      {"beat_activation", c.beat_activation},
      {"downbeat_agreement", c.downbeat_agreement},
      {"grid_fit", c.grid_fit},
      {"overall", c.overall},
      {"phase_mass", Json::array({c.phase_mass[0], c.phase_mass[1], c.phase_mass[2], c.phase_mass[3]})},
      {"residual_rms_ms", c.residual_rms_ms},
      {"tempo_drift_bpm", c.tempo_drift_bpm},
  };
  // is_usable_entry looks up bpm, anchor, barPhase and durationSeconds by these exact names, so
  // renaming one here makes it refuse the object.
  return Json{
      {"analyzedSeconds", facts.analyzed_seconds},
      {"anchor", facts.grid.anchor_s},
      {"barPhase", facts.grid.bar_phase},
      {"beatsPerBar", 4U},
      {"bpm", facts.grid.bpm},
      {"confidence", std::move(confidence)},
      {"durationSeconds", facts.duration_seconds},
      {"firstDownbeat", facts.grid.first_downbeat_s},
      {"integerSnapped", facts.grid.integer_snapped},
      {"peakRssMb", facts.peak_rss_mb},
      {"phaseRefineMs", facts.phase_refine_ms},
      {"tempoCorrection", std::string(grid::tempo_correction_name(facts.grid.tempo_correction))},
      {"timingMs",
       {{"decode", facts.timing.decode_ms}, {"mel", facts.timing.mel_ms}, {"predict", facts.timing.predict_ms}}},
      {"version", analysis_version()},
  };
}

double peak_rss_mb() {
  rusage usage{};
  // A failed call and a zero reading both end as 0.0, so the caller needs no error path.
  if (::getrusage(RUSAGE_SELF, &usage) != 0 || usage.ru_maxrss <= 0) return 0.0;
  // Linux reports the maximum resident set size in KiB.
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace corvalane::beat_analysis
