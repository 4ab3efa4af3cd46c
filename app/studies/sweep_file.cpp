/*
 * Turns the text of a sweep file into a study: a base scenario, the factors that vary over it, the
 * sampling settings and the quantities to record. A single-use reader walks the parsed TOML tree
 * and gathers everything in one study, which it moves out at the end. The base comes first,
 * because later values are checked against it and its digesters. Recording and the run count come
 * last, because they depend on the model, the digesters and the finished factor list. Bad input
 * ends the reading with an exception instead of a partial study.
 */
#include "app/studies/sweep_file.hpp"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "app/formats/scenario_file.hpp"
#include "app/formats/text_file.hpp"
#include "app/formats/toml_reading.hpp"
#include "app/studies/quantities.hpp"
#include "app/studies/study_file.hpp"
#include "model/layout.hpp"
#include "model/plant_health.hpp"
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

constexpr std::string_view kTablesHint =
    "; a sweep file holds scenario = \"FILE\", [sampling], [record] and the scenario's "
    "tables [parameters], [influent], [initial_state], [volumes], [solvers] and [run]";

// Holds the study while it grows, with pointers to nodes that can be judged only after the whole
// file has been read. Those pointers and name_ refer to the caller's data, so the TOML table and
// the display name must outlive the reader.
class Reader {
 public:
  Reader(std::string_view name, std::filesystem::path base_dir)
      : name_(name), base_dir_(std::move(base_dir)) {}

  SweepStudy read(const toml::table& root) {
    // The base is settled before the loop, wherever `scenario` stands in the file: its digesters'
    // names decide how keys such as primary.k_m_ac are parsed, and loading it later would
    // overwrite values already stored.
    study_.base = scenarios::default_scenario();
    if (const toml::node* node = root.get("scenario")) read_base(*node);
    // Factors are appended as their tables are met, so this order becomes theirs. In the table's
    // own sorted order [influent] would come before [parameters] however the file has them.
    for (const auto& [key, node] : in_file_order(root)) {
      if (key == "scenario") continue;
      const toml::table* table = node->as_table();
      if (table == nullptr) {
        fail(*node, fmt::format("{} = {} is not a table{}", shown(key), toml_value_text(*node),
                                kTablesHint));
      }
      if (key == "sampling") {
        read_sampling(*table);
      } else if (key == "record") {
        // Only remembered here. The test above has shown that it is a table, which is why
        // as_table() can be dereferenced after the loop.
        record_node_ = node;
      } else {
        read_values(key, *table);
      }
    }
    // The formulation decides the effluent's names, so [record] waits for [run].
    if (record_node_ == nullptr) {
      throw InputError(
          fmt::format("{}: nothing to record; add [record] with end, min, max or mean lists of "
                      "effluent names, e.g. end = [\"q_gas_norm\", \"pH\"]",
                      name_));
    }
    read_record(*record_node_->as_table());
    // [sampling] may stand before or after the tables that vary something, so its agreement with
    // the factors can be tested only now.
    check_sampling();
    return std::move(study_);
  }

 private:
  // A non-empty stages list marks a flowsheet for the rest of the reader: it opens keys under a
  // digester's name, forbids [run] model and changes the names that [record] takes.
  void read_base(const toml::node& node) {
    study_.base_file = named_file(name_, node, "scenario", "a scenario file", base_dir_);
    scenarios::Flowsheet f =
        formats::read_flowsheet_file(*study_.base_file, scenarios::default_scenario());
    study_.base = std::move(f.plant);
    study_.stages = std::move(f.stages);
  }

  // Returns null for a name that is no digester's. The pointer leads into study_.stages, so that
  // list must not grow or shrink while one is in use.
  [[nodiscard]] scenarios::Stage* stage_named(std::string_view name) {
    for (scenarios::Stage& stage : study_.stages) {
      if (stage.name == name) return &stage;
    }
    return nullptr;
  }

