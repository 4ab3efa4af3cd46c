/*
 * Turns one lab sample into the model's influent concentrations, turns an influent back into the
 * figures a lab would measure, and mixes several influents by flow. The forward path fills one
 * shared vector in a fixed order: acids, solubles, particulates, the direct split of what is
 * biodegradable, then the ions. Each step reads what earlier ones wrote and takes a remainder, so
 * reordering them would subtract zeros. A step that would need a negative concentration throws
 * instead of clipping it. The balances are then recomputed from the finished vector. The way back
 * uses the same titration and charge functions, which is what lets the two directions agree.
 */
#include "scenarios/characterisation.hpp"

#include <fmt/format.h>

#include <cmath>
#include <numeric>

#include "model/acid_base.hpp"
#include "model/contents.hpp"
#include "model/parameters.hpp"
#include "model/plant_figures.hpp"
#include "model/substances.hpp"
#include "model/temperature.hpp"
#include "text/number_text.hpp"

namespace adm1::scenarios {
namespace {

namespace in = model::influent;

// kg COD per kmole of each acid: what its ion carries of charge per COD.
constexpr double kCodPerVa = 208.0, kCodPerBu = 160.0, kCodPerPro = 112.0, kCodPerAc = 64.0;
// Shares that should sum to one may miss it by what a user's decimals leave.
constexpr double kShareSumTolerance = 1e-6;

// Four significant digits serve messages and notes only; no rounded figure goes back into the
// calculation.
std::string num(double value) { return text::significant_text(value, 4); }
std::string cod(double value) { return fmt::format("{} kg COD/m3", num(value)); }
// Nitrogen in the mass lab reports use, kg N/m3 (g N/L).
std::string nitrogen(double kmole) {
  return fmt::format("{} kg N/m3", num(kmole * model::kMolarMassN));
}

// Marked noreturn because callers go on to use what they have just tested, for instance
// dereferencing an optional right after refusing its absence.
[[noreturn]] void refuse(const std::string& message) { throw CharacterisationError(message); }

// The acid-base constants at the feed's temperature, not the digester's.
model::AcidConstants constants_at(const ParameterVector& parameters, double T_D) {
  // A local copy whose operating temperature is overwritten with the feed's, in kelvin. The
  // caller's vector and the Parameters that characterise loads for itself keep their own T_op.
  model::Parameters p = model::load_parameters(parameters.data());
  p.T_op = T_D + 273.15;
  return model::acid_constants(p, model::temperature_factor(p));
}

// The share of an acid that has given off its proton: one half where S_H_ion equals K_a, near 1
// well above that pH. With K_a = 1e-5 at pH 7 it is 1e-5 / (1e-5 + 1e-7) = 0.990.
double ion_share(double K_a, double S_H_ion) { return K_a / (K_a + S_H_ion); }

// The charge of every ion but the strong ones at S_H_ion (kmole/m3), so that
// the balance reads S_cat - S_an + weak_charge = 0.
double weak_charge(const InfluentVector& x, const model::AcidConstants& K, double S_H_ion) {
  // Ammonium is the form that still holds its proton, so it takes the complement of the share; the
  // other species here are charged once they have lost theirs.
  const double nh4 = x[in::S_IN] * (1.0 - ion_share(K.K_a_IN, S_H_ion));
  const double hco3 = x[in::S_IC] * ion_share(K.K_a_co2, S_H_ion);
  // Dividing by kg COD per kmole turns COD into charge: 0.64 kg COD/m3 of fully ionised acetate is
  // 0.64 / 64 = 0.01 kmole/m3.
  const double acids = x[in::S_va] * ion_share(K.K_a_va, S_H_ion) / kCodPerVa +
                       x[in::S_bu] * ion_share(K.K_a_bu, S_H_ion) / kCodPerBu +
                       x[in::S_pro] * ion_share(K.K_a_pro, S_H_ion) / kCodPerPro +
                       x[in::S_ac] * ion_share(K.K_a_ac, S_H_ion) / kCodPerAc;
  // Cations count positive and anions negative, with K_w / S_H_ion as hydroxide. Every term rises
  // with S_H_ion, and the bisection in lab_analyses relies on that; a new term must keep it so.
  return nh4 + S_H_ion - hco3 - acids - K.K_w / S_H_ion;
}

// Acid taken up titrating from the sample's hydrogen ions down to the
// endpoint's (kmole/m3) by everything but inorganic carbon, and the share of
// inorganic carbon titrated on the way.
struct Titration {
  double others;
  double carbon_share;
};

Titration titration(const InfluentVector& x, const model::AcidConstants& K, double H_sample,
                    double H_end) {
  // The part of an acid that is an ion in the sample and no longer one at the endpoint. With K_a =
  // 1e-5 from pH 7 to pH 4 it is 0.990 - 0.091 = 0.899. It is positive only while the sample's pH
  // is above the endpoint's.
  const auto titrated = [&](double K_a) {
    return ion_share(K_a, H_sample) - ion_share(K_a, H_end);
  };
  // Besides the acids' ions, free ammonia and hydroxide take up acid, and some acid stays free in
  // the water to bring the pH down. H_sample - H_end is negative on the way down, so subtracting
  // it adds that free acid.
  const double others =
      x[in::S_va] * titrated(K.K_a_va) / kCodPerVa + x[in::S_bu] * titrated(K.K_a_bu) / kCodPerBu +
      x[in::S_pro] * titrated(K.K_a_pro) / kCodPerPro +
      x[in::S_ac] * titrated(K.K_a_ac) / kCodPerAc + x[in::S_IN] * titrated(K.K_a_IN) +
      (K.K_w / H_sample - K.K_w / H_end) - (H_sample - H_end);
  // Inorganic carbon is left as a share because place_ions does not know S_IC yet. Alkalinity is
  // then linear in it, others + carbon_share * S_IC, which place_ions solves and lab_analyses
  // evaluates.
  return {others, titrated(K.K_a_co2)};
}

// A setting of 0 counts as set; only an empty one falls back to the parameters' share.
double share(const std::optional<double>& set, double from_parameters) {
  return set ? *set : from_parameters;
}

void check_share(std::string_view name, double value) {
  // The range is tested positively and then negated so that NaN, for which every comparison is
  // false, is refused too. The other range checks here follow the same pattern.
  if (!(value >= 0.0 && value <= 1.0)) {
    refuse(fmt::format("setting {} = {} is not a share from 0 to 1", name, num(value)));
  }
}

void check_sum(std::string_view names, double sum) {
  // Three shares of 0.333 sum to 0.999 and are refused; three of 0.3333333 miss 1 by 1e-7 and
  // pass.
  if (!(std::abs(sum - 1.0) <= kShareSumTolerance)) {
    refuse(fmt::format("settings {} sum to {}, not 1", names, num(sum)));
  }
}

// No liquid feed holds more of anything per m3 than this: above it a figure
// is in a wrong unit, and sums of such figures could overflow.
constexpr double kLargestFigure = 1e5;

void check_figure(std::string_view name, double value, std::string_view unit) {
  // Finiteness and sign come first, so the size test below only sees real non-negative numbers.
  // Zero passes, and so does exactly kLargestFigure.
  if (!(std::isfinite(value) && value >= 0.0)) {
    refuse(fmt::format("{} = {} {} is not a non-negative number", name, num(value), unit));
  }
  if (value > kLargestFigure) {
    refuse(fmt::format("{} = {} {} is more than any feed holds; is its unit right?", name,
                       num(value), unit));
  }
}

void check_figure(std::string_view name, const std::optional<double>& value,
                  std::string_view unit) {
  // An analysis that was not made passes here; the steps that need it decide whether they can do
  // without.
  if (value) check_figure(name, *value, unit);
}

void check_analyses(const LabSample& lab) {
  if (!(std::isfinite(lab.Q_D) && lab.Q_D > 0.0 && lab.Q_D < 1e9)) {
    refuse(fmt::format("Q_D = {} m3/d: a feed needs a positive flow", num(lab.Q_D)));
  }
  check_figure("COD", lab.COD, "kg COD/m3");
  check_figure("COD_filtered", lab.COD_filtered, "kg COD/m3");
  check_figure("VFA", lab.VFA, "kg COD/m3");
  check_figure("S_va", lab.S_va, "kg COD/m3");
  check_figure("S_bu", lab.S_bu, "kg COD/m3");
  check_figure("S_pro", lab.S_pro, "kg COD/m3");
  check_figure("S_ac", lab.S_ac, "kg COD/m3");
  check_figure("TKN", lab.TKN, "kmole N/m3");
  check_figure("NH4_N", lab.NH4_N, "kmole N/m3");
  check_figure("alkalinity", lab.alkalinity, "kmole/m3");
  check_figure("TS", lab.TS, "kg/m3");
  check_figure("VS", lab.VS, "kg/m3");
  check_figure("lipids", lab.lipids, "kg COD/m3");
  check_figure("proteins", lab.proteins, "kg COD/m3");
  check_figure("BMP", lab.BMP, "m3 CH4/kg");
  // Both ends are excluded.
  if (!(lab.pH > 0.0 && lab.pH < 14.0)) {
    refuse(fmt::format("pH = {} is outside 0 to 14", num(lab.pH)));
  }
  if (lab.T_D && !(*lab.T_D > -20.0 && *lab.T_D < 100.0)) {
    refuse(fmt::format("T_D = {} degrees Celsius is no liquid feed's temperature", num(*lab.T_D)));
  }
  // Volatile solids are a part of total solids, so they can be compared only where both were
  // measured.
  if (lab.TS && lab.VS && *lab.VS > *lab.TS) {
    refuse(fmt::format("VS = {} kg/m3 is more than TS = {} kg/m3", num(*lab.VS), num(*lab.TS)));
  }
  // place_direct_split dereferences proteins without a test of its own when TKN is missing, so
  // this check has to run before it.
  if (!lab.TKN && !lab.proteins) {
    refuse("neither TKN nor proteins is given: one of them places the proteins");
  }
}

// The shares the model's composites give, for the settings left unset.
struct CompositeShares {
  double biodegradable;  // f_ch_xc + f_pr_xc + f_li_xc
  double soluble_inert;
  double sugar, amino_acid, lcfa;
  double lipid;
};

// Sugar, amino acid and LCFA shares sum to 1 by construction, since lipids split into f_fa_li of
// LCFA and the rest as sugar. With f_ch_xc = 0.2, f_pr_xc = 0.2, f_li_xc = 0.3 and f_fa_li = 0.95,
// bd is 0.7 and the shares are 0.307, 0.286 and 0.407. If all three fractions are zero the
// divisions give NaN, which resolve refuses wherever no setting replaces it.
CompositeShares composite_shares(const model::Parameters& p) {
  const double bd = p.f_ch_xc + p.f_pr_xc + p.f_li_xc;
  return {.biodegradable = bd,
          .soluble_inert = p.f_sI_xc / (p.f_sI_xc + bd),
          .sugar = (p.f_ch_xc + (1.0 - p.f_fa_li) * p.f_li_xc) / bd,
          .amino_acid = p.f_pr_xc / bd,
          .lcfa = p.f_fa_li * p.f_li_xc / bd,
          .lipid = p.f_li_xc / bd};
}

struct Resolved {
  double soluble_inert, sugar, amino_acid, lcfa, biodegradable, lipid;
};

// The shares are checked after the defaults are filled in, so parameters that give an impossible
// share are refused just as a setting is.
Resolved resolve(const CharacterisationSettings& s, const CompositeShares& c) {
  const Resolved r{.soluble_inert = share(s.soluble_inert_fraction, c.soluble_inert),
                   .sugar = share(s.sugar_fraction, c.sugar),
                   .amino_acid = share(s.amino_acid_fraction, c.amino_acid),
                   .lcfa = share(s.lcfa_fraction, c.lcfa),
                   .biodegradable = share(s.biodegradable_fraction, c.biodegradable),
                   .lipid = share(s.lipid_fraction, c.lipid)};
  check_share("soluble_inert_fraction", r.soluble_inert);
  check_share("sugar_fraction", r.sugar);
  check_share("amino_acid_fraction", r.amino_acid);
  check_share("lcfa_fraction", r.lcfa);
  // Setting only one of the three usually fails here, because the others keep their defaults:
  // sugar set to 0.5 beside defaults of 0.286 and 0.407 sums to 1.193.
  check_sum("sugar_fraction + amino_acid_fraction + lcfa_fraction",
            r.sugar + r.amino_acid + r.lcfa);
  check_share("biodegradable_fraction", r.biodegradable);
  check_share("lipid_fraction", r.lipid);
  check_share("composite_fraction", s.composite_fraction);
  check_share("vfa_va", s.vfa_va);
  check_share("vfa_bu", s.vfa_bu);
  check_share("vfa_pro", s.vfa_pro);
  check_share("vfa_ac", s.vfa_ac);
  check_sum("vfa_va + vfa_bu + vfa_pro + vfa_ac", s.vfa_va + s.vfa_bu + s.vfa_pro + s.vfa_ac);
  check_figure("setting S_h2", s.S_h2, "kg COD/m3");
  check_figure("setting S_ch4", s.S_ch4, "kg COD/m3");
  // The g-th seed belongs to the g-th entry of kBiomass, which also supplies the name for the
  // message.
  for (std::size_t g = 0; g < s.seed.size(); ++g) {
    check_figure(fmt::format("setting {}", model::state::kSignals[model::kBiomass[g]].name),
                 s.seed[g], "kg COD/m3");
  }
  check_figure("setting S_an", s.S_an, "kmole/m3");
  if (!(s.alkalinity_endpoint_pH > 0.0 && s.alkalinity_endpoint_pH < 14.0)) {
    refuse(fmt::format("setting alkalinity_endpoint_pH = {} is outside 0 to 14",
                       num(s.alkalinity_endpoint_pH)));
  }
  return r;
}

// Acids: the single acids where measured, else the VFA split.
void place_acids(const LabSample& lab, const CharacterisationSettings& s, InfluentVector& x) {
  // A single acid reported as 0 still counts as given, and VFA is then ignored.
  if (lab.S_va || lab.S_bu || lab.S_pro || lab.S_ac) {
    x[in::S_va] = lab.S_va.value_or(0.0);
    x[in::S_bu] = lab.S_bu.value_or(0.0);
    x[in::S_pro] = lab.S_pro.value_or(0.0);
    x[in::S_ac] = lab.S_ac.value_or(0.0);
    return;
  }
  if (!lab.VFA) refuse("neither VFA nor the single acids S_va, S_bu, S_pro, S_ac are given");
  // resolve has checked that the four shares sum to 1, so the whole VFA figure is placed.
  x[in::S_va] = s.vfa_va * *lab.VFA;
  x[in::S_bu] = s.vfa_bu * *lab.VFA;
  x[in::S_pro] = s.vfa_pro * *lab.VFA;
  x[in::S_ac] = s.vfa_ac * *lab.VFA;
}

double acids_of(const InfluentVector& x) {
  return x[in::S_va] + x[in::S_bu] + x[in::S_pro] + x[in::S_ac];
}

// Filtered COD less acids and dissolved gases: soluble inerts and substrates.
void place_solubles(const LabSample& lab, const CharacterisationSettings& s, const Resolved& r,
                    InfluentVector& x) {
  x[in::S_h2] = s.S_h2;
  x[in::S_ch4] = s.S_ch4;
  const double acids = acids_of(x);
  // Needs place_acids to have run. What is left of a filtered COD of 10 with acids of 4 and no
  // gases is 6; a soluble inert share of 0.125 then gives S_I = 0.75 and leaves 5.25 of
  // substrates.
  const double rest = lab.COD_filtered - acids - s.S_h2 - s.S_ch4;
  if (rest < 0.0) {
    refuse(
        fmt::format("the acids ({}) and dissolved gases ({}) are more than the filtered COD ({})",
                    cod(acids), cod(s.S_h2 + s.S_ch4), cod(lab.COD_filtered)));
  }
  x[in::S_I] = r.soluble_inert * rest;
  const double substrates = rest - x[in::S_I];
  x[in::S_su] = r.sugar * substrates;
  x[in::S_aa] = r.amino_acid * substrates;
  x[in::S_fa] = r.lcfa * substrates;
}

// Total less filtered COD: seed biomass, biodegradable matter (composites and
// the direct split) and inerts. Returns the directly split biodegradable COD.
double place_particulates(const LabSample& lab, const CharacterisationSettings& s,
                          const Resolved& r, const CompositeShares& c,
                          const ParameterVector& parameters, InfluentVector& x) {
  if (lab.COD_filtered > lab.COD) {
    refuse(fmt::format("filtered COD ({}) is more than total COD ({})", cod(lab.COD_filtered),
                       cod(lab.COD)));
  }
  const double particulate = lab.COD - lab.COD_filtered;
  double seeds = 0.0;
  for (std::size_t g = 0; g < s.seed.size(); ++g) {
    // The same kBiomass index is used on the state's signals and on the influent, so both must
    // list the biomass groups at the same positions.
    x[model::kBiomass[g]] = s.seed[g];
    seeds += s.seed[g];
  }
  const double rest = particulate - seeds;
  if (rest < 0.0) {
    refuse(fmt::format(
        "the seed biomass ({}) is more than the particulate COD ({} = COD less filtered COD)",
        cod(seeds), cod(particulate)));
  }
  // The share is only the estimate for a feed without a BMP; a measured BMP replaces it below.
  double biodegradable = r.biodegradable * rest;
  if (lab.BMP) {
    const bool per_vs = s.bmp_basis == BmpBasis::volatile_solids;
    if (per_vs && !lab.VS) refuse("a BMP per kg VS needs the VS of the feed, and none is given");
    const double basis = per_vs ? *lab.VS : lab.COD;
    // BMP times its basis is m3 of methane per m3 of feed, and dividing by the methane one kg of
    // COD gives turns that into COD. A BMP of 0.28 m3/kg VS at 50 kg VS/m3 is 14 m3, or about 40
    // kg COD/m3 at 0.35 m3/kg.
    const double methane_cod = *lab.BMP * basis / methane_per_cod(parameters);
    const double soluble =
        x[in::S_su] + x[in::S_aa] + x[in::S_fa] + acids_of(x) + x[in::S_h2] + x[in::S_ch4];
    // The methane is shared with what is already placed: substrates, acids and dissolved gases
    // count in full, seed biomass at the composites' biodegradable share, and S_I not at all. From
    // 40, with 10 soluble and seeds of 1 at a share of 0.7, 29.3 is left for the particulates.
    biodegradable = methane_cod - soluble - c.biodegradable * seeds;
    const std::string bmp = fmt::format("BMP {} m3 CH4/kg {} ({} that becomes methane)",
                                        num(*lab.BMP), per_vs ? "VS" : "COD", cod(methane_cod));
    if (biodegradable < 0.0) {
      refuse(fmt::format("the {} is less than the soluble substrates and acids alone give ({})",
                         bmp, cod(soluble)));
    }
    if (biodegradable > rest) {
      refuse(
          fmt::format("the {} needs {} of biodegradable particulates, more than the "
                      "particulate COD less seed biomass ({})",
                      bmp, cod(biodegradable), cod(rest)));
    }
  }
  // Guards the division below: composites with nothing biodegradable in them could not hold any of
  // this COD.
  if (s.composite_fraction > 0.0 && !(c.biodegradable > 0.0)) {
    refuse(
        fmt::format("composite_fraction = {} needs composites with a biodegradable share, and "
                    "f_ch_xc + f_pr_xc + f_li_xc is {}",
                    num(s.composite_fraction), num(c.biodegradable)));
  }
  // This is the biodegradable COD placed in composites, while X_xc is their whole COD. With 20
  // biodegradable, a fraction of 0.5 and a share of 0.7, composites is 10 and X_xc 14.29, of which
  // 4.29 is inert. The test for zero avoids 0 / 0 when neither composites nor a biodegradable
  // share exist.
  const double composites = s.composite_fraction * biodegradable;
  x[in::X_xc] = composites > 0.0 ? composites / c.biodegradable : 0.0;
  // The composites' own inert share is inert matter the lab counts as
  // particulate COD too.
  x[in::X_I] = rest - biodegradable - (x[in::X_xc] - composites);
  if (x[in::X_I] < 0.0) {
    refuse(
        fmt::format("the composites X_xc = {} carry {} of inerts, more than the {} the "
                    "particulates leave inert",
                    cod(x[in::X_xc]), cod(x[in::X_xc] - composites), cod(rest - biodegradable)));
  }
  return biodegradable - composites;
}

// Proteins from nitrogen (or from the protein measurement), lipids from the
// fat measurement or the lipid share, carbohydrates the rest.
void place_direct_split(const LabSample& lab, const model::Parameters& p, const Resolved& r,
                        double direct, InfluentVector& x, std::vector<std::string>& notes) {
  const double nh4 = lab.NH4_N;
  x[in::S_IN] = nh4;
  // The composites bring proteins and lipids of their own, which a lab measures along with the
  // free ones. They are taken off below so that nothing is counted twice, which is why X_xc must
  // be placed first.
  const double composite_proteins = p.f_pr_xc * x[in::X_xc];
  const double composite_lipids = p.f_li_xc * x[in::X_xc];
  if (lab.TKN) {
    const double organic = *lab.TKN - nh4;
    if (organic < 0.0) {
      refuse(fmt::format("NH4_N ({}) is more than TKN ({})", nitrogen(nh4), nitrogen(*lab.TKN)));
    }
    // Everything organic but the proteins, at the model's nitrogen contents.
    InfluentVector without_proteins = x;
    without_proteins[in::S_IN] = 0.0;
    without_proteins[in::X_pr] = 0.0;
    const double held = model::organic_nitrogen(p, without_proteins);
    if (organic < held) {
      refuse(
          fmt::format("TKN {} less NH4_N {} leaves {} of organic nitrogen, less than the "
                      "inerts (N_I), amino acids, composites and biomass already carry ({})",
                      nitrogen(*lab.TKN), nitrogen(nh4), nitrogen(organic), nitrogen(held)));
    }
    // Also refused when there is no organic nitrogen left to place, because the division below
    // would then be 0 / 0.
    if (!(p.N_aa > 0.0)) {
      refuse(
          fmt::format("N_aa = {} kmole N/kg COD: proteins without nitrogen cannot carry the "
                      "organic nitrogen TKN less NH4_N leaves",
                      num(p.N_aa)));
    }
    // Particulate proteins are given the nitrogen content of amino acids. With 0.1 kmole N/m3
    // organic, 0.03 held and N_aa = 0.007, X_pr is 0.07 / 0.007 = 10 kg COD/m3.
    x[in::X_pr] = (organic - held) / p.N_aa;
    // Where both were measured, TKN decides and the protein figure ends up only in a note. The
    // note adds amino acids and the composites' proteins so that like is compared with like.
    if (lab.proteins) {
      notes.push_back(fmt::format("proteins measured {}, from the nitrogen {}", cod(*lab.proteins),
                                  cod(x[in::X_pr] + x[in::S_aa] + composite_proteins)));
    }
  } else {
    x[in::X_pr] = *lab.proteins - x[in::S_aa] - composite_proteins;
    if (x[in::X_pr] < 0.0) {
      refuse(fmt::format(
          "proteins {} are less than the amino acids ({}) and the composites' proteins ({}) alone",
          cod(*lab.proteins), cod(x[in::S_aa]), cod(composite_proteins)));
    }
  }
  if (lab.lipids) {
    // Measured lipids are all fats of the feed, so the LCFA already placed among the solubles come
    // off as well.
    x[in::X_li] = *lab.lipids - x[in::S_fa] - composite_lipids;
    if (x[in::X_li] < 0.0) {
      refuse(
          fmt::format("lipids {} are less than the LCFA ({}) and the composites' lipids ({}) alone",
                      cod(*lab.lipids), cod(x[in::S_fa]), cod(composite_lipids)));
    }
  } else {
    x[in::X_li] = r.lipid * direct;
  }
  // Only measured lipids can exceed direct; the share used otherwise is at most 1. Testing this
  // before the proteins keeps the room left for them from being negative.
  if (lab.lipids && x[in::X_li] > direct) {
    refuse(
        fmt::format("lipids {} leave {} of particulate lipids, more than the biodegradable "
                    "particulate COD of {}",
                    cod(*lab.lipids), cod(x[in::X_li]), cod(direct)));
  }
  if (x[in::X_pr] > direct - x[in::X_li]) {
    const std::string room = fmt::format(
        "the biodegradable particulate COD of {} less {} of lipids", cod(direct), cod(x[in::X_li]));
    // The same excess has two causes: a protein measurement that is too high, or nitrogen that
    // needs too much protein. Whether TKN was given tells which one set X_pr.
    if (!lab.TKN) {
      refuse(fmt::format("proteins {} leave {} of particulate proteins, more than {}",
                         cod(*lab.proteins), cod(x[in::X_pr]), room));
    }
    refuse(
        fmt::format("more organic nitrogen than the protein COD can carry: proteins {} at N_aa "
                    "= {} kmole N/kg COD to carry the organic nitrogen (TKN {} less NH4_N {}) "
                    "need more than {}",
                    cod(x[in::X_pr]), num(p.N_aa), nitrogen(*lab.TKN), nitrogen(nh4), room));
  }
  // The same difference as the check above, so that it cannot round below zero.
  x[in::X_ch] = (direct - x[in::X_li]) - x[in::X_pr];
}

// Inorganic carbon from the alkalinity titrated from the sample's pH to the
// endpoint; then the strong ions that close the charge balance at that pH.
void place_ions(const LabSample& lab, const CharacterisationSettings& s,
                const model::AcidConstants& K, InfluentVector& x) {
  // With the sample's pH above the endpoint's, carbon_share is positive, so the division below is
  // defined and keeps its sign.
  if (!(lab.pH > s.alkalinity_endpoint_pH)) {
    refuse(fmt::format(
        "pH {} is not above the alkalinity endpoint pH {}: the alkalinity holds no bicarbonate",
        num(lab.pH), num(s.alkalinity_endpoint_pH)));
  }
  const double H = std::pow(10.0, -lab.pH);
  const Titration t = titration(x, K, H, std::pow(10.0, -s.alkalinity_endpoint_pH));
  // An alkalinity of 0.1 with 0.04 taken up by the others and a carbon share of 0.8 gives S_IC =
  // 0.06 / 0.8 = 0.075 kmole/m3.
  x[in::S_IC] = (lab.alkalinity - t.others) / t.carbon_share;
  if (x[in::S_IC] < 0.0) {
    refuse(fmt::format(
        "alkalinity {} kmole/m3 is less than the acids, ammonia and hydroxide take "
        "up alone ({} kmole/m3) from pH {} to {}",
        num(lab.alkalinity), num(t.others), num(lab.pH), num(s.alkalinity_endpoint_pH)));
  }
  // weak_charge reads S_IC, so this has to follow its placing. A weak charge of -0.05 needs 0.05
  // more strong cations than strong anions.
  const double net = -weak_charge(x, K, H);  // S_cat - S_an
  // pH fixes only the difference of the strong ions. A given S_an sets the level: with a net of
  // 0.05 and S_an = 0.02, S_cat is 0.07.
  if (s.S_an) {
    x[in::S_an] = *s.S_an;
    x[in::S_cat] = net + *s.S_an;
    if (x[in::S_cat] < 0.0) {
      refuse(
          fmt::format("the charge balance at pH {} needs S_cat - S_an = {} kmole/m3, below the "
                      "-{} the anions setting S_an allows",
                      num(lab.pH), num(net), num(*s.S_an)));
    }
  } else {
    // Without a given level one of the two stays at zero and the other takes the whole difference,
    // so neither can be negative.
    x[in::S_cat] = net > 0.0 ? net : 0.0;
    x[in::S_an] = net > 0.0 ? 0.0 : -net;
  }
}

// The sums come from the model's own functions on the finished vector, not from the steps'
// intermediate figures, so a step that disagrees with the model's contents shows up as a residual.
Balances balances_of(const InfluentVector& x, const LabSample& lab, const model::Parameters& p,
                     const model::AcidConstants& K) {
  const double H = std::pow(10.0, -lab.pH);
  return {.cod = model::cod_of(x),
          .cod_measured = lab.COD,
          .filtered = model::soluble_cod(x),
          .filtered_measured = lab.COD_filtered,
          .nitrogen = model::nitrogen_of(p, x),
          .nitrogen_measured = lab.TKN,
          .charge = x[in::S_cat] - x[in::S_an] + weak_charge(x, K, H),
          .carbon = model::carbon_of(p, x),
          .inorganic_carbon = x[in::S_IC]};
}

bool close(double states, double measured) {
  // The floor of 1.0 makes the tolerance absolute for small figures: 50 kg COD/m3 may be off by
  // 5e-8, while 0.1 kmole N/m3 may be off by 1e-9.
  return std::abs(states - measured) <= kRoundingTolerance * std::max(std::abs(measured), 1.0);
}

}  // namespace

// By the ideal gas law R T / P is the volume of one kmole, about 22.4 m3 at 0 °C and 1.013 bar.
// Burning a kmole of methane takes 2 kmole of O2, or 64 kg, which gives about 0.35 m3 per kg COD.
// R is read from the parameter vector.
double methane_per_cod(const ParameterVector& parameters) {
  const model::Parameters p = model::load_parameters(parameters.data());
  constexpr double kCodPerMethane = 64.0;  // kg COD/kmole
  return p.R * model::kNormalTemperature / model::kNormalPressure / kCodPerMethane;
}

bool rounding_only(const Balances& b) {
  // The charge residual is set against the ions it balances, of order the
  // strong ions and the inorganic carbon.
  const double ions = std::max(std::abs(b.inorganic_carbon), 1.0);
  // Nitrogen is compared only where TKN was measured, since proteins placed from their own
  // measurement have no nitrogen figure to meet. Carbon is not tested.
  return close(b.cod, b.cod_measured) && close(b.filtered, b.filtered_measured) &&
         (!b.nitrogen_measured || close(b.nitrogen, *b.nitrogen_measured)) &&
         std::abs(b.charge) <= kRoundingTolerance * ions;
}

Characterised characterise(const LabSample& lab, const CharacterisationSettings& s,
                           const ParameterVector& parameters) {
  // Runs first because the later steps rely on finite figures, a pH within range and one source
  // for the proteins.
  check_analyses(lab);
  const model::Parameters p = model::load_parameters(parameters.data());
  const CompositeShares c = composite_shares(p);
  const Resolved r = resolve(s, c);
  // The sample's own temperature wins over the setting, and the one chosen is used both for the
  // acid-base constants and for the T_D written to the influent.
  const double T_D = lab.T_D.value_or(s.T_D);
  const model::AcidConstants K = constants_at(parameters, T_D);

  Characterised out;
  InfluentVector& x = out.influent;
  place_acids(lab, s, x);
  place_solubles(lab, s, r, x);
  // The returned COD is the part not held in composites, and place_direct_split must use up
  // exactly this amount for the COD balance to close.
  const double direct = place_particulates(lab, s, r, c, parameters, x);
  place_direct_split(lab, p, r, direct, x, out.notes);
  place_ions(lab, s, K, x);
  x[in::Q_D] = lab.Q_D;
  x[in::T_D] = T_D;
  out.balances = balances_of(x, lab, p, K);
  return out;
}

LabSample lab_analyses(const InfluentVector& x, const CharacterisationSettings& s,
                       const ParameterVector& parameters) {
  const model::Parameters p = model::load_parameters(parameters.data());
  const model::AcidConstants K = constants_at(parameters, x[in::T_D]);
  // The pH of the charge balance: the weak ions' charge rises with S_H_ion,
  // so the root is bracketed between pH 0 and 14 and bisection on the
  // logarithm reaches it to the last bit.
  const double strong = x[in::S_cat] - x[in::S_an];
  // If the charge has no root in this range, the search ends at one of its edges.
  double low = 0.0, high = 14.0;  // pH
  // A positive sum means too many hydrogen ions for this pH, so the root lies higher and low moves
  // up; otherwise high moves down. The loop normally ends when mid can no longer fall strictly
  // between two neighbouring doubles, and the count is only a bound.
  for (int i = 0; i < 200 && high - low > 0.0; ++i) {
    const double mid = 0.5 * (low + high);
    if (mid == low || mid == high) break;
    (strong + weak_charge(x, K, std::pow(10.0, -mid)) > 0.0 ? low : high) = mid;
  }
  LabSample lab;
  lab.Q_D = x[in::Q_D];
  lab.T_D = x[in::T_D];
  lab.COD = model::cod_of(x);
  lab.COD_filtered = model::soluble_cod(x);
  // All four acids are set, even where zero, so characterise takes them as measured and never asks
  // for VFA. VFA, TS, VS and BMP stay empty, which leaves the biodegradable share to the settings.
  lab.S_va = x[in::S_va];
  lab.S_bu = x[in::S_bu];
  lab.S_pro = x[in::S_pro];
  lab.S_ac = x[in::S_ac];
  lab.TKN = model::nitrogen_of(p, x);
  lab.NH4_N = x[in::S_IN];
  lab.pH = 0.5 * (low + high);
  const double H = std::pow(10.0, -lab.pH);
  const Titration t = titration(x, K, H, std::pow(10.0, -s.alkalinity_endpoint_pH));
  // The same equation place_ions solves for S_IC, so both must use the same endpoint setting.
  lab.alkalinity = t.others + t.carbon_share * x[in::S_IC];
  // Adds back exactly what place_direct_split takes off: the soluble part and the composites'
  // part.
  lab.lipids = x[in::X_li] + x[in::S_fa] + p.f_li_xc * x[in::X_xc];
  lab.proteins = x[in::X_pr] + x[in::S_aa] + p.f_pr_xc * x[in::X_xc];
  return lab;
}

InfluentVector mix(std::span<const InfluentVector> substrates) {
  double flow = 0.0;
  for (const InfluentVector& s : substrates) flow += s[in::Q_D];
  // An empty list sums to zero and is refused here, before the division by the flow.
  if (!(flow > 0.0)) {
    refuse(fmt::format("the substrates have no flow together: Q_D sums to {}", num(flow)));
  }
  InfluentVector out{};
  for (const InfluentVector& s : substrates) {
    // Flows of 30 and 10 m3/d weigh 0.75 and 0.25, so concentrations of 4 and 8 mix to 5.
    const double weight = s[in::Q_D] / flow;
    // Relies on the concentrations being listed before Q_D in the layout. Of the entries from Q_D
    // on, only T_D and Q_D itself are filled; others stay zero.
    for (std::size_t i = 0; i < in::Q_D; ++i) out[i] += weight * s[i];
    out[in::T_D] += weight * s[in::T_D];
  }
  out[in::Q_D] = flow;
  return out;
}

}  // namespace adm1::scenarios
