// The main of every benchmark: Google Benchmark's own, or with --markdown a
// section for docs/results.md on standard output (the program, the machine
// as the library sees it, one table row per run), so that the page of
// measured figures is written by the benchmarks and by nothing else.
#pragma once

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace adm1::bench {

class MarkdownReporter : public benchmark::BenchmarkReporter {
 public:
  explicit MarkdownReporter(std::string program) : program_(std::move(program)) {}

  bool ReportContext(const Context& context) override {
    std::printf("## %s\n\n", program_.c_str());
    std::printf("%d CPUs at %.0f MHz, load average %.1f when it started.\n\n",
                context.cpu_info.num_cpus, context.cpu_info.cycles_per_second / 1e6,
                context.cpu_info.load_avg.empty() ? 0.0 : context.cpu_info.load_avg.front());
    std::printf("| benchmark | time | CPU time | iterations | counters |\n|---|---|---|---|---|\n");
    return true;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) {
        std::printf("| %s | - | - | - | stopped: %s |\n", run.benchmark_name().c_str(),
                    run.error_message.c_str());
        continue;
      }
      const char* unit = benchmark::GetTimeUnitString(run.time_unit);
      std::string counters;
      for (const auto& [name, counter] : run.counters) {
        // Counts as whole numbers, rates and shares to four digits.
        const double v = counter.value;
        const auto out = std::back_inserter(counters);
        fmt::format_to(out, "{}{} ", counters.empty() ? "" : ", ", name);
        if (v == std::floor(v) && std::fabs(v) < 1e15) {
          fmt::format_to(out, "{:.0f}", v);
        } else {
          fmt::format_to(out, "{:.4g}", v);
        }
      }
      std::printf("| %s | %.4g %s | %.4g %s | %lld | %s |\n", run.benchmark_name().c_str(),
                  run.GetAdjustedRealTime(), unit, run.GetAdjustedCPUTime(), unit,
                  static_cast<long long>(run.iterations), counters.c_str());
    }
  }

  void Finalize() override { std::printf("\n"); }

 private:
  std::string program_;
};

inline int markdown_main(int argc, char** argv) {
  bool markdown = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::string_view(argv[i]) == "--markdown") {
      markdown = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  if (markdown) {
    const std::string program = std::filesystem::path(args.front()).filename().string();
    MarkdownReporter reporter(program);
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } else {
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace adm1::bench

// In place of BENCHMARK_MAIN(): the same, and --markdown besides.
#define ADM1_BENCHMARK_MAIN() \
  int main(int argc, char** argv) { return adm1::bench::markdown_main(argc, argv); }
