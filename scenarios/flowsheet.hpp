// A flowsheet: several digesters of one plant, each with its own settings,
// fed by the plant's influent, by other digesters' effluents, or by shares of
// either. A scenario without digesters of its own is the flowsheet of one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scenarios/scenario.hpp"

namespace adm1::scenarios {

// What a feed names when it takes the plant's influent.
inline constexpr std::string_view kInfluentFeed = "influent";
// What the plant's totals are named under in results ("plant.HRT"), so no
// digester may be called so.
inline constexpr std::string_view kPlantPrefix = "plant";

// A share of a stream: the influent or another stage's effluent.
struct Feed {
  std::string from;
  double share = 1.0;  // of that stream's flow, in (0, 1]
};

// One digester: its name (a plain identifier, the prefix of its results),
// its own scenario (formulation, volumes, parameters, start state and solver
// start values; its influent and run settings are the plant's) and its feeds,
// which mix by flow.
struct Stage {
  std::string name;
  Scenario scenario;
  std::vector<Feed> feeds;
};

struct Flowsheet {
  Scenario plant;  // the influent, the run settings and the stages' common base
  std::vector<Stage> stages;
};

// The one digester of a plain scenario, named "digester", fed the whole influent.
[[nodiscard]] Flowsheet single_stage(const Scenario& s);

// The flowsheet as it runs: its stages, or for a plain scenario (no stages of
// its own) the single stage of its plant.
[[nodiscard]] Flowsheet runnable(Flowsheet f);

// A stage name must be a plain identifier, neither the influent's name nor
// the plant's.
[[nodiscard]] bool is_stage_name(std::string_view name);

// What makes a flowsheet unrunnable, as a message naming the stage and the
// feed: no stages, a name that is not a plain identifier or is used twice, a
// feed from an unknown stage or from the stage itself, a share outside
// (0, 1], more than the whole of one stream handed out, or a recycle (a
// stage fed, through any chain of feeds, by its own effluent), which would
// close an algebraic loop through the digesters' direct feedthrough.
[[nodiscard]] std::optional<std::string> flowsheet_fault(const Flowsheet& f);

// Stage indices so that every stage comes after the stages that feed it;
// expects a flowsheet without fault.
[[nodiscard]] std::vector<std::size_t> feed_order(const Flowsheet& f);

// The share of a stream (the influent or a stage) that no stage takes: what
// leaves the plant from it.
[[nodiscard]] double share_leaving(const Flowsheet& f, std::string_view from);

// The index of the stage named `name`, if there is one.
[[nodiscard]] std::optional<std::size_t> stage_index(const Flowsheet& f, std::string_view name);

}  // namespace adm1::scenarios
