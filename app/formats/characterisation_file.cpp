/*
 * Turns TOML settings into one CharacterisationSettings per substrate, and settings back into TOML
 * lines. Reading goes in layers: the plain keys of the table are laid over a copy of the base, the
 * result is copied for each substrate, and a substrate's own table is laid over its copy, so the
 * most specific value wins. A settings file is parsed and then takes the same path as a table
 * inside a scenario. Errors are raised at the offending node, with a prefix that tells which table
 * it is in.
 */
#include "app/formats/characterisation_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>

#include "app/formats/text_file.hpp"
#include "app/formats/toml_reading.hpp"
#include "text/input_error.hpp"
#include "text/number_text.hpp"
#include "text/shown.hpp"

namespace adm1::formats {

using scenarios::CharacterisationSettings;
using scenarios::kSettingInfo;
using text::InputError;
using text::shown;

namespace {

std::vector<std::string_view> setting_names() {
  std::vector<std::string_view> names;
  for (const auto& info : kSettingInfo) names.push_back(info.name);
  return names;
}

// Writes into `s` key by key, so a throw midway leaves the earlier keys set; read_characterisation
// therefore passes only its own copies.
void apply(const toml::table& table, std::string_view display_name, const std::string& where,
           CharacterisationSettings& s) {
  for (const auto& [key, node] : table) {
    const std::string_view name = key.str();
    if (node.is_table()) continue;  // a substrate's own, read after the common keys
    const std::string head = fmt::format("{}{} = {}", where, name, toml_value_text(node));
    // The one setting given as text is handled before the number checks, which would refuse it. A
    // value that is not a string gives a null pointer here and gets the same message as a wrong
    // word.
    if (name == "bmp_basis") {
      const auto* text = node.as_string();
      if (text == nullptr || !scenarios::set_bmp_basis(s, text->get())) {
        throw_at(display_name, node,
                 fmt::format("{}: must be \"VS\" (per kg volatile solids) or \"COD\" (per kg "
                             "total COD)",
                             head));
      }
      continue;
    }
    // TOML keeps integers and floats apart, so both are tried: 1 and 1.0 give the same setting. A
    // string, boolean or date leaves `value` empty.
    std::optional<double> value;
    if (const auto* f = node.as_floating_point()) value = f->get();
    if (const auto* i = node.as_integer()) value = static_cast<double>(i->get());
    const std::vector<std::string_view> names = setting_names();
    // The name is checked before the value, so a misspelt key is reported as unknown even when its
    // value is bad too.
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      throw_at(display_name, node,
               fmt::format("{}{}; the settings are listed in docs/influent-characterisation.md",
                           where, scenarios::unknown_setting_message(name)));
    }
    if (!value) throw_at(display_name, node, fmt::format("{}: not a number", head));
    // TOML has literals for nan and inf, which arrive as ordinary floats and would otherwise pass
    // as numbers.
    if (!std::isfinite(*value)) {
      throw_at(display_name, node, fmt::format("{}: not a finite number", head));
    }
    (void)scenarios::set_setting(s, name, *value);
  }
}

}  // namespace

std::string substrate_name(const std::filesystem::path& lab_file) {
  return lab_file.stem().string();
}

std::vector<CharacterisationSettings> read_characterisation(
    const toml::table& table, std::string_view display_name, std::string_view where,
    const CharacterisationSettings& base, const std::vector<std::string>& substrates) {
  CharacterisationSettings common = base;
  apply(table, display_name, std::string(where), common);
  // The copies are made only after the common keys are in. With 0.6 at the top and 0.95 under
  // [fat_trap], fat_trap ends at 0.95 and the others at 0.6, wherever the keys stand in the table.
  std::vector<CharacterisationSettings> out(substrates.size(), common);
  for (const auto& [key, node] : table) {
    const toml::table* own = node.as_table();
    if (own == nullptr) continue;
    const std::string name(key.str());
    const auto it = std::find(substrates.begin(), substrates.end(), name);
    // Without this a misspelt table name would drop its settings silently.
    if (it == substrates.end()) {
      throw_at(display_name, node,
               fmt::format("{}[{}] names no substrate; the substrates are named after their lab "
                           "files: {}",
                           where, name, fmt::join(substrates, ", ")));
    }
    // `out` was built with one element per substrate in the same order, so the position of the
    // name found is also the index of its settings.
    apply(*own, display_name, fmt::format("{}[{}] ", where, name),
          out[static_cast<std::size_t>(it - substrates.begin())]);
  }
  return out;
}

std::vector<CharacterisationSettings> read_characterisation_file(
    const std::filesystem::path& file, const CharacterisationSettings& base,
    const std::vector<std::string>& substrates) {
  const std::string text = read_text_file(file, "settings file", kMaxCharacterisationBytes);
  const toml::table root = parse_toml(text, file.string());
  return read_characterisation(root, file.string(), "", base, substrates);
}

std::string format_characterisation(const CharacterisationSettings& s) {
  const CharacterisationSettings defaults;
  std::ostringstream out;
  for (const auto& info : kSettingInfo) {
    if (info.name == "bmp_basis") {
      if (s.bmp_basis != defaults.bmp_basis) {
        out << "bmp_basis = \"" << (s.bmp_basis == scenarios::BmpBasis::cod ? "COD" : "VS")
            << "\"\n";
      }
      continue;
    }
    const std::optional<double> value = scenarios::setting_value(s, info.name);
    // Optionals are compared, so a value whose default is unset counts as different and is
    // written, while a setting without a value in `s` is left out. Settings equal to the defaults
    // give an empty text.
    if (value && value != scenarios::setting_value(defaults, info.name)) {
      out << info.name << " = " << text::float_text(*value) << '\n';
    }
  }
  return out.str();
}

}  // namespace adm1::formats
