/*
 * Lays the TOML text of a scenario over a base scenario and returns the merged, checked result, as
 * a single Scenario or as a Flowsheet with its digesters. The parse functions limit the size,
 * parse the text and hand the tree to a Reader, which writes numbers through the slots of
 * named_values and notes where they stood. Derived values (ions, lab influent) wait until the
 * tables are in, since they depend on them. The merged scenario is checked next, and [[digesters]]
 * entries come last, starting from copies of that finished plant. A fault is thrown, with its line
 * where one is known, so no partial scenario is returned.
 */
#include "app/formats/scenario_file.hpp"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "app/formats/characterisation_file.hpp"
#include "app/formats/lab_csv.hpp"
#include "app/formats/text_file.hpp"
#include "app/formats/toml_reading.hpp"
#include "scenarios/ion_equilibrium.hpp"
#include "scenarios/scenario_values.hpp"
#include "text/input_error.hpp"
#include "text/number_text.hpp"
#include "text/shown.hpp"

namespace adm1::formats {

using scenarios::bad_model_message;
using scenarios::is_scenario_table;
using scenarios::is_text_setting;
using scenarios::NamedValue;
using scenarios::non_finite_message;
using scenarios::ScenarioFault;
using scenarios::ScenarioOrigins;
using scenarios::unknown_name_message;
using scenarios::unknown_table_message;
using text::InputError;
using text::shown;

namespace {

using scenarios::Scenario;

// Where each value of the file came from, for checks that look at several
// values at once (equal pH limits) and must still point into the file.
struct Origin {
  // Both names are views: a table's name can point into the parsed document, so an Origin must not
  // outlive it. read() copies them into strings for the caller.
  std::string_view table;
  std::string_view key;
  toml::source_position position;
};

// Good for one call of read() or read_stage(): both move scenario_ out at the end. The values go
// straight into scenario_, so after a throw it holds a half-merged state and the Reader is to be
// dropped.
class Reader {
 public:
  // `name` is kept as a view and must outlive the Reader; the scenario is taken by value, so
  // overrides never reach the caller's base.
  Reader(std::string_view name, std::filesystem::path base_dir, Scenario scenario)
      : name_(name), base_dir_(std::move(base_dir)), scenario_(std::move(scenario)) {}

  // With `stages`, [[digesters]] entries are read into it, each over the
  // scenario the rest of the file makes; without, they are refused.
  Scenario read(const toml::table& root, ScenarioOrigins* origins,
                std::vector<scenarios::Stage>* stages = nullptr) {
    const toml::node* digesters = nullptr;
    // toml++ walks a table in key order, not in the order of the file, so `digesters` comes up
    // before `influent` and `volumes`. It is therefore only remembered here and read after the
    // loop. With several faults in a file, the one reported first follows key order too.
    for (const auto& [key, node] : root) {
      const std::string_view table = key.str();
      if (table == "digesters") {
        if (stages == nullptr) {
          fail(node,
               "[[digesters]]: this scenario is a flowsheet of several digesters, and a single "
               "digester's scenario is read here; adm1 run, steady, sweep and sensitivity, and "
               "Python's adm1.run_flowsheet, take flowsheets");
        }
        digesters = &node;
        continue;
      }
      // Two different slips end here: a misspelt table, such as [volume], and a bare value above
      // the first table header, such as `V = 3400`. The second gets its own message, because
      // calling it an unknown table would mislead.
      if (!is_scenario_table(table)) {
        if (node.is_table()) fail(node, unknown_table_message(table));
        fail(node, fmt::format("{} = {} stands outside any table; every value belongs in one of "
                               "[run], [volumes], [influent], [parameters], [initial_state], "
                               "[solvers]",
                               shown(table), toml_value_text(node)));
      }
      // Catches a known table name used for something else: `run = 1`, or [[volumes]], which is an
      // array of tables.
      const toml::table* values = node.as_table();
      if (values == nullptr) {
        fail(node,
             fmt::format("'{0}' must be a table, [{0}], not {1}", table, toml_value_text(node)));
      }
      read_table(table, *values);
    }
    // After every table, so that the temperature and totals the file sets
    // are those the equilibrium is of.
    if (ion_equilibrium_.value_or(false)) scenarios::set_ion_equilibrium(scenario_);
    // A file that changes the temperature alone gets the default start
    // state's ions at that temperature, unless it says otherwise.
    scenarios::follow_temperature(scenario_, !ion_equilibrium_.has_value());
    // After every table too: the characterisation uses the file's parameters.
    apply_lab_influent(scenario_);
    // Has to follow the derived values above, as they change scenario_ as well; checking earlier
    // would let a bad derived value through to the run.
    check();
    // Stages copy scenario_, so the plant must be complete and checked by now. A fault in the
    // plant is thus reported before any digester is read, and not repeated for each one.
    if (digesters != nullptr) read_stages(*digesters, *stages);
    // Filled once the plant and its stages are accepted, so a throw from this method leaves the
    // caller's object as it was. It lists the plant's values only: a digester's overrides are
    // noted in that digester's own Reader, which is discarded.
    if (origins != nullptr) {
      origins->file = std::string(name_);
      origins->lines.clear();
      for (const Origin& o : origins_) {
        origins->lines.push_back(
            {std::string(o.table), std::string(o.key), static_cast<std::size_t>(o.position.line)});
      }
    }
    return std::move(scenario_);
  }

