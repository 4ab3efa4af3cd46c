/*
 * Turns the TOML text of a fit file into a FitStudy, refusing faults with a message tied to the
 * place in the file. read_fit_file loads the text, parse_fit parses it, and a Reader walks the
 * table once, key by key, filling one study. The base scenario is read first because the names of
 * series, the parameters and their default starts are checked against it. fit_parameter holds the
 * rules for a single parameter apart from the TOML, so the Reader adds the line to what it returns
 * or throws. Whether the data really has the named series is left to FitProblem.
 */
#include "app/studies/fit_file.hpp"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "app/formats/csv_rows.hpp"
#include "app/formats/scenario_file.hpp"
#include "app/formats/text_file.hpp"
#include "app/formats/toml_reading.hpp"
#include "app/studies/quantities.hpp"
#include "app/studies/study_file.hpp"
#include "scenarios/scenario_values.hpp"
#include "text/input_error.hpp"
#include "text/number_text.hpp"
#include "text/shown.hpp"

namespace adm1::studies {
namespace {

using formats::toml_value_text;
using text::InputError;
using text::number_text;
using text::shown;

// The most local searches a file may ask for: each is a fit of its own.
constexpr std::int64_t kMaxStarts = 10'000;

std::size_t line_of(const toml::node& node) {
  return static_cast<std::size_t>(node.source().begin.line);
}

// Serves one read: read() moves the study out at the end. The name is kept as a view, so its text
// must outlive the Reader.
class Reader {
 public:
  Reader(std::string_view name, std::filesystem::path base_dir)
      : name_(name), base_dir_(std::move(base_dir)) {}

  FitStudy read(const toml::table& root) {
    study_.source = std::string(name_);
    study_.base = scenarios::default_scenario();
    // Taken out of the loop because toml++ walks a table in key order, in which data and
    // parameters come before scenario, and both need the base already in place.
    if (const toml::node* node = root.get("scenario")) read_base(*node);
    for (const auto& [key, node] : root) {
      const std::string_view k = key.str();
      if (k == "scenario") continue;
      if (k == "start") {
        read_start(node);
      } else if (k == "starts") {
        study_.starts = static_cast<std::size_t>(whole_number("starts", node, 1, kMaxStarts));
      } else if (k == "seed") {
        // TOML integers are signed, so a seed ends at the largest std::int64_t and the cast to
        // unsigned loses nothing.
        study_.seed = static_cast<std::uint64_t>(
            whole_number("seed", node, 0, std::numeric_limits<std::int64_t>::max()));
      } else if (k == "data") {
        read_data(table_of("data", node));
      } else if (k == "parameters") {
        read_parameters(table_of("parameters", node));
      } else {
        fail(node, fmt::format("unknown key {} = {}; a fit file holds scenario, start, starts, "
                               "seed, [data] and [parameters]",
                               shown(k), toml_value_text(node)));
      }
    }
    // An absent [data] table is caught here; a table without its file key has already failed in
    // read_data, at its own line.
    if (study_.data_file.empty()) {
      throw InputError(
          fmt::format("{}: no measurements; add [data] with file = \"MEASURED.csv\" "
                      "and the sigma of each series",
                      name_));
    }
    if (study_.parameters.empty()) {
      throw InputError(
          fmt::format("{}: nothing to estimate; add [parameters] with, e.g., "
                      "k_dis = {{ start = 0.5, min = 0.05, max = 5 }}",
                      name_));
    }
    // A member is not moved by a plain return, hence the explicit move.
    return std::move(study_);
  }

 private:
  void read_base(const toml::node& node) {
    study_.scenario_file = named_file(name_, node, "scenario", "a scenario file", base_dir_);
    study_.base = formats::read_scenario_file(*study_.scenario_file, scenarios::default_scenario());
    // Tested right after loading, so the message points at the scenario key before any other key
    // is read.
    if (study_.base.run.model != scenarios::Formulation::ode) {
      fail(node, fmt::format("scenario = {}: its formulation {} cannot be fitted; the fit's "
                             "sensitivities follow the ode formulation only",
                             toml_value_text(node), scenarios::model_name(study_.base.run.model)));
    }
  }

  // Only these two exact, lower-case words pass. Without the key the study keeps its default
  // start.
  void read_start(const toml::node& node) {
    const auto* text = node.as_string();
    if (text != nullptr && text->get() == "scenario") {
      study_.start = FitStart::scenario;
    } else if (text != nullptr && text->get() == "steady") {
      study_.start = FitStart::steady;
    } else {
      fail(node, fmt::format("start = {}: must be \"scenario\" (its start state) or \"steady\" "
                             "(the steady state under the data's first influent)",
                             toml_value_text(node)));
    }
  }

