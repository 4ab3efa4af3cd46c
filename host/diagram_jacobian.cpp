#include "host/diagram_jacobian.hpp"

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>

#include "host/text.hpp"

namespace adm1::host {

DiagramJacobian::DiagramJacobian(const Schedule& schedule) : schedule_(schedule) {
  if (schedule.jacobian_unavailable()) {
    throw std::logic_error(
        fmt::format("no diagram Jacobian: {}", *schedule.jacobian_unavailable()));
  }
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
    for (std::size_t j = 0; j < n; ++j) {
      out.column_starts[offset + j] = k;
      bool diagonal = false;
      for (auto e = static_cast<std::size_t>(J.jc[j]); e < static_cast<std::size_t>(J.jc[j + 1]);
           ++e) {
        const auto row = static_cast<std::size_t>(J.ir[e]);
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
    for (std::size_t j = 0; j + 1 < J.jc.size(); ++j) {
      for (auto e = static_cast<std::size_t>(J.jc[j]); e < static_cast<std::size_t>(J.jc[j + 1]);
           ++e) {
        if (std::isfinite(J.pr[e])) continue;
        return fmt::format("block {}: Jacobian entry ({}, {}) is {} at t = {}", b.label, J.ir[e], j,
                           number(J.pr[e]), number(t));
      }
    }
  }
  return std::nullopt;
}

}  // namespace adm1::host
