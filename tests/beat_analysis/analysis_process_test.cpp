// The parent side of the analysis child, with small shell scripts standing in
// for the child: what it passes on, how it reads the streams, the time limit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>

#include "beat_analysis/analysis_process.hpp"
#include "support/temp_home.hpp"

namespace corvalane::beat_analysis {
namespace {

// Writes a shell script as the child and runs it with a fixed track and model path. The track path
// holds a space, so it must arrive as one argument.
class ChildRun : public ::testing::Test {
 protected:
  corvalane::testing::TempHome home;

  // The counter gives each script its own file, so a test can make several. The default limit is
  // long enough that only a stalled child reaches it.
  ChildSettings script(const std::string& body, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto path = home.path() / ("child-" + std::to_string(++count_) + ".sh");
    corvalane::testing::write_file(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return {path, limit};
  }
  Result<Json> run(const ChildSettings& settings) { return run_analysis_child(settings, "/music/a b.mp3", "/models"); }

 private:
  int count_ = 0;
};

TEST_F(ChildRun, PassesTheFlagPathsAndTwoInferenceThreads) {
  ::setenv("OMP_NUM_THREADS", "7", 1);
  // The script prints its arguments and environment back as JSON. The 7 set in this process must
  // be overridden for the child, not inherited.
  auto result = run(script(R"(printf '{"args":"%s|%s|%s","threads":"%s","n":[]}' "$1" "$2" "$3" "$OMP_NUM_THREADS")"));
  ::unsetenv("OMP_NUM_THREADS");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ((*result)["args"], "--corvalane-analyze-beats|/music/a b.mp3|/models");
  EXPECT_EQ((*result)["threads"], "2");
  // The script prints no wallMs; the parent adds it to the object.
  ASSERT_TRUE((*result)["wallMs"].is_number_float());
  EXPECT_GE((*result)["wallMs"].get<double>(), 0.0);
}

// A child that writes more than a pipe holds must not stall until the time limit.
TEST_F(ChildRun, AChattyChildIsDrainedWhileItRuns) {
  // The child fills standard error first, then standard output, so both must be read while it
  // runs. The million leading spaces are JSON white space, so the object still parses, and text on
  // standard error is no failure when the exit status is 0.
  auto result = run(script(R"(head -c 3000000 /dev/zero | tr '\0' x >&2
head -c 1000000 /dev/zero | tr '\0' ' '
printf '{"wallMs":"old","ok":true}')",
                           std::chrono::seconds(10)));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ((*result)["ok"], true);
  EXPECT_TRUE((*result)["wallMs"].is_number_float()) << "replaced";
}

TEST_F(ChildRun, FailuresGiveFixedTexts) {
  const struct {
    const char* body;
    const char* text;
  } cases[] = {
      {"exit 1", "Meter Line analysis failed: no output"},
      {R"(printf '  \n\t ' >&2; exit 1)", "Meter Line analysis failed: no output"},
      {R"(printf 'warming up\r\nmodel broke\r\n\n' >&2; exit 1)", "Meter Line analysis failed: model broke"},
      {R"(printf 'bad \377 byte\n' >&2; exit 1)", "Meter Line analysis failed: bad \xEF\xBF\xBD byte"},
      {R"(echo '{"bpm":120}'; echo 'late' >&2; kill -9 $$)", "Meter Line analysis failed: late"},
      {"echo '[1,2]'", "Meter Line analysis did not print a result object"},
      {"echo '\"text\"'", "Meter Line analysis did not print a result object"},
  };
  // The reason given is the last line of standard error that is not blank, without its line
  // ending; blank text counts as no output. An unsuccessful end outranks a printed object: the
  // killed child's valid {"bpm":120} is dropped for "late".
  for (const auto& c : cases) {
    auto result = run(script(c.body));
    ASSERT_FALSE(result.ok()) << c.body;
    EXPECT_EQ(result.error(), c.text) << c.body;
  }
  auto garbage = run(script("echo 'not json'"));
  ASSERT_FALSE(garbage.ok());
  // Only a fragment is compared, since the rest is the JSON parser's own wording.
  EXPECT_NE(garbage.error().find("parse error"), std::string::npos) << garbage.error();
}

TEST_F(ChildRun, AnExecutableThatCannotStartIsReported) {
  auto result = run({home.path() / "missing", std::chrono::seconds(1)});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "could not start analysis process: No such file or directory (os error 2)");
}

TEST_F(ChildRun, AChildPastItsLimitIsKilledAndReaped) {
  const auto pid_file = home.path() / "pid";
  const auto started = std::chrono::steady_clock::now();
  // With exec, sleep takes over the shell's process id, so the id in the file is that of the
  // process to be killed. The 10 s bound lies between the 300 ms limit and the 30 s sleep, so it
  // tells a kill from a wait.
  auto result = run(script("echo $$ > '" + pid_file.string() + "'; exec sleep 30", std::chrono::milliseconds(300)));
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Meter Line analysis timed out");
  EXPECT_LT(took, std::chrono::seconds(10));
  const pid_t pid = std::stoi(corvalane::testing::read_file(pid_file));
  // A zombie would still answer signal 0.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace corvalane::beat_analysis
