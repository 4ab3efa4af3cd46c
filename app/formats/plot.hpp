// Plots drawn by gnuplot from results files: the page a modeller looks at
// first (app/formats/plot_page.hpp says what is on it), or the panels and
// variables asked for, one run or several overlaid.
//
// gnuplot is started with posix_spawnp and fed its script through a socket on
// its standard input: no shell in between, so no file name can become a
// command. The data go in files of doubles in a private temporary directory
// of ours, which gnuplot only reads, and the picture comes back on gnuplot's
// standard output, so gnuplot writes no file at all.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/formats/plot_page.hpp"
#include "app/formats/results_csv.hpp"

namespace adm1::formats {

// From the extension, .png or .svg (any case). Throws InputError otherwise.
PlotFormat plot_format_for(const std::filesystem::path& output);

// `text` as a gnuplot single-quoted string (a quote inside is doubled, and
// neither backquotes nor @ nor $ are expanded there). Throws InputError for
// text that the quotes cannot carry (a newline or another control
// character) or that gnuplot would take for a command as a file name (a
// leading '|' or '<').
std::string gnuplot_quote(std::string_view text);

// The default page's gnuplot script for one run, writing to `output` (an
// empty path: to gnuplot's standard output).
// Throws InputError naming `source_name` and the column if a column the page
// needs is missing, or if the table has no rows.
PlotScript plot_script(const ResultsTable& results, std::string_view source_name,
                       const std::filesystem::path& output, PlotFormat format);

// Runs `gnuplot` from PATH on `script`, calling `waiting` (if given) about
// ten times a second until it is done, and handing what gnuplot writes to
// its standard output to `picture` (if given; otherwise it joins the
// messages). Throws std::runtime_error with gnuplot's own messages if it
// cannot be started or does not exit with status 0; an exception from
// `waiting` or `picture` stops gnuplot and passes through.
void run_gnuplot(std::string_view script, const std::function<void()>& waiting = {},
                 const std::function<void(std::string_view)>& picture = {});
// The same for a script with data: each PlotData is written into a file of a
// private temporary directory (removed when gnuplot is done, or when a
// signal ends the program), and the script's variable of its name set to
// the file's path. Throws std::runtime_error if the files cannot be written.
void run_gnuplot(const PlotScript& script, const std::function<void()>& waiting = {},
                 const std::function<void(std::string_view)>& picture = {});

// Draws `runs` into `output` (.png or .svg). The picture is a
// ReplacementFile, moved into place only when gnuplot has exited with status
// 0 and every byte is on disk, so a failure leaves an older plot alone.
// `waiting` is called while gnuplot draws; an exception from it stops
// gnuplot and passes through. Returns what was left out of the page
// (PlotScript::warnings). `measured` series are drawn as points over the
// lines (page_script).
std::vector<std::string> draw_plot(const std::vector<PlotRun>& runs, const PlotChoice& choice,
                                   const std::filesystem::path& output,
                                   const std::function<void()>& waiting = {},
                                   const MeasuredData* measured = nullptr);

// Reads the results files and draws them into `output` (.png or .svg), the
// runs named in the legend by `labels` (one per file) or, without labels, by
// their file names. The picture is a ReplacementFile, moved into place only
// when gnuplot has exited with status 0 and every byte is on disk, so a
// failure leaves an older plot alone; a plot file that is one of the results
// files is refused. `waiting` is called while gnuplot draws; an exception
// from it stops gnuplot and passes through. Returns what was left out of the
// page (PlotScript::warnings). With `data`, the measured-data file is read
// too (app/formats/measured_data.hpp) and its series drawn as points over
// the lines; the plot file may not be it either.
struct MeasuredFile {
  std::filesystem::path file;
  MeasuredDataOptions options;
};
std::vector<std::string> plot_results_files(const std::vector<std::filesystem::path>& results,
                                            const std::vector<std::string>& labels,
                                            const PlotChoice& choice,
                                            const std::filesystem::path& output,
                                            const std::optional<MeasuredFile>& data = {},
                                            const std::function<void()>& waiting = {});

// The default page of one results file.
void plot_results_file(const std::filesystem::path& results_csv,
                       const std::filesystem::path& output,
                       const std::function<void()>& waiting = {});

}  // namespace adm1::formats
