// adm1.characterise: a feed's lab analyses (a DataFrame or a lab file, or
// several substrates by name) into the influent DataFrame adm1.run takes,
// with the balances beside it, through the same reader and characterisation
// as `adm1 influent`.
#include <fmt/format.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/formats/characterisation_file.hpp"
#include "app/formats/lab_csv.hpp"
#include "python/bindings.hpp"
#include "scenarios/lab_influent.hpp"
#include "text/input_error.hpp"
#include "text/shown.hpp"

namespace adm1::python {
namespace {

namespace in = model::influent;
using scenarios::CharacterisationSettings;

// Both tests are needed: a Python str has no __fspath__, while pathlib paths have it and are no
// str.
bool is_path(const py::handle& h) {
  return py::isinstance<py::str>(h) || py::hasattr(h, "__fspath__");
}

// A DataFrame's columns as a lab file's: NaN (pandas' missing) is a blank
// cell; dates in `time` count in days from the first.
formats::LabTable frame_table(const py::handle& frame, const std::string& source) {
  const py::module_ pandas = py::module_::import("pandas");
  // Takes its own reference to the caller's frame, so that `data` can be pointed at another frame
  // below while the caller's stays as it was.
  py::object data = py::reinterpret_borrow<py::object>(frame);
  // Only columns are read further down, so a time axis kept as the index would be lost; an index
  // named "time" is first turned into an ordinary column. An unnamed index, or one with another
  // name, is left out.
  const py::object index_name = data.attr("index").attr("name");
  if (!index_name.is_none() && py::isinstance<py::str>(index_name) &&
      index_name.cast<std::string>() == "time") {
    data = data.attr("reset_index")();
  }
  std::vector<formats::LabColumn> columns;
  for (const py::handle key : data.attr("columns")) {
    if (!py::isinstance<py::str>(key)) {
      throw text::InputError(fmt::format("{}: column names must be text, not {}", source,
                                         py::repr(key).cast<std::string>()));
    }
    const std::string name = key.cast<std::string>();
    py::object values = data[key];
    // Subtracting the first row gives durations, and dividing by one day makes them plain numbers:
    // 1 March 00:00 and 2 March 12:00 become 0 and 1.5. The zero is the first row's date, not the
    // earliest one. A missing date comes out as NaN and so as a blank cell.
    if (pandas.attr("api").attr("types").attr("is_datetime64_any_dtype")(values).cast<bool>()) {
      values = (values - values.attr("iloc")[py::int_(0)]) / pandas.attr("Timedelta")(1, "D");
    }
    std::string reason;
    // Text that NumPy cannot turn into a number gives nullopt here and is refused with the
    // column's name; Python errors other than ValueError and TypeError pass through.
    const std::optional<DoubleArray> array = double_array(values, reason);
    if (!array) {
      throw text::InputError(
          fmt::format("{}: column {} does not hold numbers", source, text::shown(name)));
    }
    formats::LabColumn column{name, {}};
    for (py::ssize_t i = 0; i < array->size(); ++i) {
      const double v = array->data()[i];
      column.values.push_back(std::isnan(v) ? std::nullopt : std::optional(v));
    }
    columns.push_back(std::move(column));
  }
  return formats::lab_table(columns, source);
}

// {"biodegradable_fraction": 0.6, "fat_trap": {"lipid_fraction": 0.9}}: the
// common settings, and a substrate's own under its name.
void apply_settings(const py::dict& settings, const std::string& where,
                    CharacterisationSettings& s) {
  std::vector<std::string_view> names;
  for (const auto& info : scenarios::kSettingInfo) names.push_back(info.name);
  for (const auto& [key, value] : settings) {
    const std::string name = py::str(key).cast<std::string>();
    // Nested dicts are a substrate's own settings; characterise checks their names and applies
    // them in a second call, with that dict as `settings`.
    if (py::isinstance<py::dict>(value)) continue;
    // Built before the checks so that their messages can quote the setting as given, for example
    // "settings: lipid_fraction = 'x': not a number".
    const std::string head =
        fmt::format("{}{} = {}", where, name, py::repr(value).cast<std::string>());
    // The one setting with a text value, so it is handled before the numeric path, where the cast
    // to double would refuse it.
    if (name == "bmp_basis") {
      if (!py::isinstance<py::str>(value) ||
          !scenarios::set_bmp_basis(s, value.cast<std::string>())) {
        throw text::InputError(fmt::format("{}: must be \"VS\" or \"COD\"", head));
      }
      continue;
    }
    // Unknown names are refused before the value is looked at, so set_setting below is reached
    // only with a name from kSettingInfo and its result can be dropped.
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      throw text::InputError(fmt::format("{}{}", where, scenarios::unknown_setting_message(name)));
    }
    double number = 0.0;
    try {
      number = value.cast<double>();
    } catch (const py::cast_error&) {
      throw text::InputError(fmt::format("{}: not a number", head));
    }
    // A Python nan or inf casts to double without an error, so it needs this test of its own.
    if (!std::isfinite(number)) {
      throw text::InputError(fmt::format("{}: not a finite number", head));
    }
    (void)scenarios::set_setting(s, name, number);
  }
}

// Builds the frame column by column, with time first. `c` is the position in the table, as
// value(r, c) takes it; the table's columns[c] is the signal's index in kSignals, which gives the
// name.
py::object influent_frame(const scenarios::LabInfluent& lab) {
  const py::module_ pandas = py::module_::import("pandas");
  py::dict columns;
  columns["time"] = py::cast(lab.table.times);
  for (std::size_t c = 0; c < lab.table.columns.size(); ++c) {
    std::vector<double> values;
    for (std::size_t r = 0; r < lab.table.times.size(); ++r) {
      values.push_back(lab.table.value(r, c));
    }
    columns[py::str(std::string(in::kSignals[lab.table.columns[c]].name))] = py::cast(values);
  }
  return pandas.attr("DataFrame")(columns);
}

// One row per sample, over all substrates. Residuals are the characterised value less the measured
// one, so 52 against a measured 50 gives +2.
py::object balances_frame(const scenarios::LabInfluent& lab) {
  const py::module_ pandas = py::module_::import("pandas");
  py::list rows;
  for (const scenarios::CharacterisedSample& s : lab.samples) {
    const scenarios::Balances& b = s.result.balances;
    py::dict row;
    row["substrate"] = lab.substrates[s.substrate];
    row["line"] = s.line;
    row["time"] = s.time;
    row["COD"] = b.cod;
    row["COD_measured"] = b.cod_measured;
    row["COD_residual"] = b.cod - b.cod_measured;
    row["COD_filtered"] = b.filtered;
    row["COD_filtered_measured"] = b.filtered_measured;
    row["COD_filtered_residual"] = b.filtered - b.filtered_measured;
    row["nitrogen"] = b.nitrogen;
    // TKN is optional in the balances. Without it both this column and its residual hold NaN, so
    // that every row has the same keys and the columns stay numeric.
    row["TKN"] = b.nitrogen_measured ? py::cast(*b.nitrogen_measured) : py::cast(NAN);
    row["nitrogen_residual"] =
        b.nitrogen_measured ? py::cast(b.nitrogen - *b.nitrogen_measured) : py::cast(NAN);
    row["pH"] = s.pH;
    row["charge_residual"] = b.charge;
    row["carbon"] = b.carbon;
    row["inorganic_carbon"] = b.inorganic_carbon;
    row["rounding_only"] = scenarios::rounding_only(b);
    rows.append(row);
  }
  return pandas.attr("DataFrame")(rows);
}

// The keys repeat the column names of balances_frame and must be changed together with them.
// Substrate, line and rounding_only are no quantities and get no unit.
py::dict balance_units() {
  py::dict u;
  for (const char* cod : {"COD", "COD_measured", "COD_residual", "COD_filtered",
                          "COD_filtered_measured", "COD_filtered_residual"}) {
    u[cod] = "kg COD/m3";
  }
  for (const char* n : {"nitrogen", "TKN", "nitrogen_residual"}) u[n] = "kmole N/m3";
  u["charge_residual"] = "kmole/m3";
  u["carbon"] = "kmole C/m3";
  u["inorganic_carbon"] = "kmole C/m3";
  u["time"] = "d";
  u["pH"] = "-";
  return u;
}

// Brings every form of `lab` to a list of named substrates, layers the settings, reads each table,
// runs the characterisation on plain C++ values, and then wraps the result as a DataFrame with its
// side tables in attrs.
py::object characterise(const py::object& lab, const py::object& settings,
                        const std::optional<std::shared_ptr<scenarios::Scenario>>& scenario) {
  // One substrate (a path or a DataFrame) or several by name.
  std::vector<std::pair<std::string, py::object>> given;
  if (py::isinstance<py::dict>(lab)) {
    for (const auto& [key, value] : lab.cast<py::dict>()) {
      given.emplace_back(py::str(key).cast<std::string>(),
                         py::reinterpret_borrow<py::object>(value));
    }
    if (given.empty()) throw text::InputError("lab: the dict names no substrate");
  } else if (is_path(lab)) {
    const std::string path = py::module_::import("os").attr("fspath")(lab).cast<std::string>();
    given.emplace_back(formats::substrate_name(path), lab);
  } else {
    // Anything else is taken in under the name "lab" for now; the loop over the substrates refuses
    // it if it has no columns.
    given.emplace_back("lab", lab);
  }
  CharacterisationSettings common;
  // The borrow checks no type, so the isinstance test that follows must come before the first use
  // of settings_dict.
  const py::dict settings_dict =
      settings.is_none() ? py::dict() : py::reinterpret_borrow<py::dict>(settings);
  if (!settings.is_none() && !py::isinstance<py::dict>(settings)) {
    throw text::InputError("settings: give a dict of setting names and values");
  }
  apply_settings(settings_dict, "settings: ", common);
  for (const auto& [key, value] : settings_dict) {
    if (!py::isinstance<py::dict>(value)) continue;
    const std::string name = py::str(key).cast<std::string>();
    // A nested dict has to match a given substrate, or a misspelt name would drop its settings
    // without a word.
    const bool known =
        std::any_of(given.begin(), given.end(), [&](const auto& g) { return g.first == name; });
    if (!known) {
      throw text::InputError(fmt::format("settings: {} names no substrate", text::shown(name)));
    }
  }
  std::vector<scenarios::Substrate> substrates;
  for (const auto& [name, value] : given) {
    // Each substrate starts from a copy of the common settings, so its own values override them
    // without reaching the next substrate.
    CharacterisationSettings own = common;
    if (settings_dict.contains(name) && py::isinstance<py::dict>(settings_dict[py::str(name)])) {
      apply_settings(settings_dict[py::str(name)].cast<py::dict>(),
                     fmt::format("settings[{}]: ", name), own);
    }
    formats::LabTable table;
    if (is_path(value)) {
      table = formats::read_lab_csv(
          py::module_::import("os").attr("fspath")(value).cast<std::string>());
    } else if (py::hasattr(value, "columns")) {
      table = frame_table(value, name == "lab" ? std::string("lab DataFrame")
                                               : fmt::format("lab DataFrame {}", name));
    } else {
      throw text::InputError(
          fmt::format("lab: {} is neither a DataFrame nor the path of a lab file",
                      py::repr(value).cast<std::string>()));
    }
    substrates.push_back(formats::substrate_of(std::move(table), name, own));
  }
  const scenarios::Scenario s = scenario ? **scenario : scenarios::default_scenario();
  scenarios::LabInfluent result;
  {
    // Other Python threads can run during the calculation. Nothing in this block may touch a
    // Python object; the inputs are C++ values, and `result` is declared outside so that it
    // outlives the block.
    py::gil_scoped_release release;
    result = scenarios::characterise_substrates(substrates, s.parameters);
  }
  py::object frame = influent_frame(result);
  py::dict units;
  units["time"] = "d";
  // Units are given just for the signals the table holds, under the same names as the frame's
  // columns.
  for (const in::Index i : result.table.columns) {
    units[py::str(std::string(in::kSignals[i].name))] = std::string(in::kSignals[i].unit);
  }
  frame.attr("attrs")["units"] = units;
  frame.attr("attrs")["balances"] = balances_frame(result);
  frame.attr("attrs")["balance_units"] = balance_units();
  frame.attr("attrs")["notes"] = py::cast(result.notes);
  return frame;
}

}  // namespace

