// The settings of an influent characterisation in TOML: a settings file of
// its own (`adm1 influent --settings CHAR.toml`) or the
// [influent.characterisation] table of a scenario. Keys at the top are the
// settings of every substrate; a table named after a substrate (its lab
// file's name without the extension) holds that substrate's own:
//
//   biodegradable_fraction = 0.6      # every substrate
//   [fat_trap]                        # the substrate read from fat_trap.csv
//   biodegradable_fraction = 0.95
//   bmp_basis = "COD"
#pragma once

#include <toml++/toml.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "scenarios/characterisation_settings.hpp"

namespace adm1::formats {

inline constexpr std::size_t kMaxCharacterisationBytes = std::size_t{1} << 20;

// A substrate's name: its lab file's name without the extension.
[[nodiscard]] std::string substrate_name(const std::filesystem::path& lab_file);

// The settings of each of `substrates` (by name), `base` overridden by the
// common keys of `table` and then by the substrate's own table. `where`
// prefixes keys in messages ("[influent.characterisation] "). Throws
// InputError at the value's line for an unknown setting (with the nearest
// name), a value that is not a finite number (bmp_basis: not "VS" or
// "COD"), a table that names no substrate.
[[nodiscard]] std::vector<scenarios::CharacterisationSettings> read_characterisation(
    const toml::table& table, std::string_view display_name, std::string_view where,
    const scenarios::CharacterisationSettings& base, const std::vector<std::string>& substrates);

[[nodiscard]] std::vector<scenarios::CharacterisationSettings> read_characterisation_file(
    const std::filesystem::path& file, const scenarios::CharacterisationSettings& base,
    const std::vector<std::string>& substrates);

// The settings that differ from the defaults as `name = value` lines, each
// number in shortest round-trip form: reading them back gives `settings`.
[[nodiscard]] std::string format_characterisation(const scenarios::CharacterisationSettings& s);

}  // namespace adm1::formats
