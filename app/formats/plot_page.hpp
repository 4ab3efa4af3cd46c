// The page of plots a modeller compares runs on: panels of curves against
// time, one or more results files overlaid (a colour per run), each axis
// sized to the data in the time window.
//
// The default page: pH; biogas flow; methane in the dry gas; the volatile
// fatty acids; inorganic nitrogen and free ammonia; hydrogen in the head
// space and dissolved. `panels` picks from these by name, `vars` adds a
// panel per entry ("S_ac" or "S_ac+S_pro" for several curves in one panel).
// Measured data (app/formats/measured_data.hpp) are drawn as points over
// the lines.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/formats/measured_data.hpp"
#include "app/formats/results_csv.hpp"

namespace adm1::formats {

enum class PlotFormat { png, svg };

struct PlotRun {
  ResultsTable table;
  std::string source;  // the file, for messages
  std::string label;   // the legend's name of the run
};

struct PlotChoice {
  std::vector<std::string> panels;  // names of the default page's panels
  std::vector<std::string> vars;    // a panel each: column names joined by '+'
  std::optional<double> from;       // d
  std::optional<double> to;         // d
};

// Numbers a script plots, handed to gnuplot as a file of doubles (its
// binary format, read whole blocks at a time and exactly the values
// computed) rather than inside the script, which gnuplot reads a byte at a
// time. The script names the file by the string variable `name`, which
// run_gnuplot sets.
struct PlotData {
  std::string name;            // a gnuplot variable name
  std::size_t columns = 0;     // values a row
  std::vector<double> values;  // row by row
};

struct PlotScript {
  std::string text;
  std::vector<PlotData> data;
  // What was left out: a run without a column some other run has, or
  // without rows in the window.
  std::vector<std::string> warnings;
};

// The names `PlotChoice::panels` takes, in page order.
std::vector<std::string> plot_panel_names();

// The gnuplot script for `runs` (at least one), writing to `output`, with
// the `measured` series (if any) as points: each on the panel that draws its
// column (methane_fraction on the methane panel, in %), else, on the
// default page, on a panel of its own; with chosen panels or variables a
// series none of them draws is left out with a warning, as is one without
// points in the window. Throws InputError for an unknown panel, a column no
// run has, a window with from >= to or without rows of any run, an empty
// table.
PlotScript page_script(const std::vector<PlotRun>& runs, const PlotChoice& choice,
                       const std::filesystem::path& output, PlotFormat format,
                       const MeasuredData* measured = nullptr);

}  // namespace adm1::formats