  // Tries four readings of an entry in turn: the run's model, the nested influent scale, a
  // digester's table, a plain value. A factor can be an inline table as well, so the digester's
  // name decides: with a digester `primary`, `primary = { k_m_ac = 8 }` holds that digester's
  // entries, while `k_m_ac = { from = 4, to = 8, steps = 5 }` falls through to read_value.
  void read_values(std::string_view table, const toml::table& values) {
    if (!scenarios::is_scenario_table(table) && table != scenarios::kInfluentScale) {
      fail(values, fmt::format("{}; [sampling] and [record] as well",
                               scenarios::unknown_table_message(table)));
    }
    for (const auto& [key, node] : in_file_order(values)) {
      if (table == "run" && key == "model") {
        read_model(*node);
        continue;
      }
      // The nested table is read by the same method under its own table name, so its entries may
      // be numbers, factors or a digester's, like those of the other tables.
      if (table == "influent" && key == "scale" && node->is_table()) {
        read_values(scenarios::kInfluentScale, *node->as_table());
        continue;
      }
      // A flowsheet's digester by name: `primary.k_m_ac = [...]` is TOML's
      // table `primary` within [parameters].
      if (scenarios::Stage* stage = stage_named(key); stage != nullptr && node->is_table()) {
        for (const auto& [name, value] : in_file_order(*node->as_table())) {
          read_value(table, stage, name, *value);
        }
        continue;
      }
      read_value(table, nullptr, key, *node);
    }
  }

  // One value of `table`: of `stage`'s scenario, or with none of the plant's
  // and every digester's.
  void read_value(std::string_view table, scenarios::Stage* stage, std::string_view key,
                  const toml::node& value) {
    const toml::node* node = &value;
    const std::string qualified =
        stage == nullptr ? std::string(key) : fmt::format("{}.{}", stage->name, key);
    const std::string head = fmt::format("[{}] {}", table, qualified);
    {
      scenarios::Scenario& target = stage == nullptr ? study_.base : stage->scenario;
      // The slots point into `target`, so writing through slot->value below changes the study
      // itself, not a copy.
      const std::vector<scenarios::NamedValue> slots = scenarios::named_values(target, table);
      const auto slot =
          std::find_if(slots.begin(), slots.end(),
                       [k = key](const scenarios::NamedValue& v) { return v.name == k; });
      if (slot == slots.end()) {
        if (table == "influent" && key == "file") {
          fail(*node, fmt::format("{}: a dynamic influent belongs in the base scenario "
                                  "(scenario = \"FILE\")",
                                  head));
        }
        fail(*node, scenarios::unknown_name_message(table, key));
      }
      const std::string stage_name = stage == nullptr ? "" : stage->name;
      // Table, name and stage must all agree for a clash, so the plant's k_m_ac and primary.k_m_ac
      // may both vary. The test comes before the branch for numbers, so a fixed number is also
      // refused for something that already varies.
      for (const Factor& f : study_.factors) {
        if (f.table == table && f.name == key && f.stage == stage_name) {
          fail(*node, fmt::format("{} varies twice", head));
        }
      }
      // A single number is no factor: it changes the base for every run and multiplies nothing. It
      // is checked before it is stored, so a refused value never reaches the study.
      if (node->is_number()) {
        const double v = number(head, *node);
        check_value(table, stage, key, v, *node);
        *slot->value = v;
        // A plant's value holds in every digester but where one sets its own.
        if (stage == nullptr) {
          for (scenarios::Stage& st : study_.stages) {
            scenarios::value_by_name(st.scenario, table, key) = v;
          }
        }
        return;
      }
      // The two empty members are the values and the distribution. The branches below fill exactly
      // one of them or fail, and check_sampling relies on this when it takes empty values to mean
      // a distribution.
      Factor factor{std::string(table),      stage_name, std::string(key),
                    std::string(slot->unit), {},         {}};
      if (const auto* list = node->as_array()) {
        factor.values = list_values(head, *list, *node);
      } else if (const auto* entry = node->as_table()) {
        read_factor(head, *entry, factor);
      } else {
        fail(*node, fmt::format("{} = {}: give a number, a list, a range {{ from, to, steps }} "
                                "or a {{ distribution = ... }}",
                                head, toml_value_text(*node)));
      }
      for (const double v : factor.values) check_value(table, stage, key, v, *node);
      // The draws do not exist yet, so the two bounds are tried in their place. The first such
      // node is kept to give check_sampling a place to point at when samples are missing.
      if (factor.distribution) {
        check_value(table, stage, key, factor.distribution->min, *node);
        check_value(table, stage, key, factor.distribution->max, *node);
        if (first_distribution_ == nullptr) first_distribution_ = node;
      }
      study_.factors.push_back(std::move(factor));
    }
  }

