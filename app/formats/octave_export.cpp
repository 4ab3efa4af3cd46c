#include "app/formats/octave_export.hpp"

#include <fmt/format.h>

#include <array>
#include <iterator>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "model/layout.hpp"
#include "text/number_text.hpp"

namespace adm1::formats {
namespace {

// Numbers in the shortest text that Octave reads back as the same double.
using text::number_text;

// An Octave string expression: single-quoted, a quote inside doubled, and a
// control character (a newline in a file name, say) spliced in as char(N) so
// that the script still parses.
std::string octave_string(std::string_view text) {
  std::string q = "'";
  bool spliced = false;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      fmt::format_to(std::back_inserter(q), "' char({}) '",
                     static_cast<int>(static_cast<unsigned char>(c)));
      spliced = true;
    } else {
      q += c;
      if (c == '\'') q += '\'';
    }
  }
  q += "'";
  return spliced ? fmt::format("[{}]", q) : q;
}

// scenario.names.FIELD and scenario.units.FIELD as column cell arrays, and
// scenario.index.FIELD.NAME the 1-based position of each element.
void write_names(std::ostream& out, std::string_view field,
                 std::span<const model::Signal> signals) {
  const auto cell = [&](std::string_view what, auto member) {
    out << "scenario." << what << "." << field << " = {";
    for (std::size_t i = 0; i < signals.size(); ++i) {
      out << (i == 0 ? "" : ", ") << octave_string(signals[i].*member);
    }
    out << "}';\n";
  };
  cell("names", &model::Signal::name);
  cell("units", &model::Signal::unit);
  for (std::size_t i = 0; i < signals.size(); ++i) {
    out << "scenario.index." << field << "." << signals[i].name << " = " << i + 1 << ";\n";
  }
}

// FIELD = [value % index name [unit]; ...] with Octave's own 1-based index,
// then its names, units and positions, so that neither the values nor a
// reader lose track of which element is which.
void write_vector(std::ostream& out, std::string_view field, std::string_view what,
                  std::span<const double> values, std::span<const model::Signal> signals) {
  out << "\n% " << what << " (" << values.size() << " elements)\n";
  out << "scenario." << field << " = [\n";
  for (std::size_t i = 0; i < values.size(); ++i) {
    out << "  " << number_text(values[i]) << "  % " << i + 1 << " " << signals[i].name << " ["
        << signals[i].unit << "]\n";
  }
  out << "];\n";
  write_names(out, field, signals);
}

}  // namespace

void write_octave_scenario(std::ostream& out, const scenarios::Scenario& s) {
  namespace alg = model::algebraic;
  const std::span<const model::Signal> algebraic(model::algebraic::kSignals);
  // The solvers' states are the algebraic inputs of the DAE digesters, in the
  // same order: S_H_ion to S_nh3 for the acid-base solver, then S_h2.
  const auto acid_base_signals =
      algebraic.subspan(alg::S_H_ion - alg::kFirst, model::acid_base::kCount);
  const auto hydrogen_signals = algebraic.subspan(alg::S_h2 - alg::kFirst, model::hydrogen::kCount);

  out << "% An ADM1 digester scenario for GNU Octave, written by adm1. Run this file\n"
         "% to define the struct `scenario`: the block parameters and the influent as\n"
         "% columns, scenario.names.X and scenario.units.X the names and units of\n"
         "% their elements and scenario.index.X.NAME the 1-based position of an\n"
         "% element by name, as the comments beside the values count.\n"
         "% Units: kg COD/m3, kmole/m3, bar, m3, m3/d, K (effluent T_D in deg C), days.\n"
         "scenario = struct();\n";
  write_vector(out, "parameters", "parameter vector, block parameter P1 of every block",
               s.parameters, model::param::kSignals);
  write_vector(out, "initial_state", "digester start state, block parameter P0 of a digester",
               s.initial_state, model::state::kSignals);
  write_vector(out, "volumes",
               "volume vector, block parameter P2 of a digester and of hydrogen_solver", s.volumes,
               model::volume::kSignals);
  // The factors of [influent] scale are applied here; a script reading the
  // influent file applies them to its columns from influent_scale.
  std::array<double, model::influent::kCount> scaled = s.influent;
  for (std::size_t i = 0; i < scaled.size(); ++i) scaled[i] *= s.influent_scale[i];
  write_vector(out, "influent",
               "influent vector with its factors applied, elements 1 to 33 of every digester input",
               scaled, model::influent::kSignals);
  write_vector(out, "influent_scale",
               "factors on the influent elements ([influent] scale), for the columns of "
               "influent_file too",
               s.influent_scale, model::influent::kSignals);
  write_vector(out, "acid_base_start", "start values of acid_base_solver, its P0",
               s.acid_base_start, acid_base_signals);
  write_vector(out, "hydrogen_start", "start value of hydrogen_solver, its P0", s.hydrogen_start,
               hydrogen_signals);
  out << "\n% Names of the digester outputs (52 for digester_dae_ph_h2, the first 51\n"
         "% for the others).\n";
  write_names(out, "effluent", model::effluent::kSignals);

  out << "\n% Run settings of our own host (adm1 run).\n"
      << "scenario.run.model = " << octave_string(scenarios::model_name(s.run.model)) << ";\n"
      << "scenario.run.days = " << number_text(s.run.days) << ";  % d\n"
      << "scenario.run.every = " << number_text(s.run.every) << ";  % d, output interval\n"
      << "scenario.run.rtol = " << number_text(s.run.rtol) << ";  % 0: the host's default\n"
      << "scenario.run.atol = " << number_text(s.run.atol) << ";\n"
      << "scenario.run.max_step = " << number_text(s.run.max_step)
      << ";  % d, 0: the host's default\n";
  // A dynamic influent stays a file: the constant influent above is only its
  // base, and a script that ignored the file would run another scenario.
  out << "% Dynamic influent (CSV) that replaces the constant influent over time; '' if none.\n"
      << "scenario.influent_file = "
      << octave_string(s.influent_file ? s.influent_file->string() : std::string()) << ";\n";
}

}  // namespace adm1::formats
