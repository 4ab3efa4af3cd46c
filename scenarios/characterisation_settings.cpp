/*
 * Finds numeric settings by name and reads or writes the field behind each one. Two tables of
 * member pointers cover the settings with a plain default and those that may stay unset, and the
 * biomass names lead into the seed array. Writing and reading search these in the same order, so a
 * name reaches the same field both ways. The BMP basis is a word, not a number, and has its own
 * setter.
 */
#include "scenarios/characterisation_settings.hpp"

#include <fmt/format.h>

#include <vector>

#include "model/contents.hpp"
#include "text/nearest_name.hpp"
#include "text/shown.hpp"

namespace adm1::scenarios {

namespace {

struct Plain {
  std::string_view name;
  double CharacterisationSettings::*field;
};
constexpr std::array<Plain, 9> kPlain{{
    {"T_D", &CharacterisationSettings::T_D},
    {"vfa_va", &CharacterisationSettings::vfa_va},
    {"vfa_bu", &CharacterisationSettings::vfa_bu},
    {"vfa_pro", &CharacterisationSettings::vfa_pro},
    {"vfa_ac", &CharacterisationSettings::vfa_ac},
    {"S_h2", &CharacterisationSettings::S_h2},
    {"S_ch4", &CharacterisationSettings::S_ch4},
    {"composite_fraction", &CharacterisationSettings::composite_fraction},
    {"alkalinity_endpoint_pH", &CharacterisationSettings::alkalinity_endpoint_pH},
}};

// Kept apart from Plain because an unset value here means something other than zero: S_an = 0
// fixes the anions at zero, while an unset S_an leaves them to the charge balance.
struct Optional {
  std::string_view name;
  std::optional<double> CharacterisationSettings::*field;
};

constexpr std::array<Optional, 7> kOptional{{
    {"soluble_inert_fraction", &CharacterisationSettings::soluble_inert_fraction},
    {"sugar_fraction", &CharacterisationSettings::sugar_fraction},
    {"amino_acid_fraction", &CharacterisationSettings::amino_acid_fraction},
    {"lcfa_fraction", &CharacterisationSettings::lcfa_fraction},
    {"biodegradable_fraction", &CharacterisationSettings::biodegradable_fraction},
    {"lipid_fraction", &CharacterisationSettings::lipid_fraction},
    {"S_an", &CharacterisationSettings::S_an},
}};

}  // namespace

// Stores the value as given, without a range check. An unknown name leaves the settings untouched.
bool set_setting(CharacterisationSettings& s, std::string_view name, double value) {
  for (const Plain& p : kPlain) {
    if (p.name == name) {
      s.*p.field = value;
      return true;
    }
  }
  for (const Optional& o : kOptional) {
    if (o.name == name) {
      s.*o.field = value;
      return true;
    }
  }
  // The seed settings take the names of the biomass states they fill.
  for (std::size_t g = 0; g < model::kBiomass.size(); ++g) {
    // The position in kBiomass doubles as the index into seed, so both must keep the same group
    // order.
    if (model::state::kSignals[model::kBiomass[g]].name == name) {
      s.seed[g] = value;
      return true;
    }
  }
  return false;
}

std::optional<double> setting_value(const CharacterisationSettings& s, std::string_view name) {
  for (const Plain& p : kPlain) {
    if (p.name == name) return s.*p.field;
  }
  for (const Optional& o : kOptional) {
    // Hands on the optional itself, so an unset setting comes back empty rather than as a number.
    if (o.name == name) return s.*o.field;
  }
  for (std::size_t g = 0; g < model::kBiomass.size(); ++g) {
    if (model::state::kSignals[model::kBiomass[g]].name == name) return s.seed[g];
  }
  return std::nullopt;
}

std::string unknown_setting_message(std::string_view name) {
  std::vector<std::string> names;
  // kSettingInfo also lists bmp_basis, so it can be suggested although set_setting does not take
  // it.
  for (const SettingInfo& info : kSettingInfo) names.emplace_back(info.name);
  return fmt::format("unknown characterisation setting {}{}", text::shown(name),
                     text::did_you_mean(name, names));
}

// The match is exact: "vs" returns false and leaves the basis as it was.
bool set_bmp_basis(CharacterisationSettings& s, std::string_view text) {
  if (text == "VS") {
    s.bmp_basis = BmpBasis::volatile_solids;
  } else if (text == "COD") {
    s.bmp_basis = BmpBasis::cod;
  } else {
    return false;
  }
  return true;
}

}  // namespace adm1::scenarios
