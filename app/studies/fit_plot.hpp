// The picture of a fit: for each series the measured points over the line
// of the run at the estimates, and a panel of the residuals in units of
// their sigma, all series together.
#pragma once

#include <filesystem>
#include <string>

#include "app/formats/plot_page.hpp"
#include "app/formats/replacement_file.hpp"
#include "app/studies/fit.hpp"

namespace adm1::studies {

// The gnuplot script (to gnuplot's standard output) for the fit's picture:
// `line` is a run at the estimates watched at every sample, its series in
// the order of the problem's.
[[nodiscard]] std::string fit_plot_script(const FitProblem& problem, const FitResult& result,
                                          const Watched& line, bool svg);

// Runs the fitted scenario for the line and has gnuplot draw the picture
// into `picture`, committed once every byte is there. Throws
// std::runtime_error if the run or gnuplot fails (the picture uncommitted).
void draw_fit(const FitProblem& problem, const FitResult& result, formats::ReplacementFile& picture,
              formats::PlotFormat format);

}  // namespace adm1::studies