  // The model is one setting for the whole sweep and never a factor, because the names that
  // [record] may use depend on it. A list of models therefore fails here as a value that is no
  // model name.
  void read_model(const toml::node& node) {
    if (!study_.stages.empty()) {
      fail(node, "[run] model would set every digester's: a flowsheet names each one's model");
    }
    const auto* text = node.as_string();
    const auto model = text == nullptr ? std::nullopt : scenarios::model_from_name(text->get());
    if (!model) {
      fail(node, fmt::format("{} (the same for every run)",
                             scenarios::bad_model_message(toml_value_text(node))));
    }
    study_.base.run.model = *model;
  }

  // A value that scenario files refuse is refused here too, with the same
  // message, rather than failing in every row that has it.
  void check_value(std::string_view table, const scenarios::Stage* stage, std::string_view key,
                   double value, const toml::node& node) const {
    // A digester's value concerns that digester alone, while a plant's value also goes into every
    // digester and must be acceptable in each: with two digesters, one plant value is tried three
    // times.
    std::vector<const scenarios::Scenario*> targets;
    if (stage != nullptr) targets.push_back(&stage->scenario);
    if (stage == nullptr) {
      targets.push_back(&study_.base);
      for (const scenarios::Stage& st : study_.stages) targets.push_back(&st.scenario);
    }
    for (const scenarios::Scenario* target : targets) {
      // The value is tried in a copy, so the study stays as it was. The copy carries all that has
      // been read so far, which means a value can also be refused for how it combines with the
      // others.
      scenarios::Scenario probe = *target;
      scenarios::value_by_name(probe, table, key) = value;
      if (const auto fault = scenarios::scenario_fault(probe)) fail(node, fault->message);
    }
  }

  std::vector<double> list_values(const std::string& head, const toml::array& list,
                                  const toml::node& node) const {
    // An empty list would leave the factor without values, which check_sampling would take for a
    // distribution.
    if (list.empty()) fail(node, fmt::format("{} = []: a list needs at least one value", head));
    std::vector<double> values;
    for (const toml::node& item : list) values.push_back(number(head, item));
    return values;
  }

  // The key that is present picks the form, with `values` before `distribution` before a range.
  // Any one of from, to and steps is enough to choose a range, so that a forgotten one is reported
  // as missing rather than the whole entry as unknown.
  void read_factor(const std::string& head, const toml::table& entry, Factor& factor) const {
    const auto has = [&entry](std::string_view k) { return entry.get(k) != nullptr; };
    std::vector<std::string_view> allowed;
    if (has("values")) {
      allowed = {"values"};
      const toml::node& node = *entry.get("values");
      const auto* list = node.as_array();
      if (list == nullptr) {
        fail(node, fmt::format("{}.values = {}: not a list", head, toml_value_text(node)));
      }
      factor.values = list_values(head + ".values", *list, node);
    } else if (has("distribution")) {
      allowed = {"distribution", "min", "max", "mean", "sd"};
      factor.distribution = read_distribution(head, entry);
    } else if (has("from") || has("to") || has("steps")) {
      allowed = {"from", "to", "steps", "scale"};
      factor.values = read_range(head, entry);
    } else {
      fail(entry, fmt::format("{}: give values = [...], a range {{ from, to, steps }} or a "
                              "distribution = \"uniform\", \"log-uniform\" or \"normal\"",
                              head));
    }
    // Catches mixed forms: { values = [1, 2], from = 0 } is read as a list, and then `from` is
    // refused instead of being silently ignored.
    for (const auto& [key, node] : entry) {
      if (std::find(allowed.begin(), allowed.end(), key.str()) == allowed.end()) {
        fail(node, fmt::format("{}: {} does not belong here; this one takes {}", head,
                               shown(key.str()), joined(allowed)));
      }
    }
  }

