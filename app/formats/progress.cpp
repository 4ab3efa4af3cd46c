/*
 * Draws a throttled one-line status on a stream and wipes it at the end. update() does the timing,
 * formatting and padding, and leaves the length of the visible text in width_, which the next
 * update() or finish() needs to cover it.
 */
#include "app/formats/progress.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>

#include "text/number_text.hpp"

namespace adm1::formats {
namespace {

using std::chrono::steady_clock;

constexpr auto kQuiet = std::chrono::seconds(1);          // nothing before this
constexpr auto kRedraw = std::chrono::milliseconds(100);  // at most this often

}  // namespace

Progress::Progress(std::string label, double t_end)
    : Progress(std::move(label), t_end, stderr, ::isatty(STDERR_FILENO) == 1,
               [] { return steady_clock::now(); }) {}

// The clock is read here even when drawing is disabled, so it must be callable. start_ relies on
// clock_ being declared, and so initialised, before it.
Progress::Progress(std::string label, double t_end, std::FILE* out, bool enabled, Clock clock)
    : label_(std::move(label)),
      t_end_(t_end),
      out_(out),
      enabled_(enabled && out != nullptr),
      clock_(std::move(clock)),
      start_(clock_()) {}

Progress::~Progress() { finish(); }

void Progress::update(double t) {
  if (!enabled_) return;
  const auto now = clock_();
  if (now - start_ < kQuiet) return;
  if (drawn_ && now - last_draw_ < kRedraw) return;
  last_draw_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  std::string line = fmt::format("{}: ", label_);
  const auto out = std::back_inserter(line);
  if (t_end_ > 0.0) {
    fmt::format_to(out, "{} of {} {}", text::fixed_text(t, decimals_),
                   text::fixed_text(t_end_, decimals_), unit_);
    // An infinite or NaN time gets no percentage; a finite one is held within 0 to 100, so 400 of
    // 365 shows 100 %.
    if (std::isfinite(t)) {
      fmt::format_to(out, " ({} %)",
                     text::fixed_text(std::clamp(100.0 * t / t_end_, 0.0, 100.0), 0));
    }
    line += ", ";
  }
  fmt::format_to(out, "{} s", text::fixed_text(seconds, 1));
  // Pad over the remains of a longer line drawn before.
  const std::size_t length = line.size();
  // After a line of 40 characters, one of 38 gets two trailing spaces, and width_ becomes 38.
  line.resize(std::max(length, width_), ' ');
  width_ = length;
  std::fprintf(out_, "\r%s", line.c_str());
  std::fflush(out_);
  drawn_ = true;
}

void Progress::set_count(std::string unit, double total) {
  unit_ = std::move(unit);
  decimals_ = 0;
  t_end_ = total;
}

void Progress::finish() {
  if (enabled_ && drawn_) {
    std::fprintf(out_, "\r%s\r", std::string(width_, ' ').c_str());
    std::fflush(out_);
  }
  // Makes a later call, such as the destructor's, do nothing.
  enabled_ = false;
}

}  // namespace adm1::formats
