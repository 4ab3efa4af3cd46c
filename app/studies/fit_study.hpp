// What a fit file asks for: a base scenario and where its run starts, the
// measured data with the uncertainty of each series, and the scenario
// numbers to estimate, each with its start and bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/studies/sensitivity.hpp"
#include "scenarios/scenario.hpp"

namespace adm1::studies {

// Where the fitted runs start: the scenario's start state, or the steady
// state under the data's first influent (the plant ran before the data).
enum class FitStart { scenario, steady };

// A series' standard deviation: absolute, in the series' unit, or relative
// to each measured value ("2%" is 0.02).
struct Sigma {
  double value = 0.0;
  bool relative = false;
};

struct SeriesSigma {
  std::string series;  // an effluent name or plant figure
  Sigma sigma;
  std::size_t line = 0;  // where the fit file gives it, for messages
};

struct FitParameter {
  ScenarioNumber number;
  double start = 0.0;
  double min = 0.0;
  double max = 0.0;
  // Estimated in ln p: for positive bounds, so that the steps are relative
  // and the estimate stays positive.
  bool log = false;
  std::size_t line = 0;
};

// A data column's header read as a model name ("" leaves it out).
struct DataColumn {
  std::string header;
  std::string name;
  std::size_t line = 0;
};

struct FitStudy {
  scenarios::Scenario base;
  std::optional<std::filesystem::path> scenario_file;  // the base's, when the fit file names one
  FitStart start = FitStart::scenario;
  std::filesystem::path data_file;
  std::optional<std::string> start_date;  // day 0 of a data file dated by calendar
  std::size_t start_date_line = 0;
  std::vector<DataColumn> columns;
  std::vector<SeriesSigma> sigma;
  std::vector<FitParameter> parameters;
  std::size_t starts = 1;  // local searches: the file's start, then points spread over the bounds
  std::uint64_t seed = 0;  // of the spread
  std::string source;      // the fit file as messages name it
};

}  // namespace adm1::studies
