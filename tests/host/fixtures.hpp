// Helpers for driving the engine's test fixture plug-ins: loading them,
// writing block parameters, wires and sources briefly, and recording samples.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/diagram.hpp"
#include "host/plugin.hpp"
#include "host/simulator.hpp"

namespace adm1::host::testing {

inline std::filesystem::path fixture_dir() { return ADM1_TEST_PLUGIN_DIR; }

inline std::shared_ptr<const Plugin> fixture(std::string_view block) {
  return std::make_shared<const Plugin>(fixture_dir(), block);
}

// Block parameters as column vectors, one list per parameter.
inline std::vector<mxArray> params(std::initializer_list<std::vector<double>> each) {
  std::vector<mxArray> out;
  for (const std::vector<double>& values : each) out.emplace_back(values);
  return out;
}

inline Wire wire(std::string from, std::size_t from_element, std::string to, std::size_t to_element,
                 std::size_t width) {
  return Wire{.from = std::move(from),
              .from_element = from_element,
              .to = std::move(to),
              .to_element = to_element,
              .width = width};
}

inline Source constant(std::string label, std::vector<double> values) {
  const std::size_t width = values.size();
  return Source{.label = std::move(label),
                .width = width,
                .values =
                    [values](double /*t*/, std::span<double> out) {
                      std::copy(values.begin(), values.end(), out.begin());
                    },
                .breakpoints = {}};
}

// Every sample handed to the sink, in order.
struct Recording {
  std::vector<double> times;
  std::vector<std::vector<double>> values;

  [[nodiscard]] SampleSink sink() {
    return [this](double t, std::span<const double> v) {
      times.push_back(t);
      values.emplace_back(v.begin(), v.end());
    };
  }
};

}  // namespace adm1::host::testing