  std::vector<double> read_range(const std::string& head, const toml::table& entry) const {
    const double from = required_number(head, entry, "from");
    const double to = required_number(head, entry, "to");
    const toml::node* steps_node = entry.get("steps");
    if (steps_node == nullptr) {
      fail(entry, fmt::format("{}: a range needs steps, its number of points", head));
    }
    const auto* steps_int = steps_node->as_integer();
    // Only a TOML integer will do, so 5.0 is refused. The upper limit is tested before the vector
    // is allocated, which keeps a mistyped count from asking for huge memory.
    if (steps_int == nullptr || steps_int->get() < 1 || steps_int->get() > kMaxRuns) {
      fail(*steps_node, fmt::format("{}.steps = {}: must be a whole number of points, 1 to {}",
                                    head, toml_value_text(*steps_node), kMaxRuns));
    }
    const auto steps = static_cast<std::size_t>(steps_int->get());
    bool log = false;
    if (const toml::node* scale = entry.get("scale")) {
      const auto* text = scale->as_string();
      if (text == nullptr || (text->get() != "linear" && text->get() != "log")) {
        fail(*scale, fmt::format("{}.scale = {}: must be \"linear\" or \"log\"", head,
                                 toml_value_text(*scale)));
      }
      log = text->get() == "log";
      // The points are spaced by logarithm, which has no finite value at zero and none for
      // negative numbers.
      if (log && !(from > 0.0 && to > 0.0)) {
        fail(*scale, fmt::format("{}: a log range needs from and to > 0, got from = {}, to = {}",
                                 head, number_text(from), number_text(to)));
      }
    }
    // One point cannot be both ends of a range. This also keeps the two assignments to front and
    // back below from disagreeing, since with one step they write the same element.
    if (steps == 1 && from != to) {
      fail(*steps_node,
           fmt::format("{}.steps = 1 takes from = to; give 2 or more points for a range", head));
    }
    // With from = 1, to = 100 and steps = 3 the shares are 0, 0.5 and 1: a linear range gives 1,
    // 50.5, 100 and a log range 1, 10, 100. A single step takes share 0, as the division would be
    // 0 / 0.
    std::vector<double> values(steps);
    for (std::size_t i = 0; i < steps; ++i) {
      // Ends exactly as written, the points between by one formula each.
      const double share =
          steps == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(steps - 1);
      values[i] = log ? std::exp(std::log(from) + share * (std::log(to) - std::log(from)))
                      : from + share * (to - from);
    }
    // exp(log(x)) need not round back to x, so the ends are set from the numbers in the file.
    values.front() = from;
    values.back() = to;
    return values;
  }

  // All three shapes need min and max, the normal one too. Each shape's own conditions are tested
  // here, so a distribution that is returned has min < max, min > 0 if log-uniform and sd > 0 if
  // normal.
  Distribution read_distribution(const std::string& head, const toml::table& entry) const {
    const toml::node& node = *entry.get("distribution");
    const auto* text = node.as_string();
    Distribution d;
    const std::string kind = text == nullptr ? std::string() : text->get();
    if (kind == "uniform") {
      d.shape = Shape::uniform;
    } else if (kind == "log-uniform") {
      d.shape = Shape::log_uniform;
    } else if (kind == "normal") {
      d.shape = Shape::normal;
    } else {
      fail(node, fmt::format("{}.distribution = {}: must be \"uniform\", \"log-uniform\" or "
                             "\"normal\"",
                             head, toml_value_text(node)));
    }
    d.min = required_number(head, entry, "min");
    d.max = required_number(head, entry, "max");
    if (!(d.min < d.max)) {
      fail(*entry.get("max"), fmt::format("{}: max = {} must be above min = {}", head,
                                          number_text(d.max), number_text(d.min)));
    }
    if (d.shape == Shape::log_uniform && !(d.min > 0.0)) {
      fail(*entry.get("min"), fmt::format("{}.min = {}: a log-uniform distribution needs min > 0",
                                          head, number_text(d.min)));
    }
    if (d.shape == Shape::normal) {
      d.mean = required_number(head, entry, "mean");
      d.sd = required_number(head, entry, "sd");
      if (!(d.sd > 0.0)) {
        fail(*entry.get("sd"),
             fmt::format("{}.sd = {}: must be positive", head, number_text(d.sd)));
      }
    } else {
      // read_factor allows mean and sd for every distribution, because its list of keys does not
      // know the shape, so they are turned away here for the two shapes that have no use for them.
      for (const char* k : {"mean", "sd"}) {
        if (const toml::node* extra = entry.get(k)) {
          fail(*extra, fmt::format("{}: {} belongs to a normal distribution; \"{}\" takes min "
                                   "and max",
                                   head, k, kind));
        }
      }
    }
    return d;
  }

