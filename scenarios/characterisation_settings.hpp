// The assumptions that turn a feed's lab analyses into influent
// concentrations, each a named setting with a stated default. Defaults that
// read "from the parameter set" follow the model's own composite
// disintegration, so that a feed nothing more is known of is taken to be what
// the model's composites become.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace adm1::scenarios {

// What a BMP is reported per: kg of volatile solids added (the common test
// report) or kg of the feed's total COD.
enum class BmpBasis { volatile_solids, cod };

struct CharacterisationSettings {
  // °C: temperature of the feed whose pH and alkalinity were measured, for
  // the acid-base constants, where the lab file has no T_D column.
  double T_D = 35.0;
  // Shares of total VFA COD given to valerate, butyrate, propionate and
  // acetate where the single acids are not measured.
  double vfa_va = 0.0;
  double vfa_bu = 0.0;
  double vfa_pro = 0.0;
  double vfa_ac = 1.0;
  // kg COD/m3 of dissolved hydrogen and methane in the feed.
  double S_h2 = 0.0;
  double S_ch4 = 0.0;
  // Share of the filtered COD less acids and dissolved gases that is inert;
  // unset: f_sI_xc / (f_sI_xc + f_ch_xc + f_pr_xc + f_li_xc).
  std::optional<double> soluble_inert_fraction;
  // Shares of the biodegradable soluble COD that are sugars, amino acids and
  // LCFA; unset: what hydrolysis of the composites' products gives.
  std::optional<double> sugar_fraction;
  std::optional<double> amino_acid_fraction;
  std::optional<double> lcfa_fraction;
  // Share of the particulate COD (less seed biomass) that is biodegradable
  // where no BMP is measured; unset: f_ch_xc + f_pr_xc + f_li_xc.
  std::optional<double> biodegradable_fraction;
  BmpBasis bmp_basis = BmpBasis::volatile_solids;
  // Share of the biodegradable particulate COD entered as composites X_xc.
  double composite_fraction = 0.0;
  // Share of the directly split biodegradable particulate COD that is lipids
  // where no fat is measured; unset: f_li_xc / (f_ch_xc + f_pr_xc + f_li_xc).
  std::optional<double> lipid_fraction;
  // kg COD/m3 of active biomass carried by the feed, per group.
  std::array<double, 7> seed{};  // X_su, X_aa, X_fa, X_c4, X_pro, X_ac, X_h2
  // kmole/m3 of strong anions; unset: the charge balance decides whether the
  // feed's net strong ions are cations or anions, and the other is zero.
  std::optional<double> S_an;
  // pH the alkalinity titration ends at.
  double alkalinity_endpoint_pH = 4.5;
};

// Each setting by the name files and messages use, with its unit, meaning,
// default and the reason for that default: the one list the settings file
// reader, the messages and the documentation draw on.
struct SettingInfo {
  std::string_view name;
  std::string_view unit;
  std::string_view meaning;
  std::string_view default_value;
  std::string_view reason;
};

