/*
 * Reads a scenario from TOML by laying the file's values over a base scenario. read_scenario_file
 * loads the text and settles the directory for relative paths, parse_scenario parses it, and
 * Reader walks the tables, storing each number through a Slot that points into its own copy of the
 * scenario. It notes where each number stood, so that the checks made on the merged result at the
 * end can still name a line. Faults found in the file are thrown as InputError.
 */
#include "app/io/scenario_file.hpp"

#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <span>
#include <vector>

#include "app/io/input_error.hpp"
#include "app/io/number_text.hpp"
#include "app/io/text_file.hpp"
#include "app/io/toml_guard.hpp"
#include "model/names.hpp"

namespace adm1::io {
namespace {

using model::Signal;
using scenario::Scenario;

// Each name here needs its branch in read_table; without one the table would get an empty slot
// list and refuse every key. The messages in read() spell the list out again.
constexpr std::string_view kTableNames[] = {"run",        "volumes",       "influent",
                                            "parameters", "initial_state", "solvers"};

// The names a table takes, with the doubles they address.
struct Slot {
  // The pointer leads into the Reader's scenario_, so slots are built for one table, used and
  // dropped, and never kept past the move at the end of read().
  std::string_view name;
  double* value;
};

// Where each value of the file came from, for checks that look at several
// values at once (equal pH limits) and must still point into the file.
struct Origin {
  // The table view refers to a key inside the parsed TOML tree, so the tree must outlive the
  // Reader's checks. The key view is the slot's name, the same text the checks search for.
  std::string_view table;
  std::string_view key;
  toml::source_position position;
};

// A value of the file as a message shows it.
std::string value_text(const toml::node& node) {
  // The kinds are tried one by one; dates, times and date-times are what TOML has left at the end.
  if (const auto* s = node.as_string()) return shown(s->get());
  if (const auto* i = node.as_integer()) return std::to_string(i->get());
  if (const auto* f = node.as_floating_point()) return number_text(f->get());
  if (const auto* b = node.as_boolean()) return b->get() ? "true" : "false";
  if (node.is_table()) return "a table";
  if (node.is_array()) return "an array";
  return "a date or time";
}

// Levenshtein distance: the fewest letters to insert, delete or replace to turn a into b. One row
// stands in for the full table: before round i, row[j] is the distance from the first i - 1
// letters of a to the first j of b.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  // From nothing to the first j letters of b takes j insertions.
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous round's row[j - 1], which the inner loop has already overwritten by the
    // time it is needed.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const bool same = a[i - 1] == b[j - 1];
      // The three choices are to drop a[i - 1], to insert b[j - 1], or to match the two letters,
      // which costs 1 if they differ. row[j] is still the previous round's value on the right-hand
      // side.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0U : 1U)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// "; did you mean 'k_dis'?" for a near miss, else nothing: a typo in a
// name is the commonest fault in a hand-edited file.
std::string suggestion(std::string_view key, const std::vector<std::string_view>& names) {
  // Two edits allow for a swapped pair, which counts as two replacements: "dasy" is at distance 2
  // from "days".
  constexpr std::size_t kNearest = 2;
  std::string_view best;
  std::size_t best_distance = kNearest + 1;
  for (const std::string_view name : names) {
    const std::size_t d = edit_distance(key, name);
    // Starting from 3, the strict comparison admits distances up to 2 and keeps the earlier name
    // on a tie.
    if (d < best_distance) {
      best = name;
      best_distance = d;
    }
  }
  if (best.empty()) return {};
  return "; did you mean '" + std::string(best) + "'?";
}

// Structured bindings cannot be captured by clang 14's lambdas, hence a
// function rather than find_if at the call sites.
std::vector<Slot>::const_iterator find_slot(const std::vector<Slot>& slots, std::string_view name) {
  return std::find_if(slots.begin(), slots.end(), [name](const Slot& s) { return s.name == name; });
}

// Serves one read() only, since that moves scenario_ out. Reading and checking share scenario_ and
// origins_: the first fills them, the second looks at both.
class Reader {
 public:
  Reader(std::string_view name, std::filesystem::path base_dir, Scenario scenario)
      : name_(name), base_dir_(std::move(base_dir)), scenario_(std::move(scenario)) {}

