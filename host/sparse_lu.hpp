// An LU factorisation of a sparse matrix whose pattern and pivot order stay
// fixed, planned once and replayed at every refactorisation.
//
// The Newton matrix of a run keeps its pattern for the whole run, and the
// pivots of one factorisation serve for many (KLU's refactorisation rests on
// the same fact). KLU's general code spends most of its time on bookkeeping
// at the size of a digester (42 states, a few hundred entries); here the
// elimination is worked out once as lists of indices, so a refactorisation
// is one pass of multiply-subtracts and a solve two passes over the factors.
//
// There is no pivoting: the caller chooses the order (a factorisation with
// partial pivoting gives it) and orders afresh when `factorise` reports a
// poor conditioning estimate.
//
// Where the factors hold a run of pivots whose rows and columns are full
// among themselves (the digester's pH couples every ion to every
// pH-inhibited uptake), that block, with its rows' reach into later columns,
// is stored and eliminated as one dense column-major matrix: the same
// operations in the same order, without an index per multiply-subtract.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace adm1::host {

class SparseLu {
 public:
  using Index = std::int64_t;

  // The largest order planned: planning keeps an n-by-n map of the factors.
  static constexpr Index kMaxOrder = 1024;
  // The smallest dense block worth its own loops, and the largest looked for.
  static constexpr Index kMinDenseBlock = 8;
  static constexpr Index kMaxDenseBlock = 128;

  // Plans PAQ = LU of the n-by-n matrix with the compressed-column pattern
  // (column_starts of size n + 1, rows), where row `row_order[k]` and column
  // `column_order[k]` come k-th. Throws std::invalid_argument on a pattern
  // or an order that does not fit, or n above kMaxOrder. A dense block is
  // planned where one of at least `min_dense_block` pivots exists (0: none).
  SparseLu(std::span<const Index> column_starts, std::span<const Index> rows,
           std::span<const Index> row_order, std::span<const Index> column_order,
           Index min_dense_block = kMinDenseBlock);

  [[nodiscard]] Index order() const { return n_; }
  // The pivots of the dense block, 0 without one.
  [[nodiscard]] Index dense_block() const { return block_end_ - block_begin_; }
  [[nodiscard]] bool has_pattern(std::span<const Index> column_starts,
                                 std::span<const Index> rows) const;

  // Factorises the values of the planned pattern, in its order. Returns the
  // conditioning estimate min |u_kk| / max |u_kk| (KLU's rcond): 0 when a
  // pivot is zero or anything is not finite, and then the factors are void.
  double factorise(std::span<const double> values);

  // Overwrites b with the solution of A x = b by the last factors.
  void solve(std::span<double> b);

 private:
  Index n_ = 0;
  std::vector<Index> column_starts_;
  std::vector<Index> rows_;
  std::vector<std::int32_t> row_order_;     // pivot k's row of A
  std::vector<std::int32_t> column_order_;  // position k's column of A

  // The factors, each L column below the diagonal, then each U column
  // above it, then the diagonal of U, then the dense block; L has a unit
  // diagonal. The block's entries are in none of the others.
  std::vector<double> factors_;
  std::vector<std::int32_t> scatter_;     // A's entry e goes to factors_[scatter_[e]]
  std::vector<std::int32_t> fill_;        // the entries of the factors that A has none for
  bool repeated_ = false;                 // A stores some entry twice
  std::vector<std::int32_t> l_starts_;    // L column k: factors_[l_starts_[k] .. l_starts_[k+1])
  std::vector<std::int32_t> u_starts_;    // U column k, as for L
  std::vector<std::int32_t> entry_rows_;  // the row of each entry off the diagonal
  // The L columns with entries outside the block, in order; those before the
  // block, then from l_columns_after_block_ on those after it.
  std::vector<std::int32_t> l_columns_;
  std::int32_t l_columns_after_block_ = 0;
  std::int32_t diagonal_ = 0;  // where the diagonal starts in factors_
  // Pivots block_begin_ .. block_end_ with their rows' entries up to column
  // panel_end_, column-major at factors_[block_at_ ..); n, n, n without one.
  std::int32_t block_begin_ = 0;
  std::int32_t block_end_ = 0;
  std::int32_t panel_end_ = 0;
  std::int32_t block_at_ = 0;
  // Elimination step k takes the U row k entries u_row_[u_row_starts_[k] ..)
  // and updates, for each L entry of column k and each of them in turn, the
  // next entry of targets_.
  std::vector<std::int32_t> u_row_starts_;
  std::vector<std::int32_t> u_row_;
  std::vector<std::int32_t> targets_;
  std::vector<double> work_;
};

}  // namespace adm1::host
