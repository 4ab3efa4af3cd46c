#include "text/nearest_name.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace adm1::text {
namespace {

TEST(EditDistance, CountsASwapOfNeighboursAsOneEdit) {
  struct Case {
    std::string_view a, b;
    std::size_t distance;
  };
  for (const Case& c : {Case{"", "", 0}, Case{"days", "days", 0}, Case{"dayz", "days", 1},
                        Case{"modle", "model", 1}, Case{"k_diss", "k_dis", 1}, Case{"", "run", 3},
                        Case{"abc", "xyz", 3}, Case{"ab", "ba", 1}}) {
    EXPECT_EQ(edit_distance(c.a, c.b), c.distance) << c.a << " / " << c.b;
    EXPECT_EQ(edit_distance(c.b, c.a), c.distance) << c.b << " / " << c.a;
  }
}

// Close enough to be a slip: a third of the longer name, at least one edit,
// or the start of a name; the first of equally close names.
TEST(NearestName, SuggestsOnlyWhatCouldBeASlip) {
  const std::array<std::string_view, 5> names{"days", "every", "file", "k_dis", "k_m_ac"};
  struct Case {
    std::string_view word;
    std::string suggestion;
  };
  for (const Case& c :
       {Case{"dayz", "; did you mean 'days'?"}, Case{"fil", "; did you mean 'file'?"},
        Case{"k_diss", "; did you mean 'k_dis'?"}, Case{"k_", "; did you mean 'k_dis'?"},
        Case{"volume", ""}, Case{"xy", ""}, Case{"", ""}}) {
    EXPECT_EQ(did_you_mean(c.word, names), c.suggestion) << c.word;
  }
  const std::vector<std::string> options{"--days", "--every", "--model"};
  EXPECT_EQ(nearest_name("--day", options), "--days");
  EXPECT_EQ(nearest_name("--modle", options), "--model");
  EXPECT_FALSE(nearest_name("--zzz", options));
}

}  // namespace
}  // namespace adm1::text
