// The quantities a study can record by name: the effluent elements of a
// formulation, then the plant figures.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/studies/sweep_study.hpp"
#include "scenarios/scenario.hpp"

namespace adm1::studies {

struct NamedQuantity {
  Quantity quantity;
  std::string name;
  std::string unit;
};

[[nodiscard]] std::optional<NamedQuantity> quantity_by_name(std::string_view name,
                                                            scenarios::Formulation model);

// "'x' is neither an effluent name of ode nor a plant figure", with a hint
// for a name that differs only in case.
[[nodiscard]] std::string unknown_quantity_message(std::string_view shown_name,
                                                   std::string_view name, scenarios::Formulation model);

}  // namespace adm1::studies
