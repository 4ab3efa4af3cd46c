// Sets of parameters that belong together: the fractions that split one
// substrate and must sum to 1, and the constants of nature (and of the
// model's numerics) that are no property of a digester. Checks and studies
// share them so that one list names each set.
#pragma once

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "model/layout.hpp"

namespace adm1::model {

// Fractions that split one substrate among its products; their sum is 1, or
// the process creates or destroys COD. (f_fa_li has its complement built in:
// what is not LCFA becomes sugars.)
inline constexpr std::array<param::Index, 5> kCompositeFractions{
    param::f_sI_xc, param::f_xI_xc, param::f_ch_xc, param::f_pr_xc, param::f_li_xc};
inline constexpr std::array<param::Index, 4> kSugarProducts{param::f_h2_su, param::f_bu_su,
                                                            param::f_pro_su, param::f_ac_su};
inline constexpr std::array<param::Index, 5> kAminoAcidProducts{
    param::f_h2_aa, param::f_va_aa, param::f_bu_aa, param::f_pro_aa, param::f_ac_aa};

struct FractionSet {
  std::span<const param::Index> members;
  std::string_view what;  // what the fractions split

  [[nodiscard]] bool contains(param::Index i) const {
    return std::find(members.begin(), members.end(), i) != members.end();
  }
};

inline constexpr std::array<FractionSet, 3> kFractionSets{{
    {kCompositeFractions, "disintegrated composites"},
    {kSugarProducts, "the products of sugar uptake"},
    {kAminoAcidProducts, "the products of amino-acid uptake"},
}};

// The set a fraction belongs to, or null.
inline const FractionSet* fraction_set_of(param::Index i) {
  for (const FractionSet& set : kFractionSets) {
    if (set.contains(i)) return &set;
  }
  return nullptr;
}

// Constants of nature at the base temperature, and the acid-base rate
// coefficients that only make the ions fast: a sensitivity to them says
// nothing of a digester.
inline constexpr std::array<param::Index, 20> kPhysicalConstants{param::R,
                                                                 param::T_base,
                                                                 param::P_atm,
                                                                 param::pK_w_base,
                                                                 param::pK_a_va_base,
                                                                 param::pK_a_bu_base,
                                                                 param::pK_a_pro_base,
                                                                 param::pK_a_ac_base,
                                                                 param::pK_a_co2_base,
                                                                 param::pK_a_IN_base,
                                                                 param::p_gas_h2o_base,
                                                                 param::K_H_co2_base,
                                                                 param::K_H_ch4_base,
                                                                 param::K_H_h2_base,
                                                                 param::k_A_Bva,
                                                                 param::k_A_Bbu,
                                                                 param::k_A_Bpro,
                                                                 param::k_A_Bac,
                                                                 param::k_A_Bco2,
                                                                 param::k_A_BIN};

inline bool is_physical_constant(param::Index i) {
  return std::find(kPhysicalConstants.begin(), kPhysicalConstants.end(), i) !=
         kPhysicalConstants.end();
}

}  // namespace adm1::model