 private:
  // Each entry starts from the plant's scenario (with its ion equilibrium
  // setting) and overrides what it names; the stage's own checks follow.
  void read_stages(const toml::node& node, std::vector<scenarios::Stage>& stages) const {
    const toml::array* entries = node.as_array();
    if (entries == nullptr || !entries->is_array_of_tables()) {
      fail(node, fmt::format("'digesters' must be an array of tables, one [[digesters]] per "
                             "digester, not {}",
                             toml_value_text(node)));
    }
    for (const toml::node& entry : *entries) {
      // A new Reader for each entry keeps digesters apart: if the first overrides a volume and the
      // second does not, the second still gets the plant's. Its origins_ starts empty, so its
      // checks look up the positions of its own entry.
      Reader stage(name_, base_dir_, scenario_);
      stage.ion_equilibrium_ = ion_equilibrium_;
      stages.push_back(stage.read_stage(*entry.as_table()));
    }
  }

  // Works on this Reader's copy of the plant. Only the keys named in the loop are taken, so a
  // digester cannot carry [run] or [influent] tables; those settings stay the plant's, apart from
  // the model.
  scenarios::Stage read_stage(const toml::table& entry) {
    scenarios::Stage stage;
    // Read ahead of the loop because the later messages quote the name through `where`, and key
    // order would bring `feed` up before `name`. If the name is missing, the error points at the
    // entry itself.
    const toml::node* name = entry.get("name");
    if (name == nullptr || !name->is_string()) {
      fail(name == nullptr ? static_cast<const toml::node&>(entry) : *name,
           "[[digesters]] needs name = \"...\", the digester's name"
           " (the prefix of its results)");
    }
    stage.name = name->as_string()->get();
    if (!scenarios::is_stage_name(stage.name)) {
      fail(*name, fmt::format("[[digesters]] name = {}: must be a plain identifier (letters, "
                              "digits and _, not starting with a digit) other than 'influent' "
                              "and 'plant'",
                              shown(stage.name)));
    }
    const std::string where = fmt::format("[[digesters]] '{}'", stage.name);
    for (const auto& [key, value] : entry) {
      const std::string_view k = key.str();
      if (k == "name") continue;
      if (k == "model") {
        const auto* text = value.as_string();
        const auto model = text == nullptr ? std::nullopt : scenarios::model_from_name(text->get());
        if (!model) {
          fail(value, fmt::format("{}: {}", where, bad_model_message(toml_value_text(value))));
        }
        scenario_.run.model = *model;
      } else if (k == "feed") {
        stage.feeds = read_feeds(where, value);
      } else if (k == "volumes" || k == "parameters" || k == "initial_state" || k == "solvers") {
        const toml::table* values = value.as_table();
        if (values == nullptr) {
          fail(value, fmt::format("{0}: '{1}' must be a table, [digesters.{1}], not {2}", where, k,
                                  toml_value_text(value)));
        }
        read_table(k, *values);
      } else {
        fail(value,
             fmt::format("{}: unknown key {}; a digester takes name, model, feed and the tables "
                         "[digesters.volumes], [digesters.parameters], [digesters.initial_state], "
                         "[digesters.solvers]",
                         where, shown(k)));
      }
    }
    // Empty here means the `feed` key is absent: read_feeds has already refused `feed = []` with
    // its own message.
    if (stage.feeds.empty()) {
      fail(entry, fmt::format("{}: needs a feed: feed = \"influent\", the name of another "
                              "digester, {{ from = \"NAME\", share = 0.5 }}, or an array of these",
                              where));
    }
    if (ion_equilibrium_) scenarios::set_ion_equilibrium(scenario_);
    // The message from check() names a table and a line but not the digester, and several
    // digesters can hold the same table. The name is added by throwing a new InputError around the
    // old text.
    try {
      check();
    } catch (const InputError& e) {
      throw InputError(fmt::format("{} (in {})", e.what(), where));
    }
    stage.scenario = std::move(scenario_);
    return stage;
  }

