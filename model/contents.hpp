// COD, nitrogen and carbon held per m3 by a liquid in the state layout (an
// influent, an effluent's first elements), at the model's own nitrogen and
// carbon contents: the totals every balance of a feed or a digester compares.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "model/layout.hpp"
#include "model/parameters.hpp"

namespace adm1::model {

// Influent and effluent carry the liquid components in the state layout.
static_assert(std::size_t{influent::S_an} == std::size_t{state::S_an} &&
              std::size_t{effluent::S_an} == std::size_t{state::S_an});

// The seven groups of organisms, whose nitrogen and carbon are N_bac and C_bac.
inline constexpr std::array<state::Index, 7> kBiomass{
    state::X_su, state::X_aa, state::X_fa, state::X_c4, state::X_pro, state::X_ac, state::X_h2};

inline double biomass_of(std::span<const double> c) {
  double sum = 0.0;
  for (const state::Index i : kBiomass) sum += c[i];
  return sum;
}

// kg COD/m3 of the soluble components (what passes a filter).
inline double soluble_cod(std::span<const double> c) {
  namespace s = state;
  return c[s::S_su] + c[s::S_aa] + c[s::S_fa] + c[s::S_va] + c[s::S_bu] + c[s::S_pro] + c[s::S_ac] +
         c[s::S_h2] + c[s::S_ch4] + c[s::S_I];
}

// kg COD/m3 of the particulate components.
inline double particulate_cod(std::span<const double> c) {
  namespace s = state;
  return c[s::X_xc] + c[s::X_ch] + c[s::X_pr] + c[s::X_li] + biomass_of(c) + c[s::X_I];
}

inline double cod_of(std::span<const double> c) { return soluble_cod(c) + particulate_cod(c); }

// kmole N/m3 of the organic components: inerts, composites, amino acids and
// proteins, biomass.
inline double organic_nitrogen(const Parameters& p, std::span<const double> c) {
  namespace s = state;
  return p.N_xc * c[s::X_xc] + p.N_I * (c[s::S_I] + c[s::X_I]) +
         p.N_aa * (c[s::S_aa] + c[s::X_pr]) + p.N_bac * biomass_of(c);
}

// kmole N/m3, inorganic nitrogen included: what a TKN analysis finds.
inline double nitrogen_of(const Parameters& p, std::span<const double> c) {
  return c[state::S_IN] + organic_nitrogen(p, c);
}

// kmole C/m3 of the organic components (dissolved methane included).
inline double organic_carbon(const Parameters& p, std::span<const double> c) {
  namespace s = state;
  return p.C_su * c[s::S_su] + p.C_aa * c[s::S_aa] + p.C_fa * c[s::S_fa] + p.C_va * c[s::S_va] +
         p.C_bu * c[s::S_bu] + p.C_pro * c[s::S_pro] + p.C_ac * c[s::S_ac] + p.C_ch4 * c[s::S_ch4] +
         p.C_sI * c[s::S_I] + p.C_xc * c[s::X_xc] + p.C_ch * c[s::X_ch] + p.C_pr * c[s::X_pr] +
         p.C_li * c[s::X_li] + p.C_bac * biomass_of(c) + p.C_xI * c[s::X_I];
}

// kmole C/m3, inorganic carbon included.
inline double carbon_of(const Parameters& p, std::span<const double> c) {
  return c[state::S_IC] + organic_carbon(p, c);
}

}  // namespace adm1::model
