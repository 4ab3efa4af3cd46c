#include "host/sparse_lu.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace adm1::host {
namespace {

using Index = SparseLu::Index;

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
    if (v < 0 || v >= n || seen[static_cast<std::size_t>(v)]) {
      throw std::invalid_argument(std::string("sparse LU: the ") + what + " is not a permutation");
    }
    seen[static_cast<std::size_t>(v)] = true;
    p[k] = static_cast<std::int32_t>(v);
  }
  return p;
}

}  // namespace

SparseLu::SparseLu(std::span<const Index> column_starts, std::span<const Index> rows,
                   std::span<const Index> row_order, std::span<const Index> column_order)
    : n_(static_cast<Index>(row_order.size())),
      column_starts_(column_starts.begin(), column_starts.end()),
      rows_(rows.begin(), rows.end()) {
  const Index n = n_;
  if (n <= 0 || n > kMaxOrder) throw std::invalid_argument("sparse LU: order out of range");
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
      const auto i = static_cast<std::size_t>(pivot_of_row[static_cast<std::size_t>(r)]);
      const auto j = static_cast<std::size_t>(position_of_column[c]);
      nonzero[(i * N) + j] = 1;
    }
  }
  std::vector<std::vector<std::int32_t>> l_of(N);  // L column k's rows
  std::vector<std::vector<std::int32_t>> u_of(N);  // U row k's columns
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

  // Where each entry of the factors lives.
  std::vector<std::int32_t> slot(N * N, -1);
  std::int32_t next = 0;
  l_starts_.reserve(N + 1);
  for (std::size_t k = 0; k < N; ++k) {
    l_starts_.push_back(next);
    for (const std::int32_t i : l_of[k]) {
      slot[(static_cast<std::size_t>(i) * N) + k] = next++;
      entry_rows_.push_back(i);
    }
  }
  l_starts_.push_back(next);
  u_starts_.reserve(N + 1);
  for (std::size_t j = 0; j < N; ++j) {
    u_starts_.push_back(next);
    for (std::size_t i = 0; i < j; ++i) {
      if (nonzero[(i * N) + j] != 0) {
        slot[(i * N) + j] = next++;
        entry_rows_.push_back(static_cast<std::int32_t>(i));
      }
    }
  }
  u_starts_.push_back(next);
  diagonal_ = next;
  for (std::size_t k = 0; k < N; ++k) slot[(k * N) + k] = next++;
  factors_.assign(static_cast<std::size_t>(next), 0.0);
  work_.assign(N, 0.0);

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

  u_row_starts_.reserve(N + 1);
  for (std::size_t k = 0; k < N; ++k) {
    u_row_starts_.push_back(static_cast<std::int32_t>(u_row_.size()));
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
}

bool SparseLu::has_pattern(std::span<const Index> column_starts,
                           std::span<const Index> rows) const {
  return std::equal(column_starts.begin(), column_starts.end(), column_starts_.begin(),
                    column_starts_.end()) &&
         std::equal(rows.begin(), rows.end(), rows_.begin(), rows_.end());
}

double SparseLu::factorise(std::span<const double> values) {
  if (values.size() != scatter_.size()) {
    throw std::invalid_argument("sparse LU: the values do not fit the pattern");
  }
  double* f = factors_.data();
  if (repeated_) {
    std::fill(factors_.begin(), factors_.end(), 0.0);
    for (std::size_t e = 0; e < values.size(); ++e) f[scatter_[e]] += values[e];
  } else {
    for (const std::int32_t at : fill_) f[at] = 0.0;
    for (std::size_t e = 0; e < values.size(); ++e) f[scatter_[e]] = values[e];
  }

  const auto N = static_cast<std::size_t>(n_);
  const std::int32_t* target = targets_.data();
  for (std::size_t k = 0; k < N; ++k) {
    const double pivot = f[diagonal_ + static_cast<std::int32_t>(k)];
    if (pivot == 0.0 || !std::isfinite(pivot)) return 0.0;
    const std::int32_t* u_begin = u_row_.data() + u_row_starts_[k];
    const std::int32_t* u_end = u_row_.data() + u_row_starts_[k + 1];
    for (std::int32_t m = l_starts_[k]; m < l_starts_[k + 1]; ++m) {
      const double l = f[m] / pivot;
      f[m] = l;
      for (const std::int32_t* u = u_begin; u != u_end; ++u) f[*target++] -= l * f[*u];
    }
  }

  double smallest = std::numeric_limits<double>::infinity();
  double largest = 0.0;
  for (std::size_t k = 0; k < N; ++k) {
    const double d = std::abs(f[diagonal_ + static_cast<std::int32_t>(k)]);
    smallest = std::min(smallest, d);
    largest = std::max(largest, d);
  }
  // Every value passed through the pivots or their rows: a NaN or an
  // infinity anywhere shows in the estimate or in a pivot.
  for (const double v : factors_) {
    if (!std::isfinite(v)) return 0.0;
  }
  return smallest == 0.0 ? 0.0 : smallest / largest;
}

void SparseLu::solve(std::span<double> b) {
  const auto N = static_cast<std::size_t>(n_);
  if (b.size() != N)
    throw std::invalid_argument("sparse LU: the right-hand side has the wrong size");
  const double* f = factors_.data();
  double* y = work_.data();
  for (std::size_t k = 0; k < N; ++k) y[k] = b[static_cast<std::size_t>(row_order_[k])];
  for (std::size_t k = 0; k < N; ++k) {
    const double yk = y[k];
    if (yk == 0.0) continue;
    for (std::int32_t m = l_starts_[k]; m < l_starts_[k + 1]; ++m) y[entry_rows_[m]] -= f[m] * yk;
  }
  for (std::size_t j = N; j-- > 0;) {
    const double yj = y[j] / f[diagonal_ + static_cast<std::int32_t>(j)];
    y[j] = yj;
    if (yj == 0.0) continue;
    for (std::int32_t m = u_starts_[j]; m < u_starts_[j + 1]; ++m) y[entry_rows_[m]] -= f[m] * yj;
  }
  for (std::size_t k = 0; k < N; ++k) b[static_cast<std::size_t>(column_order_[k])] = y[k];
}

}  // namespace adm1::host
