// Peak memory of reading the files a modeller's runs make big: an influent
// table of about 80 MB and a results file of about 170 MB (made in a
// temporary directory of their own), each read in a child process of its own
// so that its peak resident size is the reader's alone, less that of a child
// that reads nothing. The target is at most three times the file's size.
// Then the time to plot that results file: reading it, and drawing the
// default page with gnuplot (skipped where gnuplot is not installed).
//
//   bench_memory [--markdown]
#include <fmt/format.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "app/formats/influent_csv.hpp"
#include "app/formats/plot.hpp"
#include "app/formats/results_csv.hpp"
#include "model/layout.hpp"
#include "text/number_text.hpp"

namespace {

namespace fs = std::filesystem;

// A value with the digits a run writes: sixteen or seventeen significant.
std::string value_text(std::size_t row, std::size_t column) {
  const double v =
      1.0 / (1.0 + static_cast<double>(row % 9973) + 0.37 * static_cast<double>(column));
  return adm1::text::number_text(v);
}

void write_table(const fs::path& file, const std::vector<std::string>& columns,
                 std::size_t target_bytes) {
  std::ofstream out(file);
  for (std::size_t c = 0; c < columns.size(); ++c) out << (c == 0 ? "" : ",") << columns[c];
  out << '\n';
  std::size_t bytes = 0;
  std::string row;
  for (std::size_t r = 0; bytes < target_bytes; ++r) {
    row = adm1::text::number_text(0.01 * static_cast<double>(r));
    for (std::size_t c = 1; c < columns.size(); ++c) {
      fmt::format_to(std::back_inserter(row), ",{}", value_text(r, c));
    }
    row += '\n';
    out << row;
    bytes += row.size();
  }
}

// The peak resident size of a child that runs `work`, in bytes.
long peak_bytes(const std::function<void()>& work) {
  std::cout.flush();
  const pid_t pid = ::fork();
  if (pid == 0) {
    try {
      work();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "bench_memory: %s\n", e.what());
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  return usage.ru_maxrss * 1024L;  // KiB on Linux
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reads `results` and draws its default page into `picture`; the seconds
// of each, or a negative time for drawing when gnuplot failed.
std::pair<double, double> plot_times(const fs::path& results, const fs::path& picture) {
  auto start = std::chrono::steady_clock::now();
  adm1::formats::PlotRun run{adm1::formats::read_results_csv(results), results.string(), "results"};
  const double reading = seconds_since(start);
  start = std::chrono::steady_clock::now();
  try {
    (void)adm1::formats::draw_plot({std::move(run)}, {}, picture);
  } catch (const std::exception& e) {
    std::cerr << "bench_memory: no plot: " << e.what() << '\n';
    return {reading, -1.0};
  }
  return {reading, seconds_since(start)};
}

struct Measure {
  std::string what;
  fs::path file;
  std::function<void()> read;
};

}  // namespace

int main(int argc, char** argv) {
  const bool markdown = argc > 1 && std::string(argv[1]) == "--markdown";
  std::string pattern = (fs::temp_directory_path() / "adm1-bench-memory-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::cerr << "bench_memory: cannot make a temporary directory\n";
    return 1;
  }
  const fs::path dir = pattern;
  std::vector<std::string> influent_columns{"time"};
  for (const auto& s : adm1::model::influent::kSignals) influent_columns.emplace_back(s.name);
  std::vector<std::string> results_columns{"time"};
  for (const auto& s : adm1::model::effluent::kSignals) results_columns.emplace_back(s.name);
  for (const auto& s : adm1::model::state::kSignals) {
    results_columns.push_back(fmt::format("x_{}", s.name));
  }
  write_table(dir / "influent.csv", influent_columns, std::size_t{80} << 20);
  write_table(dir / "results.csv", results_columns, std::size_t{170} << 20);

  const long baseline = peak_bytes([] {});
  const std::vector<Measure> measures{
      {"influent table, read whole", dir / "influent.csv",
       [&] { (void)adm1::formats::read_influent_csv(dir / "influent.csv"); }},
      {"results file, read whole (plot)", dir / "results.csv",
       [&] { (void)adm1::formats::read_results_csv(dir / "results.csv"); }},
      {"results file, header and last row (--continue)", dir / "results.csv",
       [&] { (void)adm1::formats::read_results_end(dir / "results.csv"); }},
  };
  if (markdown) {
    std::cout << "## Memory of the readers\n\n"
                 "Peak resident memory of reading each file in a process of its own, less that "
                 "of a process that reads nothing (bench/bench_memory). Target: at most 3x the "
                 "file's size.\n\n"
                 "| reading | file | file size (MB) | peak memory (MB) | memory / file size |\n"
                 "|---|---|---:|---:|---:|\n";
  }
  int status = 0;
  for (const Measure& m : measures) {
    const long peak = peak_bytes(m.read);
    const double file_mb = static_cast<double>(fs::file_size(m.file)) / 1e6;
    const double used_mb = static_cast<double>(peak - baseline) / 1e6;
    if (peak < 0) status = 1;
    char line[256];
    if (markdown) {
      std::snprintf(line, sizeof line, "| %s | %s | %.0f | %.0f | %.2f |\n", m.what.c_str(),
                    m.file.filename().c_str(), file_mb, used_mb, used_mb / file_mb);
    } else {
      std::snprintf(line, sizeof line, "%-50s %8.0f MB file %8.0f MB peak  %.2fx\n", m.what.c_str(),
                    file_mb, used_mb, used_mb / file_mb);
    }
    std::cout << line;
  }
  const auto [reading, drawing] = plot_times(dir / "results.csv", dir / "plot.png");
  const double results_mb = static_cast<double>(fs::file_size(dir / "results.csv")) / 1e6;
  if (markdown) {
    std::cout << "\n## Plotting a results file\n\n"
                 "Wall time of `adm1 plot`'s two parts on the results file above "
                 "(bench/bench_memory): reading it, and drawing the default page with gnuplot "
                 "from the rows a picture shows.\n\n"
                 "| step | file size (MB) | time (s) |\n|---|---:|---:|\n";
  }
  char line[256];
  const char* row = markdown ? "| %s | %.0f | %.2f |\n" : "%-50s %8.0f MB file %8.2f s\n";
  std::snprintf(line, sizeof line, row, "reading the results file", results_mb, reading);
  std::cout << line;
  if (drawing >= 0.0) {
    std::snprintf(line, sizeof line, row, "drawing the page (gnuplot)", results_mb, drawing);
    std::cout << line;
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return status;
}
