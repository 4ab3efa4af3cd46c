// Results files (CSV): a header `time` then the signal names, one row per
// sample, every number in shortest round-trip form.
//
// The writer never touches the target until commit(): rows go to a temporary
// file beside it, which commit() moves into place in one rename. A run that
// fails midway commits what it has (every row up to the failure); a run that
// cannot start, or a write that fails, leaves the target as it was and
// removes the temporary file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/io/replacement_file.hpp"

namespace adm1::io {

// Column names after `time`: the first `effluent_width` effluent names (51 or
// 52) and, with `with_states`, the 42 state names prefixed "state." so that
// no name appears twice (S_su is both a state and an effluent element).
std::vector<std::string> results_columns(std::size_t effluent_width, bool with_states);

class ResultsWriter {
 public:
  // Creates the temporary file beside `target` and writes the header. Throws
  // std::runtime_error if it cannot (a missing directory, no permission),
  // InputError for a target that is a directory, std::invalid_argument for
  // duplicate or empty column names or names CSV would need to quote.
  ResultsWriter(std::filesystem::path target, std::vector<std::string> columns);
  ResultsWriter(const ResultsWriter&) = delete;
  ResultsWriter& operator=(const ResultsWriter&) = delete;
  ResultsWriter(ResultsWriter&&) = delete;
  ResultsWriter& operator=(ResultsWriter&&) = delete;
  // Without commit(), removes the temporary file; the target stays as it was.
  ~ResultsWriter();

  // One row: t (d), then `values` followed by `more` (e.g. the effluent, then
  // the states); together they must have one value per column. Throws
  // std::invalid_argument for a wrong count and std::runtime_error if the
  // write fails (the temporary file is then removed at destruction).
  void write_row(double t, std::span<const double> values, std::span<const double> more = {});

  // Flushes the rows to disk and moves the file onto the target. Throws
  // std::runtime_error if that fails; the target is then untouched.
  void commit();

  [[nodiscard]] std::size_t rows() const { return rows_; }
  [[nodiscard]] const std::filesystem::path& target() const { return file_.target(); }
  // Empty once committed or failed.
  [[nodiscard]] const std::filesystem::path& temporary() const { return file_.temporary(); }

 private:
  std::size_t width_;
  ReplacementFile file_;
  std::size_t rows_ = 0;
  std::string buffer_;
};

// A results file read back, e.g. for a plot.
struct ResultsTable {
  std::vector<std::string> columns;  // "time" first
  std::vector<double> values;        // row-major, rows() x columns.size()

  [[nodiscard]] std::size_t rows() const {
    return columns.empty() ? 0 : values.size() / columns.size();
  }
  [[nodiscard]] double value(std::size_t row, std::size_t column) const {
    return values[row * columns.size() + column];
  }
  [[nodiscard]] std::optional<std::size_t> column(std::string_view name) const;
};

// Throws InputError naming the file, the line and the column for a missing or
// unreadable file, an empty file, a header without `time` first, a duplicate
// column, a row of the wrong width, a value that is not a number ("nan" and
// "inf" are numbers here: a failing run may have written them).
ResultsTable read_results_csv(const std::filesystem::path& file);
ResultsTable parse_results_csv(std::string_view text, std::string_view display_name);

}  // namespace adm1::io
