// What a sweep file asks for: a base scenario, the values that vary by table
// and name (lists and ranges make a grid; distributions are sampled), and the
// figures to record of every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scenarios/flowsheet.hpp"
#include "scenarios/scenario.hpp"

namespace adm1::studies {

enum class Shape { uniform, log_uniform, normal };

// A distribution between bounds: the normal one is cut at min and max.
struct Distribution {
  Shape shape = Shape::uniform;
  double min = 0.0;
  double max = 0.0;
  double mean = 0.0;  // normal only
  double sd = 0.0;    // normal only
};

// One varied number of the scenario: either a grid axis (its values) or a
// distribution.
struct Factor {
  std::string table;  // as scenario files name it: "parameters", "volumes", ...
  std::string stage;  // the digester of a flowsheet it belongs to; empty: the plant and all
  std::string name;
  std::string unit;
  std::vector<double> values;
  std::optional<Distribution> distribution;

  // "parameters.k_m_ac", or "parameters.primary.k_m_ac" for one digester's.
  [[nodiscard]] std::string column() const {
    return table + "." + (stage.empty() ? "" : stage + ".") + name;
  }
};

enum class Method { random, latin_hypercube };

struct Sampling {
  Method method = Method::random;
  std::size_t samples = 0;  // draws of the distributions; 0 when none
  std::uint64_t seed = 0;
};

// days_unhealthy: the days a health condition held over the run.
enum class Statistic { end, min, max, mean, days_unhealthy };

// What a run can watch at every sample: an element of the effluent, or a
// plant figure computed from it and the influent of that time; or a health
// condition, whose days the run adds up over its samples.
struct Quantity {
  bool figure = false;
  // into the effluent, model::figure, core::kPlantTotalNames or model::kConditions
  std::size_t index = 0;
  std::string stage;      // a flowsheet's digester; empty for a single one, or the plant's
  bool total = false;     // one of the plant's totals of a flowsheet
  // A health condition: its days over the run; with `total`, the days on
  // which any of a flowsheet's digesters held it.
  bool health = false;

  friend bool operator==(const Quantity&, const Quantity&) = default;
};

// A recorded quantity at the end of the run, or its minimum, maximum or
// time-weighted mean over the output samples.
struct Recorded {
  Statistic statistic = Statistic::end;
  Quantity quantity;
  std::string name;
  std::string unit;

  [[nodiscard]] std::string column() const;
};

struct SweepStudy {
  scenarios::Scenario base;  // the base scenario with the sweep's fixed values
  // A flowsheet's digesters, each with the fixed values; empty for a
  // single digester.
  std::vector<scenarios::Stage> stages;
  std::optional<std::filesystem::path> base_file;  // the scenario file it names, if any
  std::vector<Factor> factors;                     // in the order of the file
  Sampling sampling;
  std::vector<Recorded> record;  // in the order of the file
};

[[nodiscard]] std::string_view statistic_name(Statistic statistic);

}  // namespace adm1::studies
