// LU factorisation with partial pivoting of a small dense column-major matrix,
// in place, and the solve with its factors: the integrator's Newton matrix
// (n of a few dozen) is factorised and solved with thousands of times a run.
//
// The arithmetic is that of SUNDIALS' dense solver (the same pivots, the
// multipliers as products with the pivot's reciprocal, every element's
// updates in the same order), so the results agree with it to the last bit,
// but for the sign of a zero; only the loops are arranged for the vectorizer.
#pragma once

#include <cstddef>
#include <span>

namespace adm1::engine::dense_lu {

// Factorises the n-by-n matrix `a` (column-major, a.size() == n * n, where
// n = pivots.size()) in place into P A = L U: U on and above the diagonal,
// the multipliers of the unit lower L below it, with L's rows swapped along
// with A's. Step k swaps row k with row pivots[k] (>= k), the first row of
// largest magnitude in column k.
// Returns 0, or k + 1 if the pivot of step k is zero; the factorisation
// stops there and `a` is left part-factorised.
[[nodiscard]] std::size_t factor(std::span<double> a, std::span<std::size_t> pivots) noexcept;

// Overwrites b (b.size() == pivots.size()) with the solution x of A x = b,
// from the factors and pivots of a successful factor().
void solve(std::span<const double> lu, std::span<const std::size_t> pivots,
           std::span<double> b) noexcept;

}  // namespace adm1::engine::dense_lu