  // A single feed and a list give the same result: `feed = "influent"` becomes a vector of one, so
  // callers need not tell the forms apart. The order of a list is kept.
  [[nodiscard]] std::vector<scenarios::Feed> read_feeds(const std::string& where,
                                                        const toml::node& node) const {
    std::vector<scenarios::Feed> feeds;
    if (const toml::array* list = node.as_array()) {
      if (list->empty()) fail(node, fmt::format("{}: feed = []: names no stream", where));
      for (const toml::node& item : *list) feeds.push_back(read_feed(where, item));
    } else {
      feeds.push_back(read_feed(where, node));
    }
    return feeds;
  }

  [[nodiscard]] scenarios::Feed read_feed(const std::string& where, const toml::node& node) const {
    constexpr std::string_view kFeedHelp =
        ": a feed is \"influent\", the name of another digester, or { from = \"NAME\", "
        "share = 0.5 }";
    // The short form stands for the whole stream: "influent" means the same as { from =
    // "influent", share = 1.0 }.
    if (const auto* text = node.as_string()) return {.from = text->get(), .share = 1.0};
    const toml::table* table = node.as_table();
    if (table == nullptr) {
      fail(node, fmt::format("{}: feed {}{}", where, toml_value_text(node), kFeedHelp));
    }
    scenarios::Feed feed;
    for (const auto& [key, value] : *table) {
      if (key.str() == "from") {
        if (!value.is_string()) {
          fail(value,
               fmt::format("{}: feed from = {}{}", where, toml_value_text(value), kFeedHelp));
        }
        feed.from = value.as_string()->get();
      } else if (key.str() == "share") {
        std::optional<double> share;
        if (const auto* f = value.as_floating_point()) share = f->get();
        if (const auto* i = value.as_integer()) share = static_cast<double>(i->get());
        // Written as a negated range so that NaN is refused too, since both comparisons are false
        // for it. An integer is accepted: `share = 1` gives 1.0, while 0 and 1.5 are refused. That
        // the shares of one stream fit together is not looked at here, where a single feed is
        // seen.
        if (!share || !(*share > 0.0 && *share <= 1.0)) {
          fail(value, fmt::format("{}: feed share = {}: must be a number above 0 and at most 1, "
                                  "the share of the flow",
                                  where, toml_value_text(value)));
        }
        feed.share = *share;
      } else {
        fail(value, fmt::format("{}: feed: unknown key {}{}", where, shown(key.str()), kFeedHelp));
      }
    }
    if (feed.from.empty())
      fail(node, fmt::format("{}: feed needs from = \"NAME\"{}", where, kFeedHelp));
    return feed;
  }

