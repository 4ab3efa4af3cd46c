/*
 * Solves square sparse linear systems by LU factors taken in a row and column order fixed
 * beforehand, with no pivot search while factorising. The constructor does the symbolic work once:
 * it finds the fill, picks out one dense block of pivots and turns each elimination step into a
 * list of positions in a single array of factors. Factorising then scatters new values into that
 * array and replays the lists, and solving runs forward and backward through the result. A solve
 * therefore needs an earlier factorisation that returned a nonzero ratio, and it writes to a
 * shared work vector, so two solves on one object cannot overlap.
 */
#include "host/sparse_lu.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "host/finite_scan.hpp"

namespace adm1::host {
namespace {

using Index = SparseLu::Index;

// Turns "which index stands at place k" into "at which place does index v stand": {2, 0, 1} gives
// {1, 2, 0}. The order must already be a permutation, since its values are used as subscripts
// unchecked.
std::vector<std::int32_t> inverse(const std::vector<std::int32_t>& order) {
  std::vector<std::int32_t> inv(order.size(), -1);
  for (std::size_t k = 0; k < order.size(); ++k)
    inv[static_cast<std::size_t>(order[k])] = static_cast<std::int32_t>(k);
  return inv;
}

// A permutation of 0..n-1, or throws.
std::vector<std::int32_t> permutation(std::span<const Index> order, Index n, const char* what) {
  if (static_cast<Index>(order.size()) != n) {
    throw std::invalid_argument(std::string("sparse LU: the ") + what + " has the wrong size");
  }
  std::vector<std::int32_t> p(order.size());
  std::vector<bool> seen(order.size(), false);
  for (std::size_t k = 0; k < order.size(); ++k) {
    const Index v = order[k];
    // The range test comes first because v then indexes seen. With n entries, all in range and
    // none repeated, no index can be missing, so nothing further needs checking.
    if (v < 0 || v >= n || seen[static_cast<std::size_t>(v)]) {
      throw std::invalid_argument(std::string("sparse LU: the ") + what + " is not a permutation");
    }
    seen[static_cast<std::size_t>(v)] = true;
    p[k] = static_cast<std::int32_t>(v);
  }
  return p;
}

// The dense block of a plan: pivots [begin, end) whose square of the factors
// is full, whose L columns stay inside it, and whose U rows reach no column
// at or past `panel_end`.
struct Block {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t panel_end = 0;
};

// The largest such block of at most `largest` pivots, none below `smallest`;
// `nonzero` is the row-major pattern of the n-by-n factors.
Block find_dense_block(const std::vector<char>& nonzero,
                       const std::vector<std::vector<std::int32_t>>& l_of,
                       const std::vector<std::vector<std::int32_t>>& u_of, std::size_t smallest,
                       std::size_t largest) {
  const std::size_t n = l_of.size();
  Block best{n, n, n};
  // For each end the block grows towards lower pivots until one does not fit. The rows in l_of
  // ascend, so back() is the lowest row a column reaches, and one at or past end would put part of
  // L outside the block. The square from begin is already known to be full, so only the new row
  // and column c are tested, the diagonal entry included.
  for (std::size_t end = 1; end <= n; ++end) {
    std::size_t begin = end;
    while (begin > 0 && end - begin < largest) {
      const std::size_t c = begin - 1;
      if (!l_of[c].empty() && static_cast<std::size_t>(l_of[c].back()) >= end) break;
      bool full = true;
      for (std::size_t m = c; m < end && full; ++m) {
        full = nonzero[(c * n) + m] != 0 && nonzero[(m * n) + c] != 0;
      }
      if (!full) break;
      begin = c;
    }
    // The strict comparison keeps the first of several blocks of equal size. If none qualifies,
    // best stays {n, n, n}, an empty block that sits behind every pivot.
    if (end - begin >= std::max<std::size_t>(smallest, 1) && end - begin > best.end - best.begin) {
      best = {begin, end, end};
    }
  }
  for (std::size_t k = best.begin; k < best.end; ++k) {
    if (!u_of[k].empty()) {
      best.panel_end = std::max(best.panel_end, static_cast<std::size_t>(u_of[k].back()) + 1);
    }
  }
  // A block whose rows reach far stores mostly zeros: not worth it.
  const std::size_t m = best.end - best.begin;
  // Four pivots from 10 may have a panel that ends at 18, which is 8 columns for 4 rows; one that
  // ends at 19 is turned down.
  if (m > 0 && best.panel_end - best.begin > 2 * m) return Block{n, n, n};
  return best;
}

}  // namespace

SparseLu::SparseLu(std::span<const Index> column_starts, std::span<const Index> rows,
                   std::span<const Index> row_order, std::span<const Index> column_order,
                   const Index min_dense_block)
    : n_(static_cast<Index>(row_order.size())),
      column_starts_(column_starts.begin(), column_starts.end()),
      rows_(rows.begin(), rows.end()) {
  const Index n = n_;
  if (n <= 0 || n > kMaxOrder) throw std::invalid_argument("sparse LU: order out of range");
  // The size is compared first, so that the two subscripts after it are only evaluated when those
  // elements exist.
  if (static_cast<Index>(column_starts.size()) != n + 1 || column_starts[0] != 0 ||
      column_starts[static_cast<std::size_t>(n)] != static_cast<Index>(rows.size())) {
    throw std::invalid_argument("sparse LU: the column starts do not fit the rows");
  }
  row_order_ = permutation(row_order, n, "row order");
  column_order_ = permutation(column_order, n, "column order");
  const std::vector<std::int32_t> pivot_of_row = inverse(row_order_);
  const std::vector<std::int32_t> position_of_column = inverse(column_order_);
  const auto N = static_cast<std::size_t>(n);

  // The pattern of PAQ, then its fill, row-major.
  std::vector<char> nonzero(N * N, 0);
  for (std::size_t c = 0; c < N; ++c) {
    const Index begin = column_starts[c];
    const Index end = column_starts[c + 1];
    if (begin > end) throw std::invalid_argument("sparse LU: the column starts decrease");
    for (Index e = begin; e < end; ++e) {
      const Index r = rows[static_cast<std::size_t>(e)];
      if (r < 0 || r >= n) throw std::invalid_argument("sparse LU: a row is out of range");
      // From here on, i and j are places in the elimination order, not rows and columns of A. The
      // row order maps pivot to row, so its inverse is what places an entry.
      const auto i = static_cast<std::size_t>(pivot_of_row[static_cast<std::size_t>(r)]);
      const auto j = static_cast<std::size_t>(position_of_column[c]);
      nonzero[(i * N) + j] = 1;
    }
  }
  std::vector<std::vector<std::int32_t>> l_of(N);  // L column k's rows
  std::vector<std::vector<std::int32_t>> u_of(N);  // U row k's columns
  // Elimination on the pattern alone. By step k all earlier pivots have left their fill, so column
  // k of L and row k of U are final when they are read. Entries at (2, 0) and (0, 3), for example,
  // make (2, 3) nonzero at step 0, and step 2 then finds it in its U row.
  for (std::size_t k = 0; k < N; ++k) {
    for (std::size_t i = k + 1; i < N; ++i) {
      if (nonzero[(i * N) + k] != 0) l_of[k].push_back(static_cast<std::int32_t>(i));
    }
    for (std::size_t j = k + 1; j < N; ++j) {
      if (nonzero[(k * N) + j] != 0) u_of[k].push_back(static_cast<std::int32_t>(j));
    }
    for (const std::int32_t i : l_of[k]) {
      for (const std::int32_t j : u_of[k]) {
        nonzero[(static_cast<std::size_t>(i) * N) + static_cast<std::size_t>(j)] = 1;
      }
    }
  }

  // With no block wanted, begin, end and panel end are all N: the dense loops further down then
  // have nothing to do and every pivot goes through the sparse lists.
  const Block block =
      min_dense_block > 0
          ? find_dense_block(nonzero, l_of, u_of, static_cast<std::size_t>(min_dense_block),
                             static_cast<std::size_t>(kMaxDenseBlock))
          : Block{N, N, N};
  block_begin_ = static_cast<std::int32_t>(block.begin);
  block_end_ = static_cast<std::int32_t>(block.end);
  panel_end_ = static_cast<std::int32_t>(block.panel_end);
  const auto in_block_rows = [&](std::size_t i) { return i >= block.begin && i < block.end; };
  const auto in_block_columns = [&](std::size_t j) {
    return j >= block.begin && j < block.panel_end;
  };

  // Where each entry of the factors lives; the block's rows, to the end of
  // its panel, are the block's.
  std::vector<std::int32_t> slot(N * N, -1);
  // Places are dealt out in the order L by columns, U by columns, the diagonal, the dense block. L
  // and U push one row for each place they take, starting from 0, so entry_rows_[e] is the row of
  // factor e in both parts.
  std::int32_t next = 0;
  l_starts_.reserve(N + 1);
  for (std::size_t k = 0; k < N; ++k) {
    l_starts_.push_back(next);
    // The start is pushed before the skip, so a block pivot gets an empty range and the starts can
    // still be indexed by pivot.
    if (in_block_rows(k)) continue;  // its L column lies in the block
    for (const std::int32_t i : l_of[k]) {
      slot[(static_cast<std::size_t>(i) * N) + k] = next++;
      entry_rows_.push_back(i);
    }
  }
  l_starts_.push_back(next);
  u_starts_.reserve(N + 1);
  // U is stored by columns because the backward solve uses it that way. Entries above the block in
  // the block's own columns stay sparse; only those in the block's rows and within its panel are
  // left out.
  for (std::size_t j = 0; j < N; ++j) {
    u_starts_.push_back(next);
    for (std::size_t i = 0; i < j; ++i) {
      if (nonzero[(i * N) + j] != 0 && !(in_block_rows(i) && in_block_columns(j))) {
        slot[(i * N) + j] = next++;
        entry_rows_.push_back(static_cast<std::int32_t>(i));
      }
    }
  }
  u_starts_.push_back(next);
  diagonal_ = next;  // the block's pivots leave their places here unused
  for (std::size_t k = 0; k < N; ++k) {
    if (!in_block_rows(k)) slot[(k * N) + k] = next + static_cast<std::int32_t>(k);
  }
  next += static_cast<std::int32_t>(n_);
  block_at_ = next;
  const std::size_t m = block.end - block.begin;
  // The block is column-major with m rows, and every cell of it gets a place, structural zeros
  // included. With the block starting at 4 and m = 3, entry (5, 6) lies at 2 * 3 + 1 = 7 past
  // block_at_.
  for (std::size_t j = block.begin; j < block.panel_end; ++j) {
    for (std::size_t i = block.begin; i < block.end; ++i) {
      slot[(i * N) + j] =
          block_at_ + static_cast<std::int32_t>(((j - block.begin) * m) + (i - block.begin));
    }
  }
  next += static_cast<std::int32_t>(m * (block.panel_end - block.begin));
  factors_.assign(static_cast<std::size_t>(next), 0.0);
  work_.assign(N, 0.0);

  // Entry e of A, in the caller's storage order, goes to factor scatter_[e], so factorising needs
  // neither the permutations nor the pattern.
  scatter_.resize(rows.size());
  for (std::size_t c = 0; c < N; ++c) {
    const auto j = static_cast<std::size_t>(position_of_column[c]);
    for (Index e = column_starts[c]; e < column_starts[c + 1]; ++e) {
      const auto i = static_cast<std::size_t>(
          pivot_of_row[static_cast<std::size_t>(rows[static_cast<std::size_t>(e)])]);
      scatter_[static_cast<std::size_t>(e)] = slot[(i * N) + j];
    }
  }
  // The factors' entries that no entry of A fills start each factorisation
  // at zero; the others take A's value (summed, should A store an entry twice).
  std::vector<int> hits(factors_.size(), 0);
  for (const std::int32_t at : scatter_) ++hits[static_cast<std::size_t>(at)];
  for (std::size_t at = 0; at < hits.size(); ++at) {
    if (hits[at] == 0) fill_.push_back(static_cast<std::int32_t>(at));
    if (hits[at] > 1) repeated_ = true;
  }

  // The lists the sparse steps replay. U is stored by columns, so u_row_ gives the places of row
  // k's entries; targets_ gives the entry each update changes, by pivot, then L row, then U
  // column. Factorising reads targets_ with one running pointer, so both loops must keep exactly
  // this nesting and order. The fill found above guarantees that each target has a place.
  u_row_starts_.reserve(N + 1);
  for (std::size_t k = 0; k < N; ++k) {
    u_row_starts_.push_back(static_cast<std::int32_t>(u_row_.size()));
    if (in_block_rows(k)) continue;
    for (const std::int32_t j : u_of[k]) {
      u_row_.push_back(slot[(k * N) + static_cast<std::size_t>(j)]);
    }
    for (const std::int32_t i : l_of[k]) {
      for (const std::int32_t j : u_of[k]) {
        targets_.push_back(slot[(static_cast<std::size_t>(i) * N) + static_cast<std::size_t>(j)]);
      }
    }
  }
  u_row_starts_.push_back(static_cast<std::int32_t>(u_row_.size()));
  // Columns of L with nothing below the pivot are left out, and so are the block's, whose ranges
  // are empty. The index noted at block.end splits the list into the columns to apply before the
  // dense block and those after it.
  for (std::size_t k = 0; k < N; ++k) {
    if (k == block.end) l_columns_after_block_ = static_cast<std::int32_t>(l_columns_.size());
    if (l_starts_[k] < l_starts_[k + 1]) l_columns_.push_back(static_cast<std::int32_t>(k));
  }
  if (block.end >= N) l_columns_after_block_ = static_cast<std::int32_t>(l_columns_.size());
}

// Compares the structure exactly, entry order included. Factorising checks only the number of
// values, so values from another pattern of the same length would land in the wrong places
// unnoticed.
bool SparseLu::has_pattern(std::span<const Index> column_starts,
                           std::span<const Index> rows) const {
  return std::equal(column_starts.begin(), column_starts.end(), column_starts_.begin(),
                    column_starts_.end()) &&
         std::equal(rows.begin(), rows.end(), rows_.begin(), rows_.end());
}

// Returns the smallest pivot magnitude over the largest, a rough measure of how well the fixed
// order suits these values: pivots 2, -8 and 0.5 give 0.0625. It returns 0 for a zero or
// non-finite pivot or factor, and the array may then hold a half-eliminated matrix that must not
// be used to solve.
double SparseLu::factorise(std::span<const double> values) {
  if (values.size() != scatter_.size()) {
    throw std::invalid_argument("sparse LU: the values do not fit the pattern");
  }
  double* f = factors_.data();
  // Repeated entries are added up, so every place must start from zero, not just the fill;
  // otherwise the previous factors would be added in.
  if (repeated_) {
    std::fill(factors_.begin(), factors_.end(), 0.0);
    for (std::size_t e = 0; e < values.size(); ++e) f[scatter_[e]] += values[e];
  } else {
    for (const std::int32_t at : fill_) f[at] = 0.0;
    for (std::size_t e = 0; e < values.size(); ++e) f[scatter_[e]] = values[e];
  }

  const auto N = static_cast<std::size_t>(n_);
  const auto b0 = static_cast<std::size_t>(block_begin_);
  const auto b1 = static_cast<std::size_t>(block_end_);
  const std::int32_t* target = targets_.data();
  // Divides column k of L by the pivot and subtracts its product with row k of U from the rows
  // below. With pivot 4, an entry 2 becomes 0.5, and a U entry 6 takes 3 off its target. The
  // target pointer carries on from the first call to the second, as block pivots have no targets.
  const auto sparse_steps = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      const double pivot = f[diagonal_ + static_cast<std::int32_t>(k)];
      if (pivot == 0.0 || !std::isfinite(pivot)) return false;
      const std::int32_t* u_begin = u_row_.data() + u_row_starts_[k];
      const std::int32_t* u_end = u_row_.data() + u_row_starts_[k + 1];
      for (std::int32_t e = l_starts_[k]; e < l_starts_[k + 1]; ++e) {
        const double l = f[e] / pivot;
        f[e] = l;
        for (const std::int32_t* u = u_begin; u != u_end; ++u) f[*target++] -= l * f[*u];
      }
    }
    return true;
  };
  // Pivots ahead of the block may update entries inside it, so they must be finished before the
  // dense loops read it.
  if (!sparse_steps(0, b0)) return 0.0;
  // The block by columns, right-looking: entry (i, j) takes its updates in
  // the order of the pivots, as in the sparse steps.
  const std::size_t m = b1 - b0;
  const std::size_t width = static_cast<std::size_t>(panel_end_) - b0;
  double* const block = f + block_at_;
  for (std::size_t k = 0; k < m; ++k) {
    double* const column_k = block + (k * m);
    const double pivot = column_k[k];
    if (pivot == 0.0 || !std::isfinite(pivot)) return 0.0;
    for (std::size_t i = k + 1; i < m; ++i) column_k[i] /= pivot;
    for (std::size_t j = k + 1; j < width; ++j) {
      double* const column_j = block + (j * m);
      const double u = column_j[k];
      // The skip cannot hide a non-finite multiplier in column k: it stays in the factors and the
      // screening at the end finds it.
      if (u == 0.0) continue;  // a panel column this row does not reach
      for (std::size_t i = k + 1; i < m; ++i) column_j[i] -= column_k[i] * u;
    }
  }
  if (!sparse_steps(b1, N)) return 0.0;

  double smallest = std::numeric_limits<double>::infinity();
  double largest = 0.0;
  for (std::size_t k = 0; k < N; ++k) {
    const bool in_block = k >= b0 && k < b1;
    const double d = std::abs(in_block ? block[((k - b0) * m) + (k - b0)]
                                       : f[diagonal_ + static_cast<std::int32_t>(k)]);
    smallest = std::min(smallest, d);
    largest = std::max(largest, d);
  }
  // An L entry whose row reaches no later pivot carries a NaN or an
  // infinity nowhere else: the factors are screened whole.
  if (!all_finite(factors_)) return 0.0;
  return smallest == 0.0 ? 0.0 : smallest / largest;
}

