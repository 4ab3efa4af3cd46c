// adm1.Scenario: the default scenario, scenario files, and every value by
// the name a scenario file gives it, refused with the file reader's messages.
#include <fmt/format.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/formats/replacement_file.hpp"
#include "app/formats/scenario_file.hpp"
#include "app/formats/text_file.hpp"
#include "python/bindings.hpp"
#include "scenarios/ion_equilibrium.hpp"
#include "scenarios/scenario_values.hpp"
#include "text/input_error.hpp"
#include "text/number_text.hpp"
#include "text/shown.hpp"

namespace adm1::python {
namespace {

namespace fs = std::filesystem;
using scenarios::Scenario;
using ScenarioPtr = std::shared_ptr<Scenario>;

// Handled by Table itself, because the model is text and the number lookups in scenario_values
// return a double.
constexpr std::string_view kModelKey = "model";
// Can be set but has no stored value: Table::set acts on it and returns, and keys() does not add
// it.
constexpr std::string_view kIonEquilibriumKey = "ion_equilibrium";

// One table of a scenario, a live view: writes go to the scenario.
struct Table {
  // Shared ownership keeps the scenario alive for as long as a table exists, even after Python has
  // dropped its Scenario object. Copying a Table copies the pointer, so the copies write to the
  // same scenario.
  ScenarioPtr scenario;
  std::string name;

  // Only the run table has the extra text entry "model". Listing, lookup, units and setting all
  // ask here, so the name shows up in each of them or in none.
  [[nodiscard]] bool has_model() const { return name == "run"; }

  // Builds a fresh list at each call, with "model" first in the run table and then the names in
  // the order named_values gives. Length, iteration, values, items and to_dict all start from this
  // list, so they agree on names and order.
  [[nodiscard]] std::vector<std::string> keys() const {
    std::vector<std::string> keys;
    if (has_model()) keys.emplace_back(kModelKey);
    for (const scenarios::NamedValue& v : scenarios::named_values(*scenario, name))
      keys.emplace_back(v.name);
    return keys;
  }

  // Answers without raising for an unknown name. The Python method get(name, default) relies on
  // this to choose between the value and the default, so it has to accept the same names as
  // Table::get.
  [[nodiscard]] bool contains(const std::string& key) const {
    if (has_model() && key == kModelKey) return true;
    for (const scenarios::NamedValue& v : scenarios::named_values(*scenario, name)) {
      if (v.name == key) return true;
    }
    return false;
  }

  // Returns a Python str for the model and a float for every other name.
  [[nodiscard]] py::object get(const std::string& key) const {
    if (has_model() && key == kModelKey) {
      return py::str(std::string(scenarios::model_name(scenario->run.model)));
    }
    // The shared pointer gives a non-const Scenario even in a const method, so as_const is what
    // makes this a plain read.
    return py::float_(scenarios::value_by_name(std::as_const(*scenario), name, key));
  }

  // Const although it changes the scenario, since const covers the pointer and not what it points
  // to; the bindings can therefore call it on a const Table. The two special names are settled
  // first and return, and what remains is treated as a number.
  void set(const std::string& key, const py::handle& value) const {
    if (name == "initial_state" && key == kIonEquilibriumKey) {
      // As in a scenario file: an instruction, not a value that is kept.
      if (!py::isinstance<py::bool_>(value)) {
        // Only a real Python bool passes the test, so 1 and 0 end up here as well. The repr keeps
        // quotes, which lets the reader tell the text 'True' from the value True.
        throw text::InputError(
            fmt::format("[initial_state] ion_equilibrium = {}: must be true (set the ion states "
                        "and the acid-base solver's start values to the equilibrium of the "
                        "totals) or false",
                        py::repr(value).cast<std::string>()));
      }
      // False is accepted and changes nothing; it does not undo an equilibrium set earlier.
      if (value.cast<bool>()) scenarios::set_ion_equilibrium(*scenario);
      return;
    }
    if (has_model() && key == kModelKey) {
      if (!py::isinstance<py::str>(value)) {
        // Anything but text is refused here with the model message; which texts name a model is
        // left to set_model.
        throw text::InputError(scenarios::bad_model_message(py::repr(value).cast<std::string>()));
      }
      scenarios::set_model(*scenario, value.cast<std::string>());
      return;
    }
    // The name first, so that a typo is reported as one whatever the value.
    (void)scenarios::value_by_name(*scenario, name, key);
    // number() is evaluated before set_value_by_name is entered, so a value it refuses never
    // reaches the scenario.
    scenarios::set_value_by_name(*scenario, name, key, number(key, value));
  }

