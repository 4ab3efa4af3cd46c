/*
 * Builds the header of a results file, for a table in memory or for a file on disk, and takes rows
 * for either. Both routes pass through check_columns() and header_text(), so they accept the same
 * names, notes and units. ResultsWriter gathers text in buffer_ and hands it to the replacement
 * file in blocks of whole rows, while bytes_written_ and rows_written_ mark the last block that
 * went out completely. The target of a replaced file changes only when commit() has flushed the
 * rest and committed the file.
 */
#include "app/formats/results_csv.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <stdexcept>

#include "app/formats/column_units.hpp"
#include "app/formats/text_file.hpp"
#include "model/layout.hpp"
#include "text/number_text.hpp"
#include "text/shown.hpp"

namespace adm1::formats {

using text::number_text;
using text::shown;

namespace {

constexpr std::size_t kFlushAt = 1 << 16;  // bytes buffered before a write

// The cast keeps bytes of 0x80 and above, as in UTF-8 text, from counting as control characters
// where char is signed.
bool plain_csv(std::string_view text) {
  return !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
    return c == ',' || c == '"' || static_cast<unsigned char>(c) < 0x20;
  });
}

// Header names go out unquoted, so they must not need CSV quoting.
void check_columns(const std::vector<std::string>& columns) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::string& name = columns[i];
    if (!plain_csv(name)) {
      throw std::invalid_argument(
          fmt::format("results column {}: not a plain CSV name", shown(name)));
    }
    // Only the names before this one are searched, so the later of two equal names is reported.
    // "time" is taken already: header_text() writes it as the first column.
    if (name == "time" || std::find(columns.begin(), columns.begin() + static_cast<long>(i),
                                    name) != columns.begin() + static_cast<long>(i)) {
      throw std::invalid_argument(fmt::format("results column {} appears twice", shown(name)));
    }
  }
}

// The lines above the header: notes, then the header, then the units.
std::string header_text(const std::vector<std::string>& columns, const ResultsHeader& header) {
  std::string text;
  for (const auto& [key, value] : header.notes) {
    const bool word = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
    });
    if (!word) {
      throw std::invalid_argument(fmt::format("results note key {}: not a word", shown(key)));
    }
    std::string line = value;
    // A line break inside a value would end the comment line and put the rest among the data, so
    // "a\nb" goes out as "a?b".
    for (char& c : line) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    fmt::format_to(std::back_inserter(text), "# {}: {}\n", key, line);
  }
  text += "time";
  for (const std::string& name : columns) {
    text += ',';
    text += name;
  }
  text += '\n';
  if (header.units.empty()) return text;
  // The units leave out the time column, whose unit is written separately: three columns need
  // three units and give a line of four fields.
  if (header.units.size() != columns.size()) {
    throw std::invalid_argument(
        fmt::format("results units: {} units for {} columns", header.units.size(), columns.size()));
  }
  text += kTimeUnit;
  for (const std::string& unit : header.units) {
    if (!plain_csv(unit)) {
      throw std::invalid_argument(
          fmt::format("results unit {}: not a plain CSV field", shown(unit)));
    }
    text += ',';
    text += unit;
  }
  text += '\n';
  return text;
}

}  // namespace

std::vector<std::string> results_columns(std::size_t effluent_width, bool with_states) {
  // Checked first because the loop below indexes kSignals up to this width.
  if (effluent_width > model::effluent::kCount) {
    throw std::invalid_argument(fmt::format("results_columns: the effluent has at most {} elements",
                                            model::effluent::kCount));
  }
  std::vector<std::string> columns;
  for (std::size_t i = 0; i < effluent_width; ++i) {
    columns.emplace_back(model::effluent::kSignals[i].name);
  }
  if (with_states) {
    for (const auto& signal : model::state::kSignals) {
      columns.push_back(fmt::format("state.{}", signal.name));
    }
  }
  return columns;
}

ResultsTable results_table(const std::vector<std::string>& columns, const ResultsHeader& header) {
  // Must come before header_text(), which writes the names without checking them.
  check_columns(columns);
  // Through the reader, so that notes, units and names are those a file
  // with this header gives back.
  return parse_results_csv(header_text(columns, header), "results");
}

void ResultsTable::add_row(double t, std::span<const double> row, std::span<const double> more) {
  // Here `columns` includes time, hence the 1: a table of four columns takes three values from
  // `row` and `more` together. The check precedes the appends, so a refused row leaves the flat
  // `values` array in step.
  if (1 + row.size() + more.size() != columns.size()) {
    throw std::invalid_argument(fmt::format("results row at t = {} d has {} values for {} columns",
                                            number_text(t), row.size() + more.size(),
                                            columns.size() - 1));
  }
  values.push_back(t);
  values.insert(values.end(), row.begin(), row.end());
  values.insert(values.end(), more.begin(), more.end());
}

// Names are checked inside the initialiser, before their number is taken. The header waits in
// buffer_ and reaches the file with the first flush.
ResultsWriter::ResultsWriter(std::filesystem::path target, std::vector<std::string> columns,
                             const ResultsHeader& header)
    : width_((check_columns(columns), columns.size())),
      buffer_(header_text(columns, header)),
      file_(std::move(target), "results") {}

ResultsWriter::~ResultsWriter() = default;

void ResultsWriter::write_row(double t, std::span<const double> values,
                              std::span<const double> more) {
  // Once the limit has been met, further rows are dropped without an error, so what was kept can
  // still be committed.
  if (at_size_limit_) return;
  if (!file_.open()) throw std::logic_error("results writer: a row after commit or failure");
  // Unlike in add_row(), width_ leaves out the time column. Checking before anything is appended
  // keeps half a row out of the buffer.
  if (values.size() + more.size() != width_) {
    throw std::invalid_argument(fmt::format("results row at t = {} d has {} values for {} columns",
                                            number_text(t), values.size() + more.size(), width_));
  }
  buffer_ += number_text(t);
  for (const double v : values) {
    buffer_ += ',';
    buffer_ += number_text(v);
  }
  for (const double v : more) {
    buffer_ += ',';
    buffer_ += number_text(v);
  }
  buffer_ += '\n';
  ++rows_;
  if (buffer_.size() >= kFlushAt) flush();
}

// The buffer holds whole rows: past the size limit the file is cut back to
// the rows before it, which stay.
void ResultsWriter::flush() {
  // A write that hits the limit may have put out part of the buffer. With 65,600 bytes written
  // before, the file is cut back to 65,600 and rows_ returns to the count at that point, so every
  // row still in the buffer is given up. The exception goes on to the caller of write_row().
  try {
    file_.write(buffer_);
  } catch (const FileSizeLimit&) {
    file_.truncate(bytes_written_);
    rows_ = rows_written_;
    buffer_.clear();
    at_size_limit_ = true;
    throw;
  }
  // Moved on only after the whole buffer is out, so both counters stay at a row boundary that
  // flush() can cut back to.
  bytes_written_ += buffer_.size();
  rows_written_ = rows_;
  buffer_.clear();
}

// Rows cut back at the size limit while they were written are committed as
// they are; a limit met only here leaves the target as it was.
void ResultsWriter::commit() {
  // flush() has already emptied the buffer if the limit was met earlier.
  if (!at_size_limit_) {
    try {
      flush();
    } catch (const FileSizeLimit& e) {
      file_.discard();
      throw std::runtime_error(fmt::format("{}; it was left as it was", e.what()));
    }
  }
  file_.commit();
}

}  // namespace adm1::formats
