// The writing half of scenario files: the whole scenario, commented, as a
// file to start from.
#include <fmt/format.h>

#include <span>
#include <sstream>

#include "app/formats/characterisation_file.hpp"
#include "app/formats/descriptions.hpp"
#include "app/formats/scenario_file.hpp"
#include "text/number_text.hpp"

namespace adm1::formats {

using text::float_text;

namespace {

// Values line up in one column and their comments in the next, so the file
// reads as a table.
constexpr std::size_t kValueColumn = 16;
// A name of up to 16 characters, the two of "= " and a value of up to 23 leave one space before
// column 42, so the comments line up; anything longer pushes its own comment to the right.
constexpr std::size_t kCommentColumn = 42;

// Pads by growing one string to each column in turn. With "k_dis" and "0.5" the name is filled to
// 16 characters, "= 0.5" brings it to 21, and spaces carry it to 42, where "# [" begins. The value
// is written as given, so a string must come already quoted by toml_string.
void line(std::ostringstream& out, std::string_view name, const std::string& value,
          std::string_view unit, std::string_view meaning) {
  std::string text(name);
  // Taking the larger size means resize can only lengthen: a name beyond the column would
  // otherwise be cut and no longer match on reading.
  text.resize(std::max(text.size(), kValueColumn), ' ');
  text += "= ";
  text += value;
  // The + 1 keeps at least one space between a long value and its "#".
  text.resize(std::max(text.size() + 1, kCommentColumn), ' ');
  text += "# [";
  text += unit;
  text += "] ";
  text += meaning;
  out << text << '\n';
}

// A TOML basic string: quotes, backslashes and control characters escaped.
std::string toml_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative; without the cast it would pass
    // the test for control characters below and index the digits out of range.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      constexpr std::string_view kHex = "0123456789ABCDEF";
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      // Bytes from 0x80 up pass unchanged, so UTF-8 text in paths stays whole.
      out += c;
    }
  }
  out += '"';
  return out;
}

void run_table(std::ostringstream& out, const scenarios::RunSettings& run) {
  out << "[run]\n";
  line(out, "model", toml_string(scenarios::model_name(run.model)), "-",
       "formulation: \"ode\", \"dae-ph\" (algebraic pH) or \"dae-ph-h2\" (algebraic pH and "
       "hydrogen)");
  line(out, "start", float_text(run.start), "d",
       "simulated time of the start state; a dynamic influent is read from there");
  line(out, "days", float_text(run.days), "d", "simulated time from the start");
  line(out, "every", float_text(run.every), "d", "output interval");
  line(out, "rtol", float_text(run.rtol), "-",
       "relative tolerance of the integrator; 0 lets the host choose for the model");
  line(out, "atol", float_text(run.atol), "state units", "absolute tolerance of the integrator");
  line(out, "max_step", float_text(run.max_step), "d",
       "largest integrator step; 0 lets the host choose for the model");
  line(out, "max_steps", float_text(run.max_steps), "-",
       "integrator steps allowed from one stop (output time or influent breakpoint) to the next");
}

}  // namespace

