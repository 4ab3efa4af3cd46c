#include "app/formats/plot_page.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <sstream>

#include "app/formats/column_units.hpp"
#include "app/formats/plot.hpp"
#include "app/formats/text_file.hpp"
#include "model/layout.hpp"
#include "text/input_error.hpp"
#include "text/nearest_name.hpp"
#include "text/number_text.hpp"
#include "text/shown.hpp"

namespace adm1::formats {

using text::InputError;
using text::number_text;
using text::shown;

namespace {

namespace fs = std::filesystem;

// A curve is a column of the results, or the methane share of the dry gas
// computed from the three partial pressures.
constexpr std::string_view kMethanePercent = "methane_percent";

struct Curve {
  std::string column;
  std::string label;
  bool right = false;     // on the second y axis
  bool optional = false;  // a measured series' own panel: its line only where a run has it
};

struct Panel {
  std::string name;
  std::string title;
  std::vector<Curve> curves;
};

std::vector<Panel> default_page() {
  return {
      {"ph", "pH", {{"pH", "pH", false}}},
      {"biogas",
       "Biogas flow q_gas_norm: wet, at T_op and atmospheric pressure (not normal conditions)",
       {{"q_gas_norm", "biogas flow q_gas_norm", false}}},
      {"methane", "Methane in the dry gas", {{std::string(kMethanePercent), "methane", false}}},
      {"vfa",
       "Volatile fatty acids",
       {{"S_ac", "acetate S_ac", false},
        {"S_pro", "propionate S_pro", false},
        {"S_bu", "butyrate S_bu", false},
        {"S_va", "valerate S_va", false}}},
      {"nitrogen",
       "Nitrogen",
       {{"S_IN", "inorganic nitrogen S_IN (left)", false},
        {"S_nh3", "free ammonia S_nh3 (right)", true}}},
      {"hydrogen",
       "Hydrogen",
       {{"p_gas_h2", "head space p_gas_h2 (left)", false},
        {"S_h2", "dissolved S_h2 (right)", true}}},
  };
}

// The operator's panels, on the default page of results written with
// --figures: what a plant is run by beside the model's own states.
std::vector<Panel> figure_panels() {
  return {
      {"operator",
       "FOS/TAC and alkalinity",
       {{"FOS_TAC", "FOS/TAC (left)", false}, {"alkalinity_CaCO3", "alkalinity (right)", true}}},
      {"yield",
       "Methane at normal conditions (0 °C, 1.013 bar)",
       {{"q_ch4_normal", "methane flow q_ch4_normal (left)", false},
        {"methane_total_normal", "since the start (right)", true}}},
  };
}

constexpr std::array<std::string_view, 8> kColours{"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e",
                                                   "#9467bd", "#8c564b", "#e377c2", "#7f7f7f"};

// A title or label as a gnuplot string: what the quotes cannot carry
// becomes '?', since a label is not worth refusing a plot over.
std::string text_quote(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    if (c == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

// An infinity is no point to draw either: a gap, as NaN is.
double drawn_value(double value) {
  return std::isfinite(value) ? value : std::numeric_limits<double>::quiet_NaN();
}

// Where a curve's values come from in one run's table.
struct Source {
  bool present = false;
  std::size_t column = 0;
  std::array<std::size_t, 3> pressures{};  // methane share: p_gas_h2, p_gas_ch4, p_gas_co2
};

Source source_of(const ResultsTable& table, std::string_view column) {
  Source s;
  if (column == kMethanePercent) {
    const auto h2 = table.column("p_gas_h2");
    const auto ch4 = table.column("p_gas_ch4");
    const auto co2 = table.column("p_gas_co2");
    if (!h2 || !ch4 || !co2) return s;
    s.present = true;
    s.pressures = {*h2, *ch4, *co2};
    return s;
  }
  if (const auto at = table.column(column)) {
    s.present = true;
    s.column = *at;
  }
  return s;
}

double value_of(const ResultsTable& table, std::size_t row, const Source& s, bool methane) {
  if (!methane) return table.value(row, s.column);
  const double ch4 = table.value(row, s.pressures[1]);
  const double dry = table.value(row, s.pressures[0]) + ch4 + table.value(row, s.pressures[2]);
  return 100.0 * ch4 / dry;  // 0/0 is a gap, not a zero
}

std::string unit_of(const std::vector<PlotRun>& runs, std::string_view column) {
  if (column == kMethanePercent) return "%";
  for (const PlotRun& run : runs) {
    if (const auto at = run.table.column(column); at && *at < run.table.units.size()) {
      if (!run.table.units[*at].empty()) return run.table.units[*at];
    }
  }
  return std::string(column_unit(column).value_or(""));
}

std::string joined(const std::vector<std::string>& values) {
  return fmt::format("{}", fmt::join(values, ", "));
}

// The panels the choice asks for, each curve a column of at least one run.
std::vector<Panel> chosen_panels(const PlotChoice& choice) {
  std::vector<Panel> page = default_page();
  for (Panel& panel : figure_panels()) page.push_back(std::move(panel));
  std::vector<Panel> panels;
  for (const std::string& name : choice.panels) {
    const auto it =
        std::find_if(page.begin(), page.end(), [&](const Panel& p) { return p.name == name; });
    if (it == page.end()) {
      throw InputError(
          fmt::format("--panel: no panel {}; choose {}", shown(name), joined(plot_panel_names())));
    }
    panels.push_back(*it);
  }
  for (const std::string& entry : choice.vars) {
    Panel panel;
    std::size_t begin = 0;
    while (begin <= entry.size()) {
      const std::size_t plus = std::min(entry.find('+', begin), entry.size());
      std::string column = entry.substr(begin, plus - begin);
      if (column.empty()) {
        throw InputError(fmt::format("--vars: {} has an empty name", shown(entry)));
      }
      if (!panel.title.empty()) panel.title += ", ";
      panel.title += column;
      panel.curves.push_back({column, column, false});
      begin = plus + 1;
    }
    panels.push_back(std::move(panel));
  }
  if (panels.empty()) return default_page();
  return panels;
}

// The lower and upper end of an axis that shows every value with a little
// room; a quantity that never goes below zero keeps zero as its floor when
// the room would reach below it. Positive values over four decades or more
// (a healthy run beside a soured one) get a logarithmic axis, on which both
// can be read.
struct Range {
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  std::size_t count = 0;  // of the finite values added
  void add(double v) {
    if (!std::isfinite(v)) return;
    ++count;
    low = std::min(low, v);
    high = std::max(high, v);
  }
  [[nodiscard]] bool empty() const { return low > high; }
  [[nodiscard]] bool logarithmic() const { return !empty() && low > 0.0 && high >= 1e4 * low; }
  [[nodiscard]] std::string text() const {
    if (logarithmic()) {
      return fmt::format("[{}:{}]", number_text(low / 1.5), number_text(high * 1.5));
    }
    double margin = 0.05 * (high - low);
    if (margin == 0.0) margin = std::max(0.05 * std::abs(high), 1e-12);
    double bottom = low - margin;
    if (low >= 0.0 && bottom < 0.0) bottom = 0.0;
    return fmt::format("[{}:{}]", number_text(bottom), number_text(high + margin));
  }
};

std::string file_name(std::string_view path) {
  return fs::path(std::string(path)).filename().string();
}

// Distinct values in order of first appearance.
void add_distinct(std::vector<std::string>& values, const std::string& value) {
  if (!value.empty() && std::find(values.begin(), values.end(), value) == values.end()) {
    values.push_back(value);
  }
}

// "ADM1 digester: scenario year.toml, model ode" from the runs' notes, or
// the file names where the files say nothing of their run.
std::string page_title(const std::vector<PlotRun>& runs, const PlotChoice& choice) {
  std::vector<std::string> scenarios;
  std::vector<std::string> models;
  std::vector<std::string> files;
  for (const PlotRun& run : runs) {
    const std::string scenario = run.table.note("scenario");
    add_distinct(scenarios, scenario == "default" ? scenario : file_name(scenario));
    add_distinct(models, run.table.note("model"));
    add_distinct(files, file_name(run.source));
  }
  std::vector<std::string> parts;
  if (!scenarios.empty()) {
    parts.push_back(
        fmt::format("{} {}", scenarios.size() == 1 ? "scenario" : "scenarios", joined(scenarios)));
  }
  if (!models.empty()) {
    parts.push_back(fmt::format("{} {}", models.size() == 1 ? "model" : "models", joined(models)));
  }
  std::string what = parts.empty() ? joined(files) : fmt::format("{}", fmt::join(parts, "; "));
  if (choice.from || choice.to) {
    fmt::format_to(std::back_inserter(what), "; t = {} to {} d",
                   choice.from ? number_text(*choice.from) : std::string("start"),
                   choice.to ? number_text(*choice.to) : std::string("end"));
  }
  return fmt::format("ADM1 digester: {}", what);
}

std::string point_or_line(std::size_t rows) {
  return rows == 1 ? "with points pt 7" : "with lines";  // one point makes no line
}

// Overlaid runs that agree lie on one another; the earlier ones drawn wider
// stay visible as a rim around the later ones.
double run_width(std::size_t run, std::size_t runs) {
  return 1.0 + 1.5 * static_cast<double>(runs - 1 - run) / static_cast<double>(runs - 1);
}

std::string dashes(std::size_t curve) { return std::to_string(curve % 5 + 1); }

bool in_window(double t, const PlotChoice& choice) {
  return (!choice.from || t >= *choice.from) && (!choice.to || t <= *choice.to);
}

// Each run's rows inside the time window.
using WindowRows = std::vector<std::vector<std::size_t>>;

WindowRows window_rows(const std::vector<PlotRun>& runs, const PlotChoice& choice,
                       std::vector<std::string>& warnings) {
  WindowRows rows(runs.size());
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const ResultsTable& table = runs[r].table;
    if (table.rows() == 0) throw InputError(fmt::format("{}: no rows to plot", runs[r].source));
    for (std::size_t i = 0; i < table.rows(); ++i) {
      if (in_window(table.value(i, 0), choice)) rows[r].push_back(i);
    }
    if (rows[r].empty()) {
      warnings.push_back(
          fmt::format("{} has no rows in the time window; it is left out", runs[r].source));
    }
  }
  if (std::all_of(rows.begin(), rows.end(), [](const auto& r) { return r.empty(); })) {
    throw InputError("no results file has rows in the time window");
  }
  return rows;
}

// A curve of a panel with where each run holds it; the curves in page
// order are the columns of every run's data block after the time.
struct Placed {
  std::size_t panel;
  std::size_t curve;
  std::vector<Source> sources;  // per run
};

// "; did you mean 'q_ch4_normal'?" for a slip of a column a run has, or of
// a plant figure or state its run could have written (with --figures or
// --states); else ", which the plot needs".
std::string missing_column_hint(std::string_view column, const std::vector<PlotRun>& runs) {
  std::vector<std::string> present;
  for (const PlotRun& run : runs) {
    for (const std::string& c : run.table.columns) add_distinct(present, c);
  }
  std::vector<std::string> figures;
  for (const model::Signal& f : model::figure::kSignals) figures.emplace_back(f.name);
  // A figure the name begins (q_ch4 of q_ch4_normal) is likelier than a
  // column a letter away (S_ch4).
  const auto begun = std::find_if(figures.begin(), figures.end(), [&](const std::string& f) {
    return f.starts_with(column) && std::find(present.begin(), present.end(), f) == present.end();
  });
  constexpr std::string_view kFigureHint =
      ", which the plot needs; did you mean the plant figure '{}'? The results have it when "
      "written with --figures";
  if (begun != figures.end()) return fmt::format(kFigureHint, *begun);
  if (const auto near = text::nearest_name(column, present)) {
    return fmt::format(", which the plot needs; did you mean '{}'?", *near);
  }
  if (const auto near = text::nearest_name(column, figures)) {
    return fmt::format(kFigureHint, *near);
  }
  std::vector<std::string> states;
  for (const model::Signal& s : model::state::kSignals) {
    states.push_back(fmt::format("state.{}", s.name));
  }
  if (const auto near = text::nearest_name(column, states)) {
    return fmt::format(
        ", which the plot needs; did you mean '{}'? The results have it when written with "
        "--states",
        *near);
  }
  return ", which the plot needs";
}

std::vector<Placed> place_curves(const std::vector<Panel>& panels, const std::vector<PlotRun>& runs,
                                 std::vector<std::string>& warnings) {
  std::vector<Placed> placed;
  for (std::size_t p = 0; p < panels.size(); ++p) {
    for (std::size_t c = 0; c < panels[p].curves.size(); ++c) {
      const std::string& column = panels[p].curves[c].column;
      Placed item{p, c, {}};
      for (const PlotRun& run : runs) item.sources.push_back(source_of(run.table, column));
      const bool none = std::none_of(item.sources.begin(), item.sources.end(),
                                     [](const Source& s) { return s.present; });
      if (none && panels[p].curves[c].optional) continue;
      if (none) {
        const std::string what = column == kMethanePercent
                                     ? "the partial pressures p_gas_h2, p_gas_ch4, p_gas_co2"
                                     : fmt::format("`{}`", column);
        const std::string where = runs.size() == 1
                                      ? fmt::format("{}: no column", runs.front().source)
                                      : std::string("no results file has a column");
        throw InputError(
            fmt::format("{} {}{}; plots are drawn from the results of `adm1 run --output`", where,
                        what, missing_column_hint(column, runs)));
      }
      for (std::size_t r = 0; r < runs.size(); ++r) {
        if (!item.sources[r].present && !panels[p].curves[c].optional) {
          warnings.push_back(
              fmt::format("{} has no column `{}`; its curve is left out", runs[r].source, column));
        }
      }
      placed.push_back(std::move(item));
    }
  }
  return placed;
}

// A measured series drawn as points on a panel: its points in the window,
// in the panel's unit.
struct MeasuredPoints {
  std::size_t panel;
  bool right;
  std::string label;
  std::vector<std::pair<double, double>> points;  // time (d), value
};

// Where each measured series goes; on the default page a series no panel
// draws gets one of its own, appended to `panels`.
std::vector<MeasuredPoints> place_measured(const MeasuredData& measured, const PlotChoice& choice,
                                           std::vector<Panel>& panels,
                                           std::vector<std::string>& warnings) {
  const bool chosen = !choice.panels.empty() || !choice.vars.empty();
  std::vector<MeasuredPoints> placed;
  for (const MeasuredSeries& series : measured.series) {
    // The methane panel draws the share in per cent.
    const bool methane = series.name == "methane_fraction";
    const double scale = methane ? 100.0 : 1.0;
    MeasuredPoints item{0, false, fmt::format("measured {}", series.name), {}};
    for (std::size_t row = 0; row < series.values.size(); ++row) {
      const double t = measured.times[row];
      if (series.values[row] && in_window(t, choice)) {
        item.points.emplace_back(t, scale * *series.values[row]);
      }
    }
    if (item.points.empty()) {
      warnings.push_back(
          fmt::format("{}: the measured {} has no values in the time window; it is left out",
                      measured.source, series.name));
      continue;
    }
    bool found = false;
    for (std::size_t p = 0; p < panels.size() && !found; ++p) {
      for (const Curve& curve : panels[p].curves) {
        if (curve.column == series.name || (methane && curve.column == kMethanePercent)) {
          item.panel = p;
          item.right = curve.right;
          found = true;
          break;
        }
      }
    }
    if (!found && chosen) {
      warnings.push_back(
          fmt::format("{}: the measured {} is on none of the chosen panels; it is left out",
                      measured.source, series.name));
      continue;
    }
    if (!found) {
      panels.push_back({series.name, series.name, {{series.name, series.name, false, true}}});
      item.panel = panels.size() - 1;
    }
    placed.push_back(std::move(item));
  }
  return placed;
}

// Two panels a row, each about 800 by 420 pixels.
struct Grid {
  std::size_t rows;
  std::size_t columns;
};

Grid grid_for(std::size_t panels) {
  const std::size_t columns = panels == 1 ? 1 : 2;
  return {(panels + columns - 1) / columns, columns};
}

void write_terminal(std::ostringstream& out, Grid grid, const fs::path& output, PlotFormat format) {
  const std::string size =
      fmt::format("{},{}", grid.columns == 1 ? 1000 : 1600, 120 + 420 * grid.rows);
  out << "set encoding utf8\n";
  if (format == PlotFormat::png) {
    out << "set terminal pngcairo size " << size << " noenhanced font 'Sans,12' linewidth 1.5\n";
  } else {
    out << "set terminal svg size " << size
        << " noenhanced font 'Sans,12' linewidth 1.5 background rgb 'white'\n";
  }
  if (!output.empty()) out << "set output " << gnuplot_quote(output.string()) << '\n';
}

// A picture shows a few thousand points a curve: more only make gnuplot
// slow and the picture no richer.
// A longer window is cut into kPlotStretches stretches, and of each the
// first row and the rows where a curve is at its least or greatest are
// kept, so that every peak and trough is drawn.
constexpr std::size_t kPlotStretches = 2000;

WindowRows decimated(const std::vector<PlotRun>& runs, const WindowRows& rows,
                     const std::vector<Panel>& panels, const std::vector<Placed>& placed) {
  WindowRows kept(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::vector<std::size_t>& all = rows[r];
    if (all.size() <= 3 * kPlotStretches) {
      kept[r] = all;
      continue;
    }
    const ResultsTable& table = runs[r].table;
    const std::size_t stretch = (all.size() + kPlotStretches - 1) / kPlotStretches;
    std::vector<std::size_t> chosen;
    for (std::size_t begin = 0; begin < all.size(); begin += stretch) {
      const std::size_t end = std::min(begin + stretch, all.size());
      chosen.clear();
      chosen.push_back(all[begin]);
      for (const Placed& item : placed) {
        const Source& s = item.sources[r];
        if (!s.present) continue;
        const bool methane = panels[item.panel].curves[item.curve].column == kMethanePercent;
        std::size_t least = all[begin];
        std::size_t most = all[begin];
        double low = value_of(table, least, s, methane);
        double high = low;
        for (std::size_t k = begin + 1; k < end; ++k) {
          const double v = value_of(table, all[k], s, methane);
          if (v < low) {
            low = v;
            least = all[k];
          }
          if (v > high) {
            high = v;
            most = all[k];
          }
        }
        chosen.push_back(least);
        chosen.push_back(most);
      }
      std::sort(chosen.begin(), chosen.end());
      chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
      kept[r].insert(kept[r].end(), chosen.begin(), chosen.end());
    }
    if (kept[r].back() != all.back()) kept[r].push_back(all.back());
  }
  return kept;
}

// How far the data reach: each panel's axes, and the time; `settled_*` the
// same from the end of the start-up on.
struct Extent {
  std::vector<Range> left;
  std::vector<Range> right;
  std::vector<Range> settled_left;
  std::vector<Range> settled_right;
  Range time;
};

// The first part of a run whose values alone may not set an axis: a start
// state away from the run's own level sweeps through a range that would
// squash everything after it into a line.
constexpr double kStartUpShare = 0.05;  // of the plotted time span
// The settled range is taken when the whole is this many times wider.
constexpr double kSquashed = 3.0;

// The range an axis shows, and whether it leaves the start-up out.
std::pair<Range, bool> axis_range(const Range& whole, const Range& settled) {
  // A few samples are no run to judge a start-up by.
  constexpr std::size_t kFewest = 10;
  if (whole.empty() || settled.count < kFewest) return {whole, false};
  const double settled_span = settled.high - settled.low;
  const double whole_span = whole.high - whole.low;
  if (whole.logarithmic() && !settled.logarithmic() && settled.low > 0.0 &&
      whole.high / whole.low > kSquashed * kSquashed * std::max(settled.high / settled.low, 1.0)) {
    return {settled, true};
  }
  if (whole.logarithmic()) return {whole, false};
  const double floor_span = std::max(settled_span, 1e-3 * std::abs(settled.high));
  if (whole_span > kSquashed * floor_span && floor_span > 0.0) return {settled, true};
  return {whole, false};
}

// The name of a data file's variable, and how a plot reads it.
std::string run_data(std::size_t r) { return fmt::format("run_data{}", r); }
std::string measured_data(std::size_t k) { return fmt::format("measured_data{}", k); }
std::string binary_source(const std::string& name, std::size_t columns) {
  return fmt::format("{} binary format='%{}float64'", name, columns);
}

// Each run's rows, and each measured series's points, as data files.
Extent write_data(std::vector<PlotData>& data, const std::vector<PlotRun>& runs,
                  const WindowRows& rows, const std::vector<Panel>& panels,
                  const std::vector<Placed>& placed, const std::vector<MeasuredPoints>& measured,
                  double settled_from) {
  const std::size_t n = panels.size();
  Extent extent{std::vector<Range>(n),
                std::vector<Range>(n),
                std::vector<Range>(n),
                std::vector<Range>(n),
                {}};
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const ResultsTable& table = runs[r].table;
    PlotData block{run_data(r), 1 + placed.size(), {}};
    block.values.reserve(rows[r].size() * block.columns);
    for (const std::size_t i : rows[r]) {
      const double t = table.value(i, 0);
      extent.time.add(t);
      block.values.push_back(drawn_value(t));
      for (const Placed& item : placed) {
        const Source& s = item.sources[r];
        const Curve& curve = panels[item.panel].curves[item.curve];
        const double v = s.present ? value_of(table, i, s, curve.column == kMethanePercent)
                                   : std::numeric_limits<double>::quiet_NaN();
        (curve.right ? extent.right : extent.left)[item.panel].add(v);
        if (t >= settled_from) {
          (curve.right ? extent.settled_right : extent.settled_left)[item.panel].add(v);
        }
        block.values.push_back(drawn_value(v));
      }
    }
    data.push_back(std::move(block));
  }
  for (std::size_t k = 0; k < measured.size(); ++k) {
    PlotData block{measured_data(k), 2, {}};
    for (const auto& [t, v] : measured[k].points) {
      extent.time.add(t);
      (measured[k].right ? extent.right : extent.left)[measured[k].panel].add(v);
      (measured[k].right ? extent.settled_right : extent.settled_left)[measured[k].panel].add(v);
      block.values.push_back(drawn_value(t));
      block.values.push_back(drawn_value(v));
    }
    data.push_back(std::move(block));
  }
  return extent;
}

// An axis of one curve names it with its unit; one of several gives their
// units.
std::string axis_label(const Panel& panel, const std::vector<PlotRun>& runs, bool on_right) {
  std::vector<std::string> names;
  std::vector<std::string> units;
  for (const Curve& curve : panel.curves) {
    if (curve.right != on_right) continue;
    names.push_back(curve.column == kMethanePercent ? "methane" : curve.column);
    add_distinct(units, unit_of(runs, curve.column));
  }
  std::string text = names.size() == 1 ? names.front() : std::string();
  const std::string unit = joined(units);
  if (!unit.empty() && unit != "-") {
    text += text.empty() ? unit : fmt::format(" ({})", unit);
  }
  return text_quote(text);
}

// The plot command of panel `p`. Overlaid runs are told apart by colour and
// the curves of a panel by their dashes; the key then names each once
// instead of every pair.
std::string plot_command(std::size_t p, const std::vector<Panel>& panels,
                         const std::vector<Placed>& placed, const std::vector<PlotRun>& runs,
                         const WindowRows& rows, const std::vector<MeasuredPoints>& measured) {
  const Panel& panel = panels[p];
  const bool overlay = runs.size() > 1;
  const bool key_by_parts = overlay && panel.curves.size() > 1;
  std::vector<std::string> elements;
  for (std::size_t k = 0; k < placed.size(); ++k) {
    if (placed[k].panel != p) continue;
    const Curve& curve = panel.curves[placed[k].curve];
    for (std::size_t r = 0; r < runs.size(); ++r) {
      if (!placed[k].sources[r].present || rows[r].empty()) continue;
      std::ostringstream element;
      element << binary_source(run_data(r), 1 + placed.size()) << " using 1:" << (k + 2)
              << (curve.right ? " axes x1y2 " : " axes x1y1 ") << point_or_line(rows[r].size())
              << " lc rgb '" << kColours[(overlay ? r : placed[k].curve) % kColours.size()] << "'";
      if (overlay) {
        element << " lw " << number_text(run_width(r, runs.size())) << " dt "
                << dashes(placed[k].curve);
      }
      if (key_by_parts) {
        element << " notitle";
      } else {
        element << " title " << text_quote(overlay ? runs[r].label : curve.label);
      }
      elements.push_back(element.str());
    }
  }
  if (key_by_parts) {
    for (std::size_t c = 0; c < panel.curves.size(); ++c) {
      elements.push_back(fmt::format("keyentry with lines lc rgb 'black' dt {} title {}", dashes(c),
                                     text_quote(panel.curves[c].label)));
    }
    for (std::size_t r = 0; r < runs.size(); ++r) {
      elements.push_back(fmt::format(
          "keyentry with lines lc rgb '{}' lw {} title {}", kColours[r % kColours.size()],
          number_text(run_width(r, runs.size())), text_quote(runs[r].label)));
    }
  }
  // Measured points over the lines, in black so that they stand apart from
  // every run's colour.
  for (std::size_t k = 0; k < measured.size(); ++k) {
    if (measured[k].panel != p) continue;
    elements.push_back(
        fmt::format("{} using 1:2 axes {} with points pt 7 ps 0.7 lc rgb 'black' title {}",
                    binary_source(measured_data(k), 2), measured[k].right ? "x1y2" : "x1y1",
                    text_quote(measured[k].label)));
  }
  return fmt::format("plot {}\n", fmt::join(elements, ", "));
}

}  // namespace

std::vector<std::string> plot_panel_names() {
  std::vector<std::string> names;
  for (const Panel& panel : default_page()) names.push_back(panel.name);
  for (const Panel& panel : figure_panels()) names.push_back(panel.name);
  return names;
}

PlotScript page_script(const std::vector<PlotRun>& runs, const PlotChoice& choice,
                       const fs::path& output, PlotFormat format, const MeasuredData* measured) {
  if (runs.empty()) throw InputError("plot: no results file to draw");
  for (const auto& [name, bound] : {std::pair{"--from", choice.from}, {"--to", choice.to}}) {
    if (bound && !std::isfinite(*bound)) {
      throw InputError(fmt::format("{} must be a time in days, not {}", name, number_text(*bound)));
    }
  }
  if (choice.from && choice.to && !(*choice.from < *choice.to)) {
    throw InputError(fmt::format("--from {} is not before --to {}", number_text(*choice.from),
                                 number_text(*choice.to)));
  }
  PlotScript result;
  std::vector<Panel> panels = chosen_panels(choice);
  if (choice.panels.empty() && choice.vars.empty()) {
    for (Panel& panel : figure_panels()) {
      const bool all_present = std::all_of(runs.begin(), runs.end(), [&](const PlotRun& run) {
        return std::all_of(panel.curves.begin(), panel.curves.end(),
                           [&](const Curve& c) { return run.table.column(c.column).has_value(); });
      });
      if (all_present) panels.push_back(std::move(panel));
    }
  }
  const WindowRows rows = window_rows(runs, choice, result.warnings);
  const std::vector<MeasuredPoints> points =
      measured ? place_measured(*measured, choice, panels, result.warnings)
               : std::vector<MeasuredPoints>{};
  const std::vector<Placed> placed = place_curves(panels, runs, result.warnings);
  const WindowRows shown_rows = decimated(runs, rows, panels, placed);

  std::ostringstream out;
  const Grid grid = grid_for(panels.size());
  write_terminal(out, grid, output, format);
  // A window the user chose is shown whole; otherwise the start-up of the
  // first run in the window may not squash the axes.
  double settled_from = -std::numeric_limits<double>::infinity();
  if (!choice.from && !choice.to) {
    Range time;
    for (std::size_t r = 0; r < runs.size(); ++r) {
      for (const std::size_t i : rows[r]) time.add(runs[r].table.value(i, 0));
    }
    if (!time.empty()) settled_from = time.low + kStartUpShare * (time.high - time.low);
  }
  const Extent extent =
      write_data(result.data, runs, shown_rows, panels, placed, points, settled_from);

  out << "set multiplot layout " << grid.rows << "," << grid.columns << " title "
      << text_quote(page_title(runs, choice)) << " font 'Sans,16'\n"
      << "set grid\n"
         "set key below horizontal\n"
         "set xlabel 'time (d)'\n"
         "set ytics nomirror\n"
         "set format y '%g'\n"
         "set format y2 '%g'\n"
         "set lmargin 12\n"
         "set rmargin 14\n";
  const double from = choice.from.value_or(extent.time.low);
  const double to = choice.to.value_or(extent.time.high);
  const double half = from < to ? 0.0 : 0.5;  // a single time still gets an axis
  out << "set xrange [" << number_text(from - half) << ":" << number_text(to + half) << "]\n";

  for (std::size_t p = 0; p < panels.size(); ++p) {
    const auto [left, left_clipped] = axis_range(extent.left[p], extent.settled_left[p]);
    const auto [right, right_clipped] = axis_range(extent.right[p], extent.settled_right[p]);
    const std::string title =
        fmt::format("{}{}", panels[p].title,
                    left_clipped || right_clipped ? " (start-up beyond the axis)" : "");
    out << "set title " << text_quote(title) << '\n'
        << "set ylabel " << axis_label(panels[p], runs, false) << '\n'
        << (left.logarithmic() ? "set logscale y\n" : "unset logscale y\n") << "set yrange "
        << (left.empty() ? "[0:1]" : left.text()) << '\n';
    if (!right.empty()) {
      out << "set y2label " << axis_label(panels[p], runs, true) << '\n'
          << (right.logarithmic() ? "set logscale y2\n" : "unset logscale y2\n") << "set y2range "
          << right.text() << "\n"
          << "set y2tics\n";
    }
    out << plot_command(p, panels, placed, runs, rows, points);
    if (!right.empty()) out << "unset y2tics\nunset y2label\n";
  }
  out << "unset multiplot\n"
         "set output\n";
  result.text = out.str();
  return result;
}

}  // namespace adm1::formats
