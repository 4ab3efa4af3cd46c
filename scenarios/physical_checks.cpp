/*
 * Examines a scenario, and its influent table if there is one, and collects what is impossible or
 * suspect as a list of findings. One short-lived Checker holds the inputs and the list; its run
 * goes through the checks in a fixed order, and each appends what it finds instead of stopping at
 * the first fault. Locations are looked up in the scenario file's origins or the table's line
 * numbers. The list can then be turned into message text line by line, or judged as a whole to
 * decide whether the run is refused.
 */
#include "scenarios/physical_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>

#include "model/layout.hpp"
#include "model/parameter_sets.hpp"
#include "model/parameters.hpp"
#include "model/stoichiometry.hpp"
#include "scenarios/ion_equilibrium.hpp"
#include "scenarios/scenario_values.hpp"
#include "text/number_text.hpp"

namespace adm1::scenarios {

using text::number_text;

namespace {

namespace p = model::param;
namespace st = model::state;
namespace in = model::influent;
using scenarios::Scenario;

constexpr double kKelvinAtZeroCelsius = 273.15;  // K
constexpr double kLowestTemperature = 273.15;    // K, water freezes
constexpr double kHighestTemperature = 373.15;   // K, water boils
// T_D is in °C and T_op in K, so the two are compared after a subtraction that can leave rounding;
// an exact comparison could warn about equal temperatures.
constexpr double kTemperatureSlack = 1e-6;       // K, for T_D against T_op

// Enough digits for a message, fewer than number_text's round trip.
std::string short_number(double value) { return text::significant_text(value); }

std::string with_unit(double value, std::string_view unit) {
  std::string text = number_text(value);
  // The unit "-" marks a dimensionless value, which is printed as a bare number.
  if (unit != "-") text.append(" ").append(unit);
  return text;
}

// What a parameter is, for the range it must lie in and the message.
struct Kind {
  std::string_view what;  // "a rate constant"
  double lowest;
  double highest;      // inclusive unless below_highest
  bool below_highest;  // the highest value itself is refused
  // An initializer_list does not own its elements: copying a Kind does not copy the indices, so
  // the table in parameter_kinds has to stay alive while they are used.
  std::initializer_list<p::Index> members;
};

// No number is greater than infinity, so with this as `highest` only the lower bound can refuse a
// value. range_text also tests for it to choose its wording.
constexpr double kNoLimit = INFINITY;

// The table is built on the first call and lives until the program ends, which makes the returned
// reference valid for any caller. A parameter that is in none of the lists gets no range check
// from parameters(), so a new one must be added to the kind it belongs to.
const std::array<Kind, 7>& parameter_kinds() {
  static const std::array<Kind, 7> kinds{{
      {"a fraction",
       0.0,
       1.0,
       false,
       {p::f_sI_xc, p::f_xI_xc, p::f_ch_xc, p::f_pr_xc, p::f_li_xc, p::f_fa_li, p::f_h2_su,
        p::f_bu_su, p::f_pro_su, p::f_ac_su, p::f_h2_aa, p::f_va_aa, p::f_bu_aa, p::f_pro_aa,
        p::f_ac_aa}},
      {"a carbon or nitrogen content",
       0.0,
       kNoLimit,
       false,
       {p::N_xc, p::N_I, p::N_aa, p::C_xc, p::C_sI, p::C_ch, p::C_pr, p::C_li, p::C_xI, p::C_su,
        p::C_aa, p::C_fa, p::N_bac, p::C_bu, p::C_pro, p::C_ac, p::C_bac, p::C_va, p::C_ch4}},
      // A yield of 1 leaves nothing for the products.
      {"a yield", 0.0, 1.0, true, {p::Y_su, p::Y_aa, p::Y_fa, p::Y_c4, p::Y_pro, p::Y_ac, p::Y_h2}},
      {"a rate constant",
       0.0,
       kNoLimit,
       false,
       {p::k_dis,     p::k_hyd_ch,  p::k_hyd_pr,  p::k_hyd_li,   p::k_m_su,    p::k_m_aa,
        p::k_m_fa,    p::k_m_c4,    p::k_m_pro,   p::k_m_ac,     p::k_m_h2,    p::k_dec_Xsu,
        p::k_dec_Xaa, p::k_dec_Xfa, p::k_dec_Xc4, p::k_dec_Xpro, p::k_dec_Xac, p::k_dec_Xh2,
        p::k_A_Bva,   p::k_A_Bbu,   p::k_A_Bpro,  p::k_A_Bac,    p::k_A_Bco2,  p::k_A_BIN,
        p::kLa,       p::k_P}},
      {"a half-saturation constant",
       0.0,
       kNoLimit,
       false,
       {p::K_S_IN, p::K_S_su, p::K_S_aa, p::K_S_fa, p::K_S_c4, p::K_S_pro, p::K_S_ac, p::K_S_h2}},
      {"an inhibition constant",
       0.0,
       kNoLimit,
       false,
       {p::K_Ih2_fa, p::K_Ih2_c4, p::K_Ih2_pro, p::K_I_nh3}},
      {"a Henry constant or vapour pressure",
       0.0,
       kNoLimit,
       false,
       {p::K_H_co2_base, p::K_H_ch4_base, p::K_H_h2_base, p::p_gas_h2o_base}},
  }};
  return kinds;
}

// The wording for a finite range has 0 and 1 written into it. A kind with other finite bounds
// would need its own text here, or the message would contradict the check.
std::string range_text(const Kind& k) {
  if (k.highest == kNoLimit) return "cannot be negative";
  return fmt::format("must lie between 0 and 1{}", k.below_highest ? ", below 1" : "");
}

// Why a concentration in `unit` is impossible, if it is.
std::optional<std::string> concentration_fault(double v, std::string_view unit) {
  // NaN has to be caught first: every ordered comparison with it is false, so it would pass the
  // negative test and end up in the "above" message.
  if (std::isnan(v)) return "not a number";
  // Small negatives pass as rounding: -5e-7 is accepted, -2e-6 is refused.
  if (v < -kConcentrationSlack) return "a concentration cannot be negative";
  // The limit is chosen by the unit's text alone. Units that begin with "kg COD" get kMostCOD, and
  // everything else is measured against kMostMoles, so 2000 is accepted in kg COD/m3 but refused
  // in kmole/m3.
  const bool cod = unit.starts_with("kg COD");
  const double most = cod ? kMostCOD : kMostMoles;
  if (v <= most) return std::nullopt;
  return fmt::format(
      "above {} {}, more than any matter holds (water itself is 1000 kg/m3, 55 kmole/m3)",
      short_number(most), unit);
}

class Checker {
 public:
  // Keeps a reference and two pointers and copies none of the inputs, so all of them must outlive
  // the Checker. Both pointers may be null: without origins the locations fall back to "scenario",
  // and without an influent table its checks are skipped.
  Checker(const Scenario& s, const ScenarioOrigins* origins, const InfluentTable* influent)
      : s_(s), origins_(origins), influent_(influent) {}

