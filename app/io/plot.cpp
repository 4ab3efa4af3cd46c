/*
 * Draws a results CSV as one picture of four panels by way of gnuplot. plot_results_file checks
 * the output name, reads the table, has plot_script turn it into a script, and runs gnuplot on a
 * temporary file that is moved onto the target once it is found not to be empty. The numbers sit
 * in a `$data` block inside the script. data_block fixes the order of its columns and the plot
 * commands in plot_script pick them by number, so the two must change together.
 */
#include "app/io/plot.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>
#include <system_error>

#include "app/io/input_error.hpp"
#include "app/io/number_text.hpp"
#include "app/io/progress.hpp"
#include "app/io/replacement_file.hpp"
#include "app/io/text_file.hpp"
#include "model/layout.hpp"

namespace adm1::io {
namespace {

namespace e = model::effluent;

// The columns of the page, in the order of the inline data block.
constexpr std::array kNeeded{e::pH,        e::q_gas_norm, e::p_gas_h2, e::p_gas_ch4,
                             e::p_gas_co2, e::S_ac,       e::S_pro,    e::S_bu,
                             e::S_va,      e::S_IN,       e::S_nh3};

// Infinities become NaN as well: gnuplot leaves a NaN point undrawn, so a failed run shows a gap.
std::string data_text(double value) { return std::isfinite(value) ? number_text(value) : "NaN"; }

// The data travel inside the script, so gnuplot opens no file of ours.
void data_block(std::ostringstream& out, const ResultsTable& results, std::string_view name) {
  // at[i] is the table's column for kNeeded[i]. All lookups come before the first row is written,
  // so a missing column is reported by name rather than halfway through the block.
  std::array<std::size_t, kNeeded.size()> at{};
  for (std::size_t i = 0; i < kNeeded.size(); ++i) {
    const std::string_view column = e::kSignals[kNeeded[i]].name;
    const auto found = results.column(column);
    if (!found) {
      throw InputError(std::string(name) + ": no column `" + std::string(column) +
                       "`, which the plot needs; plots are drawn from the results of `adm1 run "
                       "--output`");
    }
    at[i] = *found;
  }
  // Goes from signal to its place in kNeeded to the table's column: p_gas_ch4 stands at place 3,
  // so at[3] is read. The index must be one of kNeeded, as the result of the search is used
  // unchecked.
  const auto value = [&](std::size_t row, e::Index index) {
    const auto* i = std::find(kNeeded.begin(), kNeeded.end(), index);
    return results.value(row, at[static_cast<std::size_t>(i - kNeeded.begin())]);
  };
  out << "$data << EOD\n";
  for (std::size_t r = 0; r < results.rows(); ++r) {
    // Dry gas is hydrogen, methane and carbon dioxide, without water vapour. Pressures of 0, 0.6
    // and 0.4 give 100 * 0.6 / 1.0 = 60 percent; three zeros give 0/0, which data_text writes as
    // NaN.
    const double dry = value(r, e::p_gas_h2) + value(r, e::p_gas_ch4) + value(r, e::p_gas_co2);
    const double methane_percent = 100.0 * value(r, e::p_gas_ch4) / dry;
    // Block columns 1 to 4 are time, pH, gas flow and methane percent. Table column 0 is the time
    // because parse_results_csv refuses any other first column.
    out << data_text(results.value(r, 0)) << ' ' << data_text(value(r, e::pH)) << ' '
        << data_text(value(r, e::q_gas_norm)) << ' ' << data_text(methane_percent);
    // Block columns 5 to 10, in this order: acetate is 1:5 in the script and free ammonia 1:10.
    for (const auto index : {e::S_ac, e::S_pro, e::S_bu, e::S_va, e::S_IN, e::S_nh3}) {
      out << ' ' << data_text(value(r, index));
    }
    out << '\n';
  }
  out << "EOD\n";
}

// A file name for the title: whatever gnuplot's quotes cannot carry
// becomes '?', since a title is not worth refusing a plot over.
std::string title_text(std::string_view name) {
  std::string text(name);
  for (char& c : text) {
    // gnuplot_quote would throw on these same characters. The unsigned cast keeps bytes from 0x80
    // up, so a UTF-8 name survives; "a<tab>b.csv" becomes "a?b.csv".
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  if (!text.empty() && (text.front() == '|' || text.front() == '<')) text.insert(0, " ");
  return text;
}

}  // namespace

PlotFormat plot_format_for(const std::filesystem::path& output) {
  // Case does not matter: "out.PNG" is a png. A name without an extension gives an empty string
  // here and ends in the throw.
  std::string extension = output.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".png") return PlotFormat::png;
  if (extension == ".svg") return PlotFormat::svg;
  throw InputError("plot file " + quoted(output) +
                   ": the name must end in .png or .svg, which chooses the format");
}

// Makes a single-quoted gnuplot string, in which a backslash is plain text and a quote is written
// twice: it's becomes 'it''s'. It throws rather than alter the text, since a changed file name
// would be another file.
std::string gnuplot_quote(std::string_view text) {
  const auto control = std::find_if(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
  if (control != text.end()) {
    throw InputError(shown(text) +
                     ": gnuplot cannot take a name with a newline or another control "
                     "character; rename the file");
  }
  if (!text.empty() && (text.front() == '|' || text.front() == '<')) {
    throw InputError(shown(text) + ": gnuplot would run a name starting with '" +
                     std::string(1, text.front()) + "' as a command");
  }
  std::string out = "'";
  for (const char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string plot_script(const ResultsTable& results, std::string_view source_name,
                        const std::filesystem::path& output, PlotFormat format) {
  // Comes before any output is built, so the style choice below only has to tell one row from
  // several.
  if (results.rows() == 0) {
    throw InputError(std::string(source_name) + ": no rows to plot");
  }
  std::ostringstream out;
  out << "set encoding utf8\n";
  if (format == PlotFormat::png) {
    // With noenhanced, the underscore in names such as S_ac is printed as it is instead of
    // starting a subscript.
    out << "set terminal pngcairo size 1600,1100 noenhanced font 'Sans,12' linewidth 1.5\n";
  } else {
    out << "set terminal svg size 1600,1100 noenhanced font 'Sans,12' linewidth 1.5 "
           "background rgb 'white'\n";
  }
  // The output must be set before multiplot starts, so that all four panels land in the one file.
  out << "set output " << gnuplot_quote(output.string()) << '\n';
  data_block(out, results, source_name);
  // One point cannot make a line.
  const std::string style = results.rows() == 1 ? "with points pt 7" : "with lines";
  const std::string title =
      "ADM1 digester: " + title_text(std::filesystem::path(source_name).filename().string());
  // These settings last for all four panels; each panel then changes just what differs. The fixed
  // margins keep the panels aligned whether or not they have a right-hand axis. Offsets are given
  // in the order left, right, top, bottom.
  out << "set multiplot layout 2,2 title " << gnuplot_quote(title) << " font 'Sans,16'\n"
      << "set grid\n"
         "set key below horizontal\n"
         "set autoscale xfix\n"
         "set xlabel 'time (d)'\n"
         "set offsets 0, 0, graph 0.05, graph 0.05\n"
         "set ytics nomirror\n"
         "set lmargin 12\n"
         "set rmargin 14\n"
         "set tmargin 3\n"
         "set bmargin 6\n";
  out << "set title 'pH'\n"
         "set ylabel 'pH (-)'\n"
         "plot $data using 1:2 "
      << style << " lc rgb '#1f77b4' title 'pH'\n";
  // Flow and methane percent have different units, so the second curve gets its own right-hand
  // axis. That axis is unset afterwards because it would otherwise carry over to the acids panel.
  out << "set title 'Biogas'\n"
         "set ylabel 'biogas flow q_gas_norm (m3/d)'\n"
         "set y2label 'methane in the dry gas (%)'\n"
         "set y2tics\n"
         "plot $data using 1:3 axes x1y1 "
      << style
      << " lc rgb '#2ca02c' title 'biogas flow (left)', "
         "$data using 1:4 axes x1y2 "
      << style << " lc rgb '#d62728' title 'methane fraction (right)'\n"
      << "unset y2tics\n"
         "unset y2label\n";
  // Concentrations start from their zero line; a margin below it would only
  // suggest negative values.
  out << "set offsets 0, 0, graph 0.05, 0\n"
         "set title 'Volatile fatty acids'\n"
         "set ylabel 'kg COD/m3'\n"
         "plot $data using 1:5 "
      << style << " lc rgb '#1f77b4' title 'acetate S_ac', $data using 1:6 " << style
      << " lc rgb '#ff7f0e' title 'propionate S_pro', $data using 1:7 " << style
      << " lc rgb '#2ca02c' title 'butyrate S_bu', $data using 1:8 " << style
      << " lc rgb '#9467bd' title 'valerate S_va'\n";
  // Puts back the bottom margin that the acids panel took away.
  out << "set offsets 0, 0, graph 0.05, graph 0.05\n"
         "set title 'Nitrogen'\n"
         "set ylabel 'inorganic nitrogen S_IN (kmole N/m3)'\n"
         "set y2label 'free ammonia S_nh3 (kmole N/m3)'\n"
         "set y2tics\n"
         "plot $data using 1:9 axes x1y1 "
      << style << " lc rgb '#8c564b' title 'S_IN (left)', $data using 1:10 axes x1y2 " << style
      << " lc rgb '#e377c2' title 'S_nh3 (right)'\n";
  // An empty `set output` makes gnuplot finish and close the picture; that has to follow the end
  // of the multiplot.
  out << "unset multiplot\n"
         "set output\n";
  return out.str();
}

void plot_results_file(const std::filesystem::path& results_csv,
                       const std::filesystem::path& output) {
  // Taken from the name the user gave: the temporary file that gnuplot writes ends in .tmp and
  // could not tell the format.
  const PlotFormat format = plot_format_for(output);
  // gnuplot gets an absolute name: a relative one could begin with '|'.
  std::error_code error;
  const std::filesystem::path target = std::filesystem::absolute(output, error);
  if (error) throw InputError("plot file " + quoted(output) + ": " + error.message());
  gnuplot_quote(target.string());  // refuse an unusable name before any work
  const ResultsTable results = read_results_csv(results_csv);

  // Created before the script, which has to contain the temporary name. From here on, an exception
  // removes the temporary file through the destructor and leaves an existing picture in place.
  ReplacementFile picture(target, "plot");
  const std::string script =
      plot_script(results, results_csv.string(), picture.temporary(), format);
  picture.close();  // gnuplot writes it by name
  {
    Progress progress("plotting", 0.0);
    run_gnuplot(script, [&progress] { progress.update(0.0); });
  }
  std::error_code size_error;
  // file_size runs first and sets size_error. On failure it returns the largest value, not 0, so
  // the second test is what catches a file that has gone missing.
  if (std::filesystem::file_size(picture.temporary(), size_error) == 0 || size_error) {
    throw std::runtime_error("gnuplot drew nothing into " + quoted(target));
  }
  picture.commit();
}

}  // namespace adm1::io
