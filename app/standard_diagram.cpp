/*
 * Builds the block diagram for a scenario: an influent source feeds a digester, and the DAE models
 * add solver blocks that close algebraic loops around it. Each solver reads the digester's output
 * from element 0 and writes its results back to digester inputs at offsets taken from the layout.
 * Blocks are loaded from the plugin directory and get their parameters as arrays built from the
 * scenario. Wires refer to blocks by label, so both ends must use the same label constants.
 */
#include "app/standard_diagram.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/formulation.hpp"
#include "host/plugin.hpp"
#include "model/layout.hpp"

namespace adm1::app {
namespace {

namespace m = model;

template <std::size_t N>
mxArray column(const std::array<double, N>& values) {
  return mxArray(std::vector<double>(values.begin(), values.end()));
}

std::shared_ptr<const engine::Plugin> load(const std::filesystem::path& dir,
                                           std::string_view block) {
  return std::make_shared<const engine::Plugin>(dir, block);
}

// Parameters carry no names, so the block can tell them apart only by position; keep this order in
// step with the plugin.
std::vector<mxArray> digester_params(const scenario::Scenario& s) {
  std::vector<mxArray> params;
  params.push_back(column(s.initial_state));
  params.push_back(column(s.parameters));
  params.push_back(column(s.volumes));
  return params;
}

// The offsets count elements within each end's signal, so one wire can fill just part of a block's
// input.
engine::Wire wire(std::string_view from, std::size_t from_element, std::string_view to,
                  std::size_t to_element, std::size_t width) {
  return engine::Wire{.from = std::string(from),
                      .from_element = from_element,
                      .to = std::string(to),
                      .to_element = to_element,
                      .width = width};
}

// The acid-base solver reads the first 51 effluent elements, whichever
// digester delivers them, and feeds back S_H_ion and the six species.
void add_acid_base_loop(engine::Diagram& diagram, const scenario::Scenario& s,
                        const std::filesystem::path& dir) {
  std::vector<mxArray> params;
  params.push_back(column(s.acid_base_start));
  params.push_back(column(s.parameters));
  diagram.add_block(std::string(kAcidBaseLabel), load(dir, "acid_base_solver"), std::move(params));
  diagram.connect(wire(kDigesterLabel, 0, kAcidBaseLabel, 0, m::kEffluentWidth));
  diagram.connect(
      wire(kAcidBaseLabel, 0, kDigesterLabel, m::algebraic::S_H_ion, m::acid_base::kCount));
}

// Closes the second loop, used beside the acid-base one. This solver also needs the volumes, and
// its tap on the digester output has its own width, kEffluentWidthH2.
void add_hydrogen_loop(engine::Diagram& diagram, const scenario::Scenario& s,
                       const std::filesystem::path& dir) {
  std::vector<mxArray> params;
  params.push_back(column(s.hydrogen_start));
  params.push_back(column(s.parameters));
  params.push_back(column(s.volumes));
  diagram.add_block(std::string(kHydrogenLabel), load(dir, "hydrogen_solver"), std::move(params));
  diagram.connect(wire(kDigesterLabel, 0, kHydrogenLabel, 0, m::kEffluentWidthH2));
  diagram.connect(wire(kHydrogenLabel, 0, kDigesterLabel, m::algebraic::S_h2, m::hydrogen::kCount));
}

}  // namespace

engine::Source constant_influent(const scenario::Scenario& s) {
  // The function ignores time, so the feed has no jumps and the breakpoint list stays empty. The
  // values are captured by copy, and `out` must have room for all of them.
  return engine::Source{
      .label = std::string(kInfluentLabel),
      .width = m::influent::kCount,
      .values =
          [values = s.influent](double /*t*/, std::span<double> out) {
            std::copy(values.begin(), values.end(), out.begin());
          },
      .breakpoints = {},
  };
}

void build_standard_diagram(engine::Diagram& diagram, const scenario::Scenario& s,
                            scenario::Model model, engine::Source influent,
                            const std::filesystem::path& plugin_dir) {
  const Formulation& f = formulation(model);
  // Copied before the move below, because the wire to the digester still needs the label
  // afterwards.
  const std::string source_label = influent.label;
  diagram.add_source(std::move(influent));
  // The formulation chooses which plugin is loaded, but the label stays the same, so the wiring
  // works for any digester.
  diagram.add_block(std::string(kDigesterLabel), load(plugin_dir, f.digester), digester_params(s));
  diagram.connect(wire(source_label, 0, kDigesterLabel, 0, m::influent::kCount));
  // dae_ph gets the acid-base loop alone, dae_ph_h2 gets both loops, and any other model runs with
  // the digester and source only.
  if (model == scenario::Model::dae_ph || model == scenario::Model::dae_ph_h2) {
    add_acid_base_loop(diagram, s, plugin_dir);
  }
  if (model == scenario::Model::dae_ph_h2) add_hydrogen_loop(diagram, s, plugin_dir);
}

}  // namespace adm1::app
