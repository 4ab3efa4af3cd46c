// The operating window of a digester: its steady states traced along one
// number of the scenario (an influent concentration or flow, a parameter, a
// volume, or the influent's load as a whole), with the stability of each and
// the points where a branch turns, branches, starts to oscillate or washes a
// population out; and the margin a plant operator asks for, how far the
// number may go before the digester leaves its branch and how far back it
// must come to recover.
#pragma once

#include <complex>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/studies/quantities.hpp"
#include "host/arclength.hpp"
#include "host/plugin_cache.hpp"
#include "scenarios/scenario.hpp"

namespace adm1::studies {

// The number a trace varies: one of a table's, or the load, a factor on
// every influent concentration at constant flow.
struct TracedNumber {
  std::string table;  // "influent", "parameters" or "volumes"
  std::string name;   // as the table names it; "load" for the load
  std::string unit;

  [[nodiscard]] bool is_load() const { return table == "influent" && name == "load"; }
  [[nodiscard]] std::string label() const;  // "X_ch", "influent.load"
};

// The number a name gives: "X_ch", "Q_D", "T_op", "V_liq" (looked for in
// [influent], [parameters] and [volumes]), "TABLE.NAME" for one table, or
// "influent.load". Throws text::InputError naming what is wrong.
[[nodiscard]] TracedNumber traced_number(std::string_view text);

// The number's value in `s` (the load of any scenario is 1).
[[nodiscard]] double traced_value(const scenarios::Scenario& s, const TracedNumber& n);

// `s` with the number at `value`; for the load, every influent concentration
// of `s` times `value`.
[[nodiscard]] scenarios::Scenario with_traced_value(scenarios::Scenario s, const TracedNumber& n,
                                                    double value);

struct TraceStudy {
  scenarios::Scenario base;  // its start state is where the first branch's search starts
  TracedNumber number;
  double from = 0.0;
  double to = 0.0;
  std::vector<NamedQuantity> record;
  // A second branch from the steady state found at `to`, traced back
  // towards `from`.
  bool both_ways = false;
  // A branch from this scenario's start state, at its value of the number,
  // traced both ways to the ends of the range.
  std::optional<scenarios::Scenario> from_state;
  std::string from_state_name;  // for the branch's origin
  double tolerance = 1e-10;     // the largest scaled residual accepted along a branch
};

struct TracePoint {
  double value = 0.0;            // of the traced number
  double arclength = 0.0;        // along the branch, in the states' and the number's own sizes
  std::vector<double> recorded;  // in the order of TraceStudy::record
  bool stable = false;
  double max_real_eigenvalue = 0.0;  // 1/d; NaN if unknown
  std::string special;               // the special point's label, empty for a plain point
  bool soured = false;               // the health checks flag souring there
  std::vector<double> states;        // the digester's 42
  std::vector<double> effluent;      // its output there
};

struct TraceSpecial {
  host::SpecialKind kind = host::SpecialKind::turning_point;
  std::string label;  // "turning point", "washout of X_su", ...
  double value = 0.0;
  std::complex<double> eigenvalue;  // 1/d, the one that crosses there
  std::size_t point = 0;            // in its branch's points
};

struct TraceBranch {
  std::string origin;  // "from X_ch = 1", ...
  std::vector<TracePoint> points;
  std::vector<TraceSpecial> specials;
  std::string end;  // why the trace stopped (each way, for a branch traced both ways)
  bool complete = false;
  bool stopped = false;  // cut short by the trace's stop
  long newton_iterations = 0;
  long residual_evals = 0;
};

struct TraceResult {
  std::vector<TraceBranch> branches;
  double today = 0.0;  // the number's value in the base scenario
  std::string margin;  // the summary sentence
  std::string note;    // what was not traced and why; empty if nothing
  // Branches asked for that could not start (no steady state found there),
  // each with the reason; the others are traced all the same.
  std::vector<std::string> failures;
  // The stop asked for an end: the last branch is cut short where it was,
  // and the branches after it were not traced.
  bool stopped = false;
  double wall_seconds = 0.0;
};

// Solves the steady state at `from` (as adm1 steady does, from the base's
// start state), traces it to `to`, and the other branches asked for.
// Throws text::InputError for a range that does not fit the number (a
// negative volume, ends equal), std::runtime_error when no steady state is
// found at `from` or the diagram cannot be built; another branch that cannot
// start is one of the result's failures. `stop` (if any) is asked before
// every step along a branch and before each branch's start is solved; true
// ends the trace with what was traced so far. The plug-ins come from
// `plugins` when given, else from a cache of the trace's own, so that its
// solves and branches open each plug-in once.
[[nodiscard]] TraceResult run_trace(const TraceStudy& study,
                                    const std::filesystem::path& plugin_dir,
                                    const std::function<bool()>& stop = {},
                                    host::PluginCache* plugins = nullptr);

// The margin sentence of a trace: where the stable branch that the first
// trace starts on ends, in the number's unit and as a multiple of today's
// value, and from where another stable branch lets the digester come back.
[[nodiscard]] std::string margin_text(const TraceStudy& study, const TraceResult& result);

}  // namespace adm1::studies
