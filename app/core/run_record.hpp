// What a run's samples add up to beyond each sample alone: the plant figures
// with the gas totals since the start, and the health episodes over every
// sample. Every front end feeds it the samples it is handed.
#pragma once

#include <span>
#include <vector>

#include "model/inhibition.hpp"
#include "model/parameters.hpp"
#include "model/plant_figures.hpp"
#include "model/plant_health.hpp"
#include "model/volumes.hpp"
#include "scenarios/scenario.hpp"

namespace adm1::core {

class RunRecord {
 public:
  explicit RunRecord(const scenarios::Scenario& s);

  // The sample at `t` (d): the digester's effluent and the influent it
  // received then. Returns its figures, totals included.
  const model::PlantFigures& add(double t, std::span<const double> effluent,
                                 std::span<const double> influent);

  [[nodiscard]] bool empty() const { return samples_ == 0; }
  // The figures of the last sample.
  [[nodiscard]] const model::PlantFigures& figures() const { return figures_; }
  // The flags of the last sample.
  [[nodiscard]] const std::vector<model::HealthFlag>& flags() const { return flags_; }
  [[nodiscard]] const model::HealthHistory& health() const { return health_; }

 private:
  model::Parameters parameters_;
  model::PhHills hills_;  // of parameters_, formed once for every sample
  model::Volumes volumes_;
  model::PlantFigures figures_{};
  std::vector<model::HealthFlag> flags_;
  model::HealthHistory health_;
  double t_last_ = 0.0;
  std::size_t samples_ = 0;
};

}  // namespace adm1::core