  Scenario read(const toml::table& root) {
    // toml++ keeps a table's keys sorted, so of several faults the one reported is the first by
    // name, not by place in the file.
    for (const auto& [key, node] : root) {
      const std::string_view table = key.str();
      if (std::find(std::begin(kTableNames), std::end(kTableNames), table) ==
          std::end(kTableNames)) {
        if (node.is_table()) {
          fail(node, "unknown table [" + std::string(table) + "]" + suggestion(table, tables()) +
                         "; the tables are [run], [volumes], [influent], [parameters], "
                         "[initial_state] and [solvers]");
        }
        // A line such as `days = 10` above the first table header ends up here.
        fail(node, shown(table) + " = " + value_text(node) +
                       " stands outside any table; every value belongs in one of [run], "
                       "[volumes], [influent], [parameters], [initial_state], [solvers]");
      }
      // The name is right but the kind may not be: `run = 5` gives an integer and [[run]] an
      // array.
      const toml::table* values = node.as_table();
      if (values == nullptr) {
        fail(node, "'" + std::string(table) + "' must be a table, [" + std::string(table) +
                       "], not " + value_text(node));
      }
      read_table(table, *values);
    }
    // Waits until all tables are merged, because a check may compare a value from the file with
    // one from the base scenario.
    check();
    return std::move(scenario_);
  }

 private:
  void read_table(std::string_view table, const toml::table& values) {
    if (table == "run") return read_run(values);
    if (table == "influent") return read_influent(values);
    // The other four tables hold nothing but numbers, so a list of slots is all that sets them
    // apart.
    std::vector<Slot> slots;
    if (table == "parameters") slots = slots_of(model::param::kSignals, scenario_.parameters);
    if (table == "initial_state") {
      slots = slots_of(model::state::kSignals, scenario_.initial_state);
    }
    if (table == "volumes") slots = slots_of(model::volume::kSignals, scenario_.volumes);
    if (table == "solvers") slots = solver_slots();
    read_numbers(table, values, slots);
  }

  // Every key of `values` except those `handled` elsewhere names one of
  // `slots`; `hint` ends the message for an unknown name.
  void read_numbers(std::string_view table, const toml::table& values,
                    const std::vector<Slot>& slots,
                    const std::vector<std::string_view>& handled = {}, std::string_view hint = {}) {
    for (const auto& [key, node] : values) {
      if (std::find(handled.begin(), handled.end(), key.str()) != handled.end()) continue;
      const auto slot = find_slot(slots, key.str());
      if (slot == slots.end()) {
        // Names handled by the caller are offered as well: "modle" in [run] suggests 'model'
        // although that key has no slot.
        std::vector<std::string_view> names = handled;
        for (const Slot& s : slots) names.push_back(s.name);
        fail(node, "[" + std::string(table) + "] unknown name " + shown(key.str()) +
                       suggestion(key.str(), names) + std::string(hint));
      }
      *slot->value = finite_number(table, slot->name, node);
      // Recorded only once the value has been accepted, under the slot's name so that find_origin
      // can match it.
      origins_.push_back({table, slot->name, node.source().begin});
    }
  }

  void read_influent(const toml::table& values) {
    // Without this key the influent file of the base scenario stays in force.
    if (const toml::node* node = values.get("file")) {
      const auto* text = node->as_string();
      if (text == nullptr) {
        fail(*node, "[influent] file = " + value_text(*node) +
                        ": must be a string, the path of a CSV file");
      }
      const std::string& path = text->get();
      if (path.empty()) fail(*node, "[influent] file = \"\": the path is empty");
      // The system would cut the name at a NUL and open another file.
      if (path.find('\0') != std::string::npos) {
        fail(*node, "[influent] file = " + shown(path) + ": a path cannot hold a NUL character");
      }
      const std::filesystem::path file(path);
      // A relative path counts from base_dir, not from the working directory: "feed.csv" with
      // base_dir /data/a becomes /data/a/feed.csv.
      scenario_.influent_file = file.is_absolute() ? file : base_dir_ / file;
    }
    // The table may give a file and numbers side by side; "file" is passed as handled so that it
    // is not taken for an unknown number.
    read_numbers("influent", values, slots_of(model::influent::kSignals, scenario_.influent),
                 {"file"});
  }

