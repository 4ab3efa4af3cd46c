/*
 * Checks a compressed-column pattern and compares two of them, reporting a problem as text and a
 * difference as a column index. The comparison and the diagonal test index straight through the
 * column starts without bounds checks, so they rely on patterns that structure_problem accepts.
 */
#include "host/sparse_structure.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace adm1::host {
namespace {

std::string at(const char* array, std::size_t k, int_T value) {
  return fmt::format("{}[{}] = {}", array, k, value);
}

}  // namespace

// The checks build on each other: the length check lets jc[0] and jc[n] be read, and starts that
// rise from 0 to at most ir.size() keep each later ir[k] in range. Unused room in ir is accepted.
std::optional<std::string> structure_problem(std::span<const int_T> jc, std::span<const int_T> ir,
                                             std::size_t n) {
  if (jc.size() != n + 1) return fmt::format("expected {} column starts", n + 1);
  if (jc[0] != 0) return fmt::format("the first column start {} is not 0", at("Jc", 0, jc[0]));
  for (std::size_t j = 1; j <= n; ++j) {
    if (jc[j] < jc[j - 1]) {
      return fmt::format("column starts decrease: {} after {}", at("Jc", j, jc[j]),
                         at("Jc", j - 1, jc[j - 1]));
    }
  }
  if (static_cast<std::size_t>(jc[n]) > ir.size()) {
    return fmt::format("{} entries, more than the {} declared with ssSetJacobianNzMax",
                       at("Jc", n, jc[n]), ir.size());
  }
  const auto rows = static_cast<int_T>(n);
  for (std::size_t j = 0; j < n; ++j) {
    for (auto k = static_cast<std::size_t>(jc[j]); k < static_cast<std::size_t>(jc[j + 1]); ++k) {
      if (ir[k] < 0 || ir[k] >= rows) {
        return fmt::format("row {} of column {} is outside 0..{}", at("Ir", k, ir[k]), j, n - 1);
      }
      // A column's first entry has no predecessor to compare with, as ir[k - 1] would belong to an
      // earlier column. Equal rows fail too, which rules out duplicates.
      if (k > static_cast<std::size_t>(jc[j]) && ir[k] <= ir[k - 1]) {
        return fmt::format("rows of column {} not strictly increasing: {} after {}", j,
                           at("Ir", k, ir[k]), at("Ir", k - 1, ir[k - 1]));
      }
    }
  }
  return std::nullopt;
}

// Both patterns must have the same number of columns, and jc_a must not be empty, or size() - 1
// wraps around.
std::optional<std::size_t> first_changed_column(std::span<const int_T> jc_a,
                                                std::span<const int_T> ir_a,
                                                std::span<const int_T> jc_b,
                                                std::span<const int_T> ir_b) {
  const std::size_t n = jc_a.size() - 1;
  for (std::size_t j = 0; j < n; ++j) {
    const auto begin_a = ir_a.begin() + jc_a[j];
    const auto end_a = ir_a.begin() + jc_a[j + 1];
    const auto begin_b = ir_b.begin() + jc_b[j];
    const auto end_b = ir_b.begin() + jc_b[j + 1];
    // Differing lengths count as a change: with starts {0, 1, 2} and {0, 1, 3} and the same first
    // row, column 1 is returned.
    if (!std::equal(begin_a, end_a, begin_b, end_b)) return j;
  }
  return std::nullopt;
}

// The binary search needs ascending rows; an empty column yields false.
bool stores_diagonal(std::span<const int_T> jc, std::span<const int_T> ir, std::size_t n) {
  for (std::size_t j = 0; j < n; ++j) {
    const auto first = ir.begin() + jc[j];
    const auto last = ir.begin() + jc[j + 1];
    if (!std::binary_search(first, last, static_cast<int_T>(j))) return false;
  }
  return true;
}

}  // namespace adm1::host
