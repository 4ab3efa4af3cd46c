// A scenario: everything a run needs, every value addressable by name. The
// embedded default is the base; a scenario file overrides what it names.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/layout.hpp"
#include "scenarios/characterisation_settings.hpp"
#include "scenarios/influent_table.hpp"

namespace adm1::scenarios {

enum class Model { ode, dae_ph, dae_ph_h2 };

// The formulations by the names that command lines and scenario files use.
inline constexpr std::array<std::pair<Model, std::string_view>, 3> kModelNames{{
    {Model::ode, "ode"},
    {Model::dae_ph, "dae-ph"},
    {Model::dae_ph_h2, "dae-ph-h2"},
}};

constexpr std::string_view model_name(Model model) {
  for (const auto& [m, name] : kModelNames) {
    if (m == model) return name;
  }
  return {};
}

constexpr std::optional<Model> model_from_name(std::string_view name) {
  for (const auto& [m, n] : kModelNames) {
    if (n == name) return m;
  }
  return std::nullopt;
}

struct RunSettings {
  Model model = Model::ode;
  double start =
      0.0;  // d, simulated time of the start state (a dynamic influent is read from there)
  double days = 200.0;  // d, simulated time from the start
  double every = 1.0;   // d, output interval
  double rtol = 0.0;    // 0 picks the formulation's default
  // The fully kinetic digester takes its pH from a charge balance that is a
  // small difference of its ion states: with a looser absolute tolerance the
  // integrator cannot hold the pH and stalls.
  double atol = 1e-12;
  double max_step = 0.0;  // d; 0 picks the host's default for the model
  // Integrator steps allowed from one stop (output time or influent
  // breakpoint) to the next; a whole number, kept as a double like every
  // value a scenario names.
  double max_steps = 100000;
};

// Every influent element at its value as given: no factor.
constexpr std::array<double, model::influent::kCount> unit_scale() {
  std::array<double, model::influent::kCount> ones{};
  for (double& one : ones) one = 1.0;
  return ones;
}

// One substrate of a feed characterised from lab analyses: its lab file and
// the settings of its characterisation. Several substrates mix by flow.
struct LabSubstrate {
  std::filesystem::path file;
  CharacterisationSettings settings;
};

struct Scenario {
  std::array<double, model::param::kCount> parameters{};
  std::array<double, model::state::kCount> initial_state{};
  std::array<double, model::acid_base::kCount> acid_base_start{};  // S_H_ion, species
  std::array<double, model::hydrogen::kCount> hydrogen_start{};    // S_h2
  std::array<double, model::volume::kCount> volumes{};
  std::array<double, model::influent::kCount> influent{};  // constant part of the influent
  std::optional<std::filesystem::path> influent_file;      // dynamic influent, CSV
  // Factors on the influent elements, applied to a file's columns as to the
  // constant values ([influent] scale = { Q_D = 2 }): "doubled flow" on a
  // dynamic feed without editing its file.
  std::array<double, model::influent::kCount> influent_scale = unit_scale();

  // An influent characterised from lab analyses, in place of the file and of
  // the constant concentrations (Q_D and T_D too).
  std::vector<LabSubstrate> influent_lab;
  // A dynamic influent held in memory, in place of the file: lab analyses
  // with times, characterised when the scenario was read.
  std::shared_ptr<const InfluentTable> influent_table;
  RunSettings run;
};

// The figures shipped with the project: standard parameter set at 35 °C,
// constant influent, a healthy digester's start state, 3400 m3 liquid and
// 300 m3 head space; solver start values follow from the start state.
Scenario default_scenario();

}  // namespace adm1::scenarios
