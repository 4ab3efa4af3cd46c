// Every index of the digester's vectors, with the name, unit and meaning that
// files, CSV headers and messages use. The vectors themselves are generated
// from model/tables (one CSV per vector); this file adds the port widths and
// checks the tables against one another.
#pragma once

#include <cstddef>

#include "model/vector_layout.hpp"

namespace adm1::model {

// Widths of the ports and of the effluent of each formulation.
inline constexpr std::size_t kOdeInputWidth = influent::kCount;      // 33
inline constexpr std::size_t kPhInputWidth = algebraic::S_nh3 + 1;   // 40
inline constexpr std::size_t kPhH2InputWidth = algebraic::S_h2 + 1;  // 41
inline constexpr std::size_t kEffluentWidth = effluent::S_h2_in;     // 51
inline constexpr std::size_t kEffluentWidthH2 = effluent::kCount;    // 52
inline constexpr std::size_t kLiquidCount = state::S_an + 1;         // states with a flow term
inline constexpr std::size_t kAcidBaseSpecies = 6;                   // S_hva .. S_nh3

namespace layout_checks {

template <std::size_t N, std::size_t M>
constexpr bool same_names(const std::array<Signal, N>& a, std::size_t a_first,
                          const std::array<Signal, M>& b, std::size_t b_first, std::size_t count,
                          bool with_units = true) {
  for (std::size_t i = 0; i < count; ++i) {
    if (a[a_first + i].name != b[b_first + i].name) return false;
    if (with_units && a[a_first + i].unit != b[b_first + i].unit) return false;
  }
  return true;
}

// The influent carries the concentrations of the liquid states, and the
// effluent begins with the influent's layout so that it can feed a further unit.
static_assert(influent::Q_D == kLiquidCount);
static_assert(same_names(influent::kSignals, 0, state::kSignals, 0, kLiquidCount));
static_assert(same_names(effluent::kSignals, 0, influent::kSignals, 0, influent::kCount));
// The solvers' outputs are the algebraic inputs, in the same order.
static_assert(algebraic::kFirst == influent::kCount);
static_assert(same_names(algebraic::kSignals, 0, acid_base::kSignals, 0, acid_base::kCount));
static_assert(same_names(algebraic::kSignals, acid_base::kCount, hydrogen::kSignals, 0,
                         hydrogen::kCount));

}  // namespace layout_checks

}  // namespace adm1::model
