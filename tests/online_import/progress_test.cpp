#include "online_import/progress.hpp"

#include <gtest/gtest.h>

namespace corvalane::online_import {
namespace {

struct Case {
  const char* line;
  std::optional<float> percent;  // nothing: not a progress line
  std::optional<std::uint64_t> eta;
};

TEST(ParseProgress, ReadsTheDownloadersProgressLines) {
  const Case cases[] = {
      {"CVPROGRESS: 42.5%|17", 42.5F, 17},
      {"CVPROGRESS:  7.0%|NA", 7.0F, std::nullopt},
      {"CVPROGRESS:120%|3", 100.0F, 3},
      {"CVPROGRESS:-5%|3", 0.0F, 3},
      {"CVPROGRESS:|5", std::nullopt, std::nullopt},
      {"CVPROGRESS: 42.5 %|3", std::nullopt, std::nullopt},
      {"CVPROGRESS:42.5", 42.5F, std::nullopt},
      {"CVPROGRESS:42.5%|+9", 42.5F, 9},
      {"CVPROGRESS:42.5%|-1", 42.5F, std::nullopt},
      {"CVPROGRESS:42.5%|99999999999999999999", 42.5F, std::nullopt},
      {"CVPROGRESS:42.5%%|4|later", 42.5F, 4},
      // As Debian's downloader prints them: its first lines, a finished
      // download, and a file of unknown size.
      {"CVPROGRESS:  0.3%|NA", 0.3F, std::nullopt},
      {"CVPROGRESS:100.0%|0", 100.0F, 0},
      {"CVPROGRESS:  0.0%|NA", 0.0F, std::nullopt},
      {"CVPROGRESS:  N/A%|NA", std::nullopt, std::nullopt},
      // "nan" reads as a number but is none: it would reach the page as null.
      {"CVPROGRESS:nan%|3", std::nullopt, std::nullopt},
      {"CVPROGRESS", std::nullopt, std::nullopt},
      {"[download]  42.5% of 3.00MiB", std::nullopt, std::nullopt},
      {"cvprogress: 42.5%|1", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_progress(c.line);
    ASSERT_EQ(parsed.has_value(), c.percent.has_value()) << c.line;
    if (!parsed) continue;
    EXPECT_FLOAT_EQ(parsed->percent, *c.percent) << c.line;
    EXPECT_EQ(parsed->eta_seconds, c.eta) << c.line;
  }
}

}  // namespace
}  // namespace corvalane::online_import
