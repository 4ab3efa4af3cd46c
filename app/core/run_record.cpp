#include "app/core/run_record.hpp"

#include <fmt/format.h>

#include <stdexcept>
#include <string>

#include "model/layout.hpp"

namespace adm1::core {

RunRecord::RunRecord(const scenarios::Scenario& s)
    : parameters_(model::load_parameters(s.parameters.data())),
      hills_(model::ph_hills(parameters_)),
      volumes_(model::load_volumes(s.volumes.data())) {}

const model::PlantFigures& RunRecord::add(double t, std::span<const double> effluent,
                                          std::span<const double> influent) {
  // The figures index the effluent by the layout; a narrower vector (from a
  // plug-in that declares fewer outputs) is refused, not read past.
  if (effluent.size() < model::kEffluentWidth || influent.size() < model::influent::kCount) {
    throw std::runtime_error(fmt::format(
        "the plant figures need {} effluent and {} influent elements, the run gave {} and {}",
        model::kEffluentWidth, model::influent::kCount, effluent.size(), influent.size()));
  }
  model::PlantFigures now = model::plant_figures(effluent, influent, parameters_, hills_, volumes_);
  if (samples_ > 0) model::accumulate_totals(now, figures_, t - t_last_);
  figures_ = now;
  flags_ = model::health_flags(figures_, effluent[model::effluent::pH], parameters_);
  health_.add(t, flags_);
  t_last_ = t;
  ++samples_;
  return figures_;
}

}  // namespace adm1::core
