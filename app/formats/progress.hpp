// Progress of a long run on standard error: nothing for the first second (a
// short run stays quiet), nothing at all when standard error is not a
// terminal (logs and pipes stay clean), then one line redrawn in place a few
// times a second and cleared at the end:
//
//   run: 123.4 of 365.0 d (34 %), 2.1 s
//
// With no end time (t_end <= 0), e.g. while gnuplot draws, only the label
// and the seconds elapsed.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace adm1::formats {

class Progress {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // What the app uses: draws on stderr if it is a terminal.
  Progress(std::string label, double t_end);
  // For tests and other sinks: draws on `out` if `enabled`, timed by `clock`.
  Progress(std::string label, double t_end, std::FILE* out, bool enabled, Clock clock);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  Progress(Progress&&) = delete;
  Progress& operator=(Progress&&) = delete;
  ~Progress();

  // The simulated time reached, in days; any value when there is no end time.
  void update(double t);
  // Counts whole `unit`s (e.g. runs) up to `total` instead of days.
  void set_count(std::string unit, double total);
  // Clears the line if one was drawn; later updates draw nothing.
  void finish();

  [[nodiscard]] bool drawn() const { return drawn_; }

 private:
  std::string label_;
  double t_end_;
  std::string unit_ = "d";
  int decimals_ = 1;
  std::FILE* out_;
  bool enabled_;
  Clock clock_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_{};
  bool drawn_ = false;
  std::size_t width_ = 0;
};

}  // namespace adm1::formats