  // The order of the calls is the order in which findings are listed. A fault from scenario_fault
  // does not end the run, so the remaining checks must cope with a scenario that already has an
  // error.
  std::vector<Finding> run() {
    if (const auto fault = scenario_fault(s_)) {
      add(Severity::error, where(fault->table, fault->keys), fault->message);
    }
    if (const auto warning = scenarios::start_state_warning(s_)) {
      add(Severity::warning, "", *warning);
    }
    parameters();
    pressure();
    temperatures();
    kinetic_temperature();
    fraction_sums();
    element_balances();
    // The count takes the state's elements up to and including S_gas_co2; anything later in the
    // layout is not checked here.
    concentrations("initial_state", model::state::kSignals, s_.initial_state, st::S_gas_co2 + 1);
    solver_starts();
    constant_influent();
    if (influent_ != nullptr) influent_table(*influent_);
    // A member is not moved from implicitly on return, hence the explicit move. It gives the list
    // away, so a Checker is good for one run.
    return std::move(findings_);
  }

 private:
  void add(Severity severity, std::string where, std::string message) {
    findings_.push_back({severity, std::move(where), std::move(message)});
  }

  // The file and line that set the first of `keys` the file names.
  [[nodiscard]] std::string where(std::string_view table,
                                  std::initializer_list<std::string_view> keys) const {
    // Building a vector selects the overload below; passing `keys` on as it is would call this
    // same function again without end.
    return where(table, std::vector<std::string_view>(keys));
  }
  [[nodiscard]] std::string where(std::string_view table,
                                  const std::vector<std::string_view>& keys) const {
    if (origins_ != nullptr) {
      for (const std::string_view key : keys) {
        if (const auto line = origins_->line_of(table, key)) {
          return fmt::format("{}:{}", origins_->file, *line);
        }
      }
    }
    return "scenario";
  }

