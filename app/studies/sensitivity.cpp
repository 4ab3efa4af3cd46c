/*
 * Computes how strongly a study's outputs respond to relative changes of its parameters and writes
 * the result as comma-separated rows. local_sensitivities reads the base values, then either
 * scales the derivatives of one run by p / y, or runs the base and an up and a down copy for each
 * parameter and takes the difference. Both ways fill the same Sensitivities, indexed by time,
 * output and parameter, which sensitivity_table flattens. The changed scenarios come from
 * perturbed, for the runs and for perturbation_notes alike.
 */
#include "app/studies/sensitivity.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "app/studies/sensitivity_run.hpp"
#include "model/names.hpp"
#include "model/parameter_sets.hpp"
#include "model/parameters.hpp"
#include "model/stoichiometry.hpp"
#include "scenarios/physical_checks.hpp"
#include "scenarios/scenario_values.hpp"
#include "text/number_text.hpp"

namespace adm1::studies {

std::string ScenarioNumber::label() const {
  return (stage.empty() ? "" : stage + ".") + (table == "parameters" ? name : table + "." + name);
}

namespace {

// `out` must arrive with parameter_values filled, as local_sensitivities does, because the scaling
// below reads them.
Sensitivities forward_sensitivities(const SensitivityStudy& study, const RunContext& context,
                                    Sensitivities out) {
  if (!study.stages.empty()) {
    throw std::invalid_argument(
        "forward sensitivities follow a single digester's run; a flowsheet's take "
        "--method differences");
  }
  for (const ScenarioNumber& p : study.parameters) {
    if (moves_with_complement(p)) {
      throw std::invalid_argument(
          fmt::format("{} moves with its complement, which forward "
                      "sensitivities to one number do not follow; "
                      "--method differences does",
                      p.label()));
    }
  }
  std::vector<Quantity> watched;
  for (const NamedQuantity& q : study.outputs) watched.push_back(q.quantity);
  const SensitivityRun run = run_with_sensitivities(study.base, watched, study.parameters, context);
  const std::size_t np = study.parameters.size();
  // A stopped run comes back as not completed, just like a failed one. Asking stop again tells the
  // two apart, so stop has to go on returning true once it has done so.
  if (!run.completed && context.stop && context.stop()) {
    // Stopped: one run carries every parameter, so none is complete.
    out.stopped = true;
    out.complete.assign(np, false);
    return out;
  }
  out.complete.assign(np, true);
  if (!run.completed) {
    throw std::runtime_error(fmt::format("the run failed at t = {} d: {}",
                                         text::number_text(run.t_reached), run.failure));
  }
  const std::size_t last = run.times.size() - 1;
  // Without `along` the loop runs once, on the last sample, and the result has a single time.
  const std::size_t first = study.along ? 0 : last;
  for (std::size_t t = first; t <= last; ++t) {
    std::vector<std::vector<double>> s(study.outputs.size(),
                                       std::vector<double>(study.parameters.size()));
    for (std::size_t o = 0; o < study.outputs.size(); ++o) {
      const double y = run.values[t][o];
      // The factor p / y makes the derivative relative: with dy/dp = 3, p = 0.5 and y = 2 the
      // entry is 0.75.
      for (std::size_t k = 0; k < study.parameters.size(); ++k) {
        // A zero output has no relative change: NaN, written as such.
        s[o][k] = y == 0.0 ? std::nan("") : run.derivatives[t][o][k] * out.parameter_values[k] / y;
      }
    }
    out.times.push_back(run.times[t]);
    out.values.push_back(run.values[t]);
    out.s.push_back(std::move(s));
  }
  return out;
}

// Empty both for a number outside [parameters] and for a name that is not found; the callers then
// treat the number as belonging to no fraction set.
std::optional<model::param::Index> parameter_index(const ScenarioNumber& p) {
  if (p.table != "parameters") return std::nullopt;
  const auto i = model::find_signal(model::param::kSignals, p.name);
  if (!i) return std::nullopt;
  return static_cast<model::param::Index>(*i);
}

// What disintegration and hydrolysis book to S_IC and S_IN (kmole per kg
// COD): they only split matter, so a perturbation that moves one of these
// off zero creates or destroys carbon or nitrogen.
struct SplitBalance {
  std::string_view what;
  std::string_view pool;  // where the model books the difference
  double imbalance;
};

// The order of the entries is fixed, since perturbation_notes compares the base's and the
// perturbed scenario's by position.
std::array<SplitBalance, 5> split_balances(const scenarios::Scenario& s) {
  const model::Parameters p = model::load_parameters(s.parameters.data());
  const model::CarbonCoefficients c = model::carbon_coefficients(p);
  const model::NitrogenCoefficients n = model::nitrogen_coefficients(p);
  return {{{"the carbon balance of disintegration", "S_IC", c.proc1},
           {"the carbon balance of carbohydrate hydrolysis", "S_IC", c.proc2},
           {"the carbon balance of protein hydrolysis", "S_IC", c.proc3},
           {"the carbon balance of lipid hydrolysis", "S_IC", c.proc4},
           {"the nitrogen balance of disintegration", "S_IN", n.proc1}}};
}

// The number's value where the study reads it: its digester's, or the plant's.
double base_value(const SensitivityStudy& study, const ScenarioNumber& p) {
  // A name that matches none of the digesters, such as the empty one of a plant-wide number, falls
  // through to the plant's value. parameter_values then shows the plant's number even where
  // digesters hold others.
  for (const scenarios::Stage& stage : study.stages) {
    if (stage.name == p.stage) return scenarios::value_by_name(stage.scenario, p.table, p.name);
  }
  return scenarios::value_by_name(study.base, p.table, p.name);
}

// A run with the number times `factor`: in its digester, or in the plant
// and every digester, each its own value, since digesters may differ in it.
Watched run_with(const SensitivityStudy& study, const ScenarioNumber* p, double factor,
                 std::span<const Quantity> watched, const RunContext& context) {
  // A null `p` asks for the base run and leaves `factor` unused. The scenarios are copied before
  // they are changed, since calls on several threads read the same study.
  if (study.stages.empty()) {
    scenarios::Scenario s = study.base;
    if (p != nullptr) s = perturbed(std::move(s), *p, factor);
    return run_watched(s, watched, study.along, context);
  }
  scenarios::Flowsheet f{.plant = study.base, .stages = study.stages};
  if (p != nullptr) {
    if (p->stage.empty()) f.plant = perturbed(std::move(f.plant), *p, factor);
    // The factor, not the amount, is shared: with 1.1, digesters at 0.4 and 0.5 go to 0.44 and
    // 0.55, so the step in ln p is the same in each. A number that names its digester leaves the
    // plant and the other digesters alone.
    for (scenarios::Stage& stage : f.stages) {
      if (p->stage.empty() || p->stage == stage.name) {
        stage.scenario = perturbed(std::move(stage.scenario), *p, factor);
      }
    }
  }
  return run_watched(f, watched, study.along, context);
}

}  // namespace

bool moves_with_complement(const ScenarioNumber& p) {
  const auto index = parameter_index(p);
  return index && model::fraction_set_of(*index) != nullptr;
}

scenarios::Scenario perturbed(scenarios::Scenario s, const ScenarioNumber& p, double factor) {
  // Refers into the local copy `s`, so the assignment below changes the scenario that is returned;
  // `before` has to be taken first.
  double& value = scenarios::value_by_name(s, p.table, p.name);
  const double before = value;
  value = before * factor;
  const auto index = parameter_index(p);
  const model::FractionSet* set = index ? model::fraction_set_of(*index) : nullptr;
  if (set == nullptr) return s;
  double sum = 0.0;
  for (const model::param::Index m : set->members) sum += s.parameters[m];
  // The loop has already added the new value, so the difference is put back to get the old sum.
  sum += before - value;  // the set's sum before the change
  const double others = sum - before;
  // This also keeps the division below from a zero divisor. The fraction then changes alone and
  // the set's sum moves with it.
  if (others <= 0.0) return s;  // nothing to take the change from
  // For a set of 0.1, 0.2 and 0.7 with 0.2 raised by 1.1 to 0.22, the others sum to 0.8 and must
  // come to 0.78. The scale is 0.975, giving 0.0975 and 0.6825, and the set sums to 1 again.
  const double scale = (sum - value) / others;
  for (const model::param::Index m : set->members) {
    if (m != *index) s.parameters[m] *= scale;
  }
  return s;
}

std::vector<std::string> perturbation_notes(const SensitivityStudy& study) {
  std::vector<std::string> notes;
  const auto base_findings = scenarios::check_scenario(study.base);
  // Findings are matched by their whole message, so one whose text quotes a number that the
  // perturbation moved counts as new.
  const auto is_new = [&](const scenarios::Finding& f) {
    return std::none_of(base_findings.begin(), base_findings.end(),
                        [&](const scenarios::Finding& b) { return b.message == f.message; });
  };
  for (const ScenarioNumber& p : study.parameters) {
    const auto index = parameter_index(p);
    if (const model::FractionSet* set = index ? model::fraction_set_of(*index) : nullptr) {
      std::string others;
      for (const model::param::Index m : set->members) {
        if (m == *index) continue;
        fmt::format_to(std::back_inserter(others), "{}{}", others.empty() ? "" : ", ",
                       model::param::kSignals[m].name);
      }
      notes.push_back(
          fmt::format("{} is perturbed with its complement: {} are scaled so that "
                      "the fractions of {} still sum as they did",
                      p.label(), others, set->what));
    }
    // Rounding of the products' sum is no imbalance.
    constexpr double kRounding = 1e-12;  // kmole/kg COD
    // The step up stands for both: the step down breaks what it breaks.
    const auto base_balances = split_balances(study.base);
    const scenarios::Scenario s = perturbed(study.base, p, std::exp(study.step));
    const std::string head = fmt::format("perturbing {} breaks", p.label());
    for (const scenarios::Finding& f : scenarios::check_scenario(s)) {
      if (f.severity == scenarios::Severity::note || !is_new(f)) continue;
      notes.push_back(fmt::format("{} a balance: {}", head, f.message));
    }
    const auto balances = split_balances(s);
    for (std::size_t b = 0; b < balances.size(); ++b) {
      // Only the change from the base is reported, so an imbalance that the base already has is
      // not laid to the parameter. From 1e-4 in the base to 3e-4 the note says 2e-4; a decrease is
      // written with its minus sign.
      const double change = balances[b].imbalance - base_balances[b].imbalance;
      if (std::abs(change) <= kRounding) continue;
      notes.push_back(fmt::format("{} {}: its step books {} kmole per kg COD more to {}", head,
                                  balances[b].what, text::significant_text(change, 3),
                                  balances[b].pool));
    }
  }
  return notes;
}

Sensitivities local_sensitivities(const SensitivityStudy& study, const RunContext& context,
                                  std::size_t jobs) {
  // Written as a negated range so that a NaN step fails it too. The forward method does not use
  // the step in its run, so it is not checked there.
  if (study.method == SensitivityMethod::differences &&
      !(study.step >= kSmallestStep && study.step <= kLargestStep)) {
    throw std::invalid_argument(fmt::format(
        "the step in ln p must be in [{}, {}], got {}", text::number_text(kSmallestStep),
        text::number_text(kLargestStep), text::number_text(study.step)));
  }
  const std::size_t np = study.parameters.size();
  Sensitivities out;
  for (const ScenarioNumber& p : study.parameters) {
    const double value = base_value(study, p);
    // Any factor leaves 0 at 0, so the up and down runs would both repeat the base. The check
    // stands before the choice of method and holds for both.
    if (value == 0.0) {
      throw std::invalid_argument(
          fmt::format("{} = 0 in the scenario: a zero parameter has no relative step", p.label()));
    }
    out.parameter_values.push_back(value);
  }
  if (study.method == SensitivityMethod::forward) {
    return forward_sensitivities(study, context, std::move(out));
  }
  std::vector<Quantity> watched;
  for (const NamedQuantity& q : study.outputs) watched.push_back(q.quantity);

  // Run 0 is the base; runs 2k+1 and 2k+2 have parameter k up and down.
  std::vector<Watched> runs(1 + 2 * np);
  // Called on the worker threads before each run and again here after them, so stop has to bear
  // calls from several threads at once.
  const auto stopped = [&context] { return context.stop && context.stop(); };
  // `runs` has its full size beforehand and each index writes its own slot alone, so the threads
  // need no lock.
  for_each_index(runs.size(), jobs, [&](std::size_t r) {
    if (stopped()) return;  // not run
    if (r == 0) {
      runs[r] = run_with(study, nullptr, 1.0, watched, context);
      return;
    }
    // Integer division pairs the runs: 3 and 4 both give k = 1, the odd one up and the even one
    // down.
    const std::size_t k = (r - 1) / 2;
    // Reciprocal factors lie equally far from p in ln p, which puts the two runs exactly 2h apart;
    // h = 0.001 gives about 1.0010005 and 0.9990005.
    const double factor = std::exp(r % 2 == 1 ? study.step : -study.step);
    runs[r] = run_with(study, &study.parameters[k], factor, watched, context);
  });
  // Once stopped, what was done is kept: the parameters whose runs both
  // completed, with the base.
  out.complete.assign(np, true);
  // Asked once all threads are done. A run skipped above still has its default completed = false
  // and is treated below like one cut short; a stop that comes after the last run leaves every
  // parameter complete.
  out.stopped = stopped();
  for (std::size_t r = 0; r < runs.size(); ++r) {
    if (runs[r].completed) continue;
    // Every sensitivity divides by the base's output, so without the base nothing is kept and
    // times, values and s stay empty.
    if (out.stopped && r == 0) {
      out.complete.assign(np, false);
      return out;
    }
    // One missing run of a pair drops its parameter. After a stop, a run that failed for its own
    // reasons is also only marked, not thrown.
    if (out.stopped) {
      out.complete[(r - 1) / 2] = false;
      continue;
    }
    // The loop goes by index, so the failure named is that of the lowest-numbered run, whichever
    // thread failed first.
    const std::string which =
        r == 0 ? "the base run"
               : fmt::format("the run with {} {} by the step",
                             study.parameters[(r - 1) / 2].label(), r % 2 == 1 ? "up" : "down");
    throw std::runtime_error(fmt::format("{} failed at t = {} d: {}", which,
                                         text::number_text(runs[r].t_reached), runs[r].failure));
  }

  // The figures at each time as one list, the end alone or every sample.
  const auto at = [&](const Watched& w, std::size_t o, std::size_t t) {
    return study.along ? w.series[o][t] : w.end[o];
  };
  out.times =
      study.along ? runs[0].times : std::vector<double>{study.base.run.start + study.base.run.days};
  if (!study.along) out.times[0] = runs[0].t_reached;
  for (const Watched& w : runs) {
    // The differences below pair samples by position, so the times must be equal exactly. Runs
    // that did not complete are passed over here, as their parameters are below.
    if (study.along && w.completed && w.times != runs[0].times) {
      throw std::runtime_error("the runs of a sensitivity study sampled at different times");
    }
  }
  const std::size_t no = study.outputs.size();
  for (std::size_t t = 0; t < out.times.size(); ++t) {
    std::vector<double> values(no);
    std::vector<std::vector<double>> s(no, std::vector<double>(np));
    for (std::size_t o = 0; o < no; ++o) {
      values[o] = at(runs[0], o, t);
      for (std::size_t k = 0; k < np; ++k) {
        // The entry stays 0, which is no result; `complete` is what tells it from a sensitivity
        // that is really 0.
        if (!out.complete[k]) continue;
        const double up = at(runs[2 * k + 1], o, t);
        const double down = at(runs[2 * k + 2], o, t);
        // A zero output has no relative change: NaN, written as such.
        s[o][k] = values[o] == 0.0 ? std::nan("") : (up - down) / (2.0 * study.step * values[o]);
      }
    }
    out.values.push_back(std::move(values));
    out.s.push_back(std::move(s));
  }
  return out;
}

std::string sensitivity_table(const SensitivityStudy& study, const Sensitivities& result) {
  std::string text =
      "time,output,output_unit,parameter,parameter_unit,output_value,parameter_value,"
      "sensitivity\n";
  for (std::size_t t = 0; t < result.times.size(); ++t) {
    for (std::size_t o = 0; o < study.outputs.size(); ++o) {
      for (std::size_t k = 0; k < study.parameters.size(); ++k) {
        // An empty `complete` counts as all complete. A study stopped before its base was done has
        // no times, so its table is the header alone.
        if (!result.complete.empty() && !result.complete[k]) continue;
        // Names, labels and units are written without quotes, so a comma in one would shift the
        // columns after it.
        fmt::format_to(std::back_inserter(text), "{},{},{},{},{},{},{},{}\n",
                       text::number_text(result.times[t]), study.outputs[o].name,
                       study.outputs[o].unit, study.parameters[k].label(), study.parameters[k].unit,
                       text::number_text(result.values[t][o]),
                       text::number_text(result.parameter_values[k]),
                       text::number_text(result.s[t][o][k]));
      }
    }
  }
  return text;
}

}  // namespace adm1::studies
