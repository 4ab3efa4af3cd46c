#include "app/studies/plan.hpp"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "app/studies/sampling.hpp"
#include "scenarios/scenario_values.hpp"

namespace adm1::studies {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The point of `d` at probability u in (0, 1) of its distribution function.
double quantile(const Distribution& d, double u) {
  double x = 0.0;
  switch (d.shape) {
    case Shape::uniform:
      x = d.min + u * (d.max - d.min);
      break;
    case Shape::log_uniform:
      x = std::exp(std::log(d.min) + u * (std::log(d.max) - std::log(d.min)));
      break;
    case Shape::normal: {
      // The normal cut at its bounds, by inversion, so that a stratum of a
      // Latin hypercube stays a stratum.
      const double lo = normal_cdf((d.min - d.mean) / d.sd);
      const double hi = normal_cdf((d.max - d.mean) / d.sd);
      const double p = lo + u * (hi - lo);
      x = (p > 0.0 && p < 1.0) ? d.mean + d.sd * normal_quantile(p) : d.mean;
      break;
    }
  }
  // Rounding must not carry a value past a bound the user set.
  return std::fmin(std::fmax(x, d.min), d.max);
}

}  // namespace

Plan::Plan(SweepStudy study_in) : study_(std::move(study_in)) {
  const SweepStudy& study = study_;
  draw_column_.assign(study.factors.size(), kNone);
  for (std::size_t f = 0; f < study.factors.size(); ++f) {
    const Factor& factor = study.factors[f];
    if (factor.distribution) {
      draw_column_[f] = distributions_++;
    } else {
      runs_ *= factor.values.size();
    }
  }
  if (distributions_ == 0) return;
  samples_ = study.sampling.samples;
  if (samples_ == 0) throw std::invalid_argument("a sweep with distributions needs samples");
  runs_ *= samples_;

  // One engine for the whole plan, drawn in a fixed order.
  Engine engine(study.sampling.seed);
  std::vector<double> u(samples_ * distributions_);
  if (study.sampling.method == Method::random) {
    for (std::size_t s = 0; s < samples_; ++s) {
      for (std::size_t d = 0; d < distributions_; ++d)
        u[s * distributions_ + d] = unit_open(engine);
    }
  } else {
    // Each distribution's range cut into `samples_` strata of equal
    // probability, each stratum drawn once, in an order of its own.
    const double n = static_cast<double>(samples_);
    for (std::size_t d = 0; d < distributions_; ++d) {
      const std::vector<std::size_t> strata = permutation(engine, samples_);
      for (std::size_t s = 0; s < samples_; ++s) {
        u[s * distributions_ + d] = (static_cast<double>(strata[s]) + unit_open(engine)) / n;
      }
    }
  }
  draws_.resize(u.size());
  for (std::size_t f = 0; f < study.factors.size(); ++f) {
    const std::size_t d = draw_column_[f];
    if (d == kNone) continue;
    for (std::size_t s = 0; s < samples_; ++s) {
      draws_[s * distributions_ + d] =
          quantile(*study.factors[f].distribution, u[s * distributions_ + d]);
    }
  }
}

double Plan::value(std::size_t run, std::size_t factor) const {
  if (run >= runs_ || factor >= study_.factors.size()) throw std::out_of_range("Plan::value");
  const std::size_t sample = run % samples_;
  if (draw_column_[factor] != kNone) return draws_[sample * distributions_ + draw_column_[factor]];
  // The grid index, the last axis fastest.
  std::size_t point = run / samples_;
  for (std::size_t f = study_.factors.size(); f-- > factor + 1;) {
    if (draw_column_[f] == kNone) point /= study_.factors[f].values.size();
  }
  const std::vector<double>& values = study_.factors[factor].values;
  return values[point % values.size()];
}

scenarios::Scenario Plan::scenario(std::size_t run) const {
  scenarios::Scenario s = study_.base;
  for (std::size_t f = 0; f < study_.factors.size(); ++f) {
    const Factor& factor = study_.factors[f];
    scenarios::value_by_name(s, factor.table, factor.name) = value(run, f);
  }
  return s;
}

scenarios::Flowsheet Plan::flowsheet(std::size_t run) const {
  scenarios::Flowsheet f{.plant = study_.base, .stages = study_.stages};
  for (std::size_t k = 0; k < study_.factors.size(); ++k) {
    const Factor& factor = study_.factors[k];
    const double v = value(run, k);
    if (factor.stage.empty()) scenarios::value_by_name(f.plant, factor.table, factor.name) = v;
    for (scenarios::Stage& stage : f.stages) {
      if (factor.stage.empty() || factor.stage == stage.name) {
        scenarios::value_by_name(stage.scenario, factor.table, factor.name) = v;
      }
    }
  }
  return f;
}

}  // namespace adm1::studies
