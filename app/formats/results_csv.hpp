// Results files (CSV): a header `time` then the signal names, one row per
// sample, every number in shortest round-trip form. Above the header, comment
// lines "# key: value" may say what the run was (its model and scenario);
// below it, a row of units may follow (`d` under `time`).
//
// The writer never touches the target until commit(): rows go to a temporary
// file beside it, which commit() moves into place in one rename. A run that
// fails midway commits what it has (every row up to the failure); a run that
// cannot start, or a write that fails, leaves the target as it was and
// removes the temporary file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/formats/replacement_file.hpp"

namespace adm1::formats {

// Column names after `time`: the first `effluent_width` effluent names (51 or
// 52) and, with `with_states`, the 42 state names prefixed "state." so that
// no name appears twice (S_su is both a state and an effluent element).
std::vector<std::string> results_columns(std::size_t effluent_width, bool with_states);

// What a results file says about itself besides its columns.
struct ResultsHeader {
  // "# key: value" lines above the header, in this order; keys are words,
  // values one line (control characters become '?').
  std::vector<std::pair<std::string, std::string>> notes;
  // Empty: no units row. Otherwise one unit per column (see column_units in
  // app/io/column_units.hpp); `time` gets `d`.
  std::vector<std::string> units;
};

class ResultsWriter {
 public:
  // Creates the temporary file beside `target` and writes the header. Throws
  // std::runtime_error if it cannot (a missing directory, no permission),
  // InputError for a target that is a directory, std::invalid_argument for
  // duplicate or empty column names or names CSV would need to quote.
  // std::invalid_argument also for units of the wrong count or a unit CSV
  // would need to quote, and for a note key that is not a plain word.
  ResultsWriter(std::filesystem::path target, std::vector<std::string> columns,
                const ResultsHeader& header = {});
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
  // A row reached the file size limit: the file holds the whole rows before
  // it, rows() counts them, further rows are dropped and commit() keeps them.
  [[nodiscard]] bool at_size_limit() const { return at_size_limit_; }
  [[nodiscard]] const std::filesystem::path& target() const { return file_.target(); }
  // Empty once committed or failed.
  [[nodiscard]] const std::filesystem::path& temporary() const { return file_.temporary(); }

 private:
  std::size_t width_;
  void flush();

  std::string buffer_;  // before file_: a bad header creates no file
  ReplacementFile file_;
  std::size_t rows_ = 0;
  std::size_t rows_written_ = 0;     // whole rows in the file
  std::uint64_t bytes_written_ = 0;  // their bytes, with the header
  bool at_size_limit_ = false;
};

// The largest results file read back (for a plot).
inline constexpr std::size_t kMaxResultsBytes = std::size_t{4} << 30;

// A results file read back, e.g. for a plot.
struct ResultsTable {
  std::vector<std::string> columns;  // "time" first
  std::vector<double> values;        // row-major, rows() x columns.size()
  // The file's own units row if it has one, else the units the layout gives
  // the column names; "" where neither knows.
  std::vector<std::string> units;
  std::vector<std::pair<std::string, std::string>> notes;  // the "# key: value" lines

  // The value of a note, empty if the file has none by that key.
  [[nodiscard]] std::string note(std::string_view key) const;

  [[nodiscard]] std::size_t rows() const {
    return columns.empty() ? 0 : values.size() / columns.size();
  }
  [[nodiscard]] double value(std::size_t row, std::size_t column) const {
    return values[row * columns.size() + column];
  }
  [[nodiscard]] std::optional<std::size_t> column(std::string_view name) const;

  // One row as ResultsWriter::write_row takes it, for a table kept in memory.
  // Throws std::invalid_argument for a wrong count.
  void add_row(double t, std::span<const double> row, std::span<const double> more = {});
};

// The table that a results file with `columns` (after `time`) and `header`
// reads back as, without rows yet: what a run plots without a file between.
// Throws as ResultsWriter does for bad columns, notes or units.
ResultsTable results_table(const std::vector<std::string>& columns,
                           const ResultsHeader& header = {});

// Throws InputError naming the file, the line and the column for a missing or
// unreadable file, an empty file, a header without `time` first, a duplicate
// column, a row of the wrong width, a value that is not a number ("nan" and
// "inf" are numbers here: a failing run may have written them), a units row
// whose time unit is not `d`. A row below the header whose time is not a
// number is its units row; lines starting with '#' above the header are its
// notes, "key: value" (a comment that is not one is kept under the key ""), a file that is
// not a regular file, text above kMaxResultsBytes.
ResultsTable read_results_csv(const std::filesystem::path& file);
// The table with its last row only: the header, notes and units read from
// the start of the file and the last row from its end, whatever the file's
// length (for continuing a run from where it ended). Throws as
// read_results_csv does for what it reads.
ResultsTable read_results_end(const std::filesystem::path& file);
ResultsTable parse_results_csv(std::string_view text, std::string_view display_name);

}  // namespace adm1::formats
