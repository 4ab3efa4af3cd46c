/*
 * Writes simulation results as CSV. results_columns builds the names, and ResultsWriter gathers
 * the header and rows as text and passes them on to a ReplacementFile in large pieces. Rows must
 * match the number of columns given at construction, and the target changes only in commit(),
 * which writes out the remaining text first.
 */
#include "app/io/results_csv.hpp"

#include <algorithm>
#include <stdexcept>

#include "app/io/number_text.hpp"
#include "app/io/text_file.hpp"
#include "model/layout.hpp"

namespace adm1::io {
namespace {

constexpr std::size_t kFlushAt = 1 << 16;  // bytes buffered before a write

// Header names go out unquoted, so they must not need CSV quoting.
void check_columns(const std::vector<std::string>& columns) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::string& name = columns[i];
    const bool plain = !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
      return c == ',' || c == '"' || static_cast<unsigned char>(c) < 0x20;
    });
    if (!plain) {
      throw std::invalid_argument("results column " + shown(name) + ": not a plain CSV name");
    }
    // "time" is refused because the constructor writes that column itself. The search covers just
    // the names before i, which is enough to compare every pair once.
    if (name == "time" || std::find(columns.begin(), columns.begin() + static_cast<long>(i),
                                    name) != columns.begin() + static_cast<long>(i)) {
      throw std::invalid_argument("results column " + shown(name) + " appears twice");
    }
  }
}

}  // namespace

std::vector<std::string> results_columns(std::size_t effluent_width, bool with_states) {
  // Guards the indexing of kSignals below.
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

// The comma expression checks the names while width_ is initialised. width_ is declared before
// file_, so bad names throw before a temporary file exists; swapping the members would change
// that.
ResultsWriter::ResultsWriter(std::filesystem::path target, std::vector<std::string> columns)
    : width_((check_columns(columns), columns.size())), file_(std::move(target), "results") {
  buffer_ = "time";
  for (const std::string& name : columns) buffer_ += "," + name;
  buffer_ += '\n';
}

ResultsWriter::~ResultsWriter() = default;

void ResultsWriter::write_row(double t, std::span<const double> values,
                              std::span<const double> more) {
  // Checked before buffering; otherwise rows would pile up unnoticed until the next flush.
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
  // Checked after a whole row, so the buffer can pass 65536 bytes by part of a row. If the write
  // throws, the file is already discarded and the next write_row stops at its first check.
  if (buffer_.size() >= kFlushAt) {
    file_.write(buffer_);
    buffer_.clear();
  }
}

void ResultsWriter::commit() {
  // A short run is written entirely here, header included. On a second commit this call throws,
  // even with an empty buffer, because the descriptor is closed.
  file_.write(buffer_);
  buffer_.clear();
  file_.commit();
}

}  // namespace adm1::io