// Replaces b with the solution x in place: b is gathered in pivot order, L and then U are solved
// in the work vector, and the result is scattered back by the column order. Before any
// factorisation the pivots are zero and the divisions would yield infinities or NaNs.
void SparseLu::solve(std::span<double> b) {
  const auto N = static_cast<std::size_t>(n_);
  if (b.size() != N)
    throw std::invalid_argument("sparse LU: the right-hand side has the wrong size");
  const double* f = factors_.data();
  double* y = work_.data();
  const auto b0 = static_cast<std::size_t>(block_begin_);
  const auto b1 = static_cast<std::size_t>(block_end_);
  const auto c1 = static_cast<std::size_t>(panel_end_);
  const std::size_t m = b1 - b0;
  const double* const block = f + block_at_;
  double* const yb = y + b0;
  for (std::size_t k = 0; k < N; ++k) y[k] = b[static_cast<std::size_t>(row_order_[k])];

  // Only the columns of L that hold entries outside the block.
  const auto forward = [&](const std::int32_t* from, const std::int32_t* to) {
    // L has an implied unit diagonal, so y[k] needs no division; it is final once all columns
    // before k have been applied.
    for (const std::int32_t* column = from; column != to; ++column) {
      const auto k = static_cast<std::size_t>(*column);
      const double yk = y[k];
      if (yk == 0.0) continue;
      for (std::int32_t e = l_starts_[k]; e < l_starts_[k + 1]; ++e) {
        y[entry_rows_[e]] -= f[e] * yk;
      }
    }
  };
  // Columns before the block, the block itself, then columns after it: ascending pivot order, on
  // which each step's final y[k] depends.
  const std::int32_t* const columns = l_columns_.data();
  forward(columns, columns + l_columns_after_block_);
  for (std::size_t k = 0; k < m; ++k) {
    const double yk = yb[k];
    if (yk == 0.0) continue;
    const double* const column = block + (k * m);
    for (std::size_t i = k + 1; i < m; ++i) yb[i] -= column[i] * yk;
  }
  forward(columns + l_columns_after_block_, columns + l_columns_.size());

  // Column j of U: its entries outside the block, then those in the
  // block's rows (a panel column) or above the pivot (a block column).
  const auto backward = [&](std::size_t j, double pivot, const double* dense,
                            std::size_t dense_rows) {
    const double yj = y[j] / pivot;
    y[j] = yj;
    if (yj == 0.0) return;
    for (std::int32_t e = u_starts_[j]; e < u_starts_[j + 1]; ++e) y[entry_rows_[e]] -= f[e] * yj;
    for (std::size_t i = 0; i < dense_rows; ++i) yb[i] -= dense[i] * yj;
  };
  const auto pivot = [&](std::size_t j) { return f[diagonal_ + static_cast<std::int32_t>(j)]; };
  // Four ranges take the columns from last to first, by where their entries lie. With N = 10, a
  // block of pivots 3 to 5 and a panel end of 8, they are 9 to 8 (no block rows), 7 to 6 (all m
  // block rows), 5 to 3 (only the block rows above the pivot) and 2 to 0. With an empty block only
  // the last range runs.
  for (std::size_t j = N; j-- > c1;) backward(j, pivot(j), nullptr, 0);
  for (std::size_t j = c1; j-- > b1;) backward(j, pivot(j), block + ((j - b0) * m), m);
  for (std::size_t j = b1; j-- > b0;) {
    const double* const column = block + ((j - b0) * m);
    backward(j, column[j - b0], column, j - b0);
  }
  for (std::size_t j = b0; j-- > 0;) backward(j, pivot(j), nullptr, 0);
  // Place k of the work vector belongs to column column_order_[k] of A, so this undoes the column
  // permutation; the row order plays no part in the unknowns.
  for (std::size_t k = 0; k < N; ++k) b[static_cast<std::size_t>(column_order_[k])] = y[k];
}

}  // namespace adm1::host