  void read_run(const toml::table& values) {
    scenario::RunSettings& run = scenario_.run;
    const std::vector<Slot> slots{{"days", &run.days},
                                  {"every", &run.every},
                                  {"rtol", &run.rtol},
                                  {"atol", &run.atol},
                                  {"max_step", &run.max_step}};
    if (const toml::node* node = values.get("model")) {
      const auto* text = node->as_string();
      // A value that is not a string and a string that names no model both end as nullopt and
      // share one message. The model is read apart from the slots because it is not a double.
      const auto model = text == nullptr ? std::nullopt : scenario::model_from_name(text->get());
      if (!model) {
        fail(*node, "[run] model = " + value_text(*node) +
                        ": must be \"ode\", \"dae-ph\" or \"dae-ph-h2\"");
      }
      run.model = *model;
    }
    read_numbers("run", values, slots, {"model"},
                 "; [run] takes model, days, every, rtol, atol and max_step");
  }

  // Checks of the merged scenario: values that would turn the run into
  // NaNs (or make no sense as settings) are refused before it starts.
  void check() const {
    namespace p = model::param;
    namespace v = model::volume;
    const auto& params = scenario_.parameters;
    for (const auto index : {v::V_liq, v::V_gas}) {
      positive("volumes", model::volume::kSignals[index].name, scenario_.volumes[index]);
    }
    // Of the parameters, these four are the ones whose sign is checked here.
    for (const auto index : {p::P_atm, p::R, p::T_base, p::T_op}) {
      positive("parameters", p::kSignals[index].name, params[index]);
    }
    constexpr std::array<std::pair<p::Index, p::Index>, 3> kLimits{
        {{p::pH_UL_aa, p::pH_LL_aa}, {p::pH_UL_ac, p::pH_LL_ac}, {p::pH_UL_h2, p::pH_LL_h2}}};
    for (const auto& [upper, lower] : kLimits) {
      // Compared exactly: 5.5 against 5.5 is refused, 5.5 against 5.4 is not.
      if (params[upper] != params[lower]) continue;
      const std::string_view upper_name = p::kSignals[upper].name;
      const std::string_view lower_name = p::kSignals[lower].name;
      // Points at the upper limit's line, or at the lower's if the file sets only that one. If it
      // sets neither, origin stays null and fail_at speaks of defaults instead of a line.
      const Origin* origin = find_origin("parameters", upper_name);
      if (origin == nullptr) origin = find_origin("parameters", lower_name);
      fail_at(origin, "[parameters] " + std::string(upper_name) + " = " +
                          number_text(params[upper]) + " equals " + std::string(lower_name) +
                          " = " + number_text(params[lower]) +
                          ": the pH inhibition needs an upper limit distinct from the lower");
    }
    const scenario::RunSettings& run = scenario_.run;
    // Zero is allowed for days, rtol and max_step, but not for every and atol.
    at_least_zero("run", "days", run.days);
    positive("run", "every", run.every);
    at_least_zero("run", "rtol", run.rtol);
    positive("run", "atol", run.atol);
    at_least_zero("run", "max_step", run.max_step);
  }

  void positive(std::string_view table, std::string_view key, double value) const {
    // Tested as the condition to pass, so that NaN, for which every comparison is false, is
    // refused too. That matters for base values, which have not gone through finite_number;
    // at_least_zero works the same way.
    if (value > 0.0) return;
    fail_at(find_origin(table, key), "[" + std::string(table) + "] " + std::string(key) + " = " +
                                         number_text(value) + ": must be positive");
  }

  void at_least_zero(std::string_view table, std::string_view key, double value) const {
    if (value >= 0.0) return;
    fail_at(find_origin(table, key), "[" + std::string(table) + "] " + std::string(key) + " = " +
                                         number_text(value) + ": must not be negative");
  }

  [[nodiscard]] const Origin* find_origin(std::string_view table, std::string_view key) const {
    // The last one wins, as it did when reading.
    for (auto it = origins_.rbegin(); it != origins_.rend(); ++it) {
      // The pointer stays good because origins_ no longer grows once the checks begin.
      if (it->table == table && it->key == key) return &*it;
    }
    return nullptr;
  }

  [[noreturn]] void fail_at(const Origin* origin, const std::string& what) const {
    if (origin == nullptr) {
      throw InputError(std::string(name_) + ": " + what +
                       " (a value the file leaves at its default)");
    }
    throw InputError(std::string(name_) + ":" + std::to_string(origin->position.line) + ": " +
                     what);
  }

