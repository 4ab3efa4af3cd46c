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

  // Plans PAQ = LU of the n-by-n matrix with the compressed-column pattern
  // (column_starts of size n + 1, rows), where row `row_order[k]` and column
  // `column_order[k]` come k-th. Throws std::invalid_argument on a pattern
  // or an order that does not fit, or n above kMaxOrder.
  SparseLu(std::span<const Index> column_starts, std::span<const Index> rows,
           std::span<const Index> row_order, std::span<const Index> column_order);

  [[nodiscard]] Index order() const { return n_; }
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
  // above it, then the diagonal of U; L has a unit diagonal.
  std::vector<double> factors_;
  std::vector<std::int32_t> scatter_;     // A's entry e goes to factors_[scatter_[e]]
  std::vector<std::int32_t> fill_;        // the entries of the factors that A has none for
  bool repeated_ = false;                 // A stores some entry twice
  std::vector<std::int32_t> l_starts_;    // L column k: factors_[l_starts_[k] .. l_starts_[k+1])
  std::vector<std::int32_t> u_starts_;    // U column k, as for L
  std::vector<std::int32_t> entry_rows_;  // the row of each entry off the diagonal
  std::int32_t diagonal_ = 0;             // where the diagonal starts in factors_
  // Elimination step k takes the U row k entries u_row_[u_row_starts_[k] ..)
  // and updates, for each L entry of column k and each of them in turn, the
  // next entry of targets_.
  std::vector<std::int32_t> u_row_starts_;
  std::vector<std::int32_t> u_row_;
  std::vector<std::int32_t> targets_;
  std::vector<double> work_;
};

}  // namespace adm1::host
