#include "host/dense_lu.hpp"

#include <array>
#include <cmath>
#include <utility>

namespace adm1::engine::dense_lu {
namespace {

// Columns are applied four at a time, so that the target is loaded and stored
// once per four updates instead of once per update.
constexpr std::size_t kBlock = 4;

// The loops below go two rows at a time after an odd one: a pair is one SSE2
// operation even under -O2, whose cheap vectorizer model leaves loops that
// need a remainder alone. The columns never overlap, and saying so spares
// -O3 its run-time overlap tests.

// y[i] -= c * x[i] over [begin, end).
void subtract(double* __restrict y, const double* __restrict x, const double c,
              const std::size_t begin, const std::size_t end) noexcept {
  std::size_t i = begin;
  if ((end - begin) % 2 != 0) {
    y[i] -= c * x[i];
    ++i;
  }
  for (; i < end; i += 2) {
    y[i] -= c * x[i];
    y[i + 1] -= c * x[i + 1];
  }
}

// Four subtract()s in one pass, each element's four updates still rounded one
// after the other in the same order.
void subtract4(double* __restrict y, const double* __restrict x0, const double* __restrict x1,
               const double* __restrict x2, const double* __restrict x3, const double c0,
               const double c1, const double c2, const double c3, const std::size_t begin,
               const std::size_t end) noexcept {
  std::size_t i = begin;
  if ((end - begin) % 2 != 0) {
    y[i] = y[i] - c0 * x0[i] - c1 * x1[i] - c2 * x2[i] - c3 * x3[i];
    ++i;
  }
  for (; i < end; i += 2) {
    y[i] = y[i] - c0 * x0[i] - c1 * x1[i] - c2 * x2[i] - c3 * x3[i];
    y[i + 1] = y[i + 1] - c0 * x0[i + 1] - c1 * x1[i + 1] - c2 * x2[i + 1] - c3 * x3[i + 1];
  }
}

// For k < columns in turn: y[k+1..n) -= y[k] * L[k+1..n, k]. With every
// column it is the forward substitution with the unit lower factor; in
// factor() it is all that column j receives from the columns before it.
//
// Newton matrices are sparse, and a zero y[k] is skipped, as SUNDIALS skips
// it. The others wait until four have gathered, to be subtracted together
// from the rows below the last; until then each row reached takes their
// updates one by one, in the same order, before its own y[k] is final.
void forward(const double* const lu, const std::size_t n, const std::size_t columns,
             double* const y) noexcept {
  std::array<const double*, kBlock> x{};
  std::array<double, kBlock> c{};
  std::size_t waiting = 0;
  for (std::size_t k = 0; k < columns; ++k) {
    double yk = y[k];
    for (std::size_t q = 0; q < waiting; ++q) yk -= c[q] * x[q][k];
    y[k] = yk;
    if (yk == 0.0) continue;
    x[waiting] = lu + k * n;
    c[waiting] = yk;
    if (++waiting == kBlock) {
      subtract4(y, x[0], x[1], x[2], x[3], c[0], c[1], c[2], c[3], k + 1, n);
      waiting = 0;
    }
  }
  for (std::size_t q = 0; q < waiting; ++q) subtract(y, x[q], c[q], columns, n);
}

// For k from n - 1 down: y[k] /= U[k, k], then y[0..k) -= y[k] * U[0..k, k].
void backward(const double* const lu, const std::size_t n, double* const y) noexcept {
  std::size_t k = n;  // y[k..n) is solved
  for (; k >= kBlock; k -= kBlock) {
    const std::size_t k3 = k - 1;
    const std::size_t k2 = k - 2;
    const std::size_t k1 = k - 3;
    const std::size_t k0 = k - 4;
    const double* const u3 = lu + k3 * n;
    const double* const u2 = lu + k2 * n;
    const double* const u1 = lu + k1 * n;
    const double* const u0 = lu + k0 * n;
    y[k3] /= u3[k3];
    const double c3 = y[k3];
    y[k2] -= c3 * u3[k2];
    y[k1] -= c3 * u3[k1];
    y[k0] -= c3 * u3[k0];
    y[k2] /= u2[k2];
    const double c2 = y[k2];
    y[k1] -= c2 * u2[k1];
    y[k0] -= c2 * u2[k0];
    y[k1] /= u1[k1];
    const double c1 = y[k1];
    y[k0] -= c1 * u1[k0];
    y[k0] /= u0[k0];
    const double c0 = y[k0];
    subtract4(y, u3, u2, u1, u0, c3, c2, c1, c0, 0, k0);
  }
  while (k > 0) {
    --k;
    const double* const u = lu + k * n;
    y[k] /= u[k];
    subtract(y, u, y[k], 0, k);
  }
}

// The first row in [begin, n) of largest magnitude; NaNs never win, as in
// SUNDIALS.
std::size_t largest(const double* const y, const std::size_t begin, const std::size_t n) noexcept {
  std::size_t row = begin;
  double magnitude = std::abs(y[begin]);
  for (std::size_t i = begin + 1; i < n; ++i) {
    const double m = std::abs(y[i]);
    if (m > magnitude) {
      row = i;
      magnitude = m;
    }
  }
  return row;
}

}  // namespace

// Left-looking: column j takes the updates from the columns before it all in
// one visit, then gives its pivot, so that zeros among its coefficients can
// be skipped while the updates still go four columns at a time. A row swap
// goes through every column at once, as most steps need none.
std::size_t factor(const std::span<double> a, const std::span<std::size_t> pivots) noexcept {
  const std::size_t n = pivots.size();
  double* const lu = a.data();
  for (std::size_t j = 0; j < n; ++j) {
    double* const y = lu + j * n;
    forward(lu, n, j, y);
    const std::size_t p = largest(y, j, n);
    pivots[j] = p;
    if (y[p] == 0.0) return j + 1;
    if (p != j) {
      for (std::size_t c = 0; c < n; ++c) std::swap(lu[c * n + j], lu[c * n + p]);
    }
    const double reciprocal = 1.0 / y[j];
    for (std::size_t i = j + 1; i < n; ++i) y[i] *= reciprocal;
  }
  return 0;
}

void solve(const std::span<const double> lu, const std::span<const std::size_t> pivots,
           const std::span<double> b) noexcept {
  const std::size_t n = pivots.size();
  double* const y = b.data();
  for (std::size_t k = 0; k < n; ++k) std::swap(y[k], y[pivots[k]]);
  forward(lu.data(), n, n, y);
  backward(lu.data(), n, y);
}

}  // namespace adm1::engine::dense_lu
