// The reading half of results files, for plots and comparisons.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "app/formats/column_units.hpp"
#include "app/formats/csv_rows.hpp"
#include "app/formats/results_csv.hpp"
#include "app/formats/text_file.hpp"
#include "text/input_error.hpp"
#include "text/shown.hpp"

namespace adm1::formats {

using text::InputError;
using text::shown;

namespace {

[[noreturn]] void fail(std::string_view name, std::size_t line, const std::string& what) {
  throw InputError(fmt::format("{}:{}: {}", name, line, what));
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\r") - first + 1));
}

bool is_word(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
  });
}

// Reads the "#" lines before the header as notes; returns the length of
// the text they take (the header starts there) and counts their lines.
std::size_t read_notes(std::string_view text,
                       std::vector<std::pair<std::string, std::string>>& notes,
                       std::size_t& lines) {
  std::size_t begin = 0;
  lines = 0;
  while (begin < text.size()) {
    const std::size_t newline = std::min(text.find('\n', begin), text.size());
    const std::string line = trimmed(text.substr(begin, newline - begin));
    if (!line.empty() && line.front() != '#') break;  // the header
    if (!line.empty()) {
      const std::string_view body = std::string_view(line).substr(1);
      const std::size_t colon = body.find(':');
      const std::string key = colon == std::string_view::npos ? "" : trimmed(body.substr(0, colon));
      if (is_word(key)) {
        notes.emplace_back(key, trimmed(body.substr(colon + 1)));
      } else {
        notes.emplace_back("", trimmed(body));
      }
    }
    ++lines;
    begin = newline + 1;
  }
  return std::min(begin, text.size());
}

// Reads a results table row by row: the header, the units row if there is
// one, then the data, of which `keep` says which to keep (all, or the last).
class TableReader {
 public:
  TableReader(std::string_view display_name, bool last_only)
      : name_(display_name), last_only_(last_only) {}

  // `line` counts from the start of the file.
  void row(const CsvRow& row, std::size_t line) {
    if (table_.columns.empty()) return header(row, line);
    ++seen_;
    const std::size_t width = table_.columns.size();
    if (seen_ == 1 && !row.fields.empty() && !parse_double(row.fields.front())) {
      return units(row, line);
    }
    if (row.fields.size() != width) {
      fail(name_, line,
           fmt::format("the row has {} fields, the header {}", row.fields.size(), width));
    }
    if (last_only_) table_.values.clear();
    for (std::size_t c = 0; c < width; ++c) {
      const std::optional<double> value = parse_double(row.fields[c]);
      if (!value) {
        fail(name_, line,
             fmt::format("column {} {}: {} is not a number", c + 1, shown(table_.columns[c]),
                         shown(row.fields[c])));
      }
      table_.values.push_back(*value);
    }
  }

  [[nodiscard]] bool has_header() const { return !table_.columns.empty(); }
  ResultsTable take() {
    if (!has_units_) {
      for (const std::string& name : table_.columns) {
        table_.units.emplace_back(column_unit(name).value_or(""));
      }
    }
    table_.values.shrink_to_fit();
    return std::move(table_);
  }
  ResultsTable& table() { return table_; }

 private:
  void header(const CsvRow& header, std::size_t line) {
    std::vector<std::string> columns;
    for (std::size_t c = 0; c < header.fields.size(); ++c) {
      const std::string& name = header.fields[c];
      if (std::find(columns.begin(), columns.end(), name) != columns.end()) {
        fail(name_, line, fmt::format("column {} {} appears twice", c + 1, shown(name)));
      }
      columns.push_back(name);
    }
    if (columns.empty() || columns.front() != "time") {
      fail(name_, line,
           fmt::format("the first column is {}, not `time`: this is not a results file of adm1",
                       shown(columns.empty() ? "" : columns.front())));
    }
    table_.columns = std::move(columns);
  }

