// Fluxes of COD, nitrogen and carbon through the digester, for the
// conservation tests: what enters with the influent, what leaves with the
// liquid effluent and what leaves with the gas.
#pragma once

#include <cstddef>
#include <span>

#include "model/layout.hpp"
#include "model/parameters.hpp"

namespace adm1::testing {

// Influent and effluent carry the 26 liquid components in the state layout.
static_assert(std::size_t{model::influent::S_an} == std::size_t{model::state::S_an} &&
              std::size_t{model::effluent::S_an} == std::size_t{model::state::S_an});

struct Elements {
  double cod = 0.0;       // kg COD/d
  double nitrogen = 0.0;  // kmole N/d
  double carbon = 0.0;    // kmole C/d
};

// Contents per m3 of a liquid in the state layout (influent or effluent).
inline Elements liquid_contents(const model::Parameters& p, std::span<const double> c) {
  namespace s = model::state;
  Elements e;
  e.cod = c[s::S_su] + c[s::S_aa] + c[s::S_fa] + c[s::S_va] + c[s::S_bu] + c[s::S_pro] +
          c[s::S_ac] + c[s::S_h2] + c[s::S_ch4] + c[s::S_I] + c[s::X_xc] + c[s::X_ch] + c[s::X_pr] +
          c[s::X_li] + c[s::X_su] + c[s::X_aa] + c[s::X_fa] + c[s::X_c4] + c[s::X_pro] +
          c[s::X_ac] + c[s::X_h2] + c[s::X_I];
  const double biomass =
      c[s::X_su] + c[s::X_aa] + c[s::X_fa] + c[s::X_c4] + c[s::X_pro] + c[s::X_ac] + c[s::X_h2];
  e.nitrogen = c[s::S_IN] + p.N_xc * c[s::X_xc] + p.N_I * (c[s::S_I] + c[s::X_I]) +
               p.N_aa * (c[s::S_aa] + c[s::X_pr]) + p.N_bac * biomass;
  e.carbon = p.C_su * c[s::S_su] + p.C_aa * c[s::S_aa] + p.C_fa * c[s::S_fa] + p.C_va * c[s::S_va] +
             p.C_bu * c[s::S_bu] + p.C_pro * c[s::S_pro] + p.C_ac * c[s::S_ac] +
             p.C_ch4 * c[s::S_ch4] + c[s::S_IC] + p.C_sI * c[s::S_I] + p.C_xc * c[s::X_xc] +
             p.C_ch * c[s::X_ch] + p.C_pr * c[s::X_pr] + p.C_li * c[s::X_li] + p.C_bac * biomass +
             p.C_xI * c[s::X_I];
  return e;
}

inline Elements influent_flux(const model::Parameters& p, std::span<const double> influent) {
  Elements e = liquid_contents(p, influent);
  const double Q = influent[model::influent::Q_D];
  return {e.cod * Q, e.nitrogen * Q, e.carbon * Q};
}

// Liquid effluent at Q_D plus the gas leaving the head space at q_gas, the
// flow at head-space pressure (not the normalised q_gas_norm).
inline Elements effluent_flux(const model::Parameters& p, std::span<const double> effluent) {
  namespace e = model::effluent;
  const Elements liquid = liquid_contents(p, effluent);
  const double Q = effluent[e::Q_D];
  const double overpressure = effluent[e::P_gas] - p.P_atm;
  const double q_gas = overpressure > 0.0 ? p.k_P * overpressure : 0.0;
  return {
      liquid.cod * Q + q_gas * (effluent[e::S_gas_h2] + effluent[e::S_gas_ch4]),
      liquid.nitrogen * Q,
      liquid.carbon * Q + q_gas * (p.C_ch4 * effluent[e::S_gas_ch4] + effluent[e::S_gas_co2]),
  };
}

}  // namespace adm1::testing