  // Whether file and sigma are there can be told only after the loop, as the keys may come in any
  // order; those messages point at the table, having no key to point at.
  void read_data(const toml::table& data) {
    for (const auto& [key, node] : data) {
      const std::string_view k = key.str();
      if (k == "file") {
        study_.data_file = named_file(name_, node, "[data] file", "a file", base_dir_);
      } else if (k == "start_date") {
        const auto* text = node.as_string();
        // An unquoted TOML date is not a string and is refused too. Beyond being non-empty the
        // text is not checked here; its line is kept for messages about it later on.
        if (text == nullptr || text->get().empty()) {
          fail(node, fmt::format("[data] start_date = {}: must be a date such as \"2024-03-01\"",
                                 toml_value_text(node)));
        }
        study_.start_date = text->get();
        study_.start_date_line = line_of(node);
      } else if (k == "sigma") {
        read_sigma(node);
      } else if (k == "columns") {
        read_columns(table_of("data.columns", node));
      } else {
        fail(node, fmt::format("[data] unknown key {} = {}; [data] holds file, start_date, sigma "
                               "and [data.columns]",
                               shown(k), toml_value_text(node)));
      }
    }
    if (study_.data_file.empty()) {
      fail(data, "[data] has no file = \"MEASURED.csv\"");
    }
    if (study_.sigma.empty()) {
      fail(data,
           "[data] has no sigma; give each fitted series its uncertainty, e.g. "
           "sigma = { pH = 0.02, q_gas_norm = \"2%\" }");
    }
  }

  void read_sigma(const toml::node& node) {
    const toml::table* table = node.as_table();
    if (table == nullptr) {
      fail(node, fmt::format("[data] sigma = {}: must be a table of series, e.g. "
                             "{{ pH = 0.02, q_gas_norm = \"2%\" }}",
                             toml_value_text(node)));
    }
    for (const auto& [key, value] : *table) {
      const std::string series(key.str());
      const std::string head = fmt::format("[data] sigma.{} = {}", series, toml_value_text(value));
      // The names a series may have depend on the formulation of the base scenario, which is why
      // that has to be read by now.
      if (!quantity_by_name(series, study_.base.run.model)) {
        fail(value,
             fmt::format("[data] sigma: {}",
                         unknown_quantity_message(shown(series), series, study_.base.run.model)));
      }
      Sigma sigma;
      if (const auto* text = value.as_string()) {
        const std::string& t = text->get();
        // A string must end in a percent sign: "2%" is cut to "2" and parsed, while "0.02" in
        // quotes gives nullopt and is refused below, so that an absolute sigma is not taken for a
        // relative one.
        const std::optional<double> percent = !t.empty() && t.back() == '%'
                                                  ? formats::parse_double(t.substr(0, t.size() - 1))
                                                  : std::nullopt;
        // The empty case is tested first, as the others read the value. Zero is refused because
        // residuals are divided by sigma.
        if (!percent || !std::isfinite(*percent) || *percent <= 0.0) {
          fail(value,
               fmt::format("{}: a relative sigma is a positive percentage such as \"2%\"", head));
        }
        // "2%" is stored as 0.02, the fraction FitProblem multiplies by the size of each measured
        // value.
        sigma = Sigma{.value = *percent / 100.0, .relative = true};
      } else {
        const std::optional<double> v = number(value);
        if (!v || !std::isfinite(*v) || *v <= 0.0) {
          fail(value, fmt::format("{}: must be a positive number in the series' unit, or a "
                                  "percentage such as \"2%\"",
                                  head));
        }
        sigma = Sigma{.value = *v, .relative = false};
      }
      // The line is kept because FitProblem finds only later that the data has no such series, and
      // names the line then.
      study_.sigma.push_back(SeriesSigma{.series = series, .sigma = sigma, .line = line_of(value)});
    }
  }

  // Records the wishes without checking them, neither the header against the data nor the name
  // against the model. An empty name is valid and means that the column is left out.
  void read_columns(const toml::table& columns) {
    for (const auto& [key, value] : columns) {
      const auto* text = value.as_string();
      if (text == nullptr) {
        fail(value, fmt::format("[data.columns] {} = {}: must be a model name in quotes, or \"\" "
                                "to leave the column out",
                                shown(key.str()), toml_value_text(value)));
      }
      study_.columns.push_back(DataColumn{
          .header = std::string(key.str()), .name = text->get(), .line = line_of(value)});
    }
  }

