// adm1.signals: the names, units and meanings of every vector, from the one
// table per vector the layout is generated from.
#include <fmt/format.h>
#include <pybind11/stl.h>

#include <array>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/formats/text_file.hpp"
#include "model/layout.hpp"
#include "python/bindings.hpp"
#include "text/input_error.hpp"
#include "text/shown.hpp"

namespace adm1::python {
namespace {

// Views of the layout's tables: a Vector copies no signal or meaning and must not outlive the
// arrays it was made from.
struct Vector {
  std::string_view name;
  std::span<const model::Signal> signals;
  std::span<const std::string_view> meanings;
};

// The shared N makes the compiler refuse a table whose signals and meanings differ in number,
// which is what lets signals() use one index for both. The arrays must outlast the result, so a
// temporary must not be passed.
template <std::size_t N>
Vector vector(std::string_view name, const std::array<model::Signal, N>& signals,
              const std::array<std::string_view, N>& meanings) {
  return {name, signals, meanings};
}

// A vector added here is found by signals() at once; its name also belongs in the docstring in
// bind_layout, which lists them by hand.
std::array<Vector, 9> vectors() {
  namespace m = model;
  return {vector("param", m::param::kSignals, m::param::kMeanings),
          vector("state", m::state::kSignals, m::state::kMeanings),
          vector("influent", m::influent::kSignals, m::influent::kMeanings),
          vector("algebraic", m::algebraic::kSignals, m::algebraic::kMeanings),
          vector("effluent", m::effluent::kSignals, m::effluent::kMeanings),
          vector("volume", m::volume::kSignals, m::volume::kMeanings),
          vector("acid_base", m::acid_base::kSignals, m::acid_base::kMeanings),
          vector("hydrogen", m::hydrogen::kSignals, m::hydrogen::kMeanings),
          vector("figure", m::figure::kSignals, m::figure::kMeanings)};
}

py::list signals(const std::string& name) {
  std::string choices;
  for (const Vector& v : vectors()) {
    if (v.name == name) {
      // The namedtuple type is made anew for each matching call, so records from two calls differ
      // in type, though they still compare equal as tuples.
      const py::object record = py::module_::import("collections")
                                    .attr("namedtuple")("Signal", "index name unit meaning");
      py::list rows;
      for (std::size_t i = 0; i < v.signals.size(); ++i) {
        rows.append(record(i, std::string(v.signals[i].name), std::string(v.signals[i].unit),
                           std::string(v.meanings[i])));
      }
      return rows;
    }
    // Names that do not match pile up here, so when the loop runs out `choices` holds the whole
    // list, `param, state, ...`, for the message.
    fmt::format_to(std::back_inserter(choices), "{}{}", choices.empty() ? "" : ", ", v.name);
  }
  throw text::InputError(
      fmt::format("unknown vector {}; the vectors are {}", text::shown(name), choices));
}

}  // namespace

void bind_layout(py::module_& m) {
  m.def("signals", &signals, py::arg("vector"),
        "The elements of one of the model's vectors (param, state, influent, algebraic, "
        "effluent, volume, acid_base, hydrogen, figure) as (index, name, unit, meaning), in "
        "layout order: the table the layout, the files and the messages all take them from.");
}

}  // namespace adm1::python