  // Settings that are not plain numbers are picked out first, then read_numbers takes the rest of
  // the same table. `run` returns early because read_run calls read_numbers itself.
  void read_table(std::string_view table, const toml::table& values) {
    if (table == "run") return read_run(values);
    if (table == "influent") {
      read_influent_file(values);
      read_influent_scale(values);
    }
    if (table == "initial_state") read_ion_equilibrium(values);
    read_numbers(table, values);
  }

  // Only stores the flag. The equilibrium depends on the temperature and totals, and `parameters`
  // is read after `initial_state`, so acting on it here would use values the file may still
  // change.
  void read_ion_equilibrium(const toml::table& values) {
    const toml::node* node = values.get("ion_equilibrium");
    if (node == nullptr) return;
    const auto* flag = node->as_boolean();
    if (flag == nullptr) {
      fail(*node, fmt::format("[initial_state] ion_equilibrium = {}: must be true (set the ion "
                              "states and the acid-base solver's start values to the equilibrium "
                              "of the totals) or false",
                              toml_value_text(*node)));
    }
    ion_equilibrium_ = flag->get();
  }

  // Every key of `values` but the table's names that are not numbers names
  // one of its numbers.
  void read_numbers(std::string_view table, const toml::table& values) {
    // The slots point at members of scenario_, so assigning through one changes the scenario
    // directly. They must not be used after scenario_ is moved or replaced.
    const std::vector<NamedValue> slots = named_values(scenario_, table);
    for (const auto& [key, node] : values) {
      const std::string_view name = key.str();
      // A key with a reader of its own has to be known to is_text_setting; otherwise it would be
      // refused below as an unknown name. Keep the two in step when adding such a setting.
      if (is_text_setting(table, name)) continue;
      const NamedValue* slot = nullptr;
      for (const NamedValue& v : slots) {
        if (v.name == name) slot = &v;
      }
      if (slot == nullptr) fail(node, unknown_name_message(table, name));
      *slot->value = finite_number(table, slot->name, node);
      // Noted after the value is accepted, under the table name passed in, which is what
      // find_origin later compares.
      origins_.push_back({table, slot->name, node.source().begin});
    }
  }

  void read_influent_file(const toml::table& values) {
    if (const toml::node* node = values.get("file")) {
      const auto* text = node->as_string();
      if (text == nullptr) {
        fail(*node, fmt::format("[influent] file = {}: must be a string, the path of a CSV file",
                                toml_value_text(*node)));
      }
      const std::string& path = text->get();
      // Joined to base_dir_, an empty path would name the directory itself, and the failure would
      // come later, away from this line.
      if (path.empty()) fail(*node, "[influent] file = \"\": the path is empty");
      // The system would cut the name at a NUL and open another file.
      if (path.find('\0') != std::string::npos) {
        fail(*node,
             fmt::format("[influent] file = {}: a path cannot hold a NUL character", shown(path)));
      }
      const std::filesystem::path file(path);
      scenario_.influent_file = file.is_absolute() ? file : base_dir_ / file;
    }
    read_lab(values);
  }

