// The containers of the digesters' Jacobian: a short gradient (a sum of
// column terms, repeats allowed), the dense 42 x 42 matrix with one extra
// column for an intermediate that is folded into the states at the end, the
// structure as one bit mask of rows per column, and the copy into the
// compressed-column arrays a host reads.
#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "model/layout.hpp"
#include "model/stoichiometric_matrix.hpp"

namespace adm1::model {

// The column of the charge balance's hydrogen ions (the ODE digester).
inline constexpr std::size_t kIonColumn = state::kCount;
inline constexpr std::size_t kJacobianColumns = state::kCount + 1;

// d(something)/d(column) as a list of terms; a column may appear more than
// once, the terms add up.
class Gradient {
 public:
  static constexpr std::size_t kCapacity = 8;
  struct Term {
    std::size_t column;
    double value;
  };

  void add(std::size_t column, double value) {
    assert(size_ < kCapacity);
    terms_[size_++] = Term{column, value};
  }
  void add(const Gradient& g, double scale) {
    for (std::size_t i = 0; i < g.size_; ++i) add(g.terms_[i].column, g.terms_[i].value * scale);
  }
  const Term* begin() const { return terms_.data(); }
  const Term* end() const { return terms_.data() + size_; }

 private:
  std::array<Term, kCapacity> terms_;  // the first size_ are set
  std::size_t size_ = 0;
};

using RowBits = std::uint64_t;
static_assert(state::kCount <= 64);
constexpr RowBits row_bit(std::size_t row) { return RowBits{1} << row; }

// The rows each column may hold, the diagonal always among them.
struct JacobianPattern {
  std::array<RowBits, state::kCount> rows{};

  std::size_t nnz() const {
    std::size_t n = 0;
    for (const RowBits r : rows) n += static_cast<std::size_t>(std::popcount(r));
    return n;
  }
  bool contains(std::size_t row, std::size_t column) const {
    return (rows[column] & row_bit(row)) != 0;
  }
  friend bool operator==(const JacobianPattern&, const JacobianPattern&) = default;
};

class DenseJacobian {
 public:
  // Made with nothing stored: the 43 x 42 values are left unset, as every
  // entry is written before it is read. A Jacobian is made at every Newton
  // setup, and filling all of them would cost more than the model's terms.
  DenseJacobian() = default;
  // A copy takes the stored entries only, so that it never reads an unset one.
  DenseJacobian(const DenseJacobian& other) : rows_(other.rows_) { copy_stored(other); }
  DenseJacobian& operator=(const DenseJacobian& other) {
    rows_ = other.rows_;
    copy_stored(other);
    return *this;
  }

  // All zero, the diagonal stored. An entry holds a value only while its
  // row bit is set: the rest of the 43 x 42 array is never read, so clearing
  // a matrix need not write it all.
  void clear() {
    for (std::size_t c = 0; c < kJacobianColumns; ++c) {
      rows_[c] = 0;
      if (c < state::kCount) touch(c, row_bit(c));
    }
  }

  void add(std::size_t row, std::size_t column, double value) {
    touch(column, row_bit(row));
    values_[column][row] += value;
  }
  void add(std::size_t row, const Gradient& g, double scale) {
    for (const Gradient::Term& t : g) add(row, t.column, t.value * scale);
  }
  // The reaction terms of one rate: its column of the stoichiometry times
  // the rate's gradient, on the rows the rate can reach.
  void add_rate(const Stoichiometry& N, std::size_t rate, const Gradient& g) {
    const RowMask reach = kStoichiometryStructure[rate];
    const ReactionTerms& n = N.columns[rate];
    for (const Gradient::Term& t : g) {
      touch(t.column, reach);
      std::array<double, state::kCount>& column = values_[t.column];
      for (RowMask m = reach; m != 0; m &= m - 1) {
        const auto row = static_cast<std::size_t>(std::countr_zero(m));
        column[row] += t.value * n[row];
      }
    }
  }
  // Column `to` += scale * column `from`: the chain rule through an
  // intermediate kept as a column of its own.
  void fold_column(std::size_t from, std::size_t to, double scale) {
    touch(to, rows_[from]);
    for (RowBits m = rows_[from]; m != 0; m &= m - 1) {
      const auto row = static_cast<std::size_t>(std::countr_zero(m));
      values_[to][row] += scale * values_[from][row];
    }
  }
  // A derivative held at 0: nothing stored in its row but the diagonal.
  void clear_row(std::size_t row) {
    for (std::size_t c = 0; c < kJacobianColumns; ++c) {
      if (c != row) rows_[c] &= ~row_bit(row);
    }
    values_[row][row] = 0.0;
  }

  double operator()(std::size_t row, std::size_t column) const {
    return (rows_[column] & row_bit(row)) != 0 ? values_[column][row] : 0.0;
  }

  JacobianPattern pattern() const {
    JacobianPattern p;
    for (std::size_t c = 0; c < state::kCount; ++c) p.rows[c] = rows_[c];
    return p;
  }

  // The stored entries in compressed-column form, rows ascending within each
  // column: pr and ir hold pattern().nnz() entries, jc 43 column starts.
  template <class Index>
  void write_csc(double* pr, Index* ir, Index* jc) const {
    std::size_t k = 0;
    for (std::size_t c = 0; c < state::kCount; ++c) {
      jc[c] = static_cast<Index>(k);
      for (RowBits m = rows_[c]; m != 0; m &= m - 1) {
        const auto row = static_cast<std::size_t>(std::countr_zero(m));
        pr[k] = values_[c][row];
        ir[k] = static_cast<Index>(row);
        ++k;
      }
    }
    jc[state::kCount] = static_cast<Index>(k);
  }

 private:
  // Stores the rows of `rows` in column c, those not stored yet as zeros.
  void touch(std::size_t c, RowBits rows) {
    for (RowBits m = rows & ~rows_[c]; m != 0; m &= m - 1) values_[c][std::countr_zero(m)] = 0.0;
    rows_[c] |= rows;
  }

  void copy_stored(const DenseJacobian& other) {
    for (std::size_t c = 0; c < kJacobianColumns; ++c) {
      for (RowBits m = rows_[c]; m != 0; m &= m - 1) {
        const auto row = static_cast<std::size_t>(std::countr_zero(m));
        values_[c][row] = other.values_[c][row];
      }
    }
  }

  // Set only where a row bit is (see touch); never read elsewhere.
  std::array<std::array<double, state::kCount>, kJacobianColumns> values_;
  std::array<RowBits, kJacobianColumns> rows_{};
};

}  // namespace adm1::model