  [[nodiscard]] double param(p::Index i) const { return s_.parameters[i]; }
  [[nodiscard]] static std::string_view name(p::Index i) { return p::kSignals[i].name; }

  [[nodiscard]] std::string param_head(p::Index i) const {
    return fmt::format("[parameters] {} = {}", name(i), with_unit(param(i), p::kSignals[i].unit));
  }

  void parameters() {
    for (const Kind& kind : parameter_kinds()) {
      for (const p::Index i : kind.members) {
        const double v = param(i);
        // A yield of exactly 1 is refused through below_highest, while a fraction of exactly 1
        // passes.
        const bool too_high = kind.below_highest ? v >= kind.highest : v > kind.highest;
        // The test asks whether the value is at or above the lowest, not whether it is below it,
        // so that NaN fails it and is reported.
        if (v >= kind.lowest && !too_high) continue;
        add(Severity::error, where("parameters", {name(i)}),
            fmt::format("{}: {} {}", param_head(i), kind.what, range_text(kind)));
      }
    }
    // Each pair is the upper limit, then the lower; the loop below unpacks them in that order.
    constexpr std::array<std::pair<p::Index, p::Index>, 3> kLimits{
        {{p::pH_UL_aa, p::pH_LL_aa}, {p::pH_UL_ac, p::pH_LL_ac}, {p::pH_UL_h2, p::pH_LL_h2}}};
    for (const auto& [upper, lower] : kLimits) {
      // Equal limits are let through; an upper limit strictly below the lower one is reported.
      if (!(param(upper) < param(lower))) continue;
      add(Severity::error, where("parameters", {name(upper), name(lower)}),
          fmt::format("{} lies below {} = {}: the upper pH limit must be the higher, or the "
                      "inhibition works backwards",
                      param_head(upper), name(lower), number_text(param(lower))));
    }
  }

  void temperatures() {
    for (const p::Index i : {p::T_base, p::T_op}) {
      const double T = param(i);
      // Both ends are inclusive, and NaN fails the comparison and is reported.
      if (T >= kLowestTemperature && T <= kHighestTemperature) continue;
      std::string message =
          fmt::format("{}: outside {} to {} K, liquid water", param_head(i),
                      short_number(kLowestTemperature), short_number(kHighestTemperature));
      // Tries the value as degrees Celsius and adds a hint if that lands in the valid range. T_op
      // = 35 becomes 308.15 K and gets the hint; 400 becomes 673.15 K and does not.
      const double kelvin = T + kKelvinAtZeroCelsius;
      if (kelvin >= kLowestTemperature && kelvin <= kHighestTemperature) {
        fmt::format_to(std::back_inserter(message), "; {} looks like degrees Celsius: {} K",
                       short_number(T), short_number(kelvin));
      }
      add(Severity::error, where("parameters", {name(i)}), message);
    }
  }