  // lab = "PATH.csv" or a list of them, one per substrate, and the
  // characterisation's settings in [influent.characterisation].
  void read_lab(const toml::table& values) {
    // Without `lab` the scenario's lab files stay as the base had them. Settings without it are an
    // error, since they would otherwise be ignored in silence.
    const toml::node* node = values.get("lab");
    const toml::node* settings = values.get("characterisation");
    if (node == nullptr) {
      if (settings != nullptr) {
        fail(*settings,
             "[influent.characterisation] without lab = \"PATH.csv\" in [influent]: "
             "there are no lab analyses to characterise");
      }
      return;
    }
    if (values.get("file") != nullptr) {
      fail(*node, "[influent] has both file = and lab =; the influent comes from one of them");
    }
    // One path and a list are brought to the same form, so the checks below serve both. The
    // pointers refer to nodes of the parsed document and keep the position of each entry for
    // errors.
    std::vector<const toml::node*> entries;
    if (const auto* list = node->as_array()) {
      for (const toml::node& entry : *list) entries.push_back(&entry);
      if (entries.empty()) fail(*node, "[influent] lab = []: the list names no lab file");
    } else {
      entries.push_back(node);
    }
    std::vector<scenarios::LabSubstrate> lab;
    std::vector<std::string> names;
    for (const toml::node* entry : entries) {
      const auto* text = entry->as_string();
      if (text == nullptr || text->get().empty() || text->get().find('\0') != std::string::npos) {
        fail(*entry,
             fmt::format("[influent] lab = {}: must be the path of a lab CSV file, or a list "
                         "of them",
                         toml_value_text(*entry)));
      }
      const std::filesystem::path file(text->get());
      // The substrate's name comes from the file alone, so two files in different directories can
      // clash. `names` and `lab` grow together: index i means the same substrate in both, which
      // the settings below rely on.
      const std::string name = substrate_name(file);
      if (std::find(names.begin(), names.end(), name) != names.end()) {
        fail(*entry, fmt::format("[influent] lab: two lab files are named {}; a substrate is known "
                                 "by its file's name, which must differ",
                                 shown(name)));
      }
      names.push_back(name);
      lab.push_back({file.is_absolute() ? file : base_dir_ / file, {}});
    }
    if (settings != nullptr) {
      const toml::table* table = settings->as_table();
      if (table == nullptr) {
        fail(*settings, fmt::format("[influent] characterisation = {}: must be a table, "
                                    "[influent.characterisation]",
                                    toml_value_text(*settings)));
      }
      // The result is matched to the files by position, so it must hold an entry for each of
      // `names`, in that order. Without the table the files keep default settings.
      const auto per_substrate =
          read_characterisation(*table, name_, "[influent.characterisation] ", {}, names);
      for (std::size_t i = 0; i < lab.size(); ++i) lab[i].settings = per_substrate[i];
    }
    scenario_.influent_lab = std::move(lab);
    // The base may bring an influent file; clearing it leaves the lab files as the one source of
    // the influent.
    scenario_.influent_file.reset();
  }

  // The factors are recorded under kInfluentScale, not "influent", so a fault in the scale of Q_D
  // is traced to the factor and not to a Q_D set in [influent] itself.
  void read_influent_scale(const toml::table& values) {
    const toml::node* node = values.get("scale");
    if (node == nullptr) return;
    const toml::table* factors = node->as_table();
    if (factors == nullptr) {
      fail(*node, fmt::format("[influent] scale = {}: must be a table of factors by influent "
                              "name, e.g. scale = {{ Q_D = 2 }}",
                              toml_value_text(*node)));
    }
    read_numbers(scenarios::kInfluentScale, *factors);
  }

  void read_run(const toml::table& values) {
    if (const toml::node* node = values.get("model")) {
      const auto* text = node->as_string();
      // A value that is not a string and a string that names no model both end as nullopt, so one
      // message covers `model = 3` and a misspelt name.
      const auto model = text == nullptr ? std::nullopt : scenarios::model_from_name(text->get());
      if (!model) fail(*node, bad_model_message(toml_value_text(*node)));
      scenario_.run.model = *model;
    }
    read_numbers("run", values);
  }

  // Checks of the merged scenario: values that would turn the run into
  // NaNs (or make no sense as settings) are refused before it starts.
  void check() const {
    const std::optional<ScenarioFault> fault = scenario_fault(scenario_);
    if (!fault) return;
    const Origin* origin = nullptr;
    // A fault may involve several keys, and the first of them that the file set gives the line. If
    // two pH limits are equal and the file sets only the second, the error points at the second;
    // if it sets neither, the message says the value is a default.
    for (const std::string_view key : fault->keys) {
      if (origin == nullptr) origin = find_origin(fault->table, key);
    }
    fail_at(origin, fault->message);
  }

  [[nodiscard]] const Origin* find_origin(std::string_view table, std::string_view key) const {
    // The last one wins, as it did when reading.
    for (auto it = origins_.rbegin(); it != origins_.rend(); ++it) {
      if (it->table == table && it->key == key) return &*it;
    }
    return nullptr;
  }

