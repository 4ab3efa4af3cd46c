// The three standard diagrams: the influent source feeding a digester and, for
// the DAE formulations, the solver blocks in the loop. The joining of the
// influent and the solver outputs into the digester's wider input port is done
// by wires; the blocks neither join nor split signals.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/diagram.hpp"
#include "host/plugin_cache.hpp"
#include "host/simulator.hpp"
#include "scenarios/scenario.hpp"

namespace adm1::core {

// Node labels of the standard diagrams, for probes and messages.
inline constexpr std::string_view kInfluentLabel = "influent";
inline constexpr std::string_view kDigesterLabel = "digester";
inline constexpr std::string_view kAcidBaseLabel = "acid_base_solver";
inline constexpr std::string_view kHydrogenLabel = "hydrogen_solver";

// The scenario's constant influent as a source of 33 values.
[[nodiscard]] host::Source constant_influent(const scenarios::Scenario& s);

// The scenario's constant influent with its factors (influent_scale) applied.
[[nodiscard]] std::array<double, model::influent::kCount> scaled_influent(
    const scenarios::Scenario& s);

// Adds the blocks and wires of `model` to an empty diagram, with the block
// parameters taken from the scenario as column vectors. Throws
// std::runtime_error when a plug-in cannot be loaded, the engine refuses a
// block parameter, or a block declares other port widths or another number
// of continuous states than the diagram needs (naming the block, the
// plug-in and both widths).
// With a cache, the plug-ins come from it (loaded there on first use).
void build_standard_diagram(host::Diagram& diagram, const scenarios::Scenario& s,
                            scenarios::Formulation model, host::Source influent,
                            const std::filesystem::path& plugin_dir,
                            host::PluginCache* plugins = nullptr);

// Every element of the standard diagram's block parameters that holds the
// scenario number `table`.`name`, for the sensitivities to follow it under
// `label`: [parameters] sit in the digester's and the solvers' parameter
// vectors, [volumes] in the digester's and the hydrogen solver's. Nothing for
// a number that no block reads as a parameter (the start state, the
// influent, the run settings). Throws text::InputError for an unknown table or
// name.
[[nodiscard]] std::optional<host::SensitivityParameter> block_parameter(
    const scenarios::Scenario& s, std::string_view table, std::string_view name, std::string label);

// Writes the scenario's parameters and volumes into the blocks of a standard
// diagram of `model` (start states stay as they were), which the blocks read
// afresh at their next callback: how a study moves a parameter without
// building the diagram again. Throws std::runtime_error for a diagram that is
// not one of `model`'s.
void set_standard_parameters(host::Diagram& diagram, const scenarios::Scenario& s,
                             scenarios::Formulation model);

}  // namespace adm1::core
