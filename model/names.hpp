// Lookup of a vector element by the name that files and messages use.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "model/layout.hpp"

namespace adm1::model {

constexpr std::optional<std::size_t> find_signal(std::span<const Signal> signals,
                                                 std::string_view name) {
  for (std::size_t i = 0; i < signals.size(); ++i) {
    if (signals[i].name == name) return i;
  }
  return std::nullopt;
}

}  // namespace adm1::model