  // The rate constants are those of 35 °C and nothing in the model moves
  // them with T_op; a run at 25 °C with them makes more methane than the
  // digester would, and nothing else would say why.
  void kinetic_temperature() {
    if (!digester_temperature_known()) return;
    // With a slack of 0.5 K around 308.15 K, a T_op of 308.6 K passes without a note, while 298.15
    // K goes on to the comparison of rate constants.
    if (std::abs(param(p::T_op) - kKineticSetTemperature) <= kKineticSetSlack) return;
    const Scenario standard = default_scenario();
    for (const p::Index i : {p::k_dis, p::k_hyd_ch, p::k_hyd_pr, p::k_hyd_li, p::k_m_su, p::k_m_aa,
                             p::k_m_fa, p::k_m_c4, p::k_m_pro, p::k_m_ac, p::k_m_h2}) {
      // The comparison is exact because a constant left alone holds the default's very value. A
      // single changed constant among these eleven is enough to silence the note. The decay,
      // acid-base and gas transfer rates are not looked at.
      if (param(i) != standard.parameters[i]) return;  // a set of the user's own
    }
    add(Severity::note, where("parameters", {name(p::T_op)}),
        fmt::format("[parameters] T_op = {} K ({} °C), but the rate constants (k_dis, k_hyd_*, "
                    "k_m_*) are the standard set for {} °C and do not follow T_op; only the "
                    "acid-base, Henry and water-vapour constants do. For another temperature, "
                    "give that temperature's rate constants in [parameters] "
                    "(docs/temperature.md)",
                    short_number(param(p::T_op)), short_number(digester_celsius()),
                    short_number(kKineticSetTemperature - kKelvinAtZeroCelsius)));
  }

  void fraction_sums() {
    for (const model::FractionSet& set : model::kFractionSets) {
      double sum = 0.0;
      std::string names;
      std::vector<std::string_view> keys;
      // The keys are gathered beside the sum so that the warning can point at the first member of
      // the set that the file gives.
      for (const p::Index i : set.members) {
        sum += param(i);
        if (!names.empty()) names += " + ";
        names += name(i);
        keys.push_back(name(i));
      }
      // A sum of 0.95 is reported as losing 0.05 kg COD per kg COD, and a sum of 1.02 as creating
      // 0.02.
      if (std::abs(sum - 1.0) <= kFractionSlack) continue;
      add(Severity::warning, where("parameters", keys),
          fmt::format("[parameters] {} = {}, not 1: the fractions of {} {} {} kg COD per kg COD",
                      names, short_number(sum), set.what, sum > 1.0 ? "create" : "lose",
                      short_number(std::abs(sum - 1.0))));
    }
  }