  // A number as a scenario file would take it: not text, not a truth value.
  [[nodiscard]] double number(const std::string& key, const py::handle& value) const {
    // Builds the exception and leaves the throw to the caller. With name "run", key "days" and the
    // shown value "true" the text is "[run] days = true: not a number".
    const auto refused = [&](const std::string& shown_value) {
      return text::InputError(fmt::format("[{}] {} = {}: not a number", name, key, shown_value));
    };
    // Has to come before the conversion: Python's bool is a kind of int, so True would otherwise
    // be stored as 1.0.
    if (py::isinstance<py::bool_>(value)) throw refused(value.cast<bool>() ? "true" : "false");
    if (py::isinstance<py::str>(value)) throw refused(text::shown(value.cast<std::string>()));
    // Lets through whatever Python can turn into a float, such as an int or a numpy scalar, and
    // refuses None or a list.
    if (!py::hasattr(value, "__float__")) throw refused(py::repr(value).cast<std::string>());
    // Runs Python's own conversion, so an int too large for a double leaves as a Python error and
    // not as an InputError. Infinity and nan pass on unchanged to set_value_by_name.
    return py::float_(py::reinterpret_borrow<py::object>(value)).cast<double>();
  }

  // Covers the same names as keys(), with "-" for the model, which has no unit. The dict is built
  // anew at each call, so changing it does not affect the table.
  [[nodiscard]] py::dict units() const {
    py::dict units;
    if (has_model()) units[py::str(kModelKey)] = "-";
    for (const scenarios::NamedValue& v : scenarios::named_values(*scenario, name)) {
      units[py::str(std::string(v.name))] = std::string(v.unit);
    }
    return units;
  }

