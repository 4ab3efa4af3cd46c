// Diagram files: blocks by plug-in name with their parameters from the
// scenario's tables or as numbers, wires between element ranges checked
// against what the blocks declare. A block of the host's test fixtures (a
// plain gain) stands for a block author's own.
#include <gtest/gtest.h>

#include <filesystem>

#include "../formats/temp_dir.hpp"
#include "../support/plugins.hpp"
#include "app/core/flowsheet_diagram.hpp"
#include "app/core/flowsheet_run.hpp"
#include "app/core/influent_source.hpp"
#include "app/formats/diagram_file.hpp"
#include "app/formats/scenario_file.hpp"
#include "text/input_error.hpp"

namespace adm1 {
namespace {

namespace fs = std::filesystem;

// The share of 0.5 matches the gain parameter in kWithGain, and the names primary and secondary
// are the prefixes its parameter tables use. Change either here and the diagram below must follow.
constexpr const char* kTwoStages =
    "[run]\ndays = 20\n"
    "[[digesters]]\nname = \"primary\"\nfeed = \"influent\"\n"
    "[digesters.volumes]\nV_liq = 1500\nV_gas = 150\n"
    "[[digesters]]\nname = \"secondary\"\nfeed = { from = \"primary\", share = 0.5 }\n"
    "[digesters.volumes]\nV_liq = 1900\nV_gas = 150\n";

// The gain on the flow alone, the other elements wired past it.
constexpr const char* kWithGain = R"toml(
[[blocks]]
name = "primary"
plugin = "digester_ode"
parameters = ["primary.initial_state", "primary.parameters", "primary.volumes"]

[[blocks]]
name = "half"
plugin = "gain"
parameters = [0.5]

[[blocks]]
name = "secondary"
plugin = "digester_ode"
parameters = ["secondary.initial_state", "secondary.parameters", "secondary.volumes"]

[[wires]]
from = "influent"
to = "primary"

[[wires]]
from = "primary[0..26)"
to = "secondary[0..26)"

[[wires]]
from = "primary[26..27)"
to = "half"

[[wires]]
from = "half"
to = "secondary[26..27)"

[[wires]]
from = "primary[27..33)"
to = "secondary[27..33)"
)toml";

// The build's blocks and the host's gain fixture side by side.
class PluginDir {
 public:
  // A run takes a single plug-in directory, but the blocks come from two, so both are linked into
  // one.
  PluginDir() {
    for (const char* block : {"digester_ode", "flow_share"}) {
      link(testing::plugin_dir(), block);
    }
    link(fs::path(ADM1_TEST_PLUGIN_DIR), "gain");
  }
  [[nodiscard]] const fs::path& path() const { return dir_.path(); }