  // The settings do not depend on one another, so the table's sorted order serves as well as the
  // file's. Whether the samples fit the factors is left to check_sampling.
  void read_sampling(const toml::table& values) {
    for (const auto& [key, node] : values) {
      const std::string head = fmt::format("[sampling] {}", key.str());
      if (key.str() == "method") {
        const auto* text = node.as_string();
        if (text != nullptr && text->get() == "random") {
          study_.sampling.method = Method::random;
        } else if (text != nullptr && text->get() == "latin-hypercube") {
          study_.sampling.method = Method::latin_hypercube;
        } else {
          fail(node, fmt::format("{} = {}: must be \"random\" or \"latin-hypercube\"", head,
                                 toml_value_text(node)));
        }
      } else if (key.str() == "samples") {
        const auto* count = node.as_integer();
        // Refusing counts below 1 leaves 0 free to mean that no samples were asked for, which is
        // how check_sampling reads it.
        if (count == nullptr || count->get() < 1 || count->get() > kMaxRuns) {
          fail(node, fmt::format("{} = {}: must be a whole number, 1 to {}", head,
                                 toml_value_text(node), kMaxRuns));
        }
        study_.sampling.samples = static_cast<std::size_t>(count->get());
        samples_node_ = &node;
      } else if (key.str() == "seed") {
        // TOML integers are signed 64-bit numbers, so a seed runs from 0 to 2^63 - 1 and the cast
        // to unsigned keeps its value.
        const auto* seed = node.as_integer();
        if (seed == nullptr || seed->get() < 0) {
          fail(node,
               fmt::format("{} = {}: must be a whole number >= 0", head, toml_value_text(node)));
        }
        study_.sampling.seed = static_cast<std::uint64_t>(seed->get());
      } else {
        fail(node, fmt::format("[sampling] unknown name {}; [sampling] takes method, samples "
                               "and seed",
                               shown(key.str())));
      }
    }
  }

  // Distributions and samples must come together: either one without the other is refused, at the
  // node that asks for its partner.
  void check_sampling() const {
    if (first_distribution_ != nullptr && study_.sampling.samples == 0) {
      fail(*first_distribution_,
           "a distribution needs [sampling] samples = N, the number of draws");
    }
    if (first_distribution_ == nullptr && samples_node_ != nullptr) {
      fail(*samples_node_,
           fmt::format("[sampling] samples = {}: nothing has a distribution to draw from",
                       toml_value_text(*samples_node_)));
    }
    // The run count is the number of draws, or 1 without any, times the length of each list or
    // range: 100 samples with lists of 3 and 5 values make 1500 runs. Factors with a distribution
    // share the same draws and add no multiple of their own.
    std::size_t runs = std::max<std::size_t>(study_.sampling.samples, 1);
    for (const Factor& f : study_.factors) {
      if (f.values.empty()) continue;
      // Dividing the limit instead of multiplying the count avoids overflow. With 1000 runs so
      // far, a list of 10,000 values gives 1000 > 1000, which is false, so exactly 10 million
      // passes; 20,000 values give 1000 > 500 and are refused.
      if (runs > static_cast<std::size_t>(kMaxRuns) / f.values.size()) {
        throw InputError(
            fmt::format("{}: the sweep would make more than {} runs; {} alone has {} values", name_,
                        kMaxRuns, f.column(), f.values.size()));
      }
      runs *= f.values.size();
    }
  }

