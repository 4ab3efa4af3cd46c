/*
 * Converts between date text and a count of days from 1970-01-01 whose fraction is the time of
 * day. Parsing walks the text once from the left: small readers share a position and move it only
 * past what they accept, and the calendar check comes after the numbers are read. Writing goes the
 * other way, rounded to whole seconds. No time zone enters in either direction.
 */
#include "app/formats/dates.hpp"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <iterator>
#include <string>

namespace adm1::formats {
namespace {

// Reads 1 to `most` digits at `at`, moving past them.
std::optional<int> digits(std::string_view text, std::size_t& at, std::size_t least,
                          std::size_t most) {
  std::size_t end = at;
  while (end < text.size() && end - at < most && text[end] >= '0' && text[end] <= '9') ++end;
  // Too few digits leave `at` unmoved. Digits beyond `most` stay in the text for the next step to
  // refuse: hours written 123 read as 12, and the colon is then missed at the 3.
  if (end - at < least) return std::nullopt;
  int value = 0;
  std::from_chars(text.data() + at, text.data() + end, value);
  at = end;
  return value;
}

bool take(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

// "HH:MM" or "HH:MM:SS" from `at` to the end, as a fraction of a day.
std::optional<double> time_of_day(std::string_view text, std::size_t at) {
  const auto hours = digits(text, at, 1, 2);
  if (!hours || !take(text, at, ':')) return std::nullopt;
  const auto minutes = digits(text, at, 2, 2);
  if (!minutes) return std::nullopt;
  int seconds = 0;
  if (take(text, at, ':')) {
    const auto s = digits(text, at, 2, 2);
    if (!s) return std::nullopt;
    seconds = *s;
  }
  // Text left over after the time, such as a zone letter, makes the whole time invalid, as do
  // 24:00 and a second of 60.
  if (at != text.size() || *hours > 23 || *minutes > 59 || seconds > 59) return std::nullopt;
  // 06:30 gives 23400 / 86400, about 0.2708.
  return (*hours * 3600.0 + *minutes * 60.0 + seconds) / 86400.0;
}

std::optional<double> day_number(int year, int month, int day) {
  namespace c = std::chrono;
  const c::year_month_day date{c::year{year}, c::month{static_cast<unsigned>(month)},
                               c::day{static_cast<unsigned>(day)}};
  // Refuses days the calendar lacks, such as 31 April or 29 February outside a leap year, before
  // the conversion to a day count; 1970-01-02 gives 1.
  if (!date.ok()) return std::nullopt;
  return static_cast<double>(c::sys_days{date}.time_since_epoch().count());
}

}  // namespace

std::optional<double> parse_date(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  std::size_t at = 0;
  std::optional<double> day;
  const auto first = digits(text, at, 1, 4);
  if (!first) return std::nullopt;
  // `at` started at 0, so it equals the number of digits read, and that decides the form: four and
  // a dash put the year first, one or two and a dot the day. Anything else leaves `day` empty.
  if (at == 4 && take(text, at, '-')) {  // yyyy-mm-dd
    const auto month = digits(text, at, 2, 2);
    if (!month || !take(text, at, '-')) return std::nullopt;
    const auto d = digits(text, at, 2, 2);
    if (!d) return std::nullopt;
    day = day_number(*first, *month, *d);
  } else if (at <= 2 && take(text, at, '.')) {  // dd.mm.yyyy
    const auto month = digits(text, at, 1, 2);
    if (!month || !take(text, at, '.')) return std::nullopt;
    const std::size_t year_at = at;
    const auto year = digits(text, at, 4, 4);
    if (!year || at - year_at != 4) return std::nullopt;
    day = day_number(*year, *month, *first);
  }
  if (!day) return std::nullopt;
  if (at == text.size()) return day;
  if (text[at] != ' ' && text[at] != 'T') return std::nullopt;
  while (at < text.size() && text[at] == ' ') ++at;
  // Spaces, a T, or spaces and then a T may stand before the time. A T with nothing after it fails
  // in time_of_day, which needs an hour.
  if (at < text.size() && text[at] == 'T') ++at;
  const auto fraction = time_of_day(text, at);
  if (!fraction) return std::nullopt;
  return *day + *fraction;
}

std::string date_text(double days) {
  namespace c = std::chrono;
  // Rounding down keeps the fraction non-negative before 1970 too: -0.25 gives day -1 and 64800 s,
  // which is 1969-12-31 18:00:00.
  const double whole = std::floor(days);
  const long seconds = std::lround((days - whole) * 86400.0);
  // Rounding can reach a full 86400 s, which must carry into the date: 0.999999 days becomes
  // 1970-01-02 rather than a time of 24:00:00.
  const c::sys_days day{c::days{static_cast<long>(whole) + seconds / 86400}};
  const long rest = seconds % 86400;
  const c::year_month_day date{day};
  std::string text =
      fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  // Midnight is written as the date alone, which parse_date reads back as the same whole day.
  if (rest != 0) {
    fmt::format_to(std::back_inserter(text), " {:02}:{:02}:{:02}", rest / 3600, rest / 60 % 60,
                   rest % 60);
  }
  return text;
}

}  // namespace adm1::formats
