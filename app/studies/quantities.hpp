// The quantities a study can record by name: the effluent elements of a
// formulation, then the plant figures.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/studies/sweep_study.hpp"
#include "scenarios/flowsheet.hpp"
#include "scenarios/scenario.hpp"

namespace adm1::studies {

struct NamedQuantity {
  Quantity quantity;
  std::string name;
  std::string unit;
};

[[nodiscard]] std::optional<NamedQuantity> quantity_by_name(std::string_view name,
                                                            scenarios::Formulation model);

// Why one state (a steady state, a point of a trace) cannot give `q`: it is
// a gas total since the start of a run, which one state has not. Nothing
// for any other quantity.
[[nodiscard]] std::optional<std::string> not_of_a_state(const NamedQuantity& q);

// "'x' is neither an effluent name of ode nor a plant figure", with a hint
// for a name that differs only in case.
// For a flowsheet: "STAGE.NAME", the effluent name or plant figure NAME of
// that digester (by its formulation), or "plant.NAME", one of the plant's
// totals; nothing for another name.
[[nodiscard]] std::optional<NamedQuantity> stage_quantity_by_name(
    std::string_view name, std::span<const scenarios::Stage> stages);
// "'x' is not STAGE.NAME (an effluent name or plant figure of one of the
// digesters 'a' 'b') nor plant.NAME (...)", with the single-digester hint
// for the part after the digester's name.
[[nodiscard]] std::string unknown_stage_quantity_message(std::string_view shown_name,
                                                         std::string_view name,
                                                         std::span<const scenarios::Stage> stages);

[[nodiscard]] std::string unknown_quantity_message(std::string_view shown_name,
                                                   std::string_view name, scenarios::Formulation model);

}  // namespace adm1::studies
