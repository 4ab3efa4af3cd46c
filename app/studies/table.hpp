// The table of a sweep (CSV): one row per run, in the order of the runs.
//
//   run,parameters.k_dis,...,end.pH,...,status
//   # unit,1/d,...,-,...,
//   0,0.3,...,7.2,...,ok
//   1,0.5,...,,...,"failed at t = 12.5 d: ..."
//   2,-0.1,...,,...,"not run: [parameters] ..."
//
// The second line gives the units (empty where a value has none of its
// own); it starts with '#' so that gnuplot and pandas (comment="#") skip it.
// A failed run keeps its varied values and leaves its figures empty; a run
// whose scenario the physical checks refuse is not run, and says why. Every
// number is in shortest round-trip form, so a table is the same text
// however its rows were computed.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/studies/plan.hpp"
#include "app/studies/runner.hpp"

namespace adm1::studies {

// The header and the units line, each ending in a newline.
[[nodiscard]] std::string table_header(const SweepStudy& study);

// Runs `run` of `plan` and formats its row, newline included. Never throws
// for a run that fails.
[[nodiscard]] std::string table_row(const Plan& plan, std::size_t run, const RunContext& context);

// "ok", or "failed at t = T d: REASON".
[[nodiscard]] std::string run_status(const Watched& watched);

// Collects rows that arrive in any order from any thread and writes them
// out in the order of their indices, each as soon as all before it are out.
class OrderedRows {
 public:
  using Writer = std::function<void(const std::string& text)>;
  using Progress = std::function<void(std::size_t rows_done)>;

  OrderedRows(std::size_t count, Writer write, Progress progress = {});

  void put(std::size_t index, std::string row);
  [[nodiscard]] bool complete() const;

 private:
  std::size_t count_;
  Writer write_;
  Progress progress_;
  mutable std::mutex mutex_;
  // Only the rows that wait for an earlier one: a sweep of millions of runs
  // holds no more than the runs in flight.
  std::map<std::size_t, std::string> pending_;
  std::size_t next_ = 0;
  std::size_t done_ = 0;
};

}  // namespace adm1::studies