inline constexpr std::array<SettingInfo, 24> kSettingInfo{{
    {"T_D", "degrees Celsius",
     "feed temperature for the acid-base constants where the lab file has no T_D column", "35",
     "the default scenario's feed temperature"},
    {"vfa_va", "-", "share of VFA COD that is valerate where single acids are not measured", "0",
     "a VFA titration is calibrated as acetic acid"},
    {"vfa_bu", "-", "share of VFA COD that is butyrate", "0",
     "a VFA titration is calibrated as acetic acid"},
    {"vfa_pro", "-", "share of VFA COD that is propionate", "0",
     "a VFA titration is calibrated as acetic acid"},
    {"vfa_ac", "-", "share of VFA COD that is acetate", "1",
     "acetate is the acid a VFA titration is calibrated as, and the one a stored feed holds most "
     "of"},
    {"S_h2", "kg COD/m3", "dissolved hydrogen of the feed (part of its filtered COD)", "0",
     "a feed that has stood in air holds no hydrogen worth counting"},
    {"S_ch4", "kg COD/m3", "dissolved methane of the feed (part of its filtered COD)", "0",
     "a feed that has stood in air holds no methane worth counting"},
    {"soluble_inert_fraction", "-",
     "share of filtered COD less acids and dissolved gases that is inert (S_I)",
     "f_sI_xc / (f_sI_xc + f_ch_xc + f_pr_xc + f_li_xc)",
     "the soluble share the model's composites turn inert"},
    {"sugar_fraction", "-", "share of the biodegradable soluble COD that is sugars (S_su)",
     "(f_ch_xc + (1 - f_fa_li) f_li_xc) / (f_ch_xc + f_pr_xc + f_li_xc)",
     "what hydrolysis of the composites' products gives"},
    {"amino_acid_fraction", "-",
     "share of the biodegradable soluble COD that is amino acids (S_aa)",
     "f_pr_xc / (f_ch_xc + f_pr_xc + f_li_xc)",
     "what hydrolysis of the composites' products gives"},
    {"lcfa_fraction", "-", "share of the biodegradable soluble COD that is LCFA (S_fa)",
     "f_fa_li f_li_xc / (f_ch_xc + f_pr_xc + f_li_xc)",
     "what hydrolysis of the composites' products gives"},
    {"biodegradable_fraction", "-",
     "share of the particulate COD less seed biomass that is biodegradable, where no BMP is "
     "measured",
     "f_ch_xc + f_pr_xc + f_li_xc", "the biodegradable share of the model's own composites"},
    {"bmp_basis", "-", "what the BMP is per: \"VS\" (kg volatile solids) or \"COD\" (kg total COD)",
     "\"VS\"", "a BMP test reports methane per kg of volatile solids added"},
    {"composite_fraction", "-",
     "share of the biodegradable particulate COD entered as composites X_xc", "0",
     "the analyses describe proteins, lipids and carbohydrates directly; composites stand for "
     "matter only the disintegration fractions can split"},
    {"lipid_fraction", "-",
     "share of the directly split biodegradable particulate COD that is lipids, where no fat is "
     "measured",
     "f_li_xc / (f_ch_xc + f_pr_xc + f_li_xc)", "the lipid share of the model's own composites"},
    {"X_su", "kg COD/m3", "sugar degraders carried by the feed", "0",
     "a raw feed carries few active anaerobes; the digester grows its own"},
    {"X_aa", "kg COD/m3", "amino-acid degraders carried by the feed", "0",
     "a raw feed carries few active anaerobes"},
    {"X_fa", "kg COD/m3", "LCFA degraders carried by the feed", "0",
     "a raw feed carries few active anaerobes"},
    {"X_c4", "kg COD/m3", "valerate and butyrate degraders carried by the feed", "0",
     "a raw feed carries few active anaerobes"},
    {"X_pro", "kg COD/m3", "propionate degraders carried by the feed", "0",
     "a raw feed carries few active anaerobes"},
    {"X_ac", "kg COD/m3", "acetate degraders carried by the feed", "0",
     "a raw feed carries few active anaerobes"},
    {"X_h2", "kg COD/m3", "hydrogen degraders carried by the feed", "0",
     "a raw feed carries few active anaerobes"},
    {"S_an", "kmole/m3", "strong anions of the feed; the cations close the charge balance", "unset",
     "only S_cat - S_an enters the charge balance: unset, the net goes to one of them"},
    {"alkalinity_endpoint_pH", "pH", "pH at which the alkalinity titration ends", "4.5",
     "the usual end point of a total alkalinity titration"},
}};

// Sets the numeric setting `name`; false for a name that is not one.
[[nodiscard]] bool set_setting(CharacterisationSettings& s, std::string_view name, double value);

// The numeric setting `name`; nothing for an unset one or a name that is not
// one.
[[nodiscard]] std::optional<double> setting_value(const CharacterisationSettings& s,
                                                  std::string_view name);

// "unknown characterisation setting 'NAME'" with the nearest setting's name
// if one is close.
[[nodiscard]] std::string unknown_setting_message(std::string_view name);

// Sets `bmp_basis` from "VS" or "COD"; false for any other text.
[[nodiscard]] bool set_bmp_basis(CharacterisationSettings& s, std::string_view text);

}  // namespace adm1::scenarios
