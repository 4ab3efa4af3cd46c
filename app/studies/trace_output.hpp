// What a trace gives the user: its table (CSV), its JSON, a readable summary
// with the margin sentence, and its map drawn by gnuplot (stable stretches
// solid, unstable ones dashed, special points marked and named).
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "app/formats/plot_page.hpp"
#include "app/studies/trace.hpp"

namespace adm1::studies {

// One row per point of every branch: branch, the traced number, arclength,
// the recorded quantities, stable, max_real_eigenvalue, special; a second
// row "# unit" with the units.
[[nodiscard]] std::string trace_table(const TraceStudy& study, const TraceResult& result);

// {"traced": {...}, "branches": [{"origin", "end", "points": {column: [...]},
// "specials": [...]}], "margin", "units", "stats"}.
[[nodiscard]] nlohmann::ordered_json trace_json(const TraceStudy& study, const TraceResult& result);

// Each branch, where it ends and its special points, and the margin.
[[nodiscard]] std::string trace_summary(const TraceStudy& study, const TraceResult& result);

// The gnuplot script of the map, one panel per recorded quantity against the
// traced number, writing to gnuplot's standard output.
[[nodiscard]] std::string trace_plot_script(const TraceStudy& study, const TraceResult& result,
                                            formats::PlotFormat format);

// Draws the map into `output` (.png or .svg), which is replaced only once
// gnuplot has drawn all of it. Throws text::InputError for another
// extension, std::runtime_error with gnuplot's messages if it fails.
void draw_trace_plot(const TraceStudy& study, const TraceResult& result,
                     const std::filesystem::path& output);

}  // namespace adm1::studies
