// Lab analyses of a feed as a spreadsheet exports them: one row per sample
// (or a single row for a constant feed), the columns named
//
//   time, Q_D, COD, COD_filtered, VFA or S_va S_bu S_pro S_ac, TKN, NH4_N,
//   alkalinity, pH, TS, VS, lipids, proteins, BMP, T_D
//
// each with its unit in the header ("COD [mg/L]", "TKN (mg N/L)") or in a
// units row under it, converted to the model's units by the shared unit
// converter (app/formats/units.hpp): COD to kg COD/m3 (VFA as acetic acid by
// its unit, "mg HAc/L"), nitrogen to kmole N/m3, alkalinity in mmol/L (meq/L)
// or as CaCO3 to kmole/m3, solids to kg/m3, a BMP in m3 or L of methane (at
// normal conditions) per kg of its basis; a column without a unit is in the
// model's. `time` is in days (or hours, by its unit), or dates
// (app/formats/dates.hpp) counted in days from the first row. A blank cell is
// a figure not measured in that sample. The spreadsheet dialects of
// app/formats/spreadsheet.hpp.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/formats/units.hpp"
#include "scenarios/characterisation.hpp"
#include "scenarios/lab_influent.hpp"
#include "scenarios/scenario.hpp"

namespace adm1::formats {

// A lab file is a few hundred samples at most; the limit keeps a wrong file
// (a results file, a binary) from being read whole.
inline constexpr std::size_t kMaxLabBytes = std::size_t{64} << 20;

struct LabTable {
  std::vector<scenarios::LabSample> samples;
  std::vector<std::size_t> lines;  // the file's line of each sample, for messages
  bool timed = false;              // a `time` column was given
  std::string source;              // the file as messages name it
  // Units assumed where a column gave none, e.g. "TKN has no unit: read as
  // kg N/m3".
  std::vector<std::string> notes;
};

// Throws InputError naming the file, the line, the column and the value for
// a missing or unreadable file, no rows, an unknown or repeated column, a
// required column missing (Q_D, COD, COD_filtered, NH4_N, alkalinity, pH;
// VFA or a single acid; TKN or proteins), a unit the column cannot be in, a
// cell that is not a number (or a date in `time`), a blank required cell,
// times that do not increase, several rows without a `time` column.
// `units` converts the units; without one the reader loads the unit
// database itself where a column names a unit.
LabTable read_lab_csv(const std::filesystem::path& file, const UnitConverter* units = nullptr);
LabTable parse_lab_csv(std::string_view text, std::string_view display_name,
                       const UnitConverter* units = nullptr);

// A lab table in memory (a data frame): each column a name, optionally with
// its unit in the name ("TKN [mg/L]"), and cells that may be missing.
struct LabColumn {
  std::string name;
  std::vector<std::optional<double>> values;
};

// The same checks as for a file; rows count from 1.
LabTable lab_table(const std::vector<LabColumn>& columns, std::string_view source,
                   const UnitConverter* units = nullptr);

// A table as one substrate of a characterisation.
[[nodiscard]] scenarios::Substrate substrate_of(LabTable table, std::string name,
                                                const scenarios::CharacterisationSettings& s);

// Each substrate's lab file read and characterised, and the mix. Throws
// InputError for a file the reader refuses or a sample the characterisation
// refuses, naming the file and the line.
[[nodiscard]] scenarios::LabInfluent read_lab_influent(
    const std::vector<scenarios::LabSubstrate>& substrates,
    const scenarios::ParameterVector& parameters);

// The scenario with its lab influent characterised in: a constant feed into
// its constant influent, samples over time into its influent table; the
// reader's unit notes in `notes` if given.
void apply_lab_influent(scenarios::Scenario& scenario, std::vector<std::string>* notes = nullptr);

}  // namespace adm1::formats