// The arguments are keyword-only, so their names here are part of the interface that notebooks
// rely on.
void bind_characterise(py::module_& m) {
  m.def("characterise", &characterise, py::kw_only(), py::arg("lab"),
        py::arg("settings") = py::none(), py::arg("scenario") = py::none(),
        R"(The influent characterised from a feed's lab analyses, as `adm1 influent` does.

lab: a pandas DataFrame (columns time, Q_D, COD, COD_filtered, VFA or S_va S_bu S_pro
  S_ac, TKN, NH4_N, alkalinity, pH, and optionally TS, VS, lipids, proteins, BMP, T_D;
  a unit in a column's name, "TKN [mg N/L]", converts it; NaN is not measured), the path
  of a lab CSV file, or a dict of substrate names to either, mixed by flow.
settings: a dict of characterisation settings (docs/influent-characterisation.md); a
  nested dict under a substrate's name holds that substrate's own.
scenario: whose parameters (nitrogen and carbon contents, acid-base constants) apply;
  default the default scenario.

Returns a DataFrame with `time` and the influent's names, which adm1.run(influent=...)
takes. Its attrs hold "units", "balances" (a DataFrame, one row per sample: COD and
filtered COD against the measured, nitrogen against TKN, the charge balance left at the
measured pH, carbon), "balance_units" and "notes". Raises adm1.InputError for a lab
table that cannot be read or a feed no characterisation can describe.)");
}

}  // namespace adm1::python
