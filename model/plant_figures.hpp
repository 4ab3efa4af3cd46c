// The figures a plant engineer reports, from one effluent sample, the influent
// the digester received at that time, the parameter vector and the volumes:
// gas at normal conditions, loading, retention, COD removal, acids, free
// ammonia and the inhibition factors the model applies there. Pure functions.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "model/inhibition.hpp"
#include "model/layout.hpp"
#include "model/parameters.hpp"
#include "model/substances.hpp"
#include "model/volumes.hpp"

namespace adm1::model {

// Normal conditions of gas volumes: 0 °C and 1.013 bar, the atmospheric
// pressure of the standard parameter set.
inline constexpr double kNormalTemperature = 273.15;  // K
inline constexpr double kNormalPressure = 1.013;      // bar

// kmol/m3 is mol/L: times 1000 it is mmol/L, and times g/mol and 1000 mg/L.
inline constexpr double kMilliPerUnit = 1000.0;

// Their names, units and meanings: figure::kSignals and figure::kMeanings
// (model/tables/figure.csv).
using PlantFigures = std::array<double, figure::kCount>;

// The components that carry COD, by the index they share in the influent
// and the effluent: everything but inorganic carbon and nitrogen and the ions.
inline constexpr std::array<influent::Index, 22> kCodComponents{
    influent::S_su,  influent::S_aa, influent::S_fa, influent::S_va,  influent::S_bu,
    influent::S_pro, influent::S_ac, influent::S_h2, influent::S_ch4, influent::S_I,
    influent::X_xc,  influent::X_ch, influent::X_pr, influent::X_li,  influent::X_su,
    influent::X_aa,  influent::X_fa, influent::X_c4, influent::X_pro, influent::X_ac,
    influent::X_h2,  influent::X_I};
static_assert(static_cast<std::size_t>(influent::X_I) == static_cast<std::size_t>(effluent::X_I),
              "the effluent's first elements have the influent's layout");

// kg COD/m3 of a vector in the influent's layout (the effluent's first 24
// elements share it).
inline double total_cod(std::span<const double> v) {
  double sum = 0.0;
  for (const influent::Index i : kCodComponents) sum += v[i];
  return sum;
}

// `effluent` has at least kEffluentWidth elements, `influent_in` the influent
// vector's kCount. Gas volumes at normal conditions follow from the head
// space: q_gas_norm is the outflow at P_atm and T_op, wet; a component's
// share of it is its partial pressure over P_gas. `hills` are ph_hills(p),
// which a caller with many samples of one parameter vector forms once.
inline PlantFigures plant_figures(std::span<const double> effluent,
                                  std::span<const double> influent_in, const Parameters& p,
                                  const PhHills& hills, const Volumes& v) {
  namespace e = model::effluent;
  namespace f = figure;
  PlantFigures out{};
  const double to_normal = effluent[e::q_gas_norm] * (p.P_atm / kNormalPressure) *
                           (kNormalTemperature / p.T_op) / effluent[e::P_gas];
  const double dry = effluent[e::p_gas_h2] + effluent[e::p_gas_ch4] + effluent[e::p_gas_co2];
  out[f::q_ch4_normal] = to_normal * effluent[e::p_gas_ch4];
  out[f::q_biogas_dry_normal] = to_normal * dry;
  out[f::methane_fraction] = effluent[e::p_gas_ch4] / dry;

  const double Q = influent_in[influent::Q_D];
  out[f::COD_in] = total_cod(influent_in);
  out[f::COD_out] = total_cod(effluent);
  out[f::OLR] = Q * out[f::COD_in] / v.V_liq;
  out[f::HRT] = v.V_liq / Q;
  // The digester passes its inflow on, so the loads differ by the COD alone.
  out[f::COD_removal] = 1.0 - out[f::COD_out] / out[f::COD_in];
  out[f::VFA_total] =
      effluent[e::S_va] + effluent[e::S_bu] + effluent[e::S_pro] + effluent[e::S_ac];
  out[f::free_ammonia] = effluent[e::S_nh3];

  const Inhibition inh = inhibition(p, hills,
                                    InhibitionInputs{.S_H_ion = effluent[e::S_H_ion],
                                                     .S_IN = effluent[e::S_IN],
                                                     .S_h2 = effluent[e::S_h2],
                                                     .S_nh3 = effluent[e::S_nh3]});
  out[f::I_pH_aa] = inh.I_pH_aa;
  out[f::I_pH_ac] = inh.I_pH_ac;
  out[f::I_pH_h2] = inh.I_pH_h2;
  out[f::I_nh3] = inh.I_nh3;
  out[f::I_h2_fa] = inh.I_h2_fa;
  out[f::I_h2_c4] = inh.I_h2_c4;
  out[f::I_h2_pro] = inh.I_h2_pro;
  out[f::I_IN_lim] = inh.I_IN_lim;

  // Bicarbonate is the alkalinity a titration to pH 4.3 finds of the
  // carbonate system; the digester's carbonate ion is negligible below pH 8.
  // A titration counts the acids as acetic acid and the alkalinity as
  // calcium carbonate, half a mole of it per equivalent.
  const double acids = effluent[e::S_va] / kCodPerKmoleValerate +
                       effluent[e::S_bu] / kCodPerKmoleButyrate +
                       effluent[e::S_pro] / kCodPerKmolePropionate +
                       effluent[e::S_ac] / kCodPerKmoleAcetate;  // kmol/m3
  out[f::FOS] = acids * kMolarMassAceticAcid * kMilliPerUnit;
  out[f::alkalinity] = effluent[e::S_hco3] * kMilliPerUnit;
  out[f::alkalinity_CaCO3] =
      effluent[e::S_hco3] * kMolarMassCaCO3 / kEquivalentsPerCaCO3 * kMilliPerUnit;
  out[f::FOS_TAC] = out[f::FOS] / out[f::alkalinity_CaCO3];
  out[f::NH4_N] = effluent[e::S_nh4] * kMolarMassN * kMilliPerUnit;
  out[f::specific_methane_yield] = out[f::q_ch4_normal] / (Q * out[f::COD_in]);
  // The totals need the samples before this one: accumulate_totals.
  out[f::methane_total_normal] = 0.0;
  out[f::biogas_total_normal] = 0.0;
  return out;
}

inline PlantFigures plant_figures(std::span<const double> effluent,
                                  std::span<const double> influent_in, const Parameters& p,
                                  const Volumes& v) {
  return plant_figures(effluent, influent_in, p, ph_hills(p), v);
}

// The figures of a sample taken `dt` days after `before`: the gas totals
// grow by the trapezoid of the flows between the two samples.
inline void accumulate_totals(PlantFigures& now, const PlantFigures& before, double dt) {
  namespace f = figure;
  now[f::methane_total_normal] =
      before[f::methane_total_normal] + 0.5 * dt * (before[f::q_ch4_normal] + now[f::q_ch4_normal]);
  now[f::biogas_total_normal] =
      before[f::biogas_total_normal] +
      0.5 * dt * (before[f::q_biogas_dry_normal] + now[f::q_biogas_dry_normal]);
}

// Whether figure `i` is a total since the start of a run (accumulate_totals):
// one state alone, such as a steady one, has no such total to report.
constexpr bool is_run_total(std::size_t i) {
  return i == figure::methane_total_normal || i == figure::biogas_total_normal;
}

}  // namespace adm1::model
