#include "host/stop_times.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace adm1::host {
namespace {

// Integers up to 2^53 are exact doubles; so are powers of ten up to 10^22.
constexpr std::int64_t kExactInteger = std::int64_t{1} << 53;
constexpr int kExactPowerOfTen = 22;

// A double's shortest round-trip decimal form as digits * 10^exponent.
struct Decimal {
  std::int64_t digits = 0;
  int exponent = 0;
};

std::optional<Decimal> shortest_decimal(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  std::array<char, 40> text{};
  const auto written =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::scientific);
  if (written.ec != std::errc()) return std::nullopt;
  const std::string_view s(text.data(), static_cast<std::size_t>(written.ptr - text.data()));
  const std::size_t e = s.find('e');
  Decimal d;
  bool negative = false;
  int fraction_digits = 0;
  bool after_point = false;
  for (const char c : s.substr(0, e)) {
    if (c == '-') {
      negative = true;
    } else if (c == '.') {
      after_point = true;
    } else {
      d.digits = d.digits * 10 + (c - '0');  // at most 17 digits: no overflow
      if (after_point) ++fraction_digits;
    }
  }
  int exponent = 0;
  const std::string_view exp_text = s.substr(e + 1);
  const char* first = exp_text.data() + (exp_text.front() == '+' ? 1 : 0);
  if (std::from_chars(first, exp_text.data() + exp_text.size(), exponent).ec != std::errc()) {
    return std::nullopt;
  }
  if (negative) d.digits = -d.digits;
  d.exponent = exponent - fraction_digits;
  return d;
}

// digits * 10^shift as an exact integer, if it stays within 2^53.
std::optional<std::int64_t> scaled(const Decimal& d, int shift) {
  std::int64_t v = d.digits;
  for (int i = 0; i < shift; ++i) {
    if (std::llabs(v) > kExactInteger / 10) return std::nullopt;
    v *= 10;
  }
  return v;
}

}  // namespace

OutputGrid::OutputGrid(double t_start, double output_every)
    : t_start_(t_start), output_every_(output_every) {
  const std::optional<Decimal> start = shortest_decimal(t_start);
  const std::optional<Decimal> every = shortest_decimal(output_every);
  if (!start || !every) return;
  const int decimals = std::max({0, -start->exponent, -every->exponent});
  if (decimals > kExactPowerOfTen) return;
  const std::optional<std::int64_t> s = scaled(*start, start->exponent + decimals);
  const std::optional<std::int64_t> d = scaled(*every, every->exponent + decimals);
  if (!s || !d) return;
  decimal_ = true;
  start_units_ = *s;
  every_units_ = *d;
  units_per_day_ = std::pow(10.0, decimals);
}

double OutputGrid::time(std::int64_t k) const {
  // Both operands of the division are exact, so its one rounding gives the
  // double nearest to the decimal time.
  if (decimal_ && every_units_ > 0 &&
      k <= (kExactInteger - std::llabs(start_units_)) / every_units_) {
    return static_cast<double>(start_units_ + k * every_units_) / units_per_day_;
  }
  return t_start_ + static_cast<double>(k) * output_every_;
}

StopTimes::StopTimes(double t_start, double t_end, double output_every,
                     std::vector<double> breakpoints, std::vector<double> samples)
    : grid_(t_start, output_every),
      t_end_(t_end),
      tolerance_(1e-12 * std::max({1.0, std::abs(t_start), std::abs(t_end)})),
      breakpoints_(std::move(breakpoints)),
      samples_(std::move(samples)) {
  const auto outside = [&](double b) {
    return !(b > t_start + tolerance_ && b < t_end_ - tolerance_);
  };
  std::erase_if(breakpoints_, outside);
  std::sort(breakpoints_.begin(), breakpoints_.end());
  std::erase_if(samples_, outside);
  std::sort(samples_.begin(), samples_.end());
}

std::optional<StopTime> StopTimes::next() {
  if (done_) return std::nullopt;
  double output = grid_.time(next_output_index_);
  const bool last = output > t_end_ - tolerance_;
  if (last) output = t_end_;
  // An extra sample before the grid's next time is an output of its own;
  // one that coincides with it is that time.
  bool from_grid = true;
  if (next_sample_ < samples_.size() && samples_[next_sample_] < output - tolerance_) {
    output = samples_[next_sample_];
    from_grid = false;
  }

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
  while (next_sample_ < samples_.size() && samples_[next_sample_] <= output + tolerance_) {
    ++next_sample_;
  }
  if (!from_grid)
    return StopTime{.t = output, .output = true, .breakpoint = next_breakpoint_ != before};
  ++next_output_index_;
  done_ = last;
  return StopTime{
      .t = output, .output = true, .breakpoint = next_breakpoint_ != before, .end = last};
}

StopTime StopTimes::next_hard_stop() const {
  // Breakpoints kept lie before t_end.
  if (next_breakpoint_ < breakpoints_.size()) {
    return StopTime{.t = breakpoints_[next_breakpoint_], .output = false, .breakpoint = true};
  }
  return StopTime{.t = t_end_, .output = true, .breakpoint = false, .end = true};
}

}  // namespace adm1::host
