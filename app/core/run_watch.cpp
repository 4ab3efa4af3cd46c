#include "app/core/run_watch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/core/formulation.hpp"
#include "app/core/standard_diagram.hpp"
#include "host/finite_scan.hpp"
#include "text/number_text.hpp"

namespace adm1::core {
namespace {

namespace m = model;

std::string number_text(double value) { return text::significant_text(value); }

// What an element is, from its unit: pressures, concentrations and flows
// cannot be negative; pH, temperature and the passed-on elements may be
// anything finite.
const char* signed_quantity(std::string_view unit) {
  if (unit == "bar") return "pressure";
  if (unit == "m3/d") return "flow";
  if (unit.ends_with("/m3")) return "concentration";
  return nullptr;
}

std::string name_in(std::span<const m::Signal> names, std::size_t index) {
  return index < names.size() ? std::string(names[index].name) : std::string();
}

}  // namespace

double negative_tolerance(const scenarios::RunSettings& run) {
  constexpr double kFloor = 1e-6;  // in the element's own unit
  constexpr double kAtolMultiple = 10.0;
  return std::max(kFloor, kAtolMultiple * run.atol);
}

std::optional<std::string> impossible_effluent(std::span<const double> effluent,
                                               std::span<const m::Signal> names, double t,
                                               double tolerance) {
  const std::size_t n = std::min(effluent.size(), names.size());
  // Runs at every major step, where every element is usually finite and
  // positive: one pass settles that, and only a sample with a negative or
  // non-finite element is looked at element by element.
  if (tolerance >= 0.0 && host::all_finite_non_negative(effluent.first(n))) return std::nullopt;
  // The message is built only for an element that fails.
  const auto head = [&](std::size_t i) {
    return fmt::format("effluent {} is {} {} at t = {} d", names[i].name, number_text(effluent[i]),
                       names[i].unit, number_text(t));
  };
  for (std::size_t i = 0; i < n; ++i) {
    const double v = effluent[i];
    if (!std::isfinite(v)) return fmt::format("{}, not a finite number", head(i));
    if (v >= -tolerance) continue;
    if (const char* quantity = signed_quantity(names[i].unit); quantity != nullptr) {
      return fmt::format("{}: a {} cannot be negative (tolerance {})", head(i), quantity,
                         number_text(tolerance));
    }
  }
  return std::nullopt;
}

std::string standard_element_name(const std::string& block, host::VectorKind vector,
                                  std::size_t index, std::span<const m::Signal> effluent) {
  using host::VectorKind;
  if (block == kDigesterLabel) {
    if (vector == VectorKind::output) return name_in(effluent, index);
    if (vector == VectorKind::continuous_state || vector == VectorKind::derivative) {
      return name_in(m::state::kSignals, index);
    }
  } else if (block == kAcidBaseLabel) {
    return name_in(std::span(m::algebraic::kSignals).first(m::acid_base::kCount), index);
  } else if (block == kHydrogenLabel) {
    return name_in(std::span(m::algebraic::kSignals)
                       .subspan(m::algebraic::S_h2 - m::algebraic::kFirst, m::hydrogen::kCount),
                   index);
  }
  return {};
}

host::Watch standard_watch(const scenarios::RunSettings& run,
                           std::function<bool()> stop_requested) {
  const std::span<const m::Signal> effluent = std::span<const m::Signal>(m::effluent::kSignals)
                                                  .first(formulation(run.model).effluent_width);
  const double tolerance = negative_tolerance(run);
  host::Watch watch;
  watch.stop_requested = std::move(stop_requested);
  watch.check_outputs = [effluent, tolerance](double t, std::span<const double> outputs) {
    return impossible_effluent(outputs, effluent, t, tolerance);
  };
  watch.element_name = [effluent](const std::string& block, host::VectorKind vector,
                                  std::size_t index) {
    return standard_element_name(block, vector, index, effluent);
  };
  return watch;
}

}  // namespace adm1::core