  [[noreturn]] void fail_at(const Origin* origin, const std::string& what) const {
    if (origin == nullptr) {
      throw InputError(fmt::format("{}: {} (a value the file leaves at its default)", name_, what));
    }
    throw InputError(fmt::format("{}:{}: {}", name_, origin->position.line, what));
  }

  // TOML keeps integers and floats apart, so both are tried: 35 and 35.0 give the same double.
  // Strings, booleans and dates leave `value` empty and are refused.
  [[nodiscard]] double finite_number(std::string_view table, std::string_view key,
                                     const toml::node& node) const {
    std::optional<double> value;
    if (const auto* f = node.as_floating_point()) value = f->get();
    if (const auto* i = node.as_integer()) value = static_cast<double>(i->get());
    if (!value) {
      fail(node, fmt::format("[{}] {} = {}: not a number", table, key, toml_value_text(node)));
    }
    // TOML can spell `nan` and `inf`, so a value of the right type may still not be finite.
    if (const auto fault = non_finite_message(table, key, *value)) fail(node, *fault);
    return *value;
  }

  [[noreturn]] void fail(const toml::node& node, const std::string& what) const {
    throw_at(name_, node, what);
  }

  std::string_view name_;
  std::filesystem::path base_dir_;
  Scenario scenario_;
  std::vector<Origin> origins_;
  // Unset and false are not the same: in read(), true sets the equilibrium, while either explicit
  // answer turns off the flag passed to follow_temperature, which is on only when the file is
  // silent.
  std::optional<bool> ion_equilibrium_;  // as [initial_state] ion_equilibrium says, if it does
};

}  // namespace

// Passes no place for stages, so a file with [[digesters]] is refused and not read as if it were
// one digester. `root` is a named local because the Reader's origins point into it until read()
// returns.
Scenario parse_scenario(std::string_view text, std::string_view display_name,
                        const std::filesystem::path& base_dir, const Scenario& base,
                        ScenarioOrigins* origins) {
  check_text_size(text, display_name, "scenario file", kMaxScenarioBytes);
  const toml::table root = parse_toml(text, display_name);
  return Reader(display_name, base_dir, base).read(root, origins);
}

scenarios::Flowsheet parse_flowsheet(std::string_view text, std::string_view display_name,
                                    const std::filesystem::path& base_dir, const Scenario& base,
                                    ScenarioOrigins* origins) {
  check_text_size(text, display_name, "scenario file", kMaxScenarioBytes);
  const toml::table root = parse_toml(text, display_name);
  scenarios::Flowsheet flowsheet;
  flowsheet.plant = Reader(display_name, base_dir, base).read(root, origins, &flowsheet.stages);
  // Without [[digesters]] the plant is the whole result, and the checks between digesters do not
  // apply; callers tell the two cases apart by the empty `stages`.
  if (flowsheet.stages.empty()) return flowsheet;
  // Looks at the digesters together, once all are read, since a feed may name one that stands
  // later in the file. The stages carry no positions, so the message has the file's name but no
  // line.
  if (const auto fault = scenarios::flowsheet_fault(flowsheet)) {
    throw InputError(fmt::format("{}: {}", display_name, *fault));
  }
  return flowsheet;
}

// The file's own directory becomes the base for relative influent and lab paths, so a scenario
// does not depend on where the program was started.
scenarios::Flowsheet read_flowsheet_file(const std::filesystem::path& file, const Scenario& base,
                                         ScenarioOrigins* origins) {
  const std::string text = read_text_file(file, "scenario file", kMaxScenarioBytes);
  return parse_flowsheet(text, file.string(), directory_of(file), base, origins);
}

Scenario read_scenario_file(const std::filesystem::path& file, const Scenario& base,
                            ScenarioOrigins* origins) {
  const std::string text = read_text_file(file, "scenario file", kMaxScenarioBytes);
  return parse_scenario(text, file.string(), directory_of(file), base, origins);
}

}  // namespace adm1::formats
