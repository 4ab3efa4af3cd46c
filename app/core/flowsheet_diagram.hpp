// A flowsheet as a diagram: every stage's digester with its solver blocks, a
// flow_share block for every share of a stream and a stream_mixer where
// several feeds meet; and the building of any diagram description (the one a
// flowsheet makes, or a diagram file) into the host's diagram, its block
// parameters taken from the flowsheet's tables.
//
// A digester's first influent::kCount outputs are its liquid concentrations,
// flow and temperature in the influent's layout, so a stage's effluent feeds
// the next stage through a wire of those elements.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/formats/diagram_file.hpp"
#include "host/diagram.hpp"
#include "host/plugin_cache.hpp"
#include "scenarios/flowsheet.hpp"

namespace adm1::core {

// The description of a flowsheet without fault: blocks in feed order,
// labelled by their stage ("primary", "primary.acid_base_solver",
// "primary.share_1", "primary.mixer"), their parameters by table name.
[[nodiscard]] formats::DiagramDescription flowsheet_diagram(const scenarios::Flowsheet& f);

// A digester block of a diagram: its label, its formulation, and the
// scenario its figures are computed with (the plant's, with the block's own
// start state, parameters and volumes).
struct StageBlock {
  std::string label;
  scenarios::Formulation model;
  scenarios::Scenario scenario;
};

// Adds the description's blocks and wires to an empty diagram, with the
// influent source as the node "influent". A block parameter named
// "TABLE" is the plant's table, "STAGE.TABLE" a stage's; the tables are
// initial_state, parameters, volumes, acid_base_start and hydrogen_start.
// Throws text::InputError (naming the file and line when the description
// has them, the block and the element) for an unknown table, a plug-in that
// cannot be loaded or refuses its parameters, a wire from or to an unknown
// node or beyond its port's declared width, or of unequal widths. Returns
// the digester blocks, in the description's order. With a cache, the
// plug-ins come from it.
std::vector<StageBlock> build_diagram(host::Diagram& diagram,
                                      const formats::DiagramDescription& description,
                                      std::string_view display_name,
                                      const scenarios::Flowsheet& tables, host::Source influent,
                                      const std::filesystem::path& plugin_dir,
                                      host::PluginCache* plugins = nullptr);

}  // namespace adm1::core
