// The stoichiometry as a matrix: the reaction terms of the 24 reactive states
// per unit of each of the 22 rates. reaction_terms is linear in the rates, so
// its columns are reaction_terms of the unit rates. Which entries can be
// non-zero is fixed at compile time, from generic parameter values.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "model/layout.hpp"
#include "model/parameters.hpp"
#include "model/rates.hpp"
#include "model/stoichiometry.hpp"

namespace adm1::model {

// The rates in the order of the Rates record's fields.
namespace rate_index {
enum Index : std::size_t {
  proc1 = 0,
  proc2,
  proc3,
  proc4,
  proc5,
  proc6,
  proc7,
  proc8,
  proc9,
  proc10,
  proc11,
  proc12,
  proc13,
  proc14,
  proc15,
  proc16,
  proc17,
  proc18,
  proc19,
  procT8,
  procT9,
  procT10,
  kCount,
};
}  // namespace rate_index
using RateIndex = rate_index::Index;
inline constexpr std::size_t kRateCount = rate_index::kCount;

static_assert(sizeof(Rates) == kRateCount * sizeof(double), "one field per rate, no padding");
static_assert(offsetof(Rates, procT10) == rate_index::procT10 * sizeof(double));

constexpr Rates unit_rate(std::size_t r) {
  std::array<double, kRateCount> v{};
  v[r] = 1.0;
  return std::bit_cast<Rates>(v);
}

// Distinct values with no simple relation between them, so that no
// difference or sum of parameters in a coefficient cancels by accident: a
// coefficient is non-zero here exactly when it can be non-zero at all.
constexpr Parameters generic_parameters() {
  std::array<double, param::kCount> v{};
  for (std::size_t i = 0; i < param::kCount; ++i) {
    v[i] = 0.3 + 1.0 / (static_cast<double>(i) + 1.6180339887498949);
  }
  return std::bit_cast<Parameters>(v);
}

// Rows of a column as bits (24 reactive rows fit).
using RowMask = std::uint32_t;
static_assert(kReactiveCount <= 32);

struct Stoichiometry {
  std::array<ReactionTerms, kRateCount> columns{};  // columns[rate][row]
};

// The coefficients of reaction_terms, column by column, in its arithmetic:
// the same doubles that reaction_terms of each unit rate gives, which a test
// holds it to. Written out because forming 22 full reaction terms costs more
// than the rest of the Jacobian.
constexpr Stoichiometry stoichiometry(const Parameters& p) {
  namespace s = state;
  namespace r = rate_index;
  Stoichiometry n;
  const auto set = [&n](std::size_t row, std::size_t rate, double value) {
    n.columns[rate][row] = value;
  };
  set(s::S_su, r::proc2, 1.0);
  set(s::S_su, r::proc4, 1.0 - p.f_fa_li);
  set(s::S_su, r::proc5, -1.0);
  set(s::S_aa, r::proc3, 1.0);
  set(s::S_aa, r::proc6, -1.0);
  set(s::S_fa, r::proc4, p.f_fa_li);
  set(s::S_fa, r::proc7, -1.0);
  set(s::S_va, r::proc6, (1.0 - p.Y_aa) * p.f_va_aa);
  set(s::S_va, r::proc8, -1.0);
  set(s::S_bu, r::proc5, (1.0 - p.Y_su) * p.f_bu_su);
  set(s::S_bu, r::proc6, (1.0 - p.Y_aa) * p.f_bu_aa);
  set(s::S_bu, r::proc9, -1.0);
  set(s::S_pro, r::proc5, (1.0 - p.Y_su) * p.f_pro_su);
  set(s::S_pro, r::proc6, (1.0 - p.Y_aa) * p.f_pro_aa);
  set(s::S_pro, r::proc8, (1.0 - p.Y_c4) * 0.54);
  set(s::S_pro, r::proc10, -1.0);
  set(s::S_ac, r::proc5, (1.0 - p.Y_su) * p.f_ac_su);
  set(s::S_ac, r::proc6, (1.0 - p.Y_aa) * p.f_ac_aa);
  set(s::S_ac, r::proc7, (1.0 - p.Y_fa) * 0.7);
  set(s::S_ac, r::proc8, (1.0 - p.Y_c4) * 0.31);
  set(s::S_ac, r::proc9, (1.0 - p.Y_c4) * 0.8);
  set(s::S_ac, r::proc10, (1.0 - p.Y_pro) * 0.57);
  set(s::S_ac, r::proc11, -1.0);
  set(s::S_h2, r::proc5, (1.0 - p.Y_su) * p.f_h2_su);
  set(s::S_h2, r::proc6, (1.0 - p.Y_aa) * p.f_h2_aa);
  set(s::S_h2, r::proc7, (1.0 - p.Y_fa) * 0.3);
  set(s::S_h2, r::proc8, (1.0 - p.Y_c4) * 0.15);
  set(s::S_h2, r::proc9, (1.0 - p.Y_c4) * 0.2);
  set(s::S_h2, r::proc10, (1.0 - p.Y_pro) * 0.43);
  set(s::S_h2, r::proc12, -1.0);
  set(s::S_h2, r::procT8, -1.0);
  set(s::S_ch4, r::proc11, 1.0 - p.Y_ac);
  set(s::S_ch4, r::proc12, 1.0 - p.Y_h2);
  set(s::S_ch4, r::procT9, -1.0);

  const CarbonCoefficients C = carbon_coefficients(p);
  const double carbon[] = {C.proc1, C.proc2, C.proc3, C.proc4,  C.proc5,  C.proc6,
                           C.proc7, C.proc8, C.proc9, C.proc10, C.proc11, C.proc12};
  for (std::size_t k = r::proc1; k <= r::proc12; ++k) set(s::S_IC, k, -carbon[k]);
  for (std::size_t k = r::proc13; k <= r::proc19; ++k) set(s::S_IC, k, -C.decay);
  set(s::S_IC, r::procT10, -1.0);

  const NitrogenCoefficients N = nitrogen_coefficients(p);
  set(s::S_IN, r::proc1, N.proc1);
  set(s::S_IN, r::proc5, N.proc5);
  set(s::S_IN, r::proc6, N.proc6);
  set(s::S_IN, r::proc7, N.proc7);
  set(s::S_IN, r::proc8, N.proc8_9);
  set(s::S_IN, r::proc9, N.proc8_9);
  set(s::S_IN, r::proc10, N.proc10);
  set(s::S_IN, r::proc11, N.proc11);
  set(s::S_IN, r::proc12, N.proc12);
  for (std::size_t k = r::proc13; k <= r::proc19; ++k) set(s::S_IN, k, N.decay);

  set(s::S_I, r::proc1, p.f_sI_xc);
  set(s::X_xc, r::proc1, -1.0);
  for (std::size_t k = r::proc13; k <= r::proc19; ++k) set(s::X_xc, k, 1.0);
  set(s::X_ch, r::proc1, p.f_ch_xc);
  set(s::X_ch, r::proc2, -1.0);
  set(s::X_pr, r::proc1, p.f_pr_xc);
  set(s::X_pr, r::proc3, -1.0);
  set(s::X_li, r::proc1, p.f_li_xc);
  set(s::X_li, r::proc4, -1.0);
  const std::size_t grows[] = {s::X_su, s::X_aa, s::X_fa, s::X_pro, s::X_ac, s::X_h2};
  const std::size_t by[] = {r::proc5, r::proc6, r::proc7, r::proc10, r::proc11, r::proc12};
  const double yield[] = {p.Y_su, p.Y_aa, p.Y_fa, p.Y_pro, p.Y_ac, p.Y_h2};
  const std::size_t decays[] = {r::proc13, r::proc14, r::proc15, r::proc17, r::proc18, r::proc19};
  for (std::size_t k = 0; k < 6; ++k) {
    set(grows[k], by[k], yield[k]);
    set(grows[k], decays[k], -1.0);
  }
  set(s::X_c4, r::proc8, p.Y_c4);
  set(s::X_c4, r::proc9, p.Y_c4);
  set(s::X_c4, r::proc16, -1.0);
  set(s::X_I, r::proc1, p.f_xI_xc);
  return n;
}

// The rows each rate can reach: the non-zeros at generic parameters.
constexpr std::array<RowMask, kRateCount> stoichiometry_structure() {
  const Stoichiometry n = stoichiometry(generic_parameters());
  std::array<RowMask, kRateCount> mask{};
  for (std::size_t r = 0; r < kRateCount; ++r) {
    for (std::size_t i = 0; i < kReactiveCount; ++i) {
      if (n.columns[r][i] != 0.0) mask[r] |= RowMask{1} << i;
    }
  }
  return mask;
}
inline constexpr std::array<RowMask, kRateCount> kStoichiometryStructure =
    stoichiometry_structure();

}  // namespace adm1::model
