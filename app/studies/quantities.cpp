/*
 * Resolves the names a study asks for into positions in the effluent, plant figure or plant total
 * lists, and words the errors for names that do not resolve. The flowsheet lookup splits off the
 * digester's name and leaves the rest to the single-digester lookup, under that digester's own
 * formulation; its error message is built the same way. The position and flags set here are what a
 * run later uses to pick the value from each sample.
 */
#include "app/studies/quantities.hpp"

#include <fmt/format.h>

#include <cctype>
#include <iterator>
#include <span>

#include "app/core/flowsheet_run.hpp"
#include "app/core/simulation.hpp"
#include "model/layout.hpp"
#include "model/plant_figures.hpp"

namespace adm1::studies {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // tolower is undefined for a negative argument other than EOF, which a plain char above 127 can
  // be; hence the cast.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

NamedQuantity named(bool figure, std::size_t index, std::string_view name, std::string_view unit) {
  NamedQuantity q;
  q.quantity.figure = figure;
  q.quantity.index = index;
  q.name = std::string(name);
  q.unit = std::string(unit);
  return q;
}

}  // namespace

// The match is exact, case included. Effluent names are searched first, so one that is also a
// figure's name means the effluent element. The index counts within the list that `figure` selects
// and means nothing without that flag.
std::optional<NamedQuantity> quantity_by_name(std::string_view name, scenarios::Formulation model) {
  const std::span<const model::Signal> effluent = core::effluent_names(model);
  for (std::size_t i = 0; i < effluent.size(); ++i) {
    if (effluent[i].name == name) {
      return named(false, i, name, effluent[i].unit);
    }
  }
  for (std::size_t i = 0; i < model::figure::kCount; ++i) {
    const model::Signal& f = model::figure::kSignals[i];
    if (f.name == name) return named(true, i, name, f.unit);
  }
  return std::nullopt;
}

std::optional<std::string> not_of_a_state(const NamedQuantity& q) {
  if (!q.quantity.figure || !model::is_run_total(q.quantity.index)) return std::nullopt;
  // The methane total is pointed at the methane flow and every other run total at the dry biogas
  // flow, so a further kind of total would need a case of its own here.
  return fmt::format(
      "'{}' is a total since the start of a run; a steady state has none (record its flow, "
      "'{}', instead)",
      q.name,
      model::figure::kSignals[q.quantity.index == model::figure::methane_total_normal
                                  ? model::figure::q_ch4_normal
                                  : model::figure::q_biogas_dry_normal]
          .name);
}

std::string unknown_quantity_message(std::string_view shown_name, std::string_view name,
                                     scenarios::Formulation model) {
  // shown_name is printed as given, so the caller supplies any quotes, while the bare name serves
  // for the comparison.
  std::string message = fmt::format("{} is neither an effluent name of {} nor a plant figure",
                                    shown_name, scenarios::model_name(model));
  const auto near = [&](std::span<const model::Signal> names) {
    for (const model::Signal& s : names) {
      // An empty name gets no hint.
      if (!name.empty() && lower(s.name) == lower(name)) {
        fmt::format_to(std::back_inserter(message), "; did you mean '{}'?", s.name);
        return true;
      }
    }
    return false;
  };
  // The figures are tried only if no effluent name was near, so the message carries one hint at
  // most.
  if (!near(core::effluent_names(model))) near(model::figure::kSignals);
  return message;
}

std::optional<NamedQuantity> stage_quantity_by_name(std::string_view name,
                                                    std::span<const scenarios::Stage> stages) {
  // The first dot splits the name: "a.b.c" is NAME "b.c" of digester "a".
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view stage = name.substr(0, dot);
  const std::string_view rest = name.substr(dot + 1);
  // Tested before the digesters, so "plant" always means the totals here.
  if (stage == "plant") {
    for (std::size_t i = 0; i < core::kPlantTotalNames.size(); ++i) {
      if (core::kPlantTotalNames[i].first == rest) {
        // The index is the place in kPlantTotalNames, and `total` tells a run to read it from the
        // plant's totals rather than from a digester's sample.
        NamedQuantity q = named(false, i, name, core::kPlantTotalNames[i].second);
        q.quantity.total = true;
        return q;
      }
    }
    return std::nullopt;
  }
  for (const scenarios::Stage& s : stages) {
    if (s.name != stage) continue;
    auto found = quantity_by_name(rest, s.scenario.run.model);
    if (!found) return std::nullopt;
    found->quantity.stage = s.name;
    // The lookup stored only the part after the dot; the full name keeps equal quantities of two
    // digesters apart.
    found->name = std::string(name);
    return found;
  }
  return std::nullopt;
}

std::string unknown_stage_quantity_message(std::string_view shown_name, std::string_view name,
                                           std::span<const scenarios::Stage> stages) {
  std::string digesters;
  for (const scenarios::Stage& s : stages) {
    fmt::format_to(std::back_inserter(digesters), " '{}'", s.name);
  }
  std::string totals;
  for (const auto& [total, unit] : core::kPlantTotalNames) {
    fmt::format_to(std::back_inserter(totals), "{}{}", totals.empty() ? "" : ", ", total);
  }
  std::string message = fmt::format(
      "{} is not STAGE.NAME (an effluent name or plant figure of "
      "one of the digesters{}) nor plant.NAME ({})",
      shown_name, digesters, totals);
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return message;
  for (const scenarios::Stage& s : stages) {
    // Where the digester exists, only the second part is wrong, so the message goes on with that
    // digester's own explanation and hint.
    if (s.name == name.substr(0, dot)) {
      return fmt::format("{}: {}", message,
                         unknown_quantity_message(fmt::format("'{}'", name.substr(dot + 1)),
                                                  name.substr(dot + 1), s.scenario.run.model));
    }
  }
  return message;
}

}  // namespace adm1::studies