  // The file's order of statistics, and of names within each list, becomes the order of
  // study_.record. Needs the final model and stages, since names are looked up against them.
  void read_record(const toml::table& values) {
    for (const auto& [key, node] : in_file_order(values)) {
      std::optional<Statistic> statistic;
      // Keys are matched against the same names that Recorded::column() writes, so a statistic is
      // spelled alike in the file and in its column.
      for (const Statistic s : {Statistic::end, Statistic::min, Statistic::max, Statistic::mean,
                                Statistic::days_unhealthy}) {
        if (key == statistic_name(s)) statistic = s;
      }
      if (!statistic) {
        fail(*node, fmt::format("[record] unknown name {}; [record] takes end, min, max and "
                                "mean, each a list of effluent names or plant figures, and "
                                "days_unhealthy, a list of health conditions",
                                shown(key)));
      }
      if (*statistic == Statistic::days_unhealthy) {
        read_days_unhealthy(*node);
        continue;
      }
      const auto* list = node->as_array();
      if (list == nullptr || list->empty()) {
        fail(*node, fmt::format("[record] {} = {}: must be a list of effluent names or plant "
                                "figures, e.g. [\"q_gas_norm\", \"pH\"]",
                                key, toml_value_text(*node)));
      }
      for (const toml::node& item : *list) {
        const auto* text = item.as_string();
        const std::string name = text == nullptr ? std::string() : text->get();
        const bool flowsheet = !study_.stages.empty();
        const auto found = flowsheet ? stage_quantity_by_name(name, study_.stages)
                                     : quantity_by_name(name, study_.base.run.model);
        if (!found) {
          fail(item, fmt::format("[record] {}: {}", key,
                                 flowsheet ? unknown_stage_quantity_message(toml_value_text(item),
                                                                            name, study_.stages)
                                           : unknown_quantity_message(toml_value_text(item), name,
                                                                      study_.base.run.model)));
        }
        Recorded r{*statistic, found->quantity, found->name, found->unit};
        // Duplicates are judged by column, so pH may stand under both `end` and `max` (end.pH,
        // max.pH) but not twice under `end`.
        for (const Recorded& other : study_.record) {
          if (other.column() == r.column()) {
            fail(item, fmt::format("[record] {} twice", r.column()));
          }
        }
        study_.record.push_back(std::move(r));
      }
    }
  }

  // days_unhealthy = ["souring", "overload"]: the days each held; of a
  // flowsheet, ["primary.souring", "plant.souring"]: a digester's days, or
  // the days on which any digester held it.
  void read_days_unhealthy(const toml::node& node) {
    // The condition names come from the model's own list, so a condition added there appears in
    // these messages without a change here.
    const bool flowsheet = !study_.stages.empty();
    std::string keys;
    for (const model::ConditionName& c : model::kConditions) {
      fmt::format_to(std::back_inserter(keys), "{}{}", keys.empty() ? "" : ", ", c.key);
    }
    const std::string wanted =
        flowsheet ? fmt::format("STAGE.CONDITION or plant.CONDITION, the conditions being {}", keys)
                  : keys;
    const auto* list = node.as_array();
    if (list == nullptr || list->empty()) {
      fail(node, fmt::format("[record] days_unhealthy = {}: must be a list of health "
                             "conditions: {}",
                             toml_value_text(node), wanted));
    }
    for (const toml::node& item : *list) {
      const auto* text = item.as_string();
      const std::string name = text == nullptr ? std::string() : text->get();
      std::string stage;
      std::string key = name;
      if (flowsheet) {
        // The name splits at the first dot: primary.souring gives stage `primary` and condition
        // `souring`. Without a dot both parts stay empty, and the test for a known stage below
        // refuses the name.
        const std::size_t dot = name.find('.');
        stage = dot == std::string::npos ? std::string() : name.substr(0, dot);
        key = dot == std::string::npos ? std::string() : name.substr(dot + 1);
        const bool known = stage == "plant" ||
                           std::any_of(study_.stages.begin(), study_.stages.end(),
                                       [&](const scenarios::Stage& s) { return s.name == stage; });
        if (!known) {
          std::string digesters;
          for (const scenarios::Stage& s : study_.stages) {
            fmt::format_to(std::back_inserter(digesters), " '{}'", s.name);
          }
          fail(item, fmt::format("[record] days_unhealthy: {} is not STAGE.CONDITION (STAGE one "
                                 "of the digesters{}) nor plant.CONDITION (the days on which any "
                                 "of them held it)",
                                 toml_value_text(item), digesters));
        }
      }
      const auto condition = model::condition_by_key(key);
      if (!condition) {
        fail(item,
             fmt::format("[record] days_unhealthy: {} is not a health condition; {} {}",
                         toml_value_text(item), flowsheet ? "give" : "the conditions are", wanted));
      }
      // The plant's days are a total of the flowsheet's, not a digester's.
      const bool plant = flowsheet && stage == "plant";
      // `health` marks the index as that of a condition. A lone digester and the plant of a
      // flowsheet both leave `stage` empty, and `total` tells them apart. The name is kept as
      // written, stage included, so primary.souring and plant.souring get separate columns.
      Recorded r{Statistic::days_unhealthy,
                 Quantity{.figure = false,
                          .index = static_cast<std::size_t>(*condition),
                          .stage = plant ? std::string() : stage,
                          .total = plant,
                          .health = true},
                 name, "d"};
      for (const Recorded& other : study_.record) {
        if (other.column() == r.column()) fail(item, fmt::format("[record] {} twice", r.column()));
      }
      study_.record.push_back(std::move(r));
    }
  }

