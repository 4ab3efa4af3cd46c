/*
 * Splits CSV text into rows of string fields with libcsv and converts single fields to numbers.
 * parse_csv_rows() feeds the parser one line at a time; the callbacks gather fields into the
 * Collector's current row and move it to the list when the row ends. Syntax errors leave as an
 * InputError with name, line and, where known, column.
 */
#include "app/io/csv_rows.hpp"

#include <csv.h>

#include <charconv>
#include <system_error>

#include "app/io/input_error.hpp"

namespace adm1::io {
namespace {

// Owns the libcsv parser state.
class Parser {
 public:
  Parser() {
    // The strict flags make misplaced quotes, and a quoted field still open at the end of the
    // text, errors instead of being accepted quietly.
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

struct Collector {
  std::vector<CsvRow> rows;
  CsvRow row;
  std::size_t line = 1;  // line of the text being fed
};

void on_field(void* data, std::size_t length, void* context) {
  auto& c = *static_cast<Collector*>(context);
  // The first field fixes the row's line, so a later quoted field that spans lines does not move
  // it.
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
  // A moved-from row has unspecified contents, while on_field() needs an empty field list to
  // recognise the start of a row.
  c.row = CsvRow{};
}

[[noreturn]] void syntax_error(csv_parser* parser, std::string_view name, std::size_t line,
                               std::size_t column) {
  std::string message = std::string(name) + ":" + std::to_string(line);
  if (column > 0) message += ":" + std::to_string(column);
  message += ": CSV syntax error: ";
  message += csv_strerror(csv_error(parser));
  message += " (a quote inside an unquoted field, text after a closing quote, or an "
             "unterminated quoted field)";
  throw InputError(message);
}

}  // namespace

std::vector<CsvRow> parse_csv_rows(std::string_view text, std::string_view display_name) {
  Parser parser;
  Collector collector;
  // Fed line by line so that every callback knows its line.
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t newline = text.find('\n', begin);
    const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
    const std::size_t length = end - begin;
    const std::size_t parsed =
        csv_parse(parser.get(), text.data() + begin, length, on_field, on_row_end, &collector);
    // On an error csv_parse() stops short and returns the bytes it accepted: 4 accepted means the
    // fault is in column 5.
    if (parsed != length) syntax_error(parser.get(), display_name, collector.line, parsed + 1);
    begin = end;
    if (newline != std::string_view::npos) ++collector.line;
  }
  // Also delivers a last row that has no newline. Column 0 keeps the column out of the message.
  if (csv_fini(parser.get(), on_field, on_row_end, &collector) != 0) {
    syntax_error(parser.get(), display_name, collector.line, 0);
  }
  return collector.rows;
}

std::optional<double> parse_double(std::string_view text) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  // from_chars takes no '+', but spreadsheets write one.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') {
    // "+5" becomes "5", while "+-5" keeps its plus and is rejected below.
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole field must be consumed: "1.5x" stops at the x and gives nullopt, as does a value out
  // of range such as "1e999". "inf" and "nan" do pass, so callers that need finite values must
  // test for them.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace adm1::io
