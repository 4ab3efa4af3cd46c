#include "app/core/lab_report.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "model/layout.hpp"

namespace adm1::core {

namespace in = model::influent;
using nlohmann::ordered_json;
using scenarios::Balances;
using scenarios::CharacterisedSample;

namespace {

using scenarios::kCharacterisedCount;

std::string format(const char* pattern, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

std::string balance_lines(const Balances& b, double pH) {
  std::string out;
  out += format("    %-14s %14s %14s %12s\n", "balance", "states", "measured", "residual");
  out += format("    %-14s %14.6g %14.6g %12.3g  kg COD/m3\n", "COD", b.cod, b.cod_measured,
                b.cod - b.cod_measured);
  out += format("    %-14s %14.6g %14.6g %12.3g  kg COD/m3\n", "COD_filtered", b.filtered,
                b.filtered_measured, b.filtered - b.filtered_measured);
  if (b.nitrogen_measured) {
    out += format("    %-14s %14.6g %14.6g %12.3g  kmole N/m3\n", "nitrogen (TKN)", b.nitrogen,
                  *b.nitrogen_measured, b.nitrogen - *b.nitrogen_measured);
  } else {
    out +=
        format("    %-14s %14.6g %14s %12s  kmole N/m3\n", "nitrogen", b.nitrogen, "(no TKN)", "-");
  }
  out += format("    %-14s %14s %14s %12.3g  kmole/m3 at pH %g\n", "charge", "", "", b.charge, pH);
  out += format("    %-14s %14.6g %14s %12s  kmole C/m3 (inorganic %.6g, organic %.6g)\n", "carbon",
                b.carbon, "", "", b.inorganic_carbon, b.carbon - b.inorganic_carbon);
  return out;
}

std::string influent_lines(const scenarios::InfluentVector& x) {
  std::string out;
  for (std::size_t i = 0; i < kCharacterisedCount; ++i) {
    out += format("    %-8s %14.6g  %-18s %s\n", std::string(in::kSignals[i].name).c_str(), x[i],
                  std::string(in::kSignals[i].unit).c_str(), std::string(in::kMeanings[i]).c_str());
  }
  return out;
}

ordered_json with_unit(double value, std::string_view unit) {
  return {{"value", value}, {"unit", unit}};
}

ordered_json nullable(const std::optional<double>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

}  // namespace

bool lab_balances_close(const scenarios::LabInfluent& lab) {
  return std::all_of(lab.samples.begin(), lab.samples.end(), [](const CharacterisedSample& s) {
    return scenarios::rounding_only(s.result.balances);
  });
}

std::string lab_text(const scenarios::LabInfluent& lab) {
  std::string out;
  for (std::size_t k = 0; k < lab.substrates.size(); ++k) {
    std::size_t count = 0;
    for (const CharacterisedSample& s : lab.samples) count += s.substrate == k;
    fmt::format_to(std::back_inserter(out), "{} ({}), {} {}:\n", lab.substrates[k], lab.sources[k],
                   count, count == 1 ? "sample" : "samples");
    for (const CharacterisedSample& s : lab.samples) {
      if (s.substrate != k) continue;
      out += format("  line %zu, t = %g d:\n", s.line, s.time);
      out += balance_lines(s.result.balances, s.pH);
      if (count == 1) {
        out += "  influent:\n";
        out += influent_lines(s.result.influent);
      }
    }
  }
  if (lab.substrates.size() > 1) {
    out += format("mixed by flow: %zu row%s", lab.table.times.size(),
                  lab.table.times.size() == 1 ? "" : "s");
    if (!lab.table.times.empty()) {
      out += format(", Q_D %g m3/d at t = %g d", lab.table.value(0, in::Q_D), lab.table.times[0]);
    }
    out += "\n";
    if (lab.constant) {
      scenarios::InfluentVector mixed{};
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
  columns.push_back("time");
  units.push_back("d");
  for (const in::Index i : lab.table.columns) {
    columns.push_back(in::kSignals[i].name);
    units.push_back(in::kSignals[i].unit);
  }
  ordered_json rows = ordered_json::array();
  for (std::size_t r = 0; r < lab.table.times.size(); ++r) {
    ordered_json row = ordered_json::array({lab.table.times[r]});
    for (std::size_t c = 0; c < lab.table.columns.size(); ++c) row.push_back(lab.table.value(r, c));
    rows.push_back(std::move(row));
  }
  return {{"substrates", lab.substrates},
          {"constant", lab.constant},
          {"samples", std::move(samples)},
          {"influent", {{"columns", columns}, {"units", units}, {"rows", rows}}},
          {"balances_rounding_only", lab_balances_close(lab)},
          {"notes", lab.notes}};
}

}  // namespace adm1::core
