/*
 * Joins the sparse Jacobians that the blocks hold after a Jacobian pass into one column-compressed
 * matrix, and reports entries that are not finite. The constructor refuses a schedule without a
 * usable Jacobian and works out the room needed; assemble then walks the blocks in schedule order
 * with one running entry count. The schedule is kept by reference, so it must outlive this object.
 */
#include "host/diagram_jacobian.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "host/finite_scan.hpp"
#include "host/text.hpp"

namespace adm1::host {

DiagramJacobian::DiagramJacobian(const Schedule& schedule) : schedule_(schedule) {
  if (schedule.jacobian_unavailable()) {
    throw std::logic_error(
        fmt::format("no diagram Jacobian: {}", *schedule.jacobian_unavailable()));
  }
  // Each column gains at most one added zero, on its diagonal, so one extra entry per continuous
  // state suffices on top of the blocks' declared maxima.
  capacity_ = schedule.continuous_size();
  for (const ScheduledBlock& b : schedule.order()) {
    capacity_ += static_cast<std::size_t>(b.instance->sizes().jacobian_nz_max);
  }
}

void DiagramJacobian::assemble(const CscArrays& out) const {
  if (out.capacity < capacity_) throw std::logic_error("diagram Jacobian: too little room");
  sunindextype k = 0;
  const auto store = [&](std::size_t row, double value) {
    out.rows[k] = static_cast<sunindextype>(row);
    out.values[k] = value;
    ++k;
  };
  for (const ScheduledBlock& b : schedule_.order()) {
    const auto n = static_cast<std::size_t>(b.instance->sizes().num_cont_states);
    if (n == 0) continue;
    const BlockInstance::SparseView J = b.instance->jacobian_view();
    const std::size_t offset = b.state_offset;
    if (J.stores_diagonal) {  // the usual case, copied as it is
      for (std::size_t j = 0; j < n; ++j) {
        out.column_starts[offset + j] = k + static_cast<sunindextype>(J.jc[j]);
      }
      for (std::size_t e = 0; e < J.pr.size(); ++e) {
        out.rows[k + static_cast<sunindextype>(e)] = static_cast<sunindextype>(offset) + J.ir[e];
      }
      std::copy(J.pr.begin(), J.pr.end(), out.values + k);
      k += static_cast<sunindextype>(J.pr.size());
      continue;
    }
    for (std::size_t j = 0; j < n; ++j) {
      out.column_starts[offset + j] = k;
      bool diagonal = false;
      for (auto e = static_cast<std::size_t>(J.jc[j]); e < static_cast<std::size_t>(J.jc[j + 1]);
           ++e) {
        const auto row = static_cast<std::size_t>(J.ir[e]);
        // The first row at or past the diagonal decides: in column 1 with rows 0 and 2, row 0 is
        // stored, then a zero at row 1, then row 2. The result ascends provided the block's own
        // rows do.
        if (!diagonal && row >= j) {
          if (row > j) store(offset + j, 0.0);
          diagonal = true;
        }
        store(offset + row, J.pr[e]);
      }
      if (!diagonal) store(offset + j, 0.0);
    }
  }
  out.column_starts[schedule_.continuous_size()] = k;
}

std::optional<std::string> DiagramJacobian::non_finite(double t) const {
  for (const ScheduledBlock& b : schedule_.order()) {
    if (b.instance->sizes().num_cont_states == 0) continue;
    const BlockInstance::SparseView J = b.instance->jacobian_view();
    if (all_finite(J.pr)) continue;  // the usual answer, in one pass
    const auto bad =
        std::find_if(J.pr.begin(), J.pr.end(), [](double v) { return !std::isfinite(v); });
    if (bad == J.pr.end()) continue;
    // An empty column shares its start with the next one, so the last match is the one that holds
    // the entry: with starts 0, 2, 2, 5, entry 2 belongs to column 2, not 1.
    const auto e = static_cast<std::size_t>(bad - J.pr.begin());
    // The column is the last whose start is at or before the entry.
    const auto column = std::upper_bound(J.jc.begin(), J.jc.end(), static_cast<int_T>(e)) -
                        J.jc.begin() - 1;
    return fmt::format("block {}: Jacobian entry ({}, {}) is {} at t = {}", b.label, J.ir[e],
                       column, number(*bad), number(t));
  }
  return std::nullopt;
}

}  // namespace adm1::host
