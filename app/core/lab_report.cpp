/*
 * Presents characterised lab samples in two forms: aligned text for a reader and ordered JSON for
 * programs. Both take the balances and influents from the same LabInfluent and work out residuals
 * as the states' figure minus the measured one. lab_balances_close gives both their overall
 * verdict. In lab_text each sample comes under its substrate, followed by the mixed influent when
 * there are several substrates; lab_json keeps the samples in their given order and adds the whole
 * table.
 */
#include "app/core/lab_report.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>

#include "model/layout.hpp"
#include "text/number_text.hpp"

namespace adm1::core {

namespace in = model::influent;
using nlohmann::ordered_json;
using scenarios::Balances;
using scenarios::CharacterisedSample;

namespace {

using scenarios::kCharacterisedCount;

// Numbers in the report's columns: six significant digits, three for a
// residual.
std::string column_number(double value) { return text::significant_text(value, 6); }
std::string residual_number(double value) { return text::significant_text(value, 3); }

std::string balance_lines(const Balances& b, double pH) {
  // The balance, the states' figure, the measured one, the residual and the
  // unit: one layout for every row, so that the columns line up.
  constexpr std::string_view kRow = "    {:<14} {:>14} {:>14} {:>12}{}\n";
  std::string out;
  const auto row = std::back_inserter(out);
  fmt::format_to(row, kRow, "balance", "states", "measured", "residual", "");
  fmt::format_to(row, kRow, "COD", column_number(b.cod), column_number(b.cod_measured),
                 residual_number(b.cod - b.cod_measured), "  kg COD/m3");
  fmt::format_to(row, kRow, "COD_filtered", column_number(b.filtered),
                 column_number(b.filtered_measured),
                 residual_number(b.filtered - b.filtered_measured), "  kg COD/m3");
  // TKN is optional. Without it there is nothing to subtract, so the row shows the states'
  // nitrogen and a dash for the residual.
  if (b.nitrogen_measured) {
    fmt::format_to(row, kRow, "nitrogen (TKN)", column_number(b.nitrogen),
                   column_number(*b.nitrogen_measured),
                   residual_number(b.nitrogen - *b.nitrogen_measured), "  kmole N/m3");
  } else {
    fmt::format_to(row, kRow, "nitrogen", column_number(b.nitrogen), "(no TKN)", "-",
                   "  kmole N/m3");
  }
  // Charge has no measured counterpart: the balance value itself is the residual, and the pH it
  // holds at is printed beside it.
  fmt::format_to(row, kRow, "charge", "", "", residual_number(b.charge),
                 fmt::format("  kmole/m3 at pH {}", text::significant_text(pH)));
  // Carbon is shown without a residual. The organic part is the remainder: a total of 0.5 with
  // 0.15 inorganic prints 0.35 organic.
  fmt::format_to(
      row, kRow, "carbon", column_number(b.carbon), "", "",
      fmt::format("  kmole C/m3 (inorganic {}, organic {})", column_number(b.inorganic_carbon),
                  column_number(b.carbon - b.inorganic_carbon)));
  return out;
}

std::string influent_lines(const scenarios::InfluentVector& x) {
  std::string out;
  // Stops at kCharacterisedCount, so signals after the characterised ones are not listed.
  for (std::size_t i = 0; i < kCharacterisedCount; ++i) {
    fmt::format_to(std::back_inserter(out), "    {:<8} {:>14}  {:<18} {}\n", in::kSignals[i].name,
                   column_number(x[i]), in::kSignals[i].unit, in::kMeanings[i]);
  }
  return out;
}

// A list of pairs that each start with a string becomes a JSON object, here with value and unit in
// that order.
ordered_json with_unit(double value, std::string_view unit) {
  return {{"value", value}, {"unit", unit}};
}

// Gives an explicit null, so the key stays in the output when the value is absent.
ordered_json nullable(const std::optional<double>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

}  // namespace

// True for a lab without samples, as all_of is on an empty range.
bool lab_balances_close(const scenarios::LabInfluent& lab) {
  return std::all_of(lab.samples.begin(), lab.samples.end(), [](const CharacterisedSample& s) {
    return scenarios::rounding_only(s.result.balances);
  });
}

std::string lab_text(const scenarios::LabInfluent& lab) {
  std::string out;
  for (std::size_t k = 0; k < lab.substrates.size(); ++k) {
    std::size_t count = 0;
    // Each comparison adds 0 or 1. The count is needed before the samples are printed, for the
    // heading and for the choice to list an influent.
    for (const CharacterisedSample& s : lab.samples) count += s.substrate == k;
    fmt::format_to(std::back_inserter(out), "{} ({}), {} {}:\n", lab.substrates[k], lab.sources[k],
                   count, count == 1 ? "sample" : "samples");
    for (const CharacterisedSample& s : lab.samples) {
      if (s.substrate != k) continue;
      fmt::format_to(std::back_inserter(out), "  line {}, t = {} d:\n", s.line,
                     text::significant_text(s.time));
      out += balance_lines(s.result.balances, s.pH);
      // The full influent is listed only for a substrate's sole sample; with several, the balances
      // alone are printed.
      if (count == 1) {
        out += "  influent:\n";
        out += influent_lines(s.result.influent);
      }
    }
  }
  // With a single substrate nothing is mixed, so this part is left out.
  if (lab.substrates.size() > 1) {
    fmt::format_to(std::back_inserter(out), "mixed by flow: {} row{}", lab.table.times.size(),
                   lab.table.times.size() == 1 ? "" : "s");
    // The first row is read only if there is one; an empty table prints just "0 rows".
    if (!lab.table.times.empty()) {
      fmt::format_to(std::back_inserter(out), ", Q_D {} m3/d at t = {} d",
                     text::significant_text(lab.table.value(0, in::Q_D)),
                     text::significant_text(lab.table.times[0]));
    }
    out += "\n";
    if (lab.constant) {
      scenarios::InfluentVector mixed{};
      // value takes a row and a column position, so using the signal index i relies on the table's
      // columns standing in signal order from the first. A constant influent is read from row 0.
      for (std::size_t i = 0; i < kCharacterisedCount; ++i) mixed[i] = lab.table.value(0, i);
      out += influent_lines(mixed);
    }
  }
  out += lab_balances_close(lab) ? "balances: rounding only\n"
                                 : "balances: NOT CLOSED beyond rounding\n";
  for (const std::string& note : lab.notes) {
    fmt::format_to(std::back_inserter(out), "note: {}\n", note);
  }
  return out;
}

ordered_json lab_json(const scenarios::LabInfluent& lab) {
  ordered_json samples = ordered_json::array();
  for (const CharacterisedSample& s : lab.samples) {
    const Balances& b = s.result.balances;
    ordered_json balances;
    balances["COD"] = {{"states", b.cod},
                       {"measured", b.cod_measured},
                       {"residual", b.cod - b.cod_measured},
                       {"unit", "kg COD/m3"}};
    balances["COD_filtered"] = {{"states", b.filtered},
                                {"measured", b.filtered_measured},
                                {"residual", b.filtered - b.filtered_measured},
                                {"unit", "kg COD/m3"}};
    // All four keys are present with or without a TKN; measured and residual are then null, where
    // lab_text prints "(no TKN)" and a dash.
    balances["nitrogen"] = {
        {"states", b.nitrogen},
        {"measured", nullable(b.nitrogen_measured)},
        {"residual", b.nitrogen_measured ? ordered_json(b.nitrogen - *b.nitrogen_measured)
                                         : ordered_json(nullptr)},
        {"unit", "kmole N/m3"}};
    balances["charge"] = {{"residual", b.charge}, {"pH", s.pH}, {"unit", "kmole/m3"}};
    balances["carbon"] = {{"total", b.carbon},
                          {"inorganic", b.inorganic_carbon},
                          {"organic", b.carbon - b.inorganic_carbon},
                          {"unit", "kmole C/m3"}};
    ordered_json influent;
    for (std::size_t i = 0; i < kCharacterisedCount; ++i) {
      influent[std::string(in::kSignals[i].name)] =
          with_unit(s.result.influent[i], in::kSignals[i].unit);
    }
    // s.substrate indexes both substrates and sources, so the two lists must run in parallel.
    samples.push_back({{"substrate", lab.substrates[s.substrate]},
                       {"source", lab.sources[s.substrate]},
                       {"line", s.line},
                       {"time", with_unit(s.time, "d")},
                       {"influent", std::move(influent)},
                       {"balances", std::move(balances)},
                       {"rounding_only", scenarios::rounding_only(b)},
                       {"notes", s.result.notes}});
  }
  ordered_json columns = ordered_json::array();
  ordered_json units = ordered_json::array();
  // Time goes first in columns and units, matching the rows below: table column c is at position c
  // + 1 in all three.
  columns.push_back("time");
  units.push_back("d");
  for (const in::Index i : lab.table.columns) {
    columns.push_back(in::kSignals[i].name);
    units.push_back(in::kSignals[i].unit);
  }
  ordered_json rows = ordered_json::array();
  for (std::size_t r = 0; r < lab.table.times.size(); ++r) {
    // array() makes the one-element start an array explicitly; the cells are then appended after
    // the time.
    ordered_json row = ordered_json::array({lab.table.times[r]});
    for (std::size_t c = 0; c < lab.table.columns.size(); ++c) row.push_back(lab.table.value(r, c));
    rows.push_back(std::move(row));
  }
  // Besides the overall verdict, each sample has its own rounding_only, so a reader can find the
  // one that does not close.
  return {{"substrates", lab.substrates},
          {"constant", lab.constant},
          {"samples", std::move(samples)},
          {"influent", {{"columns", columns}, {"units", units}, {"rows", rows}}},
          {"balances_rounding_only", lab_balances_close(lab)},
          {"notes", lab.notes}};
}

}  // namespace adm1::core
