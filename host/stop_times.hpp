// The times of a run: output times (the start, every interval, the end) and
// the sources' breakpoints. The end and the breakpoints end an integrator
// step; output times may instead fall inside one (see Run::integrate).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace adm1::host {

struct StopTime {
  double t = 0.0;
  bool output = false;      // a sample is recorded here
  bool breakpoint = false;  // a source changes here; the integrator restarts
  bool end = false;         // t_end
};

// The k-th output time t_start + k * output_every, as the double nearest to
// that sum worked out in decimals: with t_start = 0 and an interval of 0.3 the
// third time is 0.9, not 3 * 0.3 = 0.8999999999999999, so results read as the
// grid the user asked for. Times whose decimal digits do not fit a double's
// integer range fall back to t_start + k * output_every.
class OutputGrid {
 public:
  OutputGrid(double t_start, double output_every);
  [[nodiscard]] double time(std::int64_t k) const;

 private:
  double t_start_;
  double output_every_;
  // Both numbers as whole counts of 10^-decimals_, when they have such a form.
  bool decimal_ = false;
  std::int64_t start_units_ = 0;
  std::int64_t every_units_ = 0;
  double units_per_day_ = 1.0;  // 10^decimals_, exact
};

// Hands out the stops in order, starting with t_start and ending with t_end.
// Output times come from OutputGrid and the extra samples (not a running sum, so no drift creeps in
// over thousands of intervals) and t_end; times closer together than a
// rounding error are one stop. Breakpoints outside (t_start, t_end) are
// dropped. Made one at a time, so that a fine interval over a long run costs
// no memory.
class StopTimes {
 public:
  // Expects t_end >= t_start and output_every > 0. `samples` are output
  // times besides the grid's (measurements' times, say); those outside
  // (t_start, t_end) are dropped.
  StopTimes(double t_start, double t_end, double output_every, std::vector<double> breakpoints,
            std::vector<double> samples = {});

  // The next stop, or nothing after t_end.
  std::optional<StopTime> next();
  // The first breakpoint after the stops handed out so far, or t_end: where
  // the integrator must not step past.
  [[nodiscard]] StopTime next_hard_stop() const;

 private:
  OutputGrid grid_;
  double t_end_;
  double tolerance_;
  std::vector<double> breakpoints_;  // sorted, inside (t_start, t_end)
  std::size_t next_breakpoint_ = 0;
  std::vector<double> samples_;  // sorted, inside (t_start, t_end)
  std::size_t next_sample_ = 0;
  std::int64_t next_output_index_ = 0;
  bool done_ = false;
};

}  // namespace adm1::host
