#include "app/formats/csv_rows.hpp"

#include <csv.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <system_error>

#include "text/input_error.hpp"

namespace adm1::formats {

using text::InputError;

namespace {

// Owns the libcsv parser state.
class Parser {
 public:
  Parser() {
    if (csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI | CSV_APPEND_NULL) != 0) {
      throw std::runtime_error("cannot set up the CSV parser");
    }
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  ~Parser() { csv_free(&parser_); }
  csv_parser* get() { return &parser_; }

 private:
  csv_parser parser_{};
};

// Rows are collected while libcsv parses a line and handed on between lines,
// so that nothing is thrown through libcsv's C frames.
struct Collector {
  std::vector<CsvRow> rows;
  CsvRow row;
  std::size_t line = 1;  // line of the text being fed
};

void on_field(void* data, std::size_t length, void* context) {
  auto& c = *static_cast<Collector*>(context);
  if (c.row.fields.empty()) c.row.line = c.line;
  if (data == nullptr) {
    c.row.fields.emplace_back();
  } else {
    c.row.fields.emplace_back(static_cast<const char*>(data), length);
  }
}

void on_row_end(int /*terminator*/, void* context) {
  auto& c = *static_cast<Collector*>(context);
  c.rows.push_back(std::move(c.row));
  c.row = CsvRow{};
}

[[noreturn]] void syntax_error(std::string_view name, std::size_t line, std::size_t column,
                               std::string_view what) {
  throw InputError(fmt::format("{}:{}:{}: CSV syntax error: {}", name, line, column, what));
}

int is_space(unsigned char c) { return c == CSV_SPACE ? 1 : 0; }

}  // namespace

std::vector<CsvRow> parse_csv_rows(std::string_view text, std::string_view display_name,
                                   char delimiter) {
  std::vector<CsvRow> rows;
  for_each_csv_row(text, display_name, delimiter,
                   [&rows](const CsvRow& row) { rows.push_back(row); });
  return rows;
}

void for_each_csv_row(std::string_view text, std::string_view display_name, char delimiter,
                      const std::function<void(const CsvRow&)>& each) {
  const auto hand_on = [&each](Collector& c) {
    for (const CsvRow& row : c.rows) each(row);
    c.rows.clear();
  };
  Parser parser;
  csv_set_delim(parser.get(), static_cast<unsigned char>(delimiter));
  // libcsv trims tabs as spaces, which would swallow tab delimiters.
  if (delimiter == '\t') csv_set_space_func(parser.get(), is_space);
  Collector collector;
  // Spreadsheets write "CSV UTF-8" with a byte-order mark; it is no part of
  // the first name.
  constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  // Fed line by line so that every callback knows its line.
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t newline = text.find('\n', begin);
    const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
    const std::size_t length = end - begin;
    const std::size_t parsed =
        csv_parse(parser.get(), text.data() + begin, length, on_field, on_row_end, &collector);
    if (parsed != length) {
      syntax_error(display_name, collector.line, parsed + 1,
                   "a quote inside an unquoted field, or text after a closing quote");
    }
    begin = end;
    if (newline != std::string_view::npos) ++collector.line;
    hand_on(collector);
  }
  if (csv_fini(parser.get(), on_field, on_row_end, &collector) != 0) {
    // Only an open quote at the end fails here; point at the last quote,
    // which is the opening one unless the open field holds quotes itself.
    const std::size_t quote = text.rfind('"');
    const std::size_t at = quote == std::string_view::npos ? 0 : quote;
    const auto before = text.substr(0, at);
    const std::size_t line =
        1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t line_start = before.rfind('\n');
    const std::size_t column = at - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
    syntax_error(display_name, line, column, "a quoted field is not closed by the end of the file");
  }
  hand_on(collector);
}

std::optional<double> parse_double(std::string_view text) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  // from_chars takes no '+', but spreadsheets write one.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') {
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end != text.data() + text.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // from_chars leaves the value alone beyond the range of double; strtod
    // gives what the text means: an infinity, or a zero for an underflow.
    // The program never changes its locale, so strtod reads C numbers.
    const std::string copy(text);
    return std::strtod(copy.c_str(), nullptr);
  }
  if (error != std::errc{}) return std::nullopt;
  return value;
}

}  // namespace adm1::formats
