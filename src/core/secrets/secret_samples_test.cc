// The detector over samples made from the rule table's facts and the hand-made
// families (see test_secret_samples.h): nearly every credential found whole,
// few near misses flagged, in every family.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/secrets/test_secret_samples.h"

namespace morvex::core::secrets {
namespace {

TEST(SecretSamples, RecallAndFalseAlarmsByFamily) {
  samples::Measure m;
  samples::shaped_samples(m);
  samples::general_samples(m);
  for (const auto& [family, s] : m.by_family()) {
    const double recall = static_cast<double>(s.found) / static_cast<double>(s.positives);
    const double alarms = s.negatives ? static_cast<double>(s.flagged) / static_cast<double>(s.negatives) : 0;
    std::printf("%-20s recall %6.2f%% (%zu/%zu)   near misses flagged %5.2f%% (%zu/%zu)\n", family.c_str(),
                100 * recall, s.found, s.positives, 100 * alarms, s.flagged, s.negatives);
    std::string missed, flagged;
    for (const std::string& x : s.missed) missed += "\n  " + x;
    for (const std::string& x : s.false_alarms) flagged += "\n  " + x;
    EXPECT_GE(recall, 0.95) << family << " missed, among others:" << missed;
    EXPECT_LE(alarms, 0.05) << family << " flagged, among others:" << flagged;
  }
  const samples::Stats t = m.total();
  std::printf("%-20s recall %6.2f%% (%zu/%zu)   near misses flagged %5.2f%% (%zu/%zu)\n", "all",
              100.0 * t.found / t.positives, t.found, t.positives, 100.0 * t.flagged / t.negatives, t.flagged,
              t.negatives);
}

// Every shape of the table compiles, and a value drawn from it matches it.
TEST(SecretSamples, EveryShapeCompilesAndMatchesWhatItDraws) {
  samples::Random rng(3);
  for (std::size_t r = 0; r < rules().size(); ++r) {
    if (rules()[r].shape.empty()) continue;
    const Shape& shape = rule_shape(r);
    ASSERT_FALSE(shape.empty()) << rules()[r].name << ": " << rules()[r].shape;
    for (int k = 0; k < 20; ++k) {
      std::string value;
      samples::draw(shape, rng, value);
      EXPECT_EQ(match_shape(shape, value, 0, token_ends), value.size()) << rules()[r].name << ": " << value;
    }
  }
}

}  // namespace
}  // namespace morvex::core::secrets
