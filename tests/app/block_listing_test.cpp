// `adm1 blocks` reads what the real plug-ins declare through the engine.
#include "app/core/block_listing.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "model/layout.hpp"
#include "tests/support/plugins.hpp"

namespace adm1 {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// One row of the expected listing. The widths are std::size_t like the layout counts they come
// from, while the state counts are int.
struct Expected {
  const char* name;
  int level;
  std::size_t params;
  int cont_states;
  int disc_states;
  std::size_t input_width;
  std::size_t output_width;
  bool feedthrough;
  // -1.0 is the host's mark for an inherited sample time, 0.0 for a continuous one.
  double sample_period;
  bool jacobian;  // offers one
};

// Cast once here, so that the rows below can fill the int fields of Expected directly.
constexpr int kStates = static_cast<int>(model::state::kCount);
constexpr int kAcidBase = static_cast<int>(model::acid_base::kCount);
constexpr int kHydrogen = static_cast<int>(model::hydrogen::kCount);

// The mixer's input is as wide as the streams its parameter counts: none for
// the listing's zero.
constexpr std::array<Expected, 7> kBlocks{{
    {"acid_base_solver", 2, 2, 0, kAcidBase, model::kEffluentWidth, model::acid_base::kCount, false,
     -1.0, false},
    {"digester_dae_ph", 2, 3, kStates, 0, model::kPhInputWidth, model::kEffluentWidth, true, 0.0,
     true},
    {"digester_dae_ph_h2", 2, 3, kStates, 0, model::kPhH2InputWidth, model::kEffluentWidthH2, true,
     0.0, true},
    {"digester_ode", 1, 3, kStates, 0, model::kOdeInputWidth, model::kEffluentWidth, true, 0.0,
     true},
    {"flow_share", 2, 1, 0, 0, model::influent::kCount, model::influent::kCount, true, -1.0, false},
    {"hydrogen_solver", 2, 3, 0, kHydrogen, model::kEffluentWidthH2, model::hydrogen::kCount, false,
     -1.0, false},
    {"stream_mixer", 2, 1, 0, 0, 0, model::influent::kCount, true, -1.0, false},
}};

// Rows and listing are compared by index, so this also pins the order of the listing: by name, as
// in kBlocks. A new plug-in needs its row at its place in that order.
TEST(BlockListing, ShowsWhatEachOfTheBlocksDeclares) {
  const core::BlockListing listing = core::list_blocks(adm1::testing::plugin_dir());
  EXPECT_THAT(listing.failures, ::testing::IsEmpty());
  // Fatal on a mismatch, since the loop below indexes listing.blocks by the rows of kBlocks.
  ASSERT_EQ(listing.blocks.size(), kBlocks.size());
  for (std::size_t i = 0; i < kBlocks.size(); ++i) {
    const core::BlockDeclaration& d = listing.blocks[i];
    const Expected& x = kBlocks[i];
    SCOPED_TRACE(x.name);
    EXPECT_EQ(d.name, x.name);
    EXPECT_EQ(d.level, x.level);
    EXPECT_EQ(d.params.size(), x.params);
    EXPECT_EQ(d.cont_states, x.cont_states);
    EXPECT_EQ(d.disc_states, x.disc_states);
    // The cast also catches a negative width: it would become a huge number and match no row.
    EXPECT_EQ(static_cast<std::size_t>(d.input_width), x.input_width);
    EXPECT_EQ(static_cast<std::size_t>(d.output_width), x.output_width);
    EXPECT_EQ(d.direct_feedthrough, x.feedthrough);
    // Exact comparison is sound here, as -1.0 and 0.0 are declared constants and not computed
    // values.
    EXPECT_EQ(d.sample_period, x.sample_period);
    // Only whether a Jacobian is offered is checked, by room for at least one nonzero; its size
    // may change without touching this test.
    EXPECT_EQ(d.jacobian_nz_max > 0, x.jacobian);
  }
  const std::string text = core::format_block_listing(listing);
  EXPECT_THAT(text, HasSubstr("digester_ode"));
  EXPECT_THAT(text, HasSubstr("inherited"));
  EXPECT_THAT(text, HasSubstr("parameter vector (100)"));
}

// Gives each test an empty directory of its own, to be filled with files that look more or less
// like plug-ins.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // directory.
    dir_ = fs::temp_directory_path() /
           ("adm1-blocks-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The temporary stream closes at the end of the statement, so the text is on disk before
  // list_blocks looks at the file.
  void touch(const std::string& name) { std::ofstream(dir_ / name) << "not a library"; }
  fs::path dir_;
};

// Only lib<identifier>.so files are plug-ins; one that cannot be bound is
// named with the reason, and the rest are still listed.
TEST_F(ScratchDir, ListsOnlyPluginFilesAndNamesThoseThatFail) {
  // A real plug-in among the others shows that a file that fails does not end the listing.
  fs::copy_file(adm1::testing::plugin_dir() / "libacid_base_solver.so",
                dir_ / "libacid_base_solver.so");
  // Fits the name pattern but cannot be loaded, so it is the one expected failure. The entries
  // after it must be passed over in silence: a suffix after .so, an empty identifier, a name
  // without the pattern, and a directory with a fitting name.
  touch("libbroken.so");
  touch("libacid_base_solver.so.1");
  touch("lib.so");
  touch("README");
  fs::create_directory(dir_ / "libdir.so");
  const core::BlockListing listing = core::list_blocks(dir_);
  ASSERT_EQ(listing.blocks.size(), 1U);
  EXPECT_EQ(listing.blocks[0].name, "acid_base_solver");
  ASSERT_EQ(listing.failures.size(), 1U);
  EXPECT_THAT(listing.failures[0], HasSubstr("libbroken.so"));
}

// The parent exists and only its child is absent. That must throw, unlike a file that cannot be
// bound, which is recorded in failures.
TEST_F(ScratchDir, RefusesADirectoryThatIsNotThere) {
  EXPECT_THAT([&] { (void)core::list_blocks(dir_ / "missing"); },
              ::testing::ThrowsMessage<std::runtime_error>(HasSubstr("missing")));
}

}  // namespace
}  // namespace adm1
