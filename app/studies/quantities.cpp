#include "app/studies/quantities.hpp"

#include <cctype>
#include <span>

#include "app/core/simulation.hpp"
#include "model/layout.hpp"

namespace adm1::studies {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<NamedQuantity> quantity_by_name(std::string_view name, scenarios::Formulation model) {
  const std::span<const model::Signal> effluent = core::effluent_names(model);
  for (std::size_t i = 0; i < effluent.size(); ++i) {
    if (effluent[i].name == name) {
      return NamedQuantity{{false, i}, std::string(name), std::string(effluent[i].unit)};
    }
  }
  for (std::size_t i = 0; i < model::figure::kCount; ++i) {
    const model::Signal& f = model::figure::kSignals[i];
    if (f.name == name) return NamedQuantity{{true, i}, std::string(name), std::string(f.unit)};
  }
  return std::nullopt;
}

std::string unknown_quantity_message(std::string_view shown_name, std::string_view name,
                                     scenarios::Formulation model) {
  std::string message = std::string(shown_name) + " is neither an effluent name of " +
                        std::string(scenarios::model_name(model)) + " nor a plant figure";
  const auto near = [&](std::span<const model::Signal> names) {
    for (const model::Signal& s : names) {
      if (!name.empty() && lower(s.name) == lower(name)) {
        message += "; did you mean '" + std::string(s.name) + "'?";
        return true;
      }
    }
    return false;
  };
  if (!near(core::effluent_names(model))) near(model::figure::kSignals);
  return message;
}

}  // namespace adm1::studies