  // Adds the key to the head, so that a bad number is reported as, for example, `[parameters]
  // k_m_ac.from`.
  double required_number(const std::string& head, const toml::table& entry,
                         std::string_view key) const {
    const toml::node* node = entry.get(key);
    if (node == nullptr) fail(entry, fmt::format("{}: {} is missing", head, key));
    return number(fmt::format("{}.{}", head, key), *node);
  }

  double number(const std::string& head, const toml::node& node) const {
    std::optional<double> value;
    // TOML keeps integers and floats as separate types, so both are tried and `8` serves as well
    // as `8.0`.
    if (const auto* f = node.as_floating_point()) value = f->get();
    if (const auto* i = node.as_integer()) value = static_cast<double>(i->get());
    if (!value) fail(node, fmt::format("{} = {}: not a number", head, toml_value_text(node)));
    // TOML can write inf and nan. Stopping them here lets the comparisons of bounds, the range
    // formula and the scenario checks count on finite numbers.
    if (!std::isfinite(*value)) {
      fail(node, fmt::format("{} = {}: not finite", head, toml_value_text(node)));
    }
    return *value;
  }

  // Writes a list as in a sentence: from, to, steps and scale. The test for the first name comes
  // before the one for the last, so a single name gets no "and".
  static std::string joined(const std::vector<std::string_view>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
      fmt::format_to(std::back_inserter(text), "{}{}",
                     i == 0                  ? ""
                     : i + 1 == names.size() ? " and "
                                             : ", ",
                     names[i]);
    }
    return text;
  }

  // Callers go on to use a pointer or optional right after testing it and calling this, so it must
  // never return.
  [[noreturn]] void fail(const toml::node& node, const std::string& what) const {
    formats::throw_at(name_, node, what);
  }

  // Limits the samples, the points of one range and the product of them all. It is signed to
  // compare directly with TOML's integers, hence the cast in check_sampling.
  static constexpr std::int64_t kMaxRuns = 10'000'000;

  std::string_view name_;
  std::filesystem::path base_dir_;
  SweepStudy study_;
  const toml::node* record_node_ = nullptr;
  const toml::node* first_distribution_ = nullptr;
  const toml::node* samples_node_ = nullptr;
};

}  // namespace

// These words are both the keys that [record] accepts and the first part of each column's name, so
// changing one changes the file format and the results' headings together.
std::string_view statistic_name(Statistic statistic) {
  switch (statistic) {
    case Statistic::end:
      return "end";
    case Statistic::min:
      return "min";
    case Statistic::max:
      return "max";
    case Statistic::mean:
      return "mean";
    case Statistic::days_unhealthy:
      return "days_unhealthy";
  }
  // Reached only by a value outside the enumeration. With no default case in the switch, a
  // compiler can warn when a new statistic lacks a name.
  return {};
}

// Gives names such as end.pH or days_unhealthy.primary.souring. read_record and
// read_days_unhealthy use them to detect duplicates, so two different records must not share one.
std::string Recorded::column() const {
  return fmt::format("{}.{}", statistic_name(statistic), name);
}

SweepStudy parse_sweep(std::string_view text, std::string_view display_name,
                       const std::filesystem::path& base_dir) {
  // The reader keeps pointers to nodes of this table, so it has to stay alive until read()
  // returns.
  const toml::table root = formats::parse_toml(text, display_name);
  return Reader(display_name, base_dir).read(root);
}

SweepStudy read_sweep_file(const std::filesystem::path& file) {
  // A sweep file holds what a scenario file does, and a few tables more.
  const std::string text = formats::read_text_file(file, "sweep file", formats::kMaxScenarioBytes);
  // Relative paths in the file are taken from the sweep file's own directory, not from the working
  // directory.
  return parse_sweep(text, file.string(), formats::directory_of(file));
}

}  // namespace adm1::studies
