// The runs of a sweep: every varied value of every run, decided before the
// first run starts, so that the table cannot depend on how the runs are
// shared out.
#pragma once

#include <cstddef>
#include <vector>

#include "app/studies/sweep_study.hpp"

namespace adm1::studies {

class Plan {
 public:
  // Grid points in the order of nested loops over the factors with values
  // (the first outermost); within each, the draws of the distributions,
  // the same draws at every grid point.
  explicit Plan(SweepStudy study);

  [[nodiscard]] const SweepStudy& study() const { return study_; }

  [[nodiscard]] std::size_t runs() const { return runs_; }
  // The value of factor `factor` (in the order of study.factors) in run `run`.
  [[nodiscard]] double value(std::size_t run, std::size_t factor) const;
  // The base scenario with run `run`'s values.
  [[nodiscard]] scenarios::Scenario scenario(std::size_t run) const;
  // For a flowsheet: its digesters with run `run`'s values, a factor of no
  // digester in the plant and every one of them.
  [[nodiscard]] scenarios::Flowsheet flowsheet(std::size_t run) const;

 private:
  SweepStudy study_;
  std::size_t runs_ = 1;
  std::size_t samples_ = 1;
  std::vector<std::size_t> draw_column_;  // per factor: its column of draws_, or npos
  std::vector<double> draws_;             // samples_ x distributions, row-major
  std::size_t distributions_ = 0;
};

}  // namespace adm1::studies
