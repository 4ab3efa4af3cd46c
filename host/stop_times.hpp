// The times a run must stop at exactly: output times (0, every interval, the
// end) and the sources' breakpoints. Each one ends an integrator step.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace adm1::engine {

struct StopTime {
  double t = 0.0;
  bool output = false;      // a sample is recorded here
  bool breakpoint = false;  // a source changes here; the integrator restarts
};

// Hands out the stops in order, starting with t = 0 and ending with t_end.
// Output times are k * output_every (not a running sum, so no drift creeps in
// over thousands of intervals) and t_end; times closer together than a
// rounding error are one stop. Breakpoints outside (0, t_end) are dropped.
// Made one at a time, so that a fine interval over a long run costs no memory.
class StopTimes {
 public:
  // Expects t_end >= 0 and output_every > 0.
  StopTimes(double t_end, double output_every, std::vector<double> breakpoints);

  // The next stop, or nothing after t_end.
  std::optional<StopTime> next();

 private:
  double t_end_;
  double output_every_;
  double tolerance_;
  std::vector<double> breakpoints_;  // sorted, inside (0, t_end)
  std::size_t next_breakpoint_ = 0;
  double next_output_index_ = 0.0;
  bool done_ = false;
};

}  // namespace adm1::engine
