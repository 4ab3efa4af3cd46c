// The default scenario's figures, read from scenarios/default/*.csv, so that
// tests and benchmarks run the model on the numbers a modeller starts from.
// Each row is index,name,value[,unit]; the name must match the layout.
#pragma once

#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/layout.hpp"

namespace adm1::testing {

// Loads the default scenario's tables into plain vectors ordered by the model's layouts. Each row
// is placed by its index and must carry the name the layout has there, so a shifted or renamed row
// throws instead of feeding a wrong number to the model. read_default_data calls this once per
// table.
inline std::vector<double> read_named_table(const std::filesystem::path& file,
                                            std::span<const model::Signal> layout) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot open " + file.string());
  std::vector<double> values(layout.size(), 0.0);
  std::vector<bool> seen(layout.size(), false);
  std::string line;
  std::getline(in, line);  // header
  // The header is row 1, so error messages give the line as an editor counts it; blank lines count
  // too.
  int row = 1;
  while (std::getline(in, line)) {
    ++row;
    if (line.empty()) continue;
    std::istringstream fields(line);
    std::string index_text, name, value_text;
    std::getline(fields, index_text, ',');
    std::getline(fields, name, ',');
    std::getline(fields, value_text, ',');
    const std::string where = file.string() + ":" + std::to_string(row);
    const std::size_t index = std::stoul(index_text);
    // The range test comes first, since it protects the access to layout[index].
    if (index >= layout.size() || layout[index].name != name) {
      throw std::runtime_error(where + ": element " + index_text + " is not " + name);
    }
    // A repeated index overwrites the earlier value.
    values[index] = std::stod(value_text);
    seen[index] = true;
  }
  for (std::size_t i = 0; i < layout.size(); ++i) {
    // Without this, a missing row would pass as the initial 0.0.
    if (!seen[i])
      throw std::runtime_error(file.string() + ": no row for " + std::string(layout[i].name));
  }
  return values;
}

struct DefaultData {
  std::vector<double> parameters;   // 100
  std::vector<double> start_state;  // 42
  std::vector<double> influent;     // 33
  std::vector<double> volumes;      // 2
};

inline DefaultData read_default_data(const std::filesystem::path& dir) {
  return DefaultData{
      .parameters = read_named_table(dir / "parameters.csv", model::param::kSignals),
      .start_state = read_named_table(dir / "start_state.csv", model::state::kSignals),
      .influent = read_named_table(dir / "influent.csv", model::influent::kSignals),
      .volumes = read_named_table(dir / "volumes.csv", model::volume::kSignals),
  };
}

}  // namespace adm1::testing