  // Disintegration and hydrolysis only split matter; what the model books to
  // S_IC or S_IN there means the contents of substrate and products disagree.
  void element_balances() {
    // The coefficients come from the model's own stoichiometry functions, so the check sees the
    // imbalance the model will book and cannot drift from a second copy of the formulas. The
    // product formulas in the table below are message text and must be kept in step by hand.
    const model::Parameters par = model::load_parameters(s_.parameters.data());
    const model::CarbonCoefficients carbon = model::carbon_coefficients(par);
    const model::NitrogenCoefficients nitrogen = model::nitrogen_coefficients(par);
    struct Balance {
      std::string_view process;
      std::string_view element;  // "carbon" or "nitrogen"
      std::string_view pool;     // where the model books the difference
      double substrate;          // kmole/kg COD
      double imbalance;          // products less substrate, kmole/kg COD
      std::string_view substrate_text;
      std::string_view products_text;
      std::initializer_list<std::string_view> keys;
    };
    // Every row must give its imbalance as products less substrate, because the sign later decides
    // between "takes" and "releases". The nitrogen coefficient has the opposite sign to the carbon
    // ones, so it is negated.
    const std::array<Balance, 5> balances{{
        {"disintegration",
         "carbon",
         "S_IC",
         par.C_xc,
         carbon.proc1,
         "C_xc",
         "f_sI_xc C_sI + f_xI_xc C_xI + f_ch_xc C_ch + f_pr_xc C_pr + f_li_xc C_li",
         {"C_xc", "f_sI_xc", "f_xI_xc", "f_ch_xc", "f_pr_xc", "f_li_xc"}},
        {"hydrolysis of carbohydrates",
         "carbon",
         "S_IC",
         par.C_ch,
         carbon.proc2,
         "C_ch",
         "C_su",
         {"C_ch", "C_su"}},
        {"hydrolysis of proteins",
         "carbon",
         "S_IC",
         par.C_pr,
         carbon.proc3,
         "C_pr",
         "C_aa",
         {"C_pr", "C_aa"}},
        {"hydrolysis of lipids",
         "carbon",
         "S_IC",
         par.C_li,
         carbon.proc4,
         "C_li",
         "f_fa_li C_fa + (1 - f_fa_li) C_su",
         {"C_li", "f_fa_li", "C_fa"}},
        {"disintegration",
         "nitrogen",
         "S_IN",
         par.N_xc,
         -nitrogen.proc1,
         "N_xc",
         "(f_sI_xc + f_xI_xc) N_I + f_pr_xc N_aa",
         {"N_xc", "f_sI_xc", "f_xI_xc", "f_pr_xc", "N_I", "N_aa"}},
    }};
    for (const Balance& b : balances) {
      // The imbalance is judged relative to the substrate's content. The floor keeps the threshold
      // above zero when that content is 0, so that plain rounding does not draw a warning.
      const double scale = std::max(std::abs(b.substrate), 1e-12);
      if (!(std::abs(b.imbalance) > kElementSlack * scale)) continue;
      const std::string unit = fmt::format("kmole {}/kg COD", b.element);
      // A positive imbalance means the products hold more than the substrate, and the model takes
      // the difference from the pool. With C_xc = 0.03 and an imbalance of 0.001, the threshold is
      // 0.0003, the products are shown as 0.031, and 0.001 is taken from S_IC.
      add(Severity::warning, where("parameters", b.keys),
          fmt::format("{} does not conserve {}: {} = {} {}, its products {} = {}; the model {} "
                      "{} {} {} {}",
                      b.process, b.element, b.substrate_text, short_number(b.substrate), unit,
                      b.products_text, short_number(b.substrate + b.imbalance),
                      b.imbalance > 0.0 ? "takes" : "releases", short_number(std::abs(b.imbalance)),
                      unit, b.imbalance > 0.0 ? "from" : "into", b.pool));
    }
  }

  // The first `count` of `values`, named by `signals`.
  void concentrations(std::string_view table, std::span<const model::Signal> signals,
                      std::span<const double> values, std::size_t count) {
    // `signals` and `values` must share one layout and both hold at least `count` elements, since
    // the signal at each index supplies the name and the unit that selects the limit.
    for (std::size_t i = 0; i < count; ++i) {
      const std::optional<std::string> fault = concentration_fault(values[i], signals[i].unit);
      if (!fault) continue;
      add(Severity::error, where(table, {signals[i].name}),
          fmt::format("[{}] {} = {}: {}", table, signals[i].name,
                      with_unit(values[i], signals[i].unit), *fault));
    }
  }

  void pressure() {
    const double v = param(p::P_atm);
    // Both bounds are allowed values; NaN fails the test and is reported.
    if (v >= kLowestPressure && v <= kHighestPressure) return;
    add(Severity::error, where("parameters", {name(p::P_atm)}),
        fmt::format("{}: outside {} to {} bar, the air over any digester", param_head(p::P_atm),
                    short_number(kLowestPressure), short_number(kHighestPressure)));
  }

  void solver_starts() {
    namespace a = model::algebraic;
    for (std::size_t i = 0; i < a::kCount; ++i) {
      // The algebraic layout is spread over two arrays: the acid-base values come first, then the
      // hydrogen ones. At i equal to acid_base::kCount the value is hydrogen_start[0].
      const double v = i < model::acid_base::kCount
                           ? s_.acid_base_start[i]
                           : s_.hydrogen_start[i - model::acid_base::kCount];
      const std::optional<std::string> fault = concentration_fault(v, a::kSignals[i].unit);
      if (!fault) continue;
      add(Severity::error, where("solvers", {a::kSignals[i].name}),
          fmt::format("[solvers] {} = {}: {}", a::kSignals[i].name,
                      with_unit(v, a::kSignals[i].unit), *fault));
    }
  }

