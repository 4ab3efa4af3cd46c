/*
 * Assembles the diagram of a formulation and keeps track of where its blocks hold the scenario's
 * numbers. build_standard_diagram adds the source, the digester and then the solver loops,
 * checking the sizes each block declares before wiring it. block_parameter and
 * set_standard_parameters later find the same numbers by position, so the order in which
 * digester_params and the two loop functions push their parameters must agree with the indices
 * used there.
 */
#include "app/core/standard_diagram.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/core/formulation.hpp"
#include "host/plugin.hpp"
#include "model/layout.hpp"
#include "scenarios/scenario_values.hpp"

namespace adm1::core {
namespace {

namespace m = model;

// The values are copied, so a block does not follow later changes to the scenario;
// set_standard_parameters writes those in.
template <std::size_t N>
mxArray column(const std::array<double, N>& values) {
  return mxArray(std::vector<double>(values.begin(), values.end()));
}

// What a block of the standard diagrams must declare, so that every wire,
// every reader of its outputs and every name of its states fits it.
struct Widths {
  std::size_t inputs;
  std::size_t outputs;
  std::size_t continuous_states;
};

// Stops at the first mismatch, in the order inputs, outputs, states. The block is already in the
// diagram by then, so a caller that catches the exception is left with a partly built diagram.
void check_widths(const host::BlockInstance& block, std::string_view label,
                  std::string_view diagram, const Widths& expected) {
  const SimSizes& sizes = block.sizes();
  const auto refuse = [&](const char* what, int_T declared, std::size_t wanted) {
    throw std::runtime_error(
        fmt::format("block {} (plug-in {}): declares {} {}, the {} diagram needs {}; is the "
                    "plug-in from another version of the model?",
                    label, block.name(), declared, what, diagram, wanted));
  };
  // Compared in the signed type the block declares, so a negative size counts as a mismatch and is
  // printed as declared.
  if (sizes.input_width != static_cast<int_T>(expected.inputs)) {
    refuse("input elements", sizes.input_width, expected.inputs);
  }
  if (sizes.output_width != static_cast<int_T>(expected.outputs)) {
    refuse("output elements", sizes.output_width, expected.outputs);
  }
  if (sizes.num_cont_states != static_cast<int_T>(expected.continuous_states)) {
    refuse("continuous states", sizes.num_cont_states, expected.continuous_states);
  }
}

std::size_t digester_input_width(scenarios::Formulation model) {
  // Without a default label a compiler can warn about an enumerator that has no case; the return
  // after the switch serves a value that matches none.
  switch (model) {
    case scenarios::Formulation::ode:
      return m::kOdeInputWidth;
    case scenarios::Formulation::dae_ph:
      return m::kPhInputWidth;
    case scenarios::Formulation::dae_ph_h2:
      return m::kPhH2InputWidth;
  }
  return m::kOdeInputWidth;
}

// Where a diagram's plug-ins come from: a cache, or freshly opened.
struct PluginSource {
  // The directory is a reference and the cache a bare pointer, neither owned, so this object must
  // not outlive the call that supplied them.
  const std::filesystem::path& dir;
  host::PluginCache* cache;
  [[nodiscard]] std::shared_ptr<const host::Plugin> load(std::string_view block) const {
    return host::load_plugin(cache, dir, block);
  }
};

// The order is a contract: 0 is the start state, 1 the parameters, 2 the volumes. Reordering them
// here means changing the indices in block_parameter and set_standard_parameters too.
std::vector<mxArray> digester_params(const scenarios::Scenario& s) {
  std::vector<mxArray> params;
  params.push_back(column(s.initial_state));
  params.push_back(column(s.parameters));
  params.push_back(column(s.volumes));
  return params;
}

// Joins `width` consecutive elements: width 3 from element 0 to element 10 fills inputs 10, 11 and
// 12 of the receiving block.
host::Wire wire(std::string_view from, std::size_t from_element, std::string_view to,
                std::size_t to_element, std::size_t width) {
  return host::Wire{.from = std::string(from),
                    .from_element = from_element,
                    .to = std::string(to),
                    .to_element = to_element,
                    .width = width};
}

// The acid-base solver reads the first 51 effluent elements, whichever
// digester delivers them, and feeds back S_H_ion and the six species.
void add_acid_base_loop(host::Diagram& diagram, const scenarios::Scenario& s,
                        const PluginSource& plugins, std::string_view name) {
  std::vector<mxArray> params;
  params.push_back(column(s.acid_base_start));
  params.push_back(column(s.parameters));
  // The closing 0 demands a block without continuous states; of the blocks added here, only the
  // digester may bring states to the integrator.
  check_widths(diagram.add_block(std::string(kAcidBaseLabel), plugins.load("acid_base_solver"),
                                 std::move(params)),
               kAcidBaseLabel, name, {m::kEffluentWidth, m::acid_base::kCount, 0});
  diagram.connect(wire(kDigesterLabel, 0, kAcidBaseLabel, 0, m::kEffluentWidth));
  // The algebraic indices serve directly as positions in the digester's input port, so they need
  // no offset here, unlike a look-up in the algebraic signal names, which subtracts kFirst.
  diagram.connect(
      wire(kAcidBaseLabel, 0, kDigesterLabel, m::algebraic::S_H_ion, m::acid_base::kCount));
}

// Unlike the acid-base solver, this one takes the volumes as a third parameter and reads
// kEffluentWidthH2 elements, so it is added only for dae_ph_h2, whose digester must be checked for
// its width first.
void add_hydrogen_loop(host::Diagram& diagram, const scenarios::Scenario& s,
                       const PluginSource& plugins, std::string_view name) {
  std::vector<mxArray> params;
  params.push_back(column(s.hydrogen_start));
  params.push_back(column(s.parameters));
  params.push_back(column(s.volumes));
  check_widths(diagram.add_block(std::string(kHydrogenLabel), plugins.load("hydrogen_solver"),
                                 std::move(params)),
               kHydrogenLabel, name, {m::kEffluentWidthH2, m::hydrogen::kCount, 0});
  diagram.connect(wire(kDigesterLabel, 0, kHydrogenLabel, 0, m::kEffluentWidthH2));
  diagram.connect(wire(kHydrogenLabel, 0, kDigesterLabel, m::algebraic::S_h2, m::hydrogen::kCount));
}

}  // namespace

std::array<double, m::influent::kCount> scaled_influent(const scenarios::Scenario& s) {
  std::array<double, m::influent::kCount> values = s.influent;
  // Each element has its own factor: an influent of 2 with a factor of 1.5 enters as 3. The
  // scenario keeps the unscaled value.
  for (std::size_t i = 0; i < values.size(); ++i) values[i] *= s.influent_scale[i];
  return values;
}

// The scaled values are captured by value, so the source does not depend on the scenario staying
// alive, and later edits to the scenario do not reach it. The values ignore time, hence no
// breakpoints.
host::Source constant_influent(const scenarios::Scenario& s) {
  return host::Source{
      .label = std::string(kInfluentLabel),
      .width = m::influent::kCount,
      .values =
          [values = scaled_influent(s)](double /*t*/, std::span<double> out) {
            std::copy(values.begin(), values.end(), out.begin());
          },
      .breakpoints = {},
  };
}

void build_standard_diagram(host::Diagram& diagram, const scenarios::Scenario& s,
                            scenarios::Formulation model, host::Source influent,
                            const std::filesystem::path& plugin_dir, host::PluginCache* cache) {
  const PluginSource plugins{.dir = plugin_dir, .cache = cache};
  const FormulationTraits& f = formulation(model);
  // Copied before the move below, because the influent wire still needs the label; a caller's own
  // source may carry another name than kInfluentLabel.
  const std::string source_label = influent.label;
  diagram.add_source(std::move(influent));
  check_widths(
      diagram.add_block(std::string(kDigesterLabel), plugins.load(f.digester), digester_params(s)),
      kDigesterLabel, f.name, {digester_input_width(model), f.effluent_width, m::state::kCount});
  diagram.connect(wire(source_label, 0, kDigesterLabel, 0, m::influent::kCount));
  // Both DAE formulations need the acid-base loop; the hydrogen loop comes on top of it for
  // dae_ph_h2 alone.
  if (model == scenarios::Formulation::dae_ph || model == scenarios::Formulation::dae_ph_h2) {
    add_acid_base_loop(diagram, s, plugins, f.name);
  }
  if (model == scenarios::Formulation::dae_ph_h2) add_hydrogen_loop(diagram, s, plugins, f.name);
}

std::optional<host::SensitivityParameter> block_parameter(const scenarios::Scenario& s,
                                                          std::string_view table,
                                                          std::string_view name,
                                                          std::string label) {
  scenarios::Scenario copy = s;
  const double* address = &scenarios::value_by_name(copy, table, name);
  // The look-up yields a reference, not a position, so the array it belongs to is found from its
  // address. Both address and arrays must come from the same copy, or no range would match.
  const auto within = [&](const auto& array) {
    return address >= array.data() && address < array.data() + array.size();
  };
  const auto at = [](std::string_view block, std::size_t param, std::size_t element) {
    return host::ParameterElement{.block = std::string(block), .param = param, .element = element};
  };
  // The positions of the parameter vectors and volumes among each block's
  // parameters, as build_standard_diagram hands them over.
  constexpr std::size_t kDigesterParameters = 1;
  constexpr std::size_t kDigesterVolumes = 2;
  constexpr std::size_t kSolverParameters = 1;
  constexpr std::size_t kHydrogenVolumes = 2;
  // Taken from s.run.model, so the returned elements fit a diagram built for that formulation and
  // no other.
  const bool acid_base = s.run.model != scenarios::Formulation::ode;
  const bool hydrogen = s.run.model == scenarios::Formulation::dae_ph_h2;
  host::SensitivityParameter p{.name = std::move(label), .elements = {}};
  if (within(copy.parameters)) {
    // The distance from the start of the array is the element index, and it is the same in each
    // block, since each receives the whole vector. The sixth parameter gives i = 5, and under
    // dae_ph_h2 three entries, one per block; leaving one out would lose that block's share of the
    // sensitivity.
    const auto i = static_cast<std::size_t>(address - copy.parameters.data());
    p.elements.push_back(at(kDigesterLabel, kDigesterParameters, i));
    if (acid_base) p.elements.push_back(at(kAcidBaseLabel, kSolverParameters, i));
    if (hydrogen) p.elements.push_back(at(kHydrogenLabel, kSolverParameters, i));
    return p;
  }
  if (within(copy.volumes)) {
    const auto i = static_cast<std::size_t>(address - copy.volumes.data());
    p.elements.push_back(at(kDigesterLabel, kDigesterVolumes, i));
    // The acid-base solver is passed no volumes, so there is no entry for it.
    if (hydrogen) p.elements.push_back(at(kHydrogenLabel, kHydrogenVolumes, i));
    return p;
  }
  return std::nullopt;
}

namespace {

// The block parameter `k` of `label` set to `values`, whose length it has.
template <std::size_t N>
void overwrite(host::Diagram& diagram, std::string_view label, std::size_t k,
               const std::array<double, N>& values) {
  mxArray& param = diagram.block(std::string(label)).param(k);
  // Checked before the copy, which would otherwise write past the end of a shorter parameter. Only
  // the length is compared, so the index must still name the right vector.
  if (param.size() != N) {
    throw std::runtime_error(
        fmt::format("block {}: parameter {} holds {} values, not {}", label, k, param.size(), N));
  }
  std::copy(values.begin(), values.end(), param.data());
}

}  // namespace

// In the order build_standard_diagram passes them.
void set_standard_parameters(host::Diagram& diagram, const scenarios::Scenario& s,
                             scenarios::Formulation model) {
  // Index 0, the start vector, is left alone in each block. Blocks are written one after another,
  // so if a later one throws, the earlier ones already hold the new values.
  overwrite(diagram, kDigesterLabel, 1, s.parameters);
  overwrite(diagram, kDigesterLabel, 2, s.volumes);
  if (model == scenarios::Formulation::dae_ph || model == scenarios::Formulation::dae_ph_h2) {
    overwrite(diagram, kAcidBaseLabel, 1, s.parameters);
  }
  if (model == scenarios::Formulation::dae_ph_h2) {
    overwrite(diagram, kHydrogenLabel, 1, s.parameters);
    overwrite(diagram, kHydrogenLabel, 2, s.volumes);
  }
}

}  // namespace adm1::core
