#include "host/stop_times.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace adm1::engine {

StopTimes::StopTimes(double t_end, double output_every, std::vector<double> breakpoints)
    : t_end_(t_end),
      output_every_(output_every),
      tolerance_(1e-12 * std::max(1.0, t_end)),
      breakpoints_(std::move(breakpoints)) {
  std::erase_if(breakpoints_,
                [&](double b) { return !(b > tolerance_ && b < t_end_ - tolerance_); });
  std::sort(breakpoints_.begin(), breakpoints_.end());
}

std::optional<StopTime> StopTimes::next() {
  if (done_) return std::nullopt;
  double output = next_output_index_ * output_every_;
  const bool last = output > t_end_ - tolerance_;
  if (last) output = t_end_;

  // A breakpoint before the output time is a stop of its own; those that
  // coincide with one another or with the output time make one stop.
  const auto skip_breakpoints_until = [&](double t) {
    while (next_breakpoint_ < breakpoints_.size() &&
           breakpoints_[next_breakpoint_] <= t + tolerance_) {
      ++next_breakpoint_;
    }
  };
  if (next_breakpoint_ < breakpoints_.size() &&
      breakpoints_[next_breakpoint_] < output - tolerance_) {
    const double b = breakpoints_[next_breakpoint_];
    skip_breakpoints_until(b);
    return StopTime{.t = b, .output = false, .breakpoint = true};
  }
  const std::size_t before = next_breakpoint_;
  skip_breakpoints_until(output);
  next_output_index_ += 1.0;
  done_ = last;
  return StopTime{.t = output, .output = true, .breakpoint = next_breakpoint_ != before};
}

}  // namespace adm1::engine