  [[nodiscard]] bool from_table(in::Index i) const {
    // Without a table no element counts as coming from one, so the constant values are all
    // checked.
    return influent_ != nullptr && std::find(influent_->columns.begin(), influent_->columns.end(),
                                             i) != influent_->columns.end();
  }

  // A T_op out of range is an error already; comparing with it says nothing.
  [[nodiscard]] bool digester_temperature_known() const {
    return param(p::T_op) >= kLowestTemperature && param(p::T_op) <= kHighestTemperature;
  }

  [[nodiscard]] double digester_celsius() const { return param(p::T_op) - kKelvinAtZeroCelsius; }

  [[nodiscard]] std::string temperature_note(double T_D) const {
    return fmt::format(
        "T_D = {} °C differs from the digester's T_op = {} K ({} °C): the model works at T_op and "
        "does not use the influent's temperature",
        short_number(T_D), short_number(param(p::T_op)), short_number(digester_celsius()));
  }

  void constant_influent() {
    // Columns of an influent table replace the constant values.
    std::array<double, in::kCount> values = s_.influent;
    for (std::size_t i = 0; i < in::kCount; ++i) {
      // Zero passes the concentration check, so a constant that a column replaces raises no
      // finding, whatever it holds. Q_D and T_D still need their own from_table tests below: a T_D
      // of 0 °C would otherwise be compared with the digester's temperature and draw a warning.
      if (from_table(static_cast<in::Index>(i))) values[i] = 0.0;
    }
    // Covers the elements up to and including S_an. The flow and the temperature have rules of
    // their own below.
    concentrations("influent", in::kSignals, values, in::S_an + 1);
    if (!from_table(in::Q_D) && values[in::Q_D] < 0.0) {
      add(Severity::error, where("influent", {"Q_D"}),
          fmt::format("[influent] Q_D = {}: a flow cannot be negative",
                      with_unit(values[in::Q_D], in::kSignals[in::Q_D].unit)));
    }
    if (!from_table(in::T_D) && digester_temperature_known() &&
        std::abs(values[in::T_D] - digester_celsius()) > kTemperatureSlack) {
      add(Severity::warning, where("influent", {"T_D"}),
          fmt::format("[influent] {}", temperature_note(values[in::T_D])));
    }
  }