  void read_parameters(const toml::table& parameters) {
    // File order fixes the order of study_.parameters, and with it the meaning of index k in every
    // estimate and derivative; a plain walk over the table would sort by name.
    for (const auto& [k, node] : in_file_order(parameters)) {
      // A key opens a group only if it names a scenario table and holds none of an entry's own
      // keys. So volumes = { V_liq = { min = 1, max = 2 } } is a group, while volumes = { min = 1,
      // max = 2 } is read as a parameter of that name.
      const toml::table* entry = node->as_table();
      // A table of entries under a scenario table's name: volumes.V_liq = {...}.
      if (entry != nullptr && k != "parameters" && scenarios::is_scenario_table(k) &&
          !is_entry(*entry)) {
        for (const auto& [name, inner] : in_file_order(*entry)) read_parameter(k, name, *inner);
        continue;
      }
      read_parameter("parameters", k, *node);
    }
  }

  // One of the four keys is enough, so an entry with only half its keys is still read as an entry
  // and gets the message about what it lacks.
  static bool is_entry(const toml::table& t) {
    return t.contains("min") || t.contains("max") || t.contains("start") || t.contains("log");
  }

  void read_parameter(std::string_view table, std::string_view name, const toml::node& node) {
    const std::string head = fmt::format(
        "[parameters] {}", ScenarioNumber{std::string(table), std::string(name), "", ""}.label());
    const toml::table* entry = node.as_table();
    if (entry == nullptr) {
      // The name's own faults first: they say more than the form.
      try {
        (void)fit_parameter(study_.base, table, name, std::nullopt, 0.0, 1.0, false);
      } catch (const InputError& e) {
        fail(node, e.what());
      }
      fail(node, fmt::format("{} = {}: must be a table such as "
                             "{{ start = 0.5, min = 0.05, max = 5 }}",
                             head, toml_value_text(node)));
    }
    for (const FitParameter& p : study_.parameters) {
      if (p.number.table == table && p.number.name == name) {
        fail(node, fmt::format("{} is fitted twice", head));
      }
    }
    // Kept optional so that a missing key differs from a zero: fit_parameter takes a missing start
    // from the base, refuses a missing bound and derives a missing log from min.
    std::optional<double> start;
    std::optional<double> min;
    std::optional<double> max;
    std::optional<bool> log;
    for (const auto& [key, value] : *entry) {
      const std::string_view k = key.str();
      const std::string field = fmt::format("{}.{} = {}", head, k, toml_value_text(value));
      if (k == "log") {
        if (!value.is_boolean()) fail(value, fmt::format("{}: must be true or false", field));
        log = value.as_boolean()->get();
        continue;
      }
      if (k != "start" && k != "min" && k != "max") {
        fail(value, fmt::format("{}: unknown key {}; an entry holds start, min, max and log", head,
                                shown(k)));
      }
      const std::optional<double> v = number_of(value);
      // TOML can write inf and nan as numbers, so being a number is not enough.
      if (!v || !std::isfinite(*v)) fail(value, fmt::format("{}: not a finite number", field));
      if (k == "start") start = *v;
      if (k == "min") min = *v;
      if (k == "max") max = *v;
    }
    try {
      // fit_parameter knows nothing of the file, so the line is added here, and its errors are
      // raised again below with the entry's position.
      FitParameter p = fit_parameter(study_.base, table, name, start, min, max, log);
      p.line = line_of(node);
      study_.parameters.push_back(std::move(p));
    } catch (const InputError& e) {
      fail(node, e.what());
    }
  }

  const toml::table& table_of(const std::string& what, const toml::node& node) const {
    const toml::table* table = node.as_table();
    if (table == nullptr) {
      fail(node,
           fmt::format("{} = {} must be a table, [{}]", shown(what), toml_value_text(node), what));
    }
    return *table;
  }

  // Both limits are included. A value written as 3.0 is a float in TOML and is refused, not
  // rounded.
  std::int64_t whole_number(const std::string& key, const toml::node& node, std::int64_t lo,
                            std::int64_t hi) const {
    const auto* i = node.as_integer();
    if (i == nullptr || i->get() < lo || i->get() > hi) {
      fail(node, fmt::format("{} = {}: must be a whole number, {} to {}", key,
                             toml_value_text(node), lo, hi));
    }
    return i->get();
  }

