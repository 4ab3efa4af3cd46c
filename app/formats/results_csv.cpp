#include "app/formats/results_csv.hpp"

#include <algorithm>
#include <cctype>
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
      throw std::invalid_argument("results column " + shown(name) + ": not a plain CSV name");
    }
    if (name == "time" || std::find(columns.begin(), columns.begin() + static_cast<long>(i),
                                    name) != columns.begin() + static_cast<long>(i)) {
      throw std::invalid_argument("results column " + shown(name) + " appears twice");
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
    if (!word) throw std::invalid_argument("results note key " + shown(key) + ": not a word");
    std::string line = value;
    for (char& c : line) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    text += "# " + key + ": " + line + "\n";
  }
  text += "time";
  for (const std::string& name : columns) text += "," + name;
  text += '\n';
  if (header.units.empty()) return text;
  if (header.units.size() != columns.size()) {
    throw std::invalid_argument("results units: " + std::to_string(header.units.size()) +
                                " units for " + std::to_string(columns.size()) + " columns");
  }
  text += kTimeUnit;
  for (const std::string& unit : header.units) {
    if (!plain_csv(unit)) {
      throw std::invalid_argument("results unit " + shown(unit) + ": not a plain CSV field");
    }
    text += "," + unit;
  }
  text += '\n';
  return text;
}

}  // namespace

std::vector<std::string> results_columns(std::size_t effluent_width, bool with_states) {
  if (effluent_width > model::effluent::kCount) {
    throw std::invalid_argument("results_columns: the effluent has at most " +
                                std::to_string(model::effluent::kCount) + " elements");
  }
  std::vector<std::string> columns;
  for (std::size_t i = 0; i < effluent_width; ++i) {
    columns.emplace_back(model::effluent::kSignals[i].name);
  }
  if (with_states) {
    for (const auto& signal : model::state::kSignals) {
      columns.push_back("state." + std::string(signal.name));
    }
  }
  return columns;
}

ResultsTable results_table(const std::vector<std::string>& columns, const ResultsHeader& header) {
  check_columns(columns);
  // Through the reader, so that notes, units and names are those a file
  // with this header gives back.
  return parse_results_csv(header_text(columns, header), "results");
}

void ResultsTable::add_row(double t, std::span<const double> row, std::span<const double> more) {
  if (1 + row.size() + more.size() != columns.size()) {
    throw std::invalid_argument("results row at t = " + number_text(t) + " d has " +
                                std::to_string(row.size() + more.size()) + " values for " +
                                std::to_string(columns.size() - 1) + " columns");
  }
  values.push_back(t);
  values.insert(values.end(), row.begin(), row.end());
  values.insert(values.end(), more.begin(), more.end());
}

ResultsWriter::ResultsWriter(std::filesystem::path target, std::vector<std::string> columns,
                             const ResultsHeader& header)
    : width_((check_columns(columns), columns.size())),
      buffer_(header_text(columns, header)),
      file_(std::move(target), "results") {}

ResultsWriter::~ResultsWriter() = default;

void ResultsWriter::write_row(double t, std::span<const double> values,
                              std::span<const double> more) {
  if (at_size_limit_) return;
  if (!file_.open()) throw std::logic_error("results writer: a row after commit or failure");
  if (values.size() + more.size() != width_) {
    throw std::invalid_argument("results row at t = " + number_text(t) + " d has " +
                                std::to_string(values.size() + more.size()) + " values for " +
                                std::to_string(width_) + " columns");
  }
  buffer_ += number_text(t);
  for (const double v : values) buffer_ += "," + number_text(v);
  for (const double v : more) buffer_ += "," + number_text(v);
  buffer_ += '\n';
  ++rows_;
  if (buffer_.size() >= kFlushAt) flush();
}

// The buffer holds whole rows: past the size limit the file is cut back to
// the rows before it, which stay.
void ResultsWriter::flush() {
  try {
    file_.write(buffer_);
  } catch (const FileSizeLimit&) {
    file_.truncate(bytes_written_);
    rows_ = rows_written_;
    buffer_.clear();
    at_size_limit_ = true;
    throw;
  }
  bytes_written_ += buffer_.size();
  rows_written_ = rows_;
  buffer_.clear();
}

// Rows cut back at the size limit while they were written are committed as
// they are; a limit met only here leaves the target as it was.
void ResultsWriter::commit() {
  if (!at_size_limit_) {
    try {
      flush();
    } catch (const FileSizeLimit& e) {
      file_.discard();
      throw std::runtime_error(std::string(e.what()) + "; it was left as it was");
    }
  }
  file_.commit();
}

}  // namespace adm1::formats
