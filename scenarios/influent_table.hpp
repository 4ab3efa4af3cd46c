// An influent over time: rows of some of the influent elements at increasing
// times, interpolated linearly between rows and held outside them; two rows at
// one time are a step. The elements a table does not name come from the
// scenario's constant influent.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "model/layout.hpp"

namespace adm1::scenarios {

struct InfluentTable {
  std::vector<model::influent::Index> columns;  // the file's influent columns, in file order
  std::vector<double> values;                   // row-major, times.size() x columns.size()
  std::vector<double> times;                    // d, increasing; a step repeats one time twice
  std::vector<std::size_t> lines;               // the file's line of each row, for messages
  std::string source;                           // the file as messages name it
  // A results file read as an influent: its columns that are no influent
  // element (pH, the states, ...), left out, for a note.
  std::vector<std::string> ignored;

  [[nodiscard]] double value(std::size_t row, std::size_t column) const {
    return values[row * columns.size() + column];
  }
};

// The influent vector at time t (d): `constant` with the table's columns
// replaced by their interpolated values; at a step the value from the step on.
void influent_at(const InfluentTable& table,
                 std::span<const double, model::influent::kCount> constant, double t,
                 std::span<double, model::influent::kCount> out);

}  // namespace adm1::scenarios
