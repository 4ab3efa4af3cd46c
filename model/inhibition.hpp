// Inhibition and limitation factors of the uptake processes, each between 0
// and 1. Pure functions of the parameter record and of the concentrations the
// caller picks: the digesters take clamped states or solver outputs, the
// hydrogen solver takes the digester's effluent and its own iterate.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

#include "model/parameters.hpp"
#include "model/powers.hpp"

namespace adm1::model {

// Slots of the six inhibition products, named by the uptake they multiply.
namespace uptake {
enum Index : std::size_t {
  su_aa = 0,  // proc5 (sugars) and proc6 (amino acids)
  fa = 1,     // proc7 (LCFA)
  c4 = 2,     // proc8 (valerate) and proc9 (butyrate)
  pro = 3,    // proc10 (propionate)
  ac = 4,     // proc11 (acetate)
  h2 = 5,     // proc12 (hydrogen)
};
inline constexpr std::size_t kCount = 6;
}  // namespace uptake

// The Hill curve of one organism group's pH inhibition, reduced to what does
// not depend on the hydrogen ions: the mid-point concentration raised to the
// exponent, and the exponent. A caller that evaluates many S_H_ion against one
// parameter vector forms it once; the factor is bit-for-bit the same.
struct PhHill {
  double pHLim_n;  // pHLim^n, (kmole/m3)^n
  double n;        // 3 / (pH_UL - pH_LL), not rounded
};

// pHLim = 10^(-(pH_UL + pH_LL) * 0.5), n = 3 / (pH_UL - pH_LL), and pHLim^n
// as one power of ten. Equal limits make n infinite and the factor NaN; we
// pass that on, as any IEEE formula.
inline PhHill ph_hill(double pH_UL, double pH_LL) {
  const double n = 3.0 / (pH_UL - pH_LL);
  return PhHill{.pHLim_n = ten_to(-(pH_UL + pH_LL) * 0.5 * n), .n = n};
}

// pHLim^n / (S_H_ion^n + pHLim^n): 0.5 at the mid-point, towards 1 as the
// liquor turns alkaline, towards 0 as it turns acid.
// ln_S_H_ion is ln S_H_ion, which the three groups' curves share.
inline double ph_inhibition_from_log(const PhHill& hill, double ln_S_H_ion) {
  return hill.pHLim_n / (power_from_log(ln_S_H_ion, hill.n) + hill.pHLim_n);
}

inline double ph_inhibition(const PhHill& hill, double S_H_ion /* kmole/m3 */) {
  return ph_inhibition_from_log(hill, std::log(S_H_ion));
}

// The three groups' Hill curves of one parameter vector.
struct PhHills {
  PhHill aa;  // acidogens and acetogens (proc5 to proc10)
  PhHill ac;  // acetoclastic methanogens (proc11)
  PhHill h2;  // hydrogenotrophic methanogens (proc12)
};

inline PhHills ph_hills(const Parameters& p) {
  return PhHills{.aa = ph_hill(p.pH_UL_aa, p.pH_LL_aa),
                 .ac = ph_hill(p.pH_UL_ac, p.pH_LL_ac),
                 .h2 = ph_hill(p.pH_UL_h2, p.pH_LL_h2)};
}

// 1 / (K_S_IN / S_IN + 1). S_IN = 0 gives exactly 0 (through an infinite
// quotient), which stops every uptake: no nitrogen, no growth.
inline double nitrogen_limitation(double K_S_IN /* kmole N/m3 */, double S_IN /* kmole N/m3 */) {
  return 1.0 / (K_S_IN / S_IN + 1.0);
}

// 1 / (S / K_I + 1): non-competitive inhibition by hydrogen or free ammonia.
inline double non_competitive_inhibition(double S, double K_I) { return 1.0 / (S / K_I + 1.0); }

// The three hydrogen factors of LCFA, valerate/butyrate and propionate uptake.
struct HydrogenInhibition {
  double I_h2_fa;
  double I_h2_c4;
  double I_h2_pro;
};

inline HydrogenInhibition hydrogen_inhibition_factors(const Parameters& p,
                                                      double S_h2 /* kg COD/m3 */) {
  return HydrogenInhibition{.I_h2_fa = non_competitive_inhibition(S_h2, p.K_Ih2_fa),
                            .I_h2_c4 = non_competitive_inhibition(S_h2, p.K_Ih2_c4),
                            .I_h2_pro = non_competitive_inhibition(S_h2, p.K_Ih2_pro)};
}

// The concentrations the inhibition factors read; which value fills each
// field is the caller's choice (a clamped state, a solver output, an iterate).
struct InhibitionInputs {
  double S_H_ion;  // kmole/m3
  double S_IN;     // kmole N/m3
  double S_h2;     // kg COD/m3
  double S_nh3;    // kmole N/m3
};

struct Inhibition {
  double I_pH_aa;
  double I_pH_ac;
  double I_pH_h2;
  double I_IN_lim;
  double I_h2_fa;
  double I_h2_c4;
  double I_h2_pro;
  double I_nh3;
  std::array<double, uptake::kCount> inhib;  // by uptake::Index
};

// The products from their factors. inhib[c4] is one value for proc8 and proc9,
// inhib[su_aa] one for proc5 and proc6.
inline std::array<double, uptake::kCount> inhibition_products(double I_pH_aa, double I_pH_ac,
                                                              double I_pH_h2, double I_IN_lim,
                                                              const HydrogenInhibition& h2,
                                                              double I_nh3) {
  const double su_aa = I_pH_aa * I_IN_lim;
  std::array<double, uptake::kCount> inhib{};
  inhib[uptake::su_aa] = su_aa;
  inhib[uptake::fa] = su_aa * h2.I_h2_fa;
  inhib[uptake::c4] = su_aa * h2.I_h2_c4;
  inhib[uptake::pro] = su_aa * h2.I_h2_pro;
  inhib[uptake::ac] = I_pH_ac * I_IN_lim * I_nh3;
  inhib[uptake::h2] = I_pH_h2 * I_IN_lim;
  return inhib;
}

// Every factor and product, as the digesters use them.
inline Inhibition inhibition(const Parameters& p, const PhHills& hills, const InhibitionInputs& c) {
  const double ln_S_H_ion = std::log(c.S_H_ion);
  const double I_pH_aa = ph_inhibition_from_log(hills.aa, ln_S_H_ion);
  const double I_pH_ac = ph_inhibition_from_log(hills.ac, ln_S_H_ion);
  const double I_pH_h2 = ph_inhibition_from_log(hills.h2, ln_S_H_ion);
  const double I_IN_lim = nitrogen_limitation(p.K_S_IN, c.S_IN);
  const HydrogenInhibition h2 = hydrogen_inhibition_factors(p, c.S_h2);
  const double I_nh3 = non_competitive_inhibition(c.S_nh3, p.K_I_nh3);
  return Inhibition{
      .I_pH_aa = I_pH_aa,
      .I_pH_ac = I_pH_ac,
      .I_pH_h2 = I_pH_h2,
      .I_IN_lim = I_IN_lim,
      .I_h2_fa = h2.I_h2_fa,
      .I_h2_c4 = h2.I_h2_c4,
      .I_h2_pro = h2.I_h2_pro,
      .I_nh3 = I_nh3,
      .inhib = inhibition_products(I_pH_aa, I_pH_ac, I_pH_h2, I_IN_lim, h2, I_nh3),
  };
}

inline Inhibition inhibition(const Parameters& p, const InhibitionInputs& c) {
  return inhibition(p, ph_hills(p), c);
}

// The subset that moves dissolved hydrogen: no acetate uptake, so I_pH_ac,
// I_nh3 and inhib[ac] are not formed and are left NaN, which makes any use
// of them show in the result rather than pass for a plausible number.
inline Inhibition hydrogen_inhibition(const Parameters& p, const PhHill& aa, const PhHill& h2,
                                      double S_H_ion /* kmole/m3 */, double S_IN /* kmole N/m3 */,
                                      double S_h2 /* kg COD/m3 */) {
  constexpr double kNotFormed = std::numeric_limits<double>::quiet_NaN();
  const double ln_S_H_ion = std::log(S_H_ion);
  const double I_pH_aa = ph_inhibition_from_log(aa, ln_S_H_ion);
  const double I_pH_h2 = ph_inhibition_from_log(h2, ln_S_H_ion);
  const double I_IN_lim = nitrogen_limitation(p.K_S_IN, S_IN);
  const HydrogenInhibition f = hydrogen_inhibition_factors(p, S_h2);
  Inhibition r{
      .I_pH_aa = I_pH_aa,
      .I_pH_ac = kNotFormed,
      .I_pH_h2 = I_pH_h2,
      .I_IN_lim = I_IN_lim,
      .I_h2_fa = f.I_h2_fa,
      .I_h2_c4 = f.I_h2_c4,
      .I_h2_pro = f.I_h2_pro,
      .I_nh3 = kNotFormed,
      .inhib = inhibition_products(I_pH_aa, kNotFormed, I_pH_h2, I_IN_lim, f, kNotFormed),
  };
  return r;
}

inline Inhibition hydrogen_inhibition(const Parameters& p, double S_H_ion, double S_IN,
                                      double S_h2) {
  return hydrogen_inhibition(p, ph_hill(p.pH_UL_aa, p.pH_LL_aa), ph_hill(p.pH_UL_h2, p.pH_LL_h2),
                             S_H_ion, S_IN, S_h2);
}

}  // namespace adm1::model