  void units(const CsvRow& units, std::size_t line) {
    const std::size_t width = table_.columns.size();
    if (units.fields.size() != width) {
      fail(name_, line,
           fmt::format("the units row has {} fields, the header {}", units.fields.size(), width));
    }
    if (units.fields.front() != kTimeUnit) {
      fail(name_, line,
           fmt::format("the unit of `time` is {}; results times are in days, `d`",
                       shown(units.fields.front())));
    }
    table_.units = units.fields;
    has_units_ = true;
  }

  std::string_view name_;
  bool last_only_;
  ResultsTable table_;
  std::size_t seen_ = 0;
  bool has_units_ = false;
};

ResultsTable read_table(std::string_view text, std::string_view display_name, bool last_only) {
  constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  TableReader reader(display_name, last_only);
  std::size_t note_lines = 0;
  const std::size_t header_at = read_notes(text, reader.table().notes, note_lines);
  for_each_csv_row(text.substr(header_at), display_name, ',',
                   [&](const CsvRow& row) { reader.row(row, row.line + note_lines); });
  if (!reader.has_header()) {
    throw InputError(fmt::format("{}: the results file is empty", display_name));
  }
  return reader.take();
}

}  // namespace

std::string ResultsTable::note(std::string_view key) const {
  for (const auto& [k, value] : notes) {
    if (k == key) return value;
  }
  return {};
}

std::optional<std::size_t> ResultsTable::column(std::string_view name) const {
  const auto it = std::find(columns.begin(), columns.end(), name);
  if (it == columns.end()) return std::nullopt;
  return static_cast<std::size_t>(it - columns.begin());
}

ResultsTable parse_results_csv(std::string_view text, std::string_view display_name) {
  check_text_size(text, display_name, "results file", kMaxResultsBytes);
  return read_table(text, display_name, false);
}

ResultsTable read_results_end(const std::filesystem::path& file) {
  // The header and notes from the start, the last row from the end: a file
  // of any length costs two short reads.
  constexpr std::size_t kHead = std::size_t{1} << 20;
  const std::string name = file.string();
  std::error_code error;
  // A FIFO or device is left to the whole reader, which refuses it.
  if (!std::filesystem::is_regular_file(file, error)) return read_results_csv(file);
  std::ifstream in(file, std::ios::binary);
  if (!in) return read_results_csv(file);  // the whole reader says why
  std::string head(kHead, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  in.clear();
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::size_t>(in.tellg());
  if (size <= kHead) return read_table(head, name, true);
  // The header ends at the first line that is neither blank nor a note.
  std::vector<std::pair<std::string, std::string>> notes;
  std::size_t note_lines = 0;
  const std::size_t header_at = read_notes(head, notes, note_lines);
  const std::size_t header_end = head.find('\n', header_at);
  const std::size_t units_end =
      header_end == std::string::npos ? std::string::npos : head.find('\n', header_end + 1);
  if (units_end == std::string::npos) return read_results_csv(file);
  // The last line: back from the end, past its newline, to the one before.
  constexpr std::size_t kTail = std::size_t{1} << 16;
  const std::size_t tail_from = size > kTail ? size - kTail : 0;
  std::string tail(size - tail_from, '\0');
  in.seekg(static_cast<std::streamoff>(tail_from));
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  std::size_t end = tail.find_last_not_of("\r\n \t");
  if (end == std::string::npos) return read_results_csv(file);
  const std::size_t start = tail.rfind('\n', end);
  if (start == std::string::npos) return read_results_csv(file);  // a row longer than the tail
  // The header, a possible units row and the last row, read as one table;
  // the line of the last row is not known, and messages say "last row".
  std::string text = head.substr(0, units_end + 1);
  text += std::string_view(tail).substr(start + 1, end - start);
  text += '\n';
  return read_table(text, fmt::format("{} (its last row)", name), true);
}

ResultsTable read_results_csv(const std::filesystem::path& file) {
  return parse_results_csv(read_text_file(file, "results file", kMaxResultsBytes), file.string());
}

}  // namespace adm1::formats