  // Lets 5 and 5.0 mean the same; strings, booleans and tables give nullopt.
  static std::optional<double> number_of(const toml::node& node) {
    if (const auto* f = node.as_floating_point()) return f->get();
    if (const auto* i = node.as_integer()) return static_cast<double>(i->get());
    return std::nullopt;
  }
  static std::optional<double> number(const toml::node& node) { return number_of(node); }

  // Being noreturn is what lets callers use a pointer or optional right after testing it, with no
  // return of their own; whatever this calls must always throw.
  [[noreturn]] void fail(const toml::node& node, const std::string& what) const {
    formats::throw_at(name_, node, what);
  }

  std::string_view name_;
  std::filesystem::path base_dir_;
  FitStudy study_;
};

}  // namespace

// Checks run from the name to the numbers, so a misspelled name is reported before any fault in
// its bounds. The result has its unit filled in but no line.
FitParameter fit_parameter(const scenarios::Scenario& base, std::string_view table,
                           std::string_view name, std::optional<double> start,
                           std::optional<double> min, std::optional<double> max,
                           std::optional<bool> log) {
  FitParameter p;
  p.number = ScenarioNumber{std::string(table), std::string(name), "", ""};
  const std::string head = fmt::format("[parameters] {}", p.number.label());
  if (!scenarios::is_scenario_table(table)) {
    throw InputError(fmt::format("{}: {}", head, scenarios::unknown_table_message(table)));
  }
  bool known = false;
  scenarios::Scenario names = base;
  for (const scenarios::NamedValue& v : scenarios::named_values(names, table)) {
    if (v.name == name) {
      p.number.unit = std::string(v.unit);
      known = true;
    }
  }
  if (!known) throw InputError(scenarios::unknown_name_message(table, name));
  // Comes after the name checks, so a misspelled name in another table is reported as unknown, and
  // only a real one as not fittable.
  if (table != "parameters" && table != "volumes") {
    throw InputError(
        fmt::format("{}: only numbers of [parameters] and [volumes] can be fitted, "
                    "which the blocks read as parameters",
                    head));
  }
  // The argument of value_or is evaluated even when a start is given, so the look-up relies on the
  // name having been found above.
  p.start = start.value_or(scenarios::value_by_name(base, table, name));
  // Missing bounds pass this test as 0.0 and are reported by the next one, which asks for both.
  for (const auto& [what, v] : {std::pair{"start", p.start}, std::pair{"min", min.value_or(0.0)},
                                std::pair{"max", max.value_or(0.0)}}) {
    if (!std::isfinite(v)) {
      throw InputError(fmt::format("{}.{} = {}: not a finite number", head, what, number_text(v)));
    }
  }
  if (!min || !max) {
    throw InputError(
        fmt::format("{}: give both bounds, min and max; the estimate stays between them", head));
  }
  // Equal bounds are refused too: they would leave the parameter no room to move.
  if (!(*min < *max)) {
    throw InputError(fmt::format("{}: min = {} must be below max = {}", head, number_text(*min),
                                 number_text(*max)));
  }
  // A start exactly on a bound is allowed.
  if (p.start < *min || p.start > *max) {
    throw InputError(fmt::format("{}: start = {} lies outside [{}, {}]", head, number_text(p.start),
                                 number_text(*min), number_text(*max)));
  }
  p.min = *min;
  p.max = *max;
  // Without a log key the lower bound decides: min = 0.05 gives logarithms, min = 0 a linear
  // scale. An explicit log = false keeps a positive range linear.
  p.log = log.value_or(*min > 0.0);
  // Reached only with an explicit log = true, as the default is false for such a min. The
  // logarithm of the lower bound would not be finite.
  if (p.log && *min <= 0.0) {
    throw InputError(
        fmt::format("{}: log = true needs min > 0, got min = {}", head, number_text(*min)));
  }
  return p;
}

FitStudy parse_fit(std::string_view text, std::string_view display_name,
                   const std::filesystem::path& base_dir) {
  // The size is tested before parsing, and here as well as in read_fit_file, because parse_fit can
  // also be given text that came from no file.
  formats::check_text_size(text, display_name, "fit file", formats::kMaxScenarioBytes);
  const toml::table root = formats::parse_toml(text, display_name);
  return Reader(display_name, base_dir).read(root);
}

// Hands on the file's own directory as the base for the files it names.
FitStudy read_fit_file(const std::filesystem::path& file) {
  const std::string text = formats::read_text_file(file, "fit file", formats::kMaxScenarioBytes);
  return parse_fit(text, file.string(), formats::directory_of(file));
}

}  // namespace adm1::studies
