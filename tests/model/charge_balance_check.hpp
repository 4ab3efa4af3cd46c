// What central differences need to know about the ODE digester's closed-form
// pH: its hydrogen ions follow the net charge theta, a small difference of
// ion states, so steps in those states must be small against theta, and
// the rounding of theta's parts, not the ion states times their slopes, sets
// how finely the rates can resolve them.
#pragma once

#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <vector>

#include "model/acid_base.hpp"
#include "model/clamp.hpp"
#include "model/layout.hpp"
#include "model/parameters.hpp"
#include "model/temperature.hpp"
#include "tests/support/central_differences.hpp"

namespace adm1::testing {

// d theta / d state (0 for the states outside the charge balance).
inline double charge_slope(std::size_t i) {
  namespace st = model::state;
  switch (i) {
    case st::S_cat:
    case st::S_IN:
      return 1.0;
    case st::S_nh3:
    case st::S_hco3:
    case st::S_an:
      return -1.0;
    case st::S_hac:
      return -1.0 / 64.0;
    case st::S_hpro:
      return -1.0 / 112.0;
    case st::S_hbu:
      return -1.0 / 160.0;
    case st::S_hva:
      return -1.0 / 208.0;
    default:
      return 0.0;
  }
}

struct ChargeBalance {
  double theta;    // kmole/m3
  double root;     // sqrt(theta^2 + 4 K_w)
  double S_H_ion;  // kmole/m3
  std::vector<double> x;

  ChargeBalance(const model::Parameters& p, const std::vector<double>& states) : x(states) {
    const double K_w = model::water_constant(p, model::temperature_factor(p));
    theta = model::net_charge(model::clamped_states(x.data()).data());
    root = std::sqrt(theta * theta + 4.0 * K_w);
    S_H_ion = model::hydrogen_ion(theta, K_w);
  }

  // d S_H_ion / d x_k.
  double ion_slope(std::size_t k) const {
    return -S_H_ion / root * charge_slope(k) * (x[k] < 0.0 ? 0.0 : 1.0);
  }

  // At most 1e-6 of the state and 1e-4 of theta's span in that state.
  double step(const std::vector<double>& at, std::size_t j) const {
    double h = 1e-6 * std::abs(at[j]);
    if (charge_slope(j) != 0.0) h = std::min(h, 1e-4 * std::abs(theta) / std::abs(charge_slope(j)));
    return h;
  }

  // Row i's terms with the pH's chain rule taken out of the charge columns,
  // and its sensitivity to the hydrogen ions times their own size instead;
  // d_row_d_ion(i) is d f_i / d S_H_ion.
  void apply(DifferenceCheck& check, std::function<double(std::size_t)> d_row_d_ion) const {
    check.term_size = [this, entry = check.entry, d_row_d_ion](std::size_t i) {
      double size = std::abs(d_row_d_ion(i)) * S_H_ion;
      for (std::size_t k = 0; k < x.size(); ++k) {
        size += std::abs((entry(i, k) - d_row_d_ion(i) * ion_slope(k)) * x[k]);
      }
      return size;
    };
    const double rounding =
        10.0 * std::numeric_limits<double>::epsilon() * (std::abs(theta) + root);
    check.extra_rounding = [rounding, d_row_d_ion](std::size_t i) {
      return std::abs(d_row_d_ion(i)) * rounding;
    };
  }
};

}  // namespace adm1::testing
