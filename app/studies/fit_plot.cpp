/*
 * Turns a finished fit into a picture in two stages: the best scenario runs once more with dense
 * output, then a gnuplot script is built around that run and the measured cells. The script
 * carries its data inline, so gnuplot needs no other files. What ties the pieces together is the
 * series index: cells, the dense run, data blocks and colours all count series in the problem's
 * order. Gnuplot's output streams into the replacement file, whose commit comes last.
 */
#include "app/studies/fit_plot.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "app/formats/plot.hpp"
#include "app/formats/replacement_file.hpp"
#include "text/number_text.hpp"
#include "text/shown.hpp"

namespace adm1::studies {
namespace {

// Enough samples for a smooth line, few enough for a quick picture.
constexpr double kLineSamples = 500.0;

// Gnuplot takes NaN as an undefined point and leaves a gap, so one bad value doesn't spoil the
// plot.
std::string datum(double v) { return std::isfinite(v) ? text::number_text(v) : "NaN"; }

}  // namespace

std::string fit_plot_script(const FitProblem& problem, const FitResult& result, const Watched& line,
                            bool svg) {
  const std::vector<FitSeries>& series = problem.series();
  const std::vector<FitCell>& cells = problem.cells();
  const FitEvaluation& at = result.at_best;
  std::ostringstream out;
  // One panel per series plus the shared residual panel: three series give four panels and a
  // height of 1040.
  const std::size_t panels = series.size() + 1;
  const std::string size = fmt::format("1000,{}", 260 * panels);
  out << "set encoding utf8\n";
  if (svg) {
    out << "set terminal svg size " << size
        << " noenhanced font 'Sans,12' linewidth 1.5 background rgb 'white'\n";
  } else {
    out << "set terminal pngcairo size " << size << " noenhanced font 'Sans,12' linewidth 1.5\n";
  }
  // The blocks are named by index because a series name need not be a valid gnuplot identifier.
  // They must come before the plot commands that read them.
  for (std::size_t s = 0; s < series.size(); ++s) {
    out << "$measured" << s << " << EOD\n";
    for (const FitCell& c : cells) {
      if (c.series == s) out << datum(c.time) << ' ' << datum(c.measured) << '\n';
    }
    out << "EOD\n$simulated" << s << " << EOD\n";
    for (std::size_t i = 0; i < line.times.size(); ++i) {
      out << datum(line.times[i]) << ' ' << datum(line.series[s][i]) << '\n';
    }
    out << "EOD\n$residual" << s << " << EOD\n";
    // Walks by index because at.simulated runs parallel to cells. Simulated 7.30 against measured
    // 7.26 with sigma 0.02 plots as 2.
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (cells[c].series != s) continue;
      out << datum(cells[c].time) << ' '
          << datum((at.simulated[c] - cells[c].measured) / cells[c].sigma) << '\n';
    }
    out << "EOD\n";
  }
  out << "set multiplot layout " << panels << ",1 title "
      << formats::gnuplot_quote(fmt::format("Fit to {}", problem.data().source))
      << " font 'Sans,14'\n"
      << "set grid\nset key top right\n";
  static constexpr const char* kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd",
                                             "#ff7f0e", "#8c564b", "#e377c2", "#17becf"};
  for (std::size_t s = 0; s < series.size(); ++s) {
    const NamedQuantity& q = series[s].quantity;
    // The colours repeat from the ninth series on; the residual panel uses the same index, so a
    // series keeps its colour there.
    const char* colour = kColours[s % std::size(kColours)];
    out << "set xlabel 't [d]'\nset ylabel "
        << formats::gnuplot_quote(
               q.unit.empty() || q.unit == "-" ? q.name : fmt::format("{} [{}]", q.name, q.unit))
        << "\nplot $simulated" << s << " using 1:2 with lines lc rgb '" << colour
        << "' title 'simulated', $measured" << s << " using 1:2 with points pt 7 ps 0.6 lc rgb '"
        << colour << "' title 'measured'\n";
  }
  // The zero line opens the plot command, so the series can all be appended with a leading comma.
  out << "set xlabel 't [d]'\nset ylabel '(simulated - measured) / sigma'\n"
      << "plot 0 with lines lc rgb 'black' notitle";
  for (std::size_t s = 0; s < series.size(); ++s) {
    out << ", $residual" << s << " using 1:2 with points pt 7 ps 0.5 lc rgb '"
        << kColours[s % std::size(kColours)] << "' title "
        << formats::gnuplot_quote(series[s].quantity.name);
  }
  out << "\nunset multiplot\n";
  return out.str();
}

void draw_fit(const FitProblem& problem, const FitResult& result, formats::ReplacementFile& picture,
              formats::PlotFormat format) {
  scenarios::Scenario s = result.at_best.scenario;
  // A run of 100 days is sampled every 0.2; below half a day the floor of 1e-3 takes over.
  s.run.every = std::max(s.run.days / kLineSamples, 1e-3);
  std::vector<Quantity> watched;
  for (const FitSeries& f : problem.series()) watched.push_back(f.quantity.quantity);
  const Watched line = run_watched(s, watched, true, problem.context());
  // Checked before anything is written to the picture, since a failed run is reported by flag, not
  // by exception.
  if (!line.completed) {
    throw std::runtime_error(
        fmt::format("the run at the estimates for the plot failed: {}", line.failure));
  }
  const std::string script =
      fit_plot_script(problem, result, line, format == formats::PlotFormat::svg);
  std::size_t bytes = 0;
  formats::run_gnuplot(script, {}, [&](std::string_view data) {
    picture.write(data);
    bytes += data.size();
  });
  if (bytes == 0) {
    throw std::runtime_error(
        fmt::format("gnuplot drew nothing into {}", text::quoted(picture.target())));
  }
  picture.commit();
}

}  // namespace adm1::studies
