// Checks of a compressed-column structure as a block hands it over, before
// the engine copies a single entry out of it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "block_interface/types.hpp"

namespace adm1::host {

// What is wrong with the structure of an n x n matrix with column starts jc
// (n + 1 of them) and row indices ir (capacity nz_max), or nothing: jc[0] = 0,
// jc non-decreasing up to jc[n] <= nz_max, rows in [0, n) and strictly
// increasing within each column.
std::optional<std::string> structure_problem(std::span<const int_T> jc, std::span<const int_T> ir,
                                             std::size_t n);

// The first column whose structure differs between two valid structures of
// the same order, or nothing if they are the same.
std::optional<std::size_t> first_changed_column(std::span<const int_T> jc_a,
                                                std::span<const int_T> ir_a,
                                                std::span<const int_T> jc_b,
                                                std::span<const int_T> ir_b);

// Whether every column of a valid structure of order n stores its diagonal
// entry.
bool stores_diagonal(std::span<const int_T> jc, std::span<const int_T> ir, std::size_t n);

}  // namespace adm1::host
