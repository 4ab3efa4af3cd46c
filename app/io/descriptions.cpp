/*
 * Holds a short meaning for each model parameter, state, influent element, algebraic value and
 * volume in constexpr tables, and looks them up by position. A lookup is a plain array access
 * without search or bounds check; this works because static_assert proves at compile time that the
 * entries sit where their indices say. Two enumerations need a translation first: influent
 * elements before Q_D borrow the state texts, and algebraic indices start at kFirst. The texts are
 * string literals, so the returned views stay valid for the whole run.
 */
#include "app/io/descriptions.hpp"

#include <array>
#include <utility>

namespace adm1::io {
namespace {

using namespace model;  // the tables read like the layout

// N is taken from the layout's own counts, so one entry too many does not compile. One too few
// leaves a value-initialised pair at the end, with index 0 and an empty text, which the order
// checks then reject.
template <typename Index, std::size_t N>
using Table = std::array<std::pair<Index, std::string_view>, N>;

// Each entry carries its index, so a table out of step with the layout fails
// to compile instead of shifting every comment by one.
template <typename Index, std::size_t N>
constexpr bool in_layout_order(const Table<Index, N>& table) {
  for (std::size_t i = 0; i < N; ++i) {
    // Position i must hold the enumerator of value i. If the first two entries were swapped,
    // position 0 would hold index 1 and the check would fail at once.
    if (static_cast<std::size_t>(table[i].first) != i) return false;
  }
  return true;
}

// The text of T_base cites other parameters by their zero-based position: pK_w_base is element 80,
// pK_a_IN_base 86, p_gas_h2o_base 95 and K_H_h2_base 98. Inserting, removing or moving a parameter
// ahead of these means correcting that text by hand, since the order check compares indices and
// does not read the wording.
constexpr Table<param::Index, param::kCount> kParameters{{
    {param::f_sI_xc, "fraction of disintegrated X_xc that becomes S_I"},
    {param::f_xI_xc, "fraction of disintegrated X_xc that becomes X_I"},
    {param::f_ch_xc, "fraction of disintegrated X_xc that becomes X_ch"},
    {param::f_pr_xc, "fraction of disintegrated X_xc that becomes X_pr"},
    {param::f_li_xc, "fraction of disintegrated X_xc that becomes X_li"},
    {param::N_xc, "nitrogen content of X_xc"},
    {param::N_I, "nitrogen content of the inerts S_I and X_I"},
    {param::N_aa, "nitrogen content of amino acids and proteins"},
    {param::C_xc, "carbon content of X_xc"},
    {param::C_sI, "carbon content of S_I"},
    {param::C_ch, "carbon content of X_ch"},
    {param::C_pr, "carbon content of X_pr"},
    {param::C_li, "carbon content of X_li"},
    {param::C_xI, "carbon content of X_I"},
    {param::C_su, "carbon content of S_su"},
    {param::C_aa, "carbon content of S_aa"},
    {param::f_fa_li, "fraction of hydrolysed X_li that becomes S_fa; the rest becomes S_su"},
    {param::C_fa, "carbon content of S_fa"},
    {param::f_h2_su, "fraction of S_h2 in the products of sugar uptake"},
    {param::f_bu_su, "fraction of S_bu in the products of sugar uptake"},
    {param::f_pro_su, "fraction of S_pro in the products of sugar uptake"},
    {param::f_ac_su, "fraction of S_ac in the products of sugar uptake"},
    {param::N_bac, "nitrogen content of biomass"},
    {param::C_bu, "carbon content of S_bu"},
    {param::C_pro, "carbon content of S_pro"},
    {param::C_ac, "carbon content of S_ac"},
    {param::C_bac, "carbon content of biomass"},
    {param::Y_su, "biomass yield of sugar uptake"},
    {param::f_h2_aa, "fraction of S_h2 in the products of amino-acid uptake"},
    {param::f_va_aa, "fraction of S_va in the products of amino-acid uptake"},
    {param::f_bu_aa, "fraction of S_bu in the products of amino-acid uptake"},
    {param::f_pro_aa, "fraction of S_pro in the products of amino-acid uptake"},
    {param::f_ac_aa, "fraction of S_ac in the products of amino-acid uptake"},
    {param::C_va, "carbon content of S_va"},
    {param::Y_aa, "biomass yield of amino-acid uptake"},
    {param::Y_fa, "biomass yield of LCFA uptake"},
    {param::Y_c4, "biomass yield of valerate and butyrate uptake"},
    {param::Y_pro, "biomass yield of propionate uptake"},
    {param::C_ch4, "carbon content of S_ch4"},
    {param::Y_ac, "biomass yield of acetate uptake"},
    {param::Y_h2, "biomass yield of hydrogen uptake"},
    {param::k_dis, "disintegration rate constant of X_xc"},
    {param::k_hyd_ch, "hydrolysis rate constant of X_ch"},
    {param::k_hyd_pr, "hydrolysis rate constant of X_pr"},
    {param::k_hyd_li, "hydrolysis rate constant of X_li"},
    {param::K_S_IN, "inorganic-nitrogen half-saturation constant of I_IN_lim"},
    {param::k_m_su, "maximum specific uptake rate of S_su"},
    {param::K_S_su, "half-saturation constant of S_su"},
    {param::pH_UL_aa, "upper pH limit of I_pH_aa"},
    {param::pH_LL_aa, "lower pH limit of I_pH_aa"},
    {param::k_m_aa, "maximum specific uptake rate of S_aa"},
    {param::K_S_aa, "half-saturation constant of S_aa"},
    {param::k_m_fa, "maximum specific uptake rate of S_fa"},
    {param::K_S_fa, "half-saturation constant of S_fa"},
    {param::K_Ih2_fa, "hydrogen inhibition constant of LCFA uptake (I_h2_fa)"},
    {param::k_m_c4, "maximum specific uptake rate of S_va and S_bu"},
    {param::K_S_c4, "half-saturation constant of S_va and S_bu"},
    {param::K_Ih2_c4, "hydrogen inhibition constant of valerate and butyrate uptake (I_h2_c4)"},
    {param::k_m_pro, "maximum specific uptake rate of S_pro"},
    {param::K_S_pro, "half-saturation constant of S_pro"},
    {param::K_Ih2_pro, "hydrogen inhibition constant of propionate uptake (I_h2_pro)"},
    {param::k_m_ac, "maximum specific uptake rate of S_ac"},
    {param::K_S_ac, "half-saturation constant of S_ac"},
    {param::K_I_nh3, "free-ammonia inhibition constant of acetate uptake (I_nh3)"},
    {param::pH_UL_ac, "upper pH limit of I_pH_ac"},
    {param::pH_LL_ac, "lower pH limit of I_pH_ac"},
    {param::k_m_h2, "maximum specific uptake rate of S_h2"},
    {param::K_S_h2, "half-saturation constant of S_h2"},
    {param::pH_UL_h2, "upper pH limit of I_pH_h2"},
    {param::pH_LL_h2, "lower pH limit of I_pH_h2"},
    {param::k_dec_Xsu, "decay rate constant of X_su"},
    {param::k_dec_Xaa, "decay rate constant of X_aa"},
    {param::k_dec_Xfa, "decay rate constant of X_fa"},
    {param::k_dec_Xc4, "decay rate constant of X_c4"},
    {param::k_dec_Xpro, "decay rate constant of X_pro"},
    {param::k_dec_Xac, "decay rate constant of X_ac"},
    {param::k_dec_Xh2, "decay rate constant of X_h2"},
    {param::R, "gas constant"},
    {param::T_base,
     "base temperature at which the base constants (elements 80 to 86, 95 to 98) hold"},
    {param::T_op, "operating temperature of the digester"},
    {param::pK_w_base, "pK of water at T_base"},
    {param::pK_a_va_base, "pKa of valeric acid"},
    {param::pK_a_bu_base, "pKa of butyric acid"},
    {param::pK_a_pro_base, "pKa of propionic acid"},
    {param::pK_a_ac_base, "pKa of acetic acid"},
    {param::pK_a_co2_base, "pKa of the CO2/bicarbonate pair at T_base"},
    {param::pK_a_IN_base, "pKa of the ammonium/ammonia pair at T_base"},
    {param::k_A_Bva, "acid-base rate coefficient of valerate (procA4)"},
    {param::k_A_Bbu, "acid-base rate coefficient of butyrate (procA5)"},
    {param::k_A_Bpro, "acid-base rate coefficient of propionate (procA6)"},
    {param::k_A_Bac, "acid-base rate coefficient of acetate (procA7)"},
    {param::k_A_Bco2, "acid-base rate coefficient of the CO2/bicarbonate pair (procA10)"},
    {param::k_A_BIN, "acid-base rate coefficient of the ammonium/ammonia pair (procA11)"},
    {param::P_atm, "atmospheric pressure, against which the head space vents"},
    {param::kLa, "gas-liquid transfer coefficient of procT8, procT9, procT10"},
    {param::p_gas_h2o_base, "water vapour pressure of the head space at T_base"},
    {param::K_H_co2_base, "Henry constant of CO2 at T_base"},
    {param::K_H_ch4_base, "Henry constant of methane at T_base"},
    {param::K_H_h2_base, "Henry constant of hydrogen at T_base"},
    {param::k_P, "gas outlet coefficient: head-space outflow per unit of overpressure"},
}};
// Adding a parameter to the layout without a text here stops the build: the table grows by one,
// its last pair has index 0, and that does not match its position.
static_assert(in_layout_order(kParameters));

// The leading entries, up to kLiquidCount, serve twice: influent_meaning() returns them for the
// influent elements at the same positions. Their wording must therefore suit the feed as well as
// the digester's contents. The acid totals such as S_va include the ion that S_hva lists
// separately, so the two overlap and are not parts of a sum.
constexpr Table<state::Index, state::kCount> kStates{{
    {state::S_su, "monosaccharides"},
    {state::S_aa, "amino acids"},
    {state::S_fa, "long-chain fatty acids (LCFA)"},
    {state::S_va, "total valerate (acid and ion)"},
    {state::S_bu, "total butyrate"},
    {state::S_pro, "total propionate"},
    {state::S_ac, "total acetate"},
    {state::S_h2, "dissolved hydrogen"},
    {state::S_ch4, "dissolved methane"},
    {state::S_IC, "inorganic carbon"},
    {state::S_IN, "inorganic nitrogen"},
    {state::S_I, "soluble inerts"},
    {state::X_xc, "composites"},
    {state::X_ch, "carbohydrates"},
    {state::X_pr, "proteins"},
    {state::X_li, "lipids"},
    {state::X_su, "sugar degraders"},
    {state::X_aa, "amino-acid degraders"},
    {state::X_fa, "LCFA degraders"},
    {state::X_c4, "valerate and butyrate degraders"},
    {state::X_pro, "propionate degraders"},
    {state::X_ac, "acetate degraders"},
    {state::X_h2, "hydrogen degraders"},
    {state::X_I, "particulate inerts"},
    {state::S_cat, "cations"},
    {state::S_an, "anions"},
    {state::S_hva, "valerate ion"},
    {state::S_hbu, "butyrate ion"},
    {state::S_hpro, "propionate ion"},
    {state::S_hac, "acetate ion"},
    {state::S_hco3, "bicarbonate"},
    {state::S_nh3, "free ammonia"},
    {state::S_gas_h2, "hydrogen in the head space"},
    {state::S_gas_ch4, "methane in the head space"},
    {state::S_gas_co2, "carbon dioxide in the head space"},
    {state::spare_1, "spare state; nothing reads it, it keeps its start value"},
    {state::spare_2, "spare state; nothing reads it, it keeps its start value"},
    {state::spare_3, "spare state; nothing reads it, it keeps its start value"},
    {state::spare_4, "spare state; nothing reads it, it keeps its start value"},
    {state::spare_5, "spare state; nothing reads it, it keeps its start value"},
    {state::spare_6, "spare state; nothing reads it, it keeps its start value"},
    {state::spare_7, "spare state; nothing reads it, it keeps its start value"},
}};
// Guards the influent texts too, since influent_meaning() reads this table by position.
static_assert(in_layout_order(kStates));

// Covers just the tail of the influent vector. The size is kCount - Q_D, so Q_D itself is entry 0
// and T_D entry 1; the concentrations ahead of them are described by kStates and are not repeated
// here.
constexpr Table<influent::Index, influent::kCount - influent::Q_D> kInfluentExtras{{
    {influent::Q_D, "influent flow rate"},
    {influent::T_D, "influent temperature; the digester works at T_op"},
    {influent::pass_1, "value passed unchanged to the effluent"},
    {influent::pass_2, "value passed unchanged to the effluent"},
    {influent::pass_3, "value passed unchanged to the effluent"},
    {influent::pass_4, "value passed unchanged to the effluent"},
    {influent::pass_5, "value passed unchanged to the effluent"},
}};
// in_layout_order() cannot check this table, because it expects the first entry to have index 0
// and here the first index is Q_D. The test is the same apart from that offset: entry 1 must have
// the index Q_D + 1.
constexpr bool extras_in_order() {
  for (std::size_t i = 0; i < kInfluentExtras.size(); ++i) {
    if (static_cast<std::size_t>(kInfluentExtras[i].first) != influent::Q_D + i) return false;
  }
  return true;
}
// With the assertion that follows, this covers both branches of influent_meaning(): the tail is in
// order, and the split at Q_D falls exactly where the liquid states end.
static_assert(extras_in_order());
// Influent elements before Q_D carry the concentrations of the liquid states.
static_assert(influent::Q_D == kLiquidCount);

// All names but S_H_ion also occur in kStates, with the same texts. They are still separate
// indices: algebraic::S_hva and state::S_hva belong to different enumerations and must not be used
// for each other. A change of wording in one table should be carried over to the other.
constexpr Table<algebraic::Index, algebraic::kCount> kAlgebraic{{
    {algebraic::S_H_ion, "hydrogen-ion concentration"},
    {algebraic::S_hva, "valerate ion"},
    {algebraic::S_hbu, "butyrate ion"},
    {algebraic::S_hpro, "propionate ion"},
    {algebraic::S_hac, "acetate ion"},
    {algebraic::S_hco3, "bicarbonate"},
    {algebraic::S_nh3, "free ammonia"},
    {algebraic::S_h2, "dissolved hydrogen"},
}};
// Like extras_in_order(), but offset by kFirst: S_H_ion must have the index kFirst, and S_h2, the
// eighth entry, kFirst + 7.
constexpr bool algebraic_in_order() {
  for (std::size_t i = 0; i < kAlgebraic.size(); ++i) {
    if (static_cast<std::size_t>(kAlgebraic[i].first) != algebraic::kFirst + i) return false;
  }
  return true;
}
// algebraic_meaning() subtracts kFirst and reads the table unchecked, so a gap in the enumeration
// would shift its texts; this stops such a layout from compiling.
static_assert(algebraic_in_order());

constexpr Table<volume::Index, volume::kCount> kVolumes{{
    {volume::V_liq, "liquid volume of the digester"},
    {volume::V_gas, "head-space (gas) volume"},
}};
// Volumes count from 0, so the general check applies without an offset.
static_assert(in_layout_order(kVolumes));

}  // namespace

// The index must be a real enumerator. kCount, or a larger number cast to the type, would read
// past the table, because operator[] does not check. The same holds for the other lookups.
std::string_view parameter_meaning(model::param::Index index) { return kParameters[index].second; }

// Spare states have a text as well, so a caller can list the whole state vector without treating
// them as a special case.
std::string_view state_meaning(model::state::Index index) { return kStates[index].second; }

std::string_view influent_meaning(model::influent::Index index) {
  // The influent index is used on the state table as it stands. That is right only below Q_D,
  // where both vectors hold the liquid concentrations; from Q_D on, the same number would name an
  // unrelated state.
  if (index < influent::Q_D) return kStates[index].second;
  // Shifts the index to the start of the tail table: T_D - Q_D is 1, which finds "influent
  // temperature; the digester works at T_op".
  return kInfluentExtras[index - influent::Q_D].second;
}

std::string_view algebraic_meaning(model::algebraic::Index index) {
  // An index below kFirst has no entry; the subtraction would then point outside the table.
  return kAlgebraic[index - algebraic::kFirst].second;
}

// Needs no shift, as the volumes start at 0.
std::string_view volume_meaning(model::volume::Index index) { return kVolumes[index].second; }

}  // namespace adm1::io
