// Any bytes as a results file for a plot: either an InputError or a table
// from which the plot script can be built (gnuplot itself is not run).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/formats/plot.hpp"
#include "app/formats/results_csv.hpp"
#include "text/input_error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace formats = adm1::formats;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const formats::ResultsTable table = formats::parse_results_csv(text, "fuzz.csv");
    if (table.columns.empty() || table.values.size() != table.rows() * table.columns.size() ||
        table.units.size() != table.columns.size()) {
      __builtin_trap();
    }
    (void)formats::plot_script(table, "fuzz.csv", "/fuzz/plot.png", formats::PlotFormat::png);
  } catch (const adm1::text::InputError&) {
  }
  return 0;
}