  // One finding per column, at its first bad row, with the count of the rest.
  void influent_table(const InfluentTable& t) {
    if (!t.ignored.empty()) {
      constexpr std::size_t kNamed = 6;
      std::string names;
      // At most six ignored columns are named. With eight, the text lists six and ends in " and 2
      // more".
      for (std::size_t i = 0; i < t.ignored.size() && i < kNamed; ++i) {
        fmt::format_to(std::back_inserter(names), "{}{}", i == 0 ? "" : ", ", t.ignored[i]);
      }
      if (t.ignored.size() > kNamed) {
        fmt::format_to(std::back_inserter(names), " and {} more", t.ignored.size() - kNamed);
      }
      add(Severity::note, t.source,
          fmt::format("a results file: its {} influent columns are the influent, its {} other "
                      "columns are ignored ({})",
                      t.columns.size(), t.ignored.size(), names));
    }
    const std::size_t rows = t.times.size();
    const auto line_of = [&](std::size_t row) {
      // `lines` may be shorter than the table; a row without a line number is shown as "in.csv:?"
      // instead of reading past the end.
      return row < t.lines.size() ? fmt::format("{}:{}", t.source, t.lines[row])
                                  : fmt::format("{}:?", t.source);
    };
    const auto more = [](std::size_t n) {
      return n == 0 ? std::string() : fmt::format(" (and {} more rows)", n);
    };
    for (std::size_t c = 0; c < t.columns.size(); ++c) {
      const in::Index index = t.columns[c];
      const model::Signal& signal = in::kSignals[index];
      // Relies on the layout putting the concentrations first, up to S_an. A column that is
      // neither a concentration, Q_D nor T_D is not checked, and T_D is left out as well when T_op
      // is out of range.
      const bool concentration = index <= in::S_an;
      const bool flow = index == in::Q_D;
      const bool temperature = index == in::T_D && digester_temperature_known();
      std::optional<std::size_t> first;
      std::size_t count = 0;
      // Goes through all rows even after a bad one, because the message gives the total. Bad rows
      // 3, 4 and 9 set first to 3 and count to 3, which reads "(and 2 more rows)" at the line of
      // row 3.
      for (std::size_t r = 0; r < rows; ++r) {
        const double v = t.value(r, c);
        const bool bad = (concentration && concentration_fault(v, signal.unit)) ||
                         (flow && !(v >= 0.0)) ||
                         (temperature && std::abs(v - digester_celsius()) > kTemperatureSlack);
        if (!bad) continue;
        if (!first) first = r;
        ++count;
      }
      if (!first) continue;
      const double v = t.value(*first, c);
      // A differing temperature is a warning, since the model does not use it; a bad flow or
      // concentration is an error.
      if (temperature) {
        add(Severity::warning, line_of(*first),
            fmt::format("{}{}", temperature_note(v), more(count - 1)));
      } else {
        // Works out the reason again for the first bad row, as the loop kept only its index.
        // concentration_fault has already refused this same value, so value_or merely unwraps the
        // text.
        const std::string fault =
            flow ? (std::isnan(v) ? "not a number" : "a flow cannot be negative")
                 : concentration_fault(v, signal.unit).value_or("");
        add(Severity::error, line_of(*first),
            fmt::format("{} = {}: {}{}", signal.name, with_unit(v, signal.unit), fault,
                        more(count - 1)));
      }
    }
    if (rows < 2) return;  // one row is a constant influent
    const double start = s_.run.start;
    const double end = s_.run.start + s_.run.days;
    // The front and back entries stand for the earliest and latest times, which holds for a table
    // in increasing time. A run from 0 d for 200 days with rows from 5 d to 150 d gets both
    // warnings: the first row is held until 5 d and the last after 150 d.
    if (start < t.times.front()) {
      add(Severity::warning, t.source,
          fmt::format("the influent table starts at t = {} d, the run at {} d: until {} d the "
                      "first row's values are held",
                      short_number(t.times.front()), short_number(start),
                      short_number(t.times.front())));
    }
    if (end > t.times.back()) {
      add(Severity::warning, t.source,
          fmt::format("the influent table ends at t = {} d, the run at {} d: after {} d the last "
                      "row's values are held",
                      short_number(t.times.back()), short_number(end),
                      short_number(t.times.back())));
    }
  }

  const Scenario& s_;
  const ScenarioOrigins* origins_;
  const InfluentTable* influent_;
  std::vector<Finding> findings_;
};

}  // namespace

std::vector<Finding> check_scenario(const Scenario& s, const ScenarioOrigins* origins,
                                    const InfluentTable* influent) {
  return Checker(s, origins, influent).run();
}

std::string finding_text(const Finding& f) {
  std::string text = f.severity == Severity::error     ? "error: "
                     : f.severity == Severity::warning ? "warning: "
                                                       : "note: ";
  // A finding about the scenario as a whole has an empty `where`, and its text goes straight from
  // the severity to the message.
  if (!f.where.empty()) text.append(f.where).append(": ");
  return text.append(f.message);
}

// An empty list refuses nothing. With `strict` a warning counts like an error, while a list of
// notes alone lets the run go ahead either way.
bool refuses_run(const std::vector<Finding>& findings, bool strict) {
  return std::any_of(findings.begin(), findings.end(), [strict](const Finding& f) {
    return f.severity == Severity::error || (strict && f.severity == Severity::warning);
  });
}

}  // namespace adm1::scenarios
