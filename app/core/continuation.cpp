/*
 * Turns the end of one run into the start of another by overwriting a scenario's initial states,
 * its solver start values and its start time. Both the in-memory result and the results table pass
 * through with_start_from, so the two routes fill the same fields and differ only in where the
 * sample comes from. Two further lookups read the notes in a results header to recover the
 * formulation and the scenario file of the earlier run, and they throw an input error when a note
 * cannot be honoured.
 */
#include "app/core/continuation.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "app/core/formulation.hpp"
#include "model/layout.hpp"
#include "text/input_error.hpp"
#include "text/shown.hpp"

namespace adm1::core {
namespace {

namespace e = model::effluent;
namespace ab = model::acid_base;

// The effluent elements that hold the solvers' outputs, in the solvers'
// layouts.
constexpr e::Index kAcidBaseOutputs[ab::kCount] = {e::S_H_ion, e::S_hva,  e::S_hbu, e::S_hpro,
                                                   e::S_hac,   e::S_hco3, e::S_nh3};
// The listed elements are used below as unchecked indices into buffers kEffluentWidth long, so the
// first and last of them are held to that width at compile time.
static_assert(e::S_H_ion < model::kEffluentWidth && e::S_nh3 < model::kEffluentWidth);

}  // namespace

scenarios::Scenario with_start_from(scenarios::Scenario s, std::span<const double> effluent,
                                    std::span<const double> states) {
  // Copying stops at the shorter of the two, so a short states span leaves the remaining initial
  // states of s as they were.
  for (std::size_t i = 0; i < s.initial_state.size() && i < states.size(); ++i) {
    s.initial_state[i] = states[i];
  }
  // The effluent is read without a bounds check, so a caller must pass one that reaches the
  // highest listed element. Position i of the start vector follows the solver's layout, not the
  // effluent's.
  for (std::size_t i = 0; i < ab::kCount; ++i) s.acid_base_start[i] = effluent[kAcidBaseOutputs[i]];
  s.hydrogen_start[model::hydrogen::S_h2] = effluent[e::S_h2];
  return s;
}

scenarios::Scenario ended_scenario(scenarios::Scenario s, const SimulationResult& result) {
  s = with_start_from(std::move(s), result.last_effluent, result.last_states);
  s.run.start = result.last_sample_time;
  return s;
}

scenarios::Scenario continued_from(scenarios::Scenario s, const formats::ResultsTable& results,
                                   std::string_view display_name) {
  const std::string file(display_name);
  if (results.rows() == 0) {
    throw text::InputError(fmt::format("{}: the results file has no rows to continue from", file));
  }
  // The check for zero rows has to come first, because this subtraction would wrap around on an
  // empty table.
  const std::size_t last = results.rows() - 1;
  const auto column = [&](const std::string& name) {
    const auto c = results.column(name);
    if (!c) {
      throw text::InputError(fmt::format(
          "{}: no column {}; continuing needs the digester's states: write the results with "
          "--states",
          file, name));
    }
    return results.value(last, *c);
  };
  // Only the elements that with_start_from reads are filled in; the others stay 0.0 and never
  // reach the scenario.
  std::vector<double> effluent(model::kEffluentWidth, 0.0);
  for (const e::Index i : kAcidBaseOutputs) effluent[i] = column(std::string(e::kSignals[i].name));
  effluent[e::S_h2] = column(std::string(e::kSignals[e::S_h2].name));
  std::vector<double> states;
  for (const model::Signal& signal : model::state::kSignals) {
    states.push_back(column(fmt::format("state.{}", signal.name)));
  }
  s = with_start_from(std::move(s), effluent, states);
  // The first column of a row is taken as its time.
  s.run.start = results.value(last, 0);
  return s;
}

std::optional<scenarios::Formulation> results_model(const formats::ResultsTable& results,
                                                    std::string_view display_name) {
  const std::string named = results.note("model");
  if (named.empty()) return std::nullopt;
  // Tested before the name lookup, so that a flowsheet gets its own message rather than the one
  // for an unknown model.
  if (named == kFlowsheetModel) {
    throw text::InputError(
        fmt::format("{}: the header says these are a flowsheet's results; a run goes on only "
                    "from a single digester's, written with --states",
                    display_name));
  }
  const auto model = scenarios::model_from_name(named);
  if (!model) {
    throw text::InputError(
        fmt::format("{}: the header says the run was of the model {}, which is none of {}",
                    display_name, text::shown(named), model_choices()));
  }
  return model;
}

std::optional<std::filesystem::path> results_scenario(const formats::ResultsTable& results,
                                                      const std::filesystem::path& results_file) {
  namespace fs = std::filesystem;
  const std::string named = results.note("scenario");
  if (named.empty() || named == "default") return std::nullopt;
  const fs::path as_written(named);
  // With an error code the file test reports a failed query as false instead of throwing, so the
  // search moves on to the next place.
  std::error_code ignored;
  if (fs::is_regular_file(as_written, ignored)) return as_written;
  // Only the file name is kept: a note of runs/a.toml and results in out/r.csv lead to out/a.toml.
  const fs::path beside = results_file.parent_path() / as_written.filename();
  if (fs::is_regular_file(beside, ignored)) return beside;
  throw text::InputError(fmt::format(
      "{}: the header says the run was of the scenario '{}', which is neither there nor beside "
      "the results file ('{}'); give it with --scenario FILE, so that the run goes on with the "
      "influent and parameters it had",
      results_file.string(), named, beside.string()));
}

}  // namespace adm1::core
