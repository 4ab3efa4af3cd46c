// Dates and date-times as spreadsheets write them, for the time column of
// measured-data and lab files: ISO "2024-03-01", "2024-03-01 06:30",
// "2024-03-01T06:30:15", and the European "01.03.2024", "1.3.2024 06:30",
// "01.03.2024 06:30:15". No time zone: a plant's log keeps one clock, and
// only differences of dates matter here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace adm1::formats {

// Days since 1970-01-01 00:00, the time of day as the fraction; empty for
// text that is no such date or not a real one (31.02.2024, 24:00).
std::optional<double> parse_date(std::string_view text);

// A time parse_date gave back in ISO form, "2024-03-01" or
// "2024-03-01 06:30:15", to the second, for messages and reports.
std::string date_text(double days);

}  // namespace adm1::formats
