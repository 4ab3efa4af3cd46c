/*
 * Turns simulation results into a PNG or SVG picture by having gnuplot draw a script built from
 * them. Control runs from result files through `plot_results_files`, which checks names and labels
 * before it reads anything, to `draw_plot`, which builds the script, collects the picture bytes
 * from gnuplot and commits them last. A failure at any step leaves by exception, so the commit is
 * reached only with a picture in hand. `plot_script` stops at the script text and data, without
 * running gnuplot.
 */
#include "app/formats/plot.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <sstream>
#include <system_error>

#include "app/formats/file_identity.hpp"
#include "app/formats/progress.hpp"
#include "app/formats/replacement_file.hpp"
#include "app/formats/text_file.hpp"
#include "model/layout.hpp"
#include "text/input_error.hpp"
#include "text/number_text.hpp"
#include "text/shown.hpp"

namespace adm1::formats {

using text::InputError;
using text::quoted;
using text::shown;

namespace {

namespace fs = std::filesystem;

// The legend's names of the runs: the labels given, else the file names
// without their extension, or whole as given where two would read alike.
std::vector<std::string> run_labels(const std::vector<fs::path>& files,
                                    const std::vector<std::string>& labels) {
  if (!labels.empty()) {
    // The caller indexes the returned names by file position, so there must be exactly one per
    // file.
    if (labels.size() != files.size()) {
      throw InputError(fmt::format("--label: {} labels for {} results files; give one per file",
                                   labels.size(), files.size()));
    }
    return labels;
  }
  std::vector<std::string> names;
  for (const fs::path& file : files) names.push_back(file.stem().string());
  // One clash switches every name to its path: a/run.csv, b/run.csv and c/dry.csv become those
  // three paths, not run, run and dry. The same path given twice still reads alike.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (std::count(names.begin(), names.end(), names[i]) > 1) {
      for (std::size_t j = 0; j < names.size(); ++j) names[j] = files[j].string();
      break;
    }
  }
  return names;
}

}  // namespace

PlotFormat plot_format_for(const std::filesystem::path& output) {
  std::string extension = output.extension().string();
  // `std::tolower` is undefined for negative values, hence the `unsigned char` parameter; plot.PNG
  // is accepted as .png.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".png") return PlotFormat::png;
  if (extension == ".svg") return PlotFormat::svg;
  throw InputError(fmt::format(
      "plot file {}: the name must end in .png or .svg, which chooses the format", quoted(output)));
}

std::string gnuplot_quote(std::string_view text) {
  // Without the cast, UTF-8 bytes from 0x80 up would be negative where `char` is signed, and
  // accented names would be refused as control characters.
  const auto control = std::find_if(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
  if (control != text.end()) {
    throw InputError(
        fmt::format("{}: gnuplot cannot take a name with a newline or another control character; "
                    "rename the file",
                    shown(text)));
  }
  // Only the first character counts, so a|b passes; the emptiness test must come first because
  // `front()` needs a character.
  if (!text.empty() && (text.front() == '|' || text.front() == '<')) {
    throw InputError(fmt::format("{}: gnuplot would run a name starting with '{}' as a command",
                                 shown(text), text.front()));
  }
  std::string out = "'";
  // it's becomes 'it''s'.
  for (const char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

PlotScript plot_script(const ResultsTable& results, std::string_view source_name,
                       const std::filesystem::path& output, PlotFormat format) {
  const std::vector<PlotRun> runs{
      {results, std::string(source_name), fs::path(source_name).stem().string()}};
  return page_script(runs, {}, output, format);
}

std::vector<std::string> draw_plot(const std::vector<PlotRun>& runs, const PlotChoice& choice,
                                   const fs::path& output, const std::function<void()>& waiting,
                                   const MeasuredData* measured) {
  // Comes before the replacement file is created, so a bad extension throws with no output begun.
  const PlotFormat format = plot_format_for(output);
  // To gnuplot's standard output: gnuplot never sees a file name of ours,
  // and every byte of the picture is written, and checked, here.
  const PlotScript script = page_script(runs, choice, {}, format, measured);
  ReplacementFile picture(output, "plot");
  std::size_t bytes = 0;
  {
    Progress progress("plotting", 0.0);
    run_gnuplot(
        script,
        [&] {
          // The fraction stays at 0.0 throughout, since nothing here measures how far gnuplot has
          // got.
          progress.update(0.0);
          if (waiting) waiting();
        },
        [&](std::string_view drawn_bytes) {
          picture.write(drawn_bytes);
          bytes += drawn_bytes.size();
        });
  }
  // Exit status 0 does not prove that anything was drawn; without this test an empty file would
  // replace an older plot.
  if (bytes == 0) {
    throw std::runtime_error(fmt::format("gnuplot drew nothing into {}", quoted(output)));
  }
  picture.commit();
  return script.warnings;
}

std::vector<std::string> plot_results_files(const std::vector<fs::path>& results,
                                            const std::vector<std::string>& labels,
                                            const PlotChoice& choice, const fs::path& output,
                                            const std::optional<MeasuredFile>& data,
                                            const std::function<void()>& waiting) {
  plot_format_for(output);  // a bad name is refused before any file is read
  const std::array<RoleFile, 1> drawn{{{"the plot file", output}}};
  std::vector<RoleFile> read;
  for (const fs::path& file : results) read.push_back({"the results file", file});
  if (data) read.push_back({"the measured-data file", data->file});
  // Must precede the reading and drawing below: committing a plot over one of its own inputs would
  // destroy that data.
  check_distinct_outputs(drawn, read);
  const std::vector<std::string> names = run_labels(results, labels);
  std::vector<PlotRun> runs;
  for (std::size_t i = 0; i < results.size(); ++i) {
    runs.push_back({read_results_csv(results[i]), results[i].string(), names[i]});
  }
  // `draw_plot` takes a plain pointer, null for no measured data, so this object has to outlive
  // that call.
  std::optional<MeasuredData> measured;
  if (data) measured = read_measured_data(data->file, data->options, UnitConverter{});
  return draw_plot(runs, choice, output, waiting, measured ? &*measured : nullptr);
}

void plot_results_file(const fs::path& results_csv, const fs::path& output,
                       const std::function<void()>& waiting) {
  plot_results_files({results_csv}, {}, {}, output, {}, waiting);
}

}  // namespace adm1::formats