  [[nodiscard]] double finite_number(std::string_view table, std::string_view key,
                                     const toml::node& node) const {
    std::optional<double> value;
    if (const auto* f = node.as_floating_point()) value = f->get();
    // Integers count as numbers, so `days = 10` and `days = 10.0` mean the same. Above 2^53 the
    // conversion may round.
    if (const auto* i = node.as_integer()) value = static_cast<double>(i->get());
    const std::string head = "[" + std::string(table) + "] " + std::string(key) + " = ";
    if (!value) fail(node, head + value_text(node) + ": not a number");
    // TOML allows inf and nan as floats, so the parser lets them through and they have to be
    // stopped here.
    if (!std::isfinite(*value)) fail(node, head + value_text(node) + ": not a finite number");
    return *value;
  }

  [[noreturn]] void fail(const toml::node& node, const std::string& what) const {
    throw InputError(std::string(name_) + ":" + std::to_string(node.source().begin.line) + ": " +
                     what);
  }

  // Pairs names and doubles by index, so both arrays must list the signals in the same order; the
  // shared N lets the compiler refuse arrays of different lengths. The values are taken by
  // reference because the slots keep pointers into them.
  template <std::size_t N>
  static std::vector<Slot> slots_of(const std::array<Signal, N>& signals,
                                    std::array<double, N>& values) {
    std::vector<Slot> slots;
    for (std::size_t i = 0; i < N; ++i) slots.push_back({signals[i].name, &values[i]});
    return slots;
  }

  // The acid-base solver's seven start values and the hydrogen solver's
  // one, by the names of the digester inputs they feed.
  std::vector<Slot> solver_slots() {
    namespace a = model::algebraic;
    // These pin the layout used below: a::kSignals counts from kFirst, begins with the acid-base
    // values and has hydrogen right after them. With seven acid-base values, the loop takes
    // entries 0 to 6 and S_h2 is entry 7. A change of order at these points stops the build
    // instead of filling the wrong start value.
    static_assert(a::S_nh3 - a::kFirst + 1 == model::acid_base::kCount);
    static_assert(a::S_H_ion - a::kFirst == model::acid_base::S_H_ion);
    static_assert(a::S_h2 == a::S_nh3 + 1 && model::hydrogen::kCount == 1);
    std::vector<Slot> slots;
    for (std::size_t i = 0; i < model::acid_base::kCount; ++i) {
      slots.push_back({a::kSignals[i].name, &scenario_.acid_base_start[i]});
    }
    slots.push_back(
        {a::kSignals[a::S_h2 - a::kFirst].name, &scenario_.hydrogen_start[model::hydrogen::S_h2]});
    return slots;
  }

  static std::vector<std::string_view> tables() {
    return {std::begin(kTableNames), std::end(kTableNames)};
  }

  // A view of the caller's text, used in every message, so that text must live as long as the
  // Reader.
  std::string_view name_;
  std::filesystem::path base_dir_;
  Scenario scenario_;
  // In the order of reading; find_origin searches it from the back.
  std::vector<Origin> origins_;
};

}  // namespace

Scenario parse_scenario(std::string_view text, std::string_view display_name,
                        const std::filesystem::path& base_dir, const Scenario& base) {
  // Works on the raw text, so it has to come before the parser.
  check_toml_characters(text, display_name);
  toml::table root;
  try {
    root = toml::parse(text, display_name);
  } catch (const toml::parse_error& e) {
    // Syntax errors carry a column too, unlike the Reader's messages, which give the line alone.
    const auto& where = e.source().begin;
    throw InputError(std::string(display_name) + ":" + std::to_string(where.line) + ":" +
                     std::to_string(where.column) +
                     ": TOML syntax error: " + std::string(e.description()));
  }
  // root stays alive through this call, as the recorded origins refer to its keys. The Reader
  // works on a copy of base, so the caller's scenario is unchanged even when the file is refused.
  return Reader(display_name, base_dir, base).read(root);
}

Scenario read_scenario_file(const std::filesystem::path& file, const Scenario& base) {
  const std::string text = read_text_file(file, "scenario file");
  // Anchored absolutely, so that the path still holds when the scenario is
  // written out again (adm1 scenario --scenario) and read from elsewhere.
  std::error_code error;
  // For cases/a.toml read from /home/u this gives /home/u/cases.
  std::filesystem::path dir = std::filesystem::absolute(file, error).parent_path();
  // If the working directory cannot be found, the relative directory still serves for as long as
  // the program stays where it is.
  if (error) dir = file.parent_path();
  // Messages show the file as the user named it, not the absolute path.
  return parse_scenario(text, file.string(), dir, base);
}

}  // namespace adm1::io