// Writes the tables one after another into a single stream. TOML gives a key to the last header
// above it, so each block must be complete before the next header is written.
std::string format_scenario(const scenarios::Scenario& scenario) {
  using namespace model;
  std::ostringstream out;
  out << "# ADM1 digester scenario, written by `adm1 scenario`.\n"
         "#\n"
         "# Every value goes by its name. A scenario file needs only the values it\n"
         "# changes: whatever it leaves out keeps the embedded default. Units stand in\n"
         "# brackets; organic components are in kg COD/m3, inorganic carbon and\n"
         "# nitrogen in kmole C or N per m3, pressures in bar, time in days.\n\n";
  run_table(out, scenario.run);

  out << "\n[volumes]\n";
  // The same index picks the name and unit from kSignals and the number from the scenario's
  // vector, so both must keep the same order; the loops over the other vectors rely on this too.
  for (std::size_t i = 0; i < volume::kCount; ++i) {
    const auto index = static_cast<volume::Index>(i);
    line(out, volume::kSignals[i].name, float_text(scenario.volumes[i]), volume::kSignals[i].unit,
         volume_meaning(index));
  }

  out << "\n[influent]\n"
         "# A dynamic influent: file = \"PATH.csv\" with a column `time` (d) and any of\n"
         "# the names below as further columns, interpolated linearly between rows;\n"
         "# a relative path starts from this file's directory. What the file leaves\n"
         "# out comes from the constant values below.\n";
  if (scenario.influent_file) {
    out << "file = " << toml_string(scenario.influent_file->string()) << '\n';
  }
  // Only factors other than 1 are gathered, since multiplying by 1 changes nothing; with none left
  // the scale line is omitted. A single factor of 1.5 on Q_D gives scale = { Q_D = 1.5 }.
  std::vector<std::string> factors;
  for (std::size_t i = 0; i < influent::kCount; ++i) {
    if (scenario.influent_scale[i] == 1.0) continue;
    factors.push_back(
        fmt::format("{} = {}", influent::kSignals[i].name, float_text(scenario.influent_scale[i])));
  }
  if (!factors.empty()) {
    // Doubled braces are fmt's escape for the literal ones of a TOML inline table, which has to
    // stay on one line.
    out << fmt::format(
        "scale = {{ {} }}  # factors on these elements, on the file's columns as on the values "
        "below\n",
        fmt::join(factors, ", "));
  }
  if (!scenario.influent_lab.empty()) {
    out << "# Characterised from lab analyses (docs/influent-characterisation.md), one\n"
           "# file per substrate, mixed by flow; the values below are not used.\n"
           "lab = [";
    for (std::size_t i = 0; i < scenario.influent_lab.size(); ++i) {
      out << (i == 0 ? "" : ", ") << toml_string(scenario.influent_lab[i].file.string());
    }
    out << "]\n";
  }
  // The constant values are written even when a file or lab analyses are named, so the text
  // carries the whole influent vector.
  for (std::size_t i = 0; i < influent::kCount; ++i) {
    const auto index = static_cast<influent::Index>(i);
    line(out, influent::kSignals[i].name, float_text(scenario.influent[i]),
         influent::kSignals[i].unit, influent_meaning(index));
  }
  // These subtables come after the last plain [influent] key: a key written below one of their
  // headers would belong to the subtable.
  for (const scenarios::LabSubstrate& substrate : scenario.influent_lab) {
    const std::string settings = format_characterisation(substrate.settings);
    // Empty settings get no header, which leaves out tables with nothing in them.
    if (settings.empty()) continue;
    // The substrate name is quoted as a key because a bare dot, as in "a.b", would split it into
    // nested tables.
    out << "\n[influent.characterisation." << toml_string(substrate_name(substrate.file)) << "]\n"
        << settings;
  }

  out << "\n[parameters]\n";
  for (std::size_t i = 0; i < param::kCount; ++i) {
    const auto index = static_cast<param::Index>(i);
    line(out, param::kSignals[i].name, float_text(scenario.parameters[i]), param::kSignals[i].unit,
         parameter_meaning(index));
  }

  out << "\n[initial_state]\n";
  for (std::size_t i = 0; i < state::kCount; ++i) {
    const auto index = static_cast<state::Index>(i);
    line(out, state::kSignals[i].name, float_text(scenario.initial_state[i]),
         state::kSignals[i].unit, state_meaning(index));
  }

  out << "\n[solvers]\n"
         "# Start values of the algebraic solvers of the dae-ph and dae-ph-h2 models.\n";
  // Position i counts from 0 in the start vector and in kSignals, while the enumerators begin at
  // kFirst; adding it gives the index that algebraic_meaning expects.
  for (std::size_t i = 0; i < acid_base::kCount; ++i) {
    const auto index = static_cast<algebraic::Index>(algebraic::kFirst + i);
    line(out, algebraic::kSignals[i].name, float_text(scenario.acid_base_start[i]),
         algebraic::kSignals[i].unit, algebraic_meaning(index));
  }
  // The reverse step, from enumerator to position in kSignals. Hydrogen has a line of its own
  // because its start value is held in a separate vector.
  constexpr std::size_t kH2 = algebraic::S_h2 - algebraic::kFirst;
  line(out, algebraic::kSignals[kH2].name, float_text(scenario.hydrogen_start[hydrogen::S_h2]),
       algebraic::kSignals[kH2].unit, algebraic_meaning(algebraic::S_h2));
  return out.str();
}

}  // namespace adm1::formats