  // A snapshot, unlike the table itself: later writes to the scenario do not show in the dict.
  [[nodiscard]] py::dict to_dict() const {
    py::dict values;
    for (const std::string& key : keys()) values[py::str(key)] = get(key);
    return values;
  }
};

// Refuses a scenario whose values, each fine alone, cannot run together
// (equal pH limits, a zero volume set by hand).
void check_whole(const Scenario& s) {
  // Table::set does not call this, so two values that depend on each other can be changed one
  // after the other. to_toml calls it before it formats anything.
  if (const auto fault = scenarios::scenario_fault(s)) throw text::InputError(fault->message);
}

// Gives the table the feel of a Python dict. Iteration runs over a list of names made when the
// loop starts, so values can be set inside the loop.
void bind_table(py::module_& m) {
  py::class_<Table>(m, "ScenarioTable",
                    "One table of a scenario by name, as in a scenario file: [run], [volumes], "
                    "[influent], [parameters], [initial_state] or [solvers]. A live view: "
                    "setting a value changes the scenario. Unknown names raise InputError.")
      .def("__getitem__", &Table::get, py::arg("name"))
      .def("__setitem__", &Table::set, py::arg("name"), py::arg("value"))
      .def("__contains__", &Table::contains, py::arg("name"))
      .def("__len__", [](const Table& t) { return t.keys().size(); })
      .def(
          "__iter__", [](const Table& t) { return py::iter(py::cast(t.keys())); },
          "The names, in the order a scenario file lists them.")
      .def("keys", &Table::keys, "The names, in the order a scenario file lists them.")
      .def("values",
           [](const Table& t) {
             // For the run table the list mixes the model's text with floats.
             py::list values;
             for (const std::string& key : t.keys()) values.append(t.get(key));
             return values;
           })
      .def("items",
           [](const Table& t) {
             py::list items;
             for (const std::string& key : t.keys()) items.append(py::make_tuple(key, t.get(key)));
             return items;
           })
      .def(
          "get",
          [](const Table& t, const std::string& key, const py::object& fallback) {
            // An unknown name gives the default here, where indexing with it raises.
            return t.contains(key) ? t.get(key) : fallback;
          },
          py::arg("name"), py::arg("default") = py::none())
      .def(
          "update",
          [](const Table& t, const py::object& values, const py::kwargs& more) {
            // All or nothing: a refused value leaves the table as it was.
            const Scenario before = *t.scenario;
            try {
              // None is the default, which allows a call with keywords alone.
              if (!values.is_none()) {
                // Goes through Python's dict(), so a mapping or a list of pairs will do. It stands
                // inside the try, so a failure halfway through is rolled back too.
                for (const auto item : py::dict(values)) {
                  t.set(py::str(item.first).cast<std::string>(), item.second);
                }
              }
              // Keywords come after the mapping, so a name given in both ends with the keyword's
              // value.
              for (const auto item : more) t.set(item.first.cast<std::string>(), item.second);
            } catch (...) {
              *t.scenario = before;
              throw;
            }
          },
          py::arg("values") = py::none(), "Sets several values; none if one is refused.")
      .def("to_dict", &Table::to_dict, "The values as a plain dict.")
      .def_property_readonly("units", &Table::units, "The unit of every name, as a dict.")
      .def_readonly("name", &Table::name, "The table's name in a scenario file.")
      .def("__repr__", [](const Table& t) {
        return fmt::format("<adm1 scenario [{}]: {}>", t.name,
                           py::repr(t.to_dict()).cast<std::string>());
      });
}

// Checks and formats before the file is opened, so a scenario that is refused leaves an existing
// file alone. Returns the text without a path and None with one.
py::object to_toml(const Scenario& s, const std::optional<fs::path>& path) {
  check_whole(s);
  const std::string text = formats::format_scenario(s);
  if (!path) return py::str(text);
  formats::ReplacementFile file(*path, "scenario");
  file.write(text);
  // Reached only if the write did not throw; until then the old file stays in place.
  file.commit();
  return py::none();
}

}  // namespace

void bind_scenario(py::module_& m) {
  bind_table(m);
  // The shared_ptr holder lets the Python object and its tables own one Scenario together.
  py::class_<Scenario, ScenarioPtr> cls(
      m, "Scenario",
      "Everything a run needs, every value by name: the embedded default with what a scenario "
      "file or the caller changes over it.");
  // Each call makes its own copy, so changes to one scenario never show in another.
  cls.def(py::init([] { return std::make_shared<Scenario>(scenarios::default_scenario()); }),
          "The default scenario.")
      .def_static(
          "default", [] { return std::make_shared<Scenario>(scenarios::default_scenario()); },
          "The embedded default: the standard parameter set at 35 °C, a constant influent, a "
          "healthy start state, 3400 m3 of liquid and 300 m3 of head space.")
      .def_static(
          "from_toml",
          [](const fs::path& path, const std::optional<ScenarioPtr>& base) {
            // A copy, so reading over a base leaves the caller's base as it was. The first star
            // opens the optional, the second the pointer.
            const Scenario over = base ? **base : scenarios::default_scenario();
            return std::make_shared<Scenario>(formats::read_scenario_file(path, over));
          },
          py::arg("path"), py::arg("base") = py::none(),
          "Reads a scenario file over `base` (default: the default scenario).")
      .def_static(
          "from_toml_text",
          [](const std::string& text, const std::optional<ScenarioPtr>& base) {
            const Scenario over = base ? **base : scenarios::default_scenario();
            return std::make_shared<Scenario>(
                formats::parse_scenario(text, "<text>", fs::current_path(), over));
          },
          py::arg("text"), py::arg("base") = py::none(),
          "Reads scenario text over `base`; a relative influent file starts from the current "
          "directory.")
      .def("to_toml", &to_toml, py::arg("path") = py::none(),
           "The whole scenario as a commented scenario file: written to `path` (replacing it "
           "in one step, so a failed write leaves it as it was) or, without a path, returned as "
           "text.")
      .def(
          "set_ion_equilibrium", [](Scenario& s) { scenarios::set_ion_equilibrium(s); },
          "Sets the six ion states of the start state and the acid-base solver's start values "
          "to the equilibrium of the start state's totals, as ion_equilibrium = true in "
          "[initial_state] does.")
      .def("copy", [](const Scenario& s) { return std::make_shared<Scenario>(s); })
      .def("__copy__", [](const Scenario& s) { return std::make_shared<Scenario>(s); })
      .def("__deepcopy__",
           [](const Scenario& s, const py::dict&) { return std::make_shared<Scenario>(s); })
      .def_property(
          "influent_file", [](const Scenario& s) { return s.influent_file; },
          [](Scenario& s, const std::optional<fs::path>& file) {
            // An empty path is not taken as None, so the constant influent has to be asked for
            // outright.
            if (file && file->empty()) {
              throw text::InputError("[influent] file = \"\": the path is empty");
            }
            // Made absolute when it is set, so a later change of working directory does not point
            // it at another file: "in.csv" set in /data stays /data/in.csv. Whether the file
            // exists is not checked here.
            s.influent_file = file ? std::optional(fs::absolute(*file)) : std::nullopt;
          },
          "The dynamic influent's CSV file (stored absolute), or None for the constant influent.")
      .def("__repr__", [](const Scenario& s) {
        return fmt::format("<adm1.Scenario model={} days={}{}>", scenarios::model_name(s.run.model),
                           text::number_text(s.run.days),
                           s.influent_file
                               ? fmt::format(" influent_file={}", text::quoted(*s.influent_file))
                               : std::string());
      });
  for (const std::string_view table : scenarios::kScenarioTables) {
    // An owned copy, because c_str() needs a terminated string, which a string_view does not
    // promise, and because the getter outlives this loop and captures the name.
    const std::string name(table);
    // The getter takes the shared pointer so that the table can share ownership. Each access makes
    // a new Table on the same scenario. There is no setter: values change through the table, and
    // the table itself cannot be replaced.
    cls.def_property_readonly(
        name.c_str(),
        [name](const ScenarioPtr& s) {
          return Table{s, name};
        },
        fmt::format("The scenario's [{}] table by name.", name).c_str());
  }
  // The same Table type under another name, so the factors get the same lookup, refusals and
  // all-or-nothing update as the scenario's tables.
  cls.def_property_readonly(
      "influent_scale",
      [](const ScenarioPtr& s) {
        return Table{s, std::string(scenarios::kInfluentScale)};
      },
      "Factors on the influent elements by name (1 each by default), applied to the influent "
      "file's or data frame's columns as to the constant influent: [influent] scale = { Q_D = 2 } "
      "in a scenario file.");
}

}  // namespace adm1::python
