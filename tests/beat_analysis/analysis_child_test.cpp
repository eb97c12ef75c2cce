// The analysis child as the parent starts it: the real executable on small
// generated tracks, then the printed object's form on fixed values.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "beat_analysis/analysis_child.hpp"
#include "beat_analysis/analysis_result.hpp"
#include "decode/audio_fixtures.hpp"
#include "support/dance_tracks.hpp"
#include "support/drum_kit_track.hpp"
#include "support/kick_track.hpp"
#include "support/process.hpp"
#include "support/temp_home.hpp"

namespace corvalane::beat_analysis {
namespace {

using decode::testing::wav_bytes;
using decode::testing::WavFormat;

const std::string kModels = CORVALANE_METER_LINE_DIR;

class AnalysisChild : public ::testing::Test {
 protected:
  corvalane::testing::TempHome home;

  std::string track(const std::string& name, const std::vector<float>& mono, int rate) {
    const auto path = home.path() / name;
    corvalane::testing::write_file(
        path, wav_bytes(rate, 1, mono.size(), WavFormat::pcm16, [&](int, std::size_t i) { return mono[i]; }));
    return path.string();
  }
  corvalane::testing::ProcessResult child(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{CORVALANE_APP_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return corvalane::testing::run_process(argv, home.path().string());
  }
};

TEST_F(AnalysisChild, KickTrackGivesOneLineWithEveryKeyInOrder) {
  const std::string path = track("t128.wav", corvalane::testing::kick_track(30.0, 128.0, 44100.0), 44100);
  // A fifth argument is ignored.
  const auto result = child({kAnalyzeBeatsFlag, path, kModels, "extra"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  ASSERT_EQ(result.out.find('\n'), result.out.size() - 1) << "one line";
  EXPECT_NE(result.out.find(R"("bpm":128.0,)"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find(R"("analyzedSeconds":30.0,)"), std::string::npos) << result.out;

  auto parsed = parse_json_strict(result.out);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  std::vector<std::string> keys;
  for (const auto& [key, value] : parsed->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"analyzedSeconds", "anchor", "barPhase", "beatsPerBar", "bpm", "confidence",
                                            "durationSeconds", "firstDownbeat", "integerSnapped", "peakRssMb",
                                            "phaseRefineMs", "tempoCorrection", "timingMs", "version"}));
  const auto& object = *parsed;
  EXPECT_EQ(object["beatsPerBar"], 4);
  EXPECT_EQ(object["integerSnapped"], true);
  EXPECT_EQ(object["tempoCorrection"], "none");
  EXPECT_EQ(object["version"], "meter-line-small@a5f8d39d989f/grid-v23");
  EXPECT_NEAR(object["durationSeconds"].get<double>(), 30.0, 1e-9);
  EXPECT_GT(object["peakRssMb"].get<double>(), 1.0);
  EXPECT_LT(object["peakRssMb"].get<double>(), 4096.0) << "KiB reported as MiB";
  // Grid beats fall on the kicks, which start on the beat at 0, and so does the first downbeat.
  const double period = 60.0 / 128.0;
  const double anchor = object["anchor"].get<double>();
  EXPECT_LT(std::abs(anchor - period * std::round(anchor / period)), 0.02);
  const double first_downbeat = object["firstDownbeat"].get<double>();
  EXPECT_LT(std::abs(first_downbeat - period * std::round(first_downbeat / period)), 0.02);
}

// The shipped networks count every kick of a drum kit as a beat, up to the
// fast end of the range the grid keeps (a DJ counts 174, not 87).
TEST_F(AnalysisChild, EightSecondsOfBareKicksGetAGrid) {
  const std::string path = track("short.wav", corvalane::testing::kick_track(8.0, 120.0), 22050);
  const auto result = child({kAnalyzeBeatsFlag, path, kModels});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto at = result.out.find(R"("bpm":)");
  ASSERT_NE(at, std::string::npos) << result.out;
  EXPECT_NEAR(std::strtod(result.out.c_str() + at + 6, nullptr), 120.0, 0.5) << result.out;
}

TEST_F(AnalysisChild, DrumKitTracksAreReadAtTheirOwnTempo) {
  for (const double bpm : {100.0, 140.0, 174.0}) {
    const std::string path = track("kit.wav", corvalane::testing::drum_kit_track(30.0, bpm), 44100);
    const auto result = child({kAnalyzeBeatsFlag, path, kModels});
    ASSERT_EQ(result.status, 0) << result.err;
    auto parsed = parse_json_strict(result.out);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_NEAR((*parsed)["bpm"].get<double>(), bpm, 0.5) << result.out;
  }
}

// A kit over the range is read at half its tempo, and the page still takes
// the grid: the tracker's beats between the grid's own count as fitted.
TEST_F(AnalysisChild, ADrumKitOverTheRangeIsHalvedAndStillFits) {
  const std::string path = track("kit.wav", corvalane::testing::drum_kit_track(30.0, 190.0), 44100);
  const auto result = child({kAnalyzeBeatsFlag, path, kModels});
  ASSERT_EQ(result.status, 0) << result.err;
  auto parsed = parse_json_strict(result.out);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const auto& object = *parsed;
  EXPECT_NEAR(object["bpm"].get<double>(), 95.0, 0.5) << result.out;
  EXPECT_EQ(object["tempoCorrection"], "halved") << result.out;
  EXPECT_GE(object["confidence"]["grid_fit"].get<double>(), 0.7) << result.out;
  ASSERT_TRUE(object["confidence"]["tempo_drift_bpm"].is_number()) << result.out;
  EXPECT_LT(object["confidence"]["tempo_drift_bpm"].get<double>(), 0.5) << result.out;
}

// Dance patterns whose kicks start on beat 0, bar one: the grid must sit on
// the kicks (not on an off-beat bass or hat) and its first downbeat on a bar.
TEST_F(AnalysisChild, DancePatternsGetTheirGridOnTheKicksAndBarsOnTheOne) {
  using corvalane::testing::house_track;
  using corvalane::testing::HousePattern;
  const struct {
    std::string name;
    std::vector<float> samples;
    double bpm;
  } cases[] = {
      {"house 120", house_track(HousePattern{.bpm = 120.0}), 120.0},
      {"house 124", house_track(HousePattern{.bpm = 124.0}), 124.0},
      {"house 126", house_track(HousePattern{.bpm = 126.0}), 126.0},
      {"house 128", house_track(HousePattern{.bpm = 128.0}), 128.0},
      {"house 132", house_track(HousePattern{.bpm = 132.0}), 132.0},
      {"house 122, bass 30 dB under", house_track(HousePattern{.bpm = 122.0, .bass_db = -30.0}), 122.0},
      {"house 130, bass 30 dB under", house_track(HousePattern{.bpm = 130.0, .bass_db = -30.0}), 130.0},
      // 32 bars of bass and hats before the kick enters, then 16 bars of the whole pattern.
      {"house 124, intro", house_track(HousePattern{.bpm = 124.0, .seconds = 48 * 4 * 60.0 / 124.0, .intro_bars = 32}),
       124.0},
      {"hip-hop 87, swung hats", corvalane::testing::hip_hop_track(87.0, 40.0), 87.0},
  };
  for (const auto& c : cases) {
    const std::string path = track("dance.wav", c.samples, 44100);
    const auto result = child({kAnalyzeBeatsFlag, path, kModels});
    ASSERT_EQ(result.status, 0) << c.name << ": " << result.err;
    auto parsed = parse_json_strict(result.out);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    const auto& object = *parsed;
    const double period = 60.0 / c.bpm;
    const auto off = [](double t, double step) { return std::abs(t - step * std::round(t / step)); };
    EXPECT_EQ(object["bpm"].get<double>(), c.bpm) << c.name << ": " << result.out;
    EXPECT_LT(off(object["anchor"].get<double>(), period), 0.02) << c.name << ": " << result.out;
    EXPECT_LT(off(object["firstDownbeat"].get<double>(), 4.0 * period), 0.02) << c.name << ": " << result.out;
    // The page refuses a grid that explains fewer of the beats it was fitted to.
    EXPECT_GE(object["confidence"]["grid_fit"].get<double>(), 0.7) << c.name << ": " << result.out;
  }
}

TEST_F(AnalysisChild, FailuresPrintOnlyTheirTextOnStandardError) {
  const std::string silence = track("silence.wav", std::vector<float>(22050 * 10, 0.0F), 22050);
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string err;
  } cases[] = {
      {{kAnalyzeBeatsFlag, silence, kModels}, 1, "too few beats to fit a grid\n"},
      // The models are not touched when the audio cannot be read.
      {{kAnalyzeBeatsFlag, (home.path() / "missing.wav").string(), "/nonexistent-models"},
       1,
       "No such file or directory (os error 2)\n"},
  };
  for (const auto& c : cases) {
    const auto result = child(c.arguments);
    EXPECT_EQ(result.status, c.status) << c.arguments.size() << ' ' << result.err;
    EXPECT_EQ(result.out, "") << result.err;
    EXPECT_EQ(result.err, c.err);
  }
}

TEST_F(AnalysisChild, MissingModelFileGivesTheEnginesText) {
  const std::string path = track("t.wav", corvalane::testing::kick_track(12.0, 120.0), 22050);
  const auto result = child({kAnalyzeBeatsFlag, path, (home.path() / "no-models").string()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("mel_spectrogram.onnx"), std::string::npos) << result.err;
}

TEST_F(AnalysisChild, AFifteenMinuteTrackIsCutAtTwelveMinutes) {
  // 8 kHz keeps the decode short; the cut is on the analysis rate's samples.
  const std::string path = track("long.wav", corvalane::testing::kick_track(900.0, 124.0, 8000.0), 8000);
  const auto result = child({kAnalyzeBeatsFlag, path, kModels});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find(R"("analyzedSeconds":720.0,)"), std::string::npos) << result.out;
  auto parsed = parse_json_strict(result.out);
  ASSERT_TRUE(parsed.ok());
  EXPECT_NEAR((*parsed)["durationSeconds"].get<double>(), 900.0, 0.01);
}

// A child started by a console that died before the child could tie its life
// to it finds another parent, and ends without analysing.
TEST_F(AnalysisChild, AChildWhoseParentIsAnotherProcessEndsAtOnce) {
  const std::string path = track("t.wav", corvalane::testing::kick_track(12.0, 120.0), 22050);
  ::setenv(kAnalysisParentVariable, "1", 1);
  const auto result = child({kAnalyzeBeatsFlag, path, kModels});
  ::unsetenv(kAnalysisParentVariable);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

// The process whose parent is `parent` and whose command line holds the flag.
pid_t find_analysis_child(pid_t parent) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    fields >> state >> ppid;
    if (ppid != parent) continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    const std::string arguments((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    if (arguments.find(kAnalyzeBeatsFlag) != std::string::npos) return std::stoi(name);
  }
  return -1;
}

// Killing the console mid-analysis takes its analysis child with it.
TEST_F(AnalysisChild, TheChildDiesWithItsParent) {
  // 15 minutes at 8 kHz: the child needs seconds for it.
  corvalane::testing::write_file(home.library() / "Set" / "long.wav",
                                 wav_bytes(8000, 1, 900 * 8000, WavFormat::pcm16,
                                           [kicks = corvalane::testing::kick_track(900.0, 124.0, 8000.0)](
                                               int, std::size_t i) { return kicks[i]; }));
  // Orphans of the processes this test starts come to it, so it can wait for them.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd : {0, 1, 2}) ::dup2(null, fd);
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::execl(CORVALANE_CMD_PATH, CORVALANE_CMD_PATH, "analyze_beats", R"({"crateName":"Set","track":"long.wav"})",
            nullptr);
    ::_exit(127);
  }
  pid_t analysis = -1;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (analysis < 0 && std::chrono::steady_clock::now() < give_up) {
    analysis = find_analysis_child(parent);
    if (analysis < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Into its decoding, most likely; a child still starting up ends at its
  // parent check instead.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(parent, SIGKILL);
  ::waitpid(parent, nullptr, 0);
  ASSERT_GT(analysis, 0) << "the analysis child never started";

  int status = 0;
  pid_t ended = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((ended = ::waitpid(analysis, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (ended == 0) {
    ::kill(analysis, SIGKILL);
    ::waitpid(analysis, &status, 0);
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  ASSERT_EQ(ended, analysis) << "the child outlived its parent by 10 s";
  const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  const bool checked = WIFEXITED(status) && WEXITSTATUS(status) == 1;
  EXPECT_TRUE(killed || checked) << "the child ran on and ended by itself: " << status;
}

TEST(AnalysisChildEntry, OnlyTheExactFlagInPositionOneMakesAChild) {
  const std::vector<std::vector<const char*>> cases = {
      {"corvalane"},
      {"corvalane", "--corvalane-analyze-beatsX", "a", "b"},
      {"corvalane", "a.wav", kAnalyzeBeatsFlag, "models"},
      {"corvalane", "--corvalane-analyze-beat"},
  };
  for (const auto& argv : cases) {
    EXPECT_FALSE(run_beat_analysis_child(static_cast<int>(argv.size()), argv.data()).has_value()) << argv.size();
  }
}

TEST(AnalysisResultText, SortedKeysShortestNumbersAndNullForNonFinite) {
  AnalysisFacts facts;
  facts.analyzed_seconds = 720.0;
  facts.duration_seconds = 900.1;
  facts.grid.bpm = 128.0;
  facts.grid.anchor_s = 0.1;
  facts.grid.bar_phase = 3;
  facts.grid.tempo_correction = grid::TempoCorrection::kDoubled;
  facts.grid.confidence.tempo_drift_bpm = std::numeric_limits<double>::quiet_NaN();
  facts.grid.confidence.phase_mass = {0.25, 1.0, 0.0, 2.5};
  facts.timing = {12.5, 3.0, 1.0 / 3.0};
  const std::string text = json_text(analysis_result_json(facts));
  EXPECT_EQ(text, R"({"analyzedSeconds":720.0,"anchor":0.1,"barPhase":3,"beatsPerBar":4,"bpm":128.0,)"
                  R"("confidence":{"bar_margin":0.0,"beat_activation":0.0,"downbeat_agreement":0.0,"grid_fit":0.0,)"
                  R"("overall":0.0,"phase_mass":[0.25,1.0,0.0,2.5],"residual_rms_ms":0.0,"tempo_drift_bpm":null},)"
                  R"("durationSeconds":900.1,"firstDownbeat":0.0,"integerSnapped":false,"peakRssMb":0.0,)"
                  R"("phaseRefineMs":0.0,"tempoCorrection":"doubled",)"
                  R"("timingMs":{"decode":12.5,"mel":3.0,"predict":0.3333333333333333},)"
                  R"("version":"meter-line-small@a5f8d39d989f/grid-v23"})");
}

// The system reports the peak in KiB; the result carries MiB.
TEST(AnalysisResultText, PeakMemoryIsTheHighWaterMarkInMebibytes) {
  std::ifstream status("/proc/self/status");
  double high_water_kib = 0.0;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) high_water_kib = std::stod(line.substr(6));
  }
  ASSERT_GT(high_water_kib, 0.0);
  EXPECT_NEAR(peak_rss_mb(), high_water_kib / 1024.0, 8.0);
}

}  // namespace
}  // namespace corvalane::beat_analysis