 private:
  // The file name is built from the block name, so gain becomes libgain.so. create_symlink throws
  // on failure, for example when the link already exists, but it does not check that its target is
  // there: a block that was not built shows up only when something opens it.
  void link(const fs::path& from, const std::string& block) {
    const std::string file = "lib" + block + ".so";
    fs::create_symlink(from / file, dir_ / file);
  }
  formats::testing::TempDir dir_;
};

// Both diagrams run on the same flowsheet and the same constant influent, so a difference between
// two results comes from the diagram or its plug-ins. The name d.toml is only a label here, as the
// description is already parsed.
core::FlowsheetResult run(const scenarios::Flowsheet& f, const formats::DiagramDescription& d,
                          const fs::path& plugins) {
  return core::simulate_flowsheet(
      f, d, "d.toml", core::constant_influent_source(f.plant.influent, f.plant.influent_scale),
      plugins);
}

TEST(DiagramFile, ABlockOfTheAuthorsOwnRunsInTheFlowsheetsPlace) {
  const PluginDir plugins;
  const scenarios::Flowsheet f =
      formats::parse_flowsheet(kTwoStages, "s.toml", ".", scenarios::default_scenario());
  const core::FlowsheetResult made = run(f, core::flowsheet_diagram(f), plugins.path());
  // The wires split the 33 elements the secondary takes into 26 + 1 + 6. Only element 26 passes
  // through the gain, and the ranges are half-open, so none is wired twice or left out.
  const core::FlowsheetResult own = run(f, formats::parse_diagram(kWithGain, "d.toml"), plugins.path());
  ASSERT_TRUE(made.outcome.completed) << made.outcome.failure;
  ASSERT_TRUE(own.outcome.completed) << own.outcome.failure;
  // Three blocks give two stages, since the gain is not a digester. The assertion also guards the
  // indexing of stages[1] below.
  ASSERT_EQ(own.stages.size(), 2U);
  EXPECT_EQ(own.stages[1].block.label, "secondary");
  // flow_share and the gain do the same multiplication on the same flow.
  EXPECT_EQ(own.stages[1].last_effluent, made.stages[1].last_effluent);
}

TEST(DiagramFile, TheDiagramAScenarioMakesReadsBackAsItself) {
  const scenarios::Flowsheet f =
      formats::parse_flowsheet(kTwoStages, "s.toml", ".", scenarios::default_scenario());
  const std::string text = formats::format_diagram(core::flowsheet_diagram(f));
  // Comparing text with text needs no equality on the description itself, but it would also hold
  // if the writer dropped something both times. The two searches below pin down content that must
  // be there.
  EXPECT_EQ(formats::format_diagram(formats::parse_diagram(text, "d.toml")), text);
  EXPECT_NE(text.find("plugin = \"flow_share\""), std::string::npos);
  EXPECT_NE(text.find("from = \"secondary.share_1[0..33)\""), std::string::npos);
}

// Each fault names the file, the line, the block or wire and the element.
TEST(DiagramFile, RefusesWiresAndBlocksThatDoNotFit) {
  const std::string digester =
      "[[blocks]]\nname = \"d\"\nplugin = \"digester_ode\"\n"
      "parameters = [\"initial_state\", \"parameters\", \"volumes\"]\n";
  struct Case {
    std::string text;
    std::string message;
  };
  // Ranges exclude their end, so the first element out of bounds is the one named: [0..34) on 33
  // inputs fails at 33, and [40..60) on 51 outputs fails at 51.
  const std::vector<Case> cases = {
      {digester + "[[wires]]\nfrom = \"influent[0..33)\"\nto = \"d[0..34)\"\n",
       "d.toml:5: [[wires]] to = 'd[0..34)': element 33 is beyond the input port of 'd' (plug-in "
       "digester_ode), which declares 33 elements, 0 to 32"},
      {digester + "[[wires]]\nfrom = \"d[40..60)\"\nto = \"d[0..20)\"\n",
       "element 51 is beyond the output port of 'd' (plug-in digester_ode), which declares 51"},
      {digester + "[[wires]]\nfrom = \"influent[0..30)\"\nto = \"d\"\n",
       "from = 'influent[0..30)' carries 30 elements, to = 'd' takes 33"},
      {digester + "[[wires]]\nfrom = \"mixer\"\nto = \"d\"\n",
       "no block or source 'mixer'; the nodes are 'influent' 'd'"},
      {digester + "[[wires]]\nfrom = \"d\"\nto = \"influent\"\n", "'influent' is a source"},
      {digester + "[[wires]]\nfrom = \"d[3..1)\"\nto = \"d\"\n",
       "d.toml:6: [[wires]] from = 'd[3..1)': must be \"NAME\" or \"NAME[FIRST..END)\""},
      {"[[blocks]]\nname = \"d\"\nplugin = \"digester_ode\"\nparameters = [\"states\"]\n",
       "d.toml:1: [[blocks]] 'd' parameter 0 = 'states': no such table; the tables are"},
      {"[[blocks]]\nname = \"d\"\nplugin = \"digester_ode\"\nparameters = [\"tank.volumes\"]\n",
       "the scenario has no digester 'tank'"},
      {"[[blocks]]\nname = \"d\"\nplugin = \"../digester_ode\"\nparameters = []\n",
       "[[blocks]] 'd' (plug-in ../digester_ode): block name"},
      {"[[blocks]]\nname = \"d\"\nplugin = \"digester_ode\"\nparameters = [1]\n",
       "[[blocks]] 'd' (plug-in digester_ode): "},
      {"[[blocks]]\nname = \"d\"\nplugin = \"gain\"\nsize = 3\n",
       "d.toml:4: [[blocks]] 'd': unknown key 'size'"},
      {"[wires]\nfrom = \"a\"\n", "'wires' must be an array of tables"},
      {"[[blocks]]\nname = \"../d\"\nplugin = \"gain\"\n",
       "d.toml:2: [[blocks]] name = '../d': must be letters, digits, _ and single dots"},
  };
  const scenarios::Flowsheet f = scenarios::runnable({.plant = scenarios::default_scenario(), .stages = {}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      // Each case gets a new diagram, so blocks added before one refusal cannot affect the next
      // case. Parsing and building share the try because either may refuse the text.
      host::Diagram diagram;
      (void)core::build_diagram(
          diagram, formats::parse_diagram(c.text, "d.toml"), "d.toml", f,
          core::constant_influent_source(f.plant.influent, f.plant.influent_scale),
          testing::plugin_dir());
      ADD_FAILURE() << "accepted";
    } catch (const text::InputError& e) {
      // The expected message is only a part of the whole. Any other exception type escapes the
      // catch and fails the test.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace adm1
