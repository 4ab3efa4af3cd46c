#include "app/studies/sensitivity.hpp"

#include <cmath>
#include <stdexcept>

#include "scenarios/scenario_values.hpp"
#include "text/number_text.hpp"

namespace adm1::studies {

std::string ScenarioNumber::label() const {
  return (stage.empty() ? "" : stage + ".") + (table == "parameters" ? name : table + "." + name);
}

namespace {

// The number's value where the study reads it: its digester's, or the plant's.
double base_value(const SensitivityStudy& study, const ScenarioNumber& p) {
  for (const scenarios::Stage& stage : study.stages) {
    if (stage.name == p.stage) return scenarios::value_by_name(stage.scenario, p.table, p.name);
  }
  return scenarios::value_by_name(study.base, p.table, p.name);
}

// A run with the number times `factor`: in its digester, or in the plant
// and every digester, each its own value, since digesters may differ in it.
Watched run_with(const SensitivityStudy& study, const ScenarioNumber* p, double factor,
                 std::span<const Quantity> watched, const RunContext& context) {
  if (study.stages.empty()) {
    scenarios::Scenario s = study.base;
    if (p != nullptr) scenarios::value_by_name(s, p->table, p->name) *= factor;
    return run_watched(s, watched, study.along, context);
  }
  scenarios::Flowsheet f{.plant = study.base, .stages = study.stages};
  if (p != nullptr) {
    if (p->stage.empty()) scenarios::value_by_name(f.plant, p->table, p->name) *= factor;
    for (scenarios::Stage& stage : f.stages) {
      if (p->stage.empty() || p->stage == stage.name) {
        scenarios::value_by_name(stage.scenario, p->table, p->name) *= factor;
      }
    }
  }
  return run_watched(f, watched, study.along, context);
}

}  // namespace

Sensitivities local_sensitivities(const SensitivityStudy& study, const RunContext& context,
                                  std::size_t jobs) {
  if (!(study.step > 0.0 && study.step <= 0.5)) {
    throw std::invalid_argument("the step in ln p must be in (0, 0.5], got " +
                                text::number_text(study.step));
  }
  const std::size_t np = study.parameters.size();
  Sensitivities out;
  for (const ScenarioNumber& p : study.parameters) {
    const double value = base_value(study, p);
    if (value == 0.0) {
      throw std::invalid_argument(p.label() +
                                  " = 0 in the scenario: a zero parameter has no relative step");
    }
    out.parameter_values.push_back(value);
  }
  std::vector<Quantity> watched;
  for (const NamedQuantity& q : study.outputs) watched.push_back(q.quantity);

  // Run 0 is the base; runs 2k+1 and 2k+2 have parameter k up and down.
  std::vector<Watched> runs(1 + 2 * np);
  for_each_index(runs.size(), jobs, [&](std::size_t r) {
    if (r == 0) {
      runs[r] = run_with(study, nullptr, 1.0, watched, context);
      return;
    }
    const std::size_t k = (r - 1) / 2;
    const double factor = std::exp(r % 2 == 1 ? study.step : -study.step);
    runs[r] = run_with(study, &study.parameters[k], factor, watched, context);
  });
  for (std::size_t r = 0; r < runs.size(); ++r) {
    if (runs[r].completed) continue;
    const std::string which = r == 0 ? "the base run"
                                     : "the run with " + study.parameters[(r - 1) / 2].label() +
                                           (r % 2 == 1 ? " up" : " down") + " by the step";
    throw std::runtime_error(which + " failed at t = " + text::number_text(runs[r].t_reached) +
                             " d: " + runs[r].failure);
  }

  // The figures at each time as one list, the end alone or every sample.
  const auto at = [&](const Watched& w, std::size_t o, std::size_t t) {
    return study.along ? w.series[o][t] : w.end[o];
  };
  out.times =
      study.along ? runs[0].times : std::vector<double>{study.base.run.start + study.base.run.days};
  if (!study.along) out.times[0] = runs[0].t_reached;
  for (const Watched& w : runs) {
    if (study.along && w.times != runs[0].times) {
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
        text += text::number_text(result.times[t]) + "," + study.outputs[o].name + "," +
                study.outputs[o].unit + "," + study.parameters[k].label() + "," +
                study.parameters[k].unit + "," + text::number_text(result.values[t][o]) + "," +
                text::number_text(result.parameter_values[k]) + "," +
                text::number_text(result.s[t][o][k]) + "\n";
      }
    }
  }
  return text;
}

}  // namespace adm1::studies
