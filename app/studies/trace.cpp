/*
 * Follows the steady states of a digester while one number of its scenario moves over a range, and
 * says in a sentence where the stable branch ends and where the digester comes back. run_trace
 * checks the request, solves a steady state at one end and hands it to trace_from, which moves the
 * number inside a live diagram and records the points. A second branch can start from the other
 * end, and a third from a given state, traced both ways and joined. margin_text then reads the
 * stable stretches of the finished branches. A stop request ends the work early but keeps what was
 * traced.
 */
#include "app/studies/trace.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "app/core/continuation.hpp"
#include "app/core/report.hpp"
#include "app/core/standard_diagram.hpp"
#include "app/core/steady.hpp"
#include "host/diagram_branch.hpp"
#include "model/layout.hpp"
#include "model/plant_health.hpp"
#include "scenarios/scenario_values.hpp"
#include "text/input_error.hpp"
#include "text/number_text.hpp"

namespace adm1::studies {
namespace {

using scenarios::Scenario;
using text::number_text;

// The tables whose numbers a steady state depends on and a trace may move.
constexpr std::array<std::string_view, 3> kTracedTables{"influent", "parameters", "volumes"};

// Looks the name up in the default scenario, so no user scenario is needed. An empty result means
// that the table has no such name, which traced_number uses as its test for existence.
std::optional<std::string> unit_in(std::string_view table, std::string_view name) {
  Scenario probe = scenarios::default_scenario();
  for (const scenarios::NamedValue& v : scenarios::named_values(probe, table)) {
    if (v.name == name) return std::string(v.unit);
  }
  return std::nullopt;
}

// The populations: a branch ends where one of them passes zero.
constexpr model::state::Index kBiomass[] = {
    model::state::X_su,  model::state::X_aa, model::state::X_fa, model::state::X_c4,
    model::state::X_pro, model::state::X_ac, model::state::X_h2};

std::vector<double> recorded_values(const TraceStudy& study, const Scenario& at,
                                    std::span<const double> effluent,
                                    std::span<const double> influent) {
  // A quantity's index counts into the plant figures or into the effluent, depending on its
  // `figure` flag. The values come out in the order of study.record.
  const model::PlantFigures figures = core::scenario_figures(at, effluent, influent);
  std::vector<double> values;
  for (const NamedQuantity& q : study.record) {
    values.push_back(q.quantity.figure ? figures[q.quantity.index] : effluent[q.quantity.index]);
  }
  return values;
}

bool soured(const Scenario& at, std::span<const double> effluent,
            std::span<const double> influent) {
  // The figures are computed from the scenario at the traced value, since its parameters also go
  // into the health flags. Conditions other than souring do not count here.
  const model::PlantFigures figures = core::scenario_figures(at, effluent, influent);
  const std::vector<model::HealthFlag> flags = model::health_flags(
      figures, effluent[model::effluent::pH], model::load_parameters(at.parameters.data()));
  for (const model::HealthFlag& f : flags) {
    if (f.condition == "souring") return true;
  }
  return false;
}

// One trace from a steady state at `start_value` towards `target`.
TraceBranch trace_from(const TraceStudy& study, const Scenario& start, double start_value,
                       double target, const std::filesystem::path& plugin_dir,
                       host::PluginCache* plugins, const std::function<bool()>& stop) {
  const scenarios::Formulation model = start.run.model;
  // Shared with the source's function, which reads the array whenever it is asked for values.
  // Writing to it therefore changes the feed without rebuilding the diagram.
  auto influent = std::make_shared<std::array<double, model::influent::kCount>>(start.influent);
  host::Source source{
      .label = std::string(core::kInfluentLabel),
      .width = model::influent::kCount,
      .values =
          [influent](double /*t*/, std::span<double> out) {
            std::copy(influent->begin(), influent->end(), out.begin());
          },
      .breakpoints = {},
  };
  host::Diagram diagram;
  core::build_standard_diagram(diagram, start, model, std::move(source), plugin_dir, plugins);
  // An influent number goes into the shared array; a parameter or a volume has to be set in the
  // diagram's blocks instead.
  const bool moves_influent = study.number.table == "influent";
  // Each value is applied to study.base and not to the scenario set before, or a load would
  // compound: 1.1 followed by 1.2 would give 1.32 times the base influent.
  const host::DiagramParameter parameter{study.number.label(), [&](double value) {
                                           const Scenario at =
                                               with_traced_value(study.base, study.number, value);
                                           if (moves_influent) {
                                             *influent = at.influent;
                                           } else {
                                             core::set_standard_parameters(diagram, at, model);
                                           }
                                         }};
  host::DiagramTraceOptions options;
  options.t = start.run.start;
  options.from = start_value;
  options.to = target;
  // The bounds are those of the whole range, whatever the start and direction. A trace from 2
  // towards 3 in a range of 1 to 3 may turn round and run back down to 1.
  options.lambda_min = std::min(study.from, study.to);
  options.lambda_max = std::max(study.from, study.to);
  for (const model::state::Index i : kBiomass) {
    options.watched.push_back(
        {std::string(core::kDigesterLabel), i, std::string(model::state::kSignals[i].name)});
  }
  options.arclength.tolerance = study.tolerance;
  // Fine enough along the number for a map, and a step that may grow to a
  // change of the states by their own size.
  options.arclength.max_lambda_step = std::abs(study.to - study.from) / 60.0;
  options.arclength.max_step = 1.0;
  options.arclength.stop = stop;

  TraceBranch branch;
  // observe reads the effluent and the states from this block, so it relies on being called while
  // the diagram stands at the reported point.
  host::BlockInstance& digester = diagram.block(std::string(core::kDigesterLabel));
  const auto observe = [&](std::size_t /*i*/, const host::BranchPoint& p) {
    // The figures depend on the scenario's own numbers, so the scenario is rebuilt for the value
    // of this point.
    const Scenario at = with_traced_value(study.base, study.number, p.lambda);
    TracePoint point;
    point.value = p.lambda;
    point.arclength = p.arclength;
    point.stable = p.stable;
    point.max_real_eigenvalue = p.max_real_eigenvalue;
    const std::span<const double> y = digester.output();
    const std::span<const double> x = digester.cont_states();
    // Copied, because the spans view the block's own storage, which changes as the trace moves on.
    point.effluent.assign(y.begin(), y.end());
    point.states.assign(x.begin(), x.end());
    point.recorded = recorded_values(study, at, point.effluent, *influent);
    point.soured = soured(at, point.effluent, *influent);
    branch.points.push_back(std::move(point));
  };
  const host::DiagramBranch traced =
      host::trace_steady_states(diagram, parameter, options, observe);
  // The tracer's point indices are used on branch.points, which holds as long as observe is called
  // once for each point, in order. If two special points share an index, the point keeps the later
  // label and the list keeps both.
  for (const host::SpecialPoint& sp : traced.branch.specials) {
    branch.points[sp.point].special = sp.label;
    branch.specials.push_back(
        {sp.kind, sp.label, traced.branch.points[sp.point].lambda, sp.eigenvalue, sp.point});
  }
  branch.end = traced.branch.end;
  branch.complete = traced.branch.complete;
  branch.stopped = traced.branch.stopped;
  branch.newton_iterations = traced.branch.newton_iterations;
  branch.residual_evals = traced.residual_evals;
  return branch;
}

// The steady state at `value`, solved as adm1 steady solves it from the
// start state of `start`, as a scenario that starts there.
Scenario steady_start(const TraceStudy& study, const Scenario& start, double value,
                      const std::filesystem::path& plugin_dir, host::PluginCache* plugins) {
  // The number is set before solving, so the returned scenario carries both the traced value and
  // the steady state that belongs to it.
  Scenario at = with_traced_value(start, study.number, value);
  const core::SteadyResult r = core::steady_scenario(at, plugin_dir, plugins);
  // run_trace lets this error through for its first branch, and notes it as a failure for the
  // later ones.
  if (!r.outcome.found) {
    throw std::runtime_error(fmt::format("no steady state to start a branch from at {} = {}: {}",
                                         study.number.label(), number_text(value),
                                         r.outcome.failure));
  }
  return core::with_start_from(std::move(at), r.effluent, r.states);
}

// Two traces from one start, the one towards `from` reversed in front.
TraceBranch joined(TraceBranch down, TraceBranch up) {
  // An empty `down` means that this direction was not traced, so `up` is already the whole branch.
  if (down.points.empty()) return up;
  TraceBranch b;
  // Arc length is counted anew from the far end of `down`. Lengths 0, 2, 5 there become 0, 3, 5
  // once reversed, and a point of `up` at 4 moves to 9.
  const double length = down.points.back().arclength;
  const std::size_t shift = down.points.size() - 1;
  // Testing before the decrement lets the unsigned index reach 0 without wrapping round.
  for (std::size_t i = down.points.size(); i-- > 0;) {
    TracePoint p = std::move(down.points[i]);
    p.arclength = length - p.arclength;
    b.points.push_back(std::move(p));
  }
  for (TraceSpecial s : down.specials) {
    // Special points follow their points: with three points in `down`, index 2 becomes 0 and index
    // 0 becomes 2.
    s.point = shift - s.point;
    b.specials.push_back(std::move(s));
  }
  std::reverse(b.specials.begin(), b.specials.end());
  // Starts at 1 because both traces begin at the same state, which `down` has already supplied.
  for (std::size_t i = 1; i < up.points.size(); ++i) {
    TracePoint p = std::move(up.points[i]);
    p.arclength += length;
    b.points.push_back(std::move(p));
  }
  for (TraceSpecial s : up.specials) {
    // The shared start is index 0 of `up` and index `shift` of the joined branch, so one offset
    // fits all of its indices.
    s.point += shift;
    b.specials.push_back(std::move(s));
  }
  if (up.points.empty()) {
    b.end = down.end;
    b.complete = down.complete;
    b.stopped = down.stopped;
  } else {
    b.end = fmt::format("one way: {}; the other: {}", down.end, up.end);
    // The joined branch is complete only if both directions are, but a stop in either marks it as
    // stopped.
    b.complete = down.complete && up.complete;
    b.stopped = down.stopped || up.stopped;
  }
  b.newton_iterations = down.newton_iterations + up.newton_iterations;
  b.residual_evals = down.residual_evals + up.residual_evals;
  return b;
}

// Whether two sets of states are one steady state, to well within the
// tracer's tolerance on either.
bool same_state(std::span<const double> a, std::span<const double> b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    // The tolerance is relative to the larger value, so 2.0 and 2.000001 agree. The floor of 1e-9
    // keeps it above zero for vanishing states: two values below the floor may differ by 1e-15.
    if (std::abs(a[i] - b[i]) > 1e-6 * std::max({std::abs(a[i]), std::abs(b[i]), 1e-9})) {
      return false;
    }
  }
  return true;
}

void check_range(const TraceStudy& study) {
  const std::string option = fmt::format("--trace {}={}:{}", study.number.label(),
                                         number_text(study.from), number_text(study.to));
  // Equal ends would give the trace no direction, and a largest step of zero in trace_from.
  if (!std::isfinite(study.from) || !std::isfinite(study.to) || study.from == study.to) {
    throw text::InputError(fmt::format("{}: the range needs two different finite ends", option));
  }
  for (const double end : {study.from, study.to}) {
    // Both ends are tried as whole scenarios before any steady state is solved, so an impossible
    // range is refused at once.
    const Scenario at = with_traced_value(study.base, study.number, end);
    if (const auto fault = scenarios::scenario_fault(at)) {
      throw text::InputError(
          fmt::format("{}: at {}, {}", option, number_text(end), fault->message));
    }
    // This covers the load factor too, since its table is also "influent".
    if (study.number.table == "influent" && end < 0.0) {
      throw text::InputError(fmt::format("{}: an influent value cannot be negative", option));
    }
  }
}

std::string short_number(double value) { return text::significant_text(value); }

// A stretch of stable points of one branch, and what bounds it at each end.
struct Piece {
  // An index into the result's branches; `first` and `last` are indices into that branch's points,
  // both included.
  std::size_t branch = 0;
  std::size_t first = 0;
  std::size_t last = 0;
  bool soured = false;
  // Values of the traced number at the two ends. They can lie beyond the outermost stable points,
  // because piece_end may place a boundary at or halfway to the next point.
  double at_first = 0.0;
  double at_last = 0.0;
  std::string why_first;
  std::string why_last;
};

// What ends a piece between its end point `inner` and the next point
// `outer` of the branch (none at the branch's end), and where.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

std::pair<double, std::string> piece_end(const TraceBranch& b, std::size_t inner,
                                         std::size_t outer) {
  const TracePoint& p = b.points[inner];
  // A labelled special point gives the best reason, so it comes before the other cases, first on
  // the stable side and then on the neighbour beyond.
  if (!p.special.empty()) return {p.value, p.special};
  if (outer == kNone) {
    // margin_text compares the reason with "the end of the trace", so the wording must change in
    // both places together.
    return {p.value, b.complete ? "the end of the trace" : "where the trace stopped early"};
  }
  const TracePoint& q = b.points[outer];
  if (!q.special.empty()) return {q.value, q.special};
  // Without a special point, the change lies somewhere between the two points and the middle is
  // taken: stable at 10 and unstable at 12 gives 11.
  return {0.5 * (p.value + q.value), "loss of stability"};
}

// Cuts each branch into its longest runs of stable points. Points that are stable, stable,
// unstable, stable give the pieces 0 to 1 and 3 to 3.
std::vector<Piece> stable_pieces(const TraceResult& r) {
  std::vector<Piece> pieces;
  for (std::size_t k = 0; k < r.branches.size(); ++k) {
    const TraceBranch& b = r.branches[k];
    std::size_t i = 0;
    while (i < b.points.size()) {
      if (!b.points[i].stable) {
        ++i;
        continue;
      }
      Piece piece;
      piece.branch = k;
      piece.first = i;
      while (i + 1 < b.points.size() && b.points[i + 1].stable) ++i;
      piece.last = i;
      // The whole stretch takes the health of its first point, even if the flag changes further
      // along.
      piece.soured = b.points[piece.first].soured;
      const std::size_t before = piece.first == 0 ? kNone : piece.first - 1;
      const std::size_t after = piece.last + 1 < b.points.size() ? piece.last + 1 : kNone;
      std::tie(piece.at_first, piece.why_first) = piece_end(b, piece.first, before);
      std::tie(piece.at_last, piece.why_last) = piece_end(b, piece.last, after);
      pieces.push_back(std::move(piece));
      ++i;
    }
  }
  return pieces;
}

std::string origin_text(const TracedNumber& n, double value) {
  return fmt::format("from {} = {}", n.label(), number_text(value));
}

}  // namespace

std::string TracedNumber::label() const {
  // The load keeps its table in the label because "load" is no stored number of the scenario.
  if (is_load()) return "influent.load";
  return name;
}

TracedNumber traced_number(std::string_view text) {
  // Handled before the lookups, as the load is a factor over several influent values and not an
  // entry of the table. The unit "-" makes margin_text print none.
  if (text == "influent.load" || text == "load") return {"influent", "load", "-"};
  const std::size_t dot = text.find('.');
  const std::string shown = fmt::format("'{}'", text);
  if (dot != std::string_view::npos) {
    const std::string_view table = text.substr(0, dot);
    const std::string_view name = text.substr(dot + 1);
    // The table is tested before the name, so that a number of another table is answered with the
    // tables allowed and not with a spelling hint.
    if (std::find(kTracedTables.begin(), kTracedTables.end(), table) == kTracedTables.end()) {
      throw text::InputError(
          fmt::format("--trace {}: only numbers of [influent], [parameters] "
                      "and [volumes] can be traced, or influent.load",
                      shown));
    }
    if (const auto unit = unit_in(table, name)) {
      return {std::string(table), std::string(name), *unit};
    }
    throw text::InputError(
        fmt::format("--trace {}: {}", shown, scenarios::unknown_name_message(table, name)));
  }
  // A bare name is looked up in all the tables instead of stopping at the first match, so that a
  // name found in two of them is refused and not silently settled by their order.
  std::vector<TracedNumber> found;
  for (const std::string_view table : kTracedTables) {
    if (const auto unit = unit_in(table, text)) {
      found.push_back({std::string(table), std::string(text), *unit});
    }
  }
  if (found.size() == 1) return found.front();
  if (found.size() > 1) {
    throw text::InputError(
        fmt::format("--trace {0} names a number of [{1}] and of [{2}]; write {1}.{3} or {2}.{3}",
                    shown, found[0].table, found[1].table, text));
  }
  std::string message = fmt::format(
      "--trace {}: no number of [influent], [parameters] or "
      "[volumes] has this name, nor is it influent.load",
      shown);
  // Borrows the suggestion of the first table that has one, cutting its message at "did you mean";
  // the search depends on that wording.
  for (const std::string_view table : kTracedTables) {
    const std::string hint = scenarios::unknown_name_message(table, text);
    const std::size_t mean = hint.find("did you mean");
    if (mean != std::string::npos) {
      fmt::format_to(std::back_inserter(message), "; {}", hint.substr(mean));
      break;
    }
  }
  throw text::InputError(message);
}

double traced_value(const Scenario& s, const TracedNumber& n) {
  // The load is a multiple of the scenario's own influent, so its present value is 1 by
  // definition.
  if (n.is_load()) return 1.0;
  return scenarios::value_by_name(s, n.table, n.name);
}

Scenario with_traced_value(Scenario s, const TracedNumber& n, double value) {
  if (n.is_load()) {
    // Scales the entries before Q_D and leaves Q_D and those after it alone. A load of 1.5 turns
    // an entry of 2.0 into 3.0.
    for (std::size_t i = 0; i < model::influent::Q_D; ++i) s.influent[i] *= value;
  } else {
    // The lookup returns a reference into this function's own copy, so the caller's scenario does
    // not change.
    scenarios::value_by_name(s, n.table, n.name) = value;
  }
  return s;
}

std::string margin_text(const TraceStudy& study, const TraceResult& result) {
  const std::string name = study.number.label();
  const std::string unit = study.number.unit == "-" ? "" : fmt::format(" {}", study.number.unit);
  const auto value_text = [&](double v) {
    return fmt::format("{} = {}{}", name, short_number(v), unit);
  };
  if (result.branches.empty() || result.branches.front().points.empty()) {
    return "no branch was traced";
  }
  const std::vector<Piece> pieces = stable_pieces(result);
  // The starting stretch must contain the very first point of the first branch. If that point is
  // unstable, there is no margin to measure.
  const auto start = std::find_if(pieces.begin(), pieces.end(),
                                  [](const Piece& p) { return p.branch == 0 && p.first == 0; });
  if (start == pieces.end()) {
    return fmt::format("the steady state at {} is unstable: the digester does not stay there",
                       value_text(study.from));
  }
  const bool up = study.to > study.from;
  const auto health = [](const Piece& p) { return std::string(p.soured ? "soured" : "healthy"); };
  // Along a branch, the number runs either way; the end towards `to` is the
  // one further that way.
  const auto towards_to = [&](const Piece& p) {
    // A piece is stored in the order it was traced, not by value. With an upward range, a piece
    // traced from 5 down to 2 has its end towards `to` at its first point, 5, and the other at 2.
    const bool last_further = up ? p.at_last >= p.at_first : p.at_last <= p.at_first;
    return last_further ? std::pair{p.at_last, p.why_last} : std::pair{p.at_first, p.why_first};
  };
  const auto towards_from = [&](const Piece& p) {
    const bool last_further = up ? p.at_last >= p.at_first : p.at_last <= p.at_first;
    return last_further ? std::pair{p.at_first, p.why_first} : std::pair{p.at_last, p.why_last};
  };
  std::string text;
  const auto out = std::back_inserter(text);
  const auto [end, why] = towards_to(*start);
  if (why == "the end of the trace") {
    fmt::format_to(out, "the {} branch holds over the whole range, to {}", health(*start),
                   value_text(end));
  } else {
    fmt::format_to(out, "the {} branch ends at {}", health(*start), value_text(end));
    // A present value of zero allows no ratio. Otherwise an end at 0.6 with 0.4 today reads as 1.5
    // times today's value.
    if (result.today != 0.0) {
      fmt::format_to(out, ", {} times today's value", short_number(end / result.today));
    }
    fmt::format_to(out, " ({})", why);
  }
  // The stable stretch the digester is caught on beyond: of the other
  // health, reaching furthest towards `to`.
  const Piece* other = nullptr;
  for (const Piece& p : pieces) {
    if (&p == &*start || p.soured == start->soured) continue;
    // The comparison is strict, so of two pieces reaching equally far the one found first stays.
    if (other == nullptr || (up ? towards_to(p).first > towards_to(*other).first
                                : towards_to(p).first < towards_to(*other).first)) {
      other = &p;
    }
  }
  if (other == nullptr) {
    text += "; no stable branch of another kind was found";
    // The hint is left out when another starting point was already asked for, as the second branch
    // would be no news then.
    if (!study.both_ways && !study.from_state) {
      fmt::format_to(out, " (--both-ways traces back from {} too)", value_text(study.to));
    }
    return text;
  }
  // The return point is the other branch's end towards `from`. If the healthy branch ends at 3 on
  // the way up and the soured one reaches down to 2, the digester recovers only below 2.
  const auto [back, back_why] = towards_from(*other);
  const std::string side = up ? "below" : "above";
  if (back_why == "the end of the trace") {
    fmt::format_to(out,
                   "; from the {0} branch the digester does not recover within the traced "
                   "range: it stays {0} {1} to {2}",
                   health(*other), up ? "down" : "up", value_text(back));
  } else if (back_why.rfind("branch point", 0) == 0) {
    // Another branch crosses there; which one the digester moves to is not
    // traced.
    fmt::format_to(out,
                   "; the digester leaves the {} branch only {} {} ({}, where another branch "
                   "crosses it)",
                   health(*other), side, value_text(back), back_why);
  } else {
    fmt::format_to(out, "; from the {} branch the digester recovers only {} {} ({})",
                   health(*other), side, value_text(back), back_why);
  }
  return text;
}

TraceResult run_trace(const TraceStudy& study, const std::filesystem::path& plugin_dir,
                      const std::function<bool()>& stop, host::PluginCache* plugins) {
  // Faults of the request are thrown before the clock starts and before anything is solved.
  check_range(study);
  if (study.base.influent_table) {
    throw text::InputError(
        "a trace follows steady states under a constant influent, and this scenario's lab "
        "analyses have times; characterise a single sample without a `time` column");
  }
  if (study.base.influent_file) {
    throw text::InputError(
        fmt::format("a trace follows steady states under a constant influent, and this "
                    "scenario's comes from '{}'; leave out [influent] file",
                    study.base.influent_file->string()));
  }
  const auto started = std::chrono::steady_clock::now();
  TraceResult result;
  result.today = traced_value(study.base, study.number);
  // Once asked, the stop is not asked again: what was traced is the result.
  const auto stopped = [&] {
    if (!result.stopped && stop && stop()) result.stopped = true;
    return result.stopped;
  };
  const auto add = [&](TraceBranch b) {
    // A stop seen inside a trace is carried over to the result, so the later branches are not
    // begun.
    if (b.stopped) result.stopped = true;
    result.branches.push_back(std::move(b));
  };
  // Every normal return passes through here, so a stopped trace also gets its sentence and its
  // time. With no branch yet, the sentence says so.
  const auto finish = [&] {
    result.margin = margin_text(study, result);
    result.wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
  };
  if (stopped()) return finish();
  host::PluginCache own;
  // Without a cache from the caller, all the solves and traces of this call share a local one.
  if (plugins == nullptr) plugins = &own;

  // Outside any try block: without this first steady state there is nothing to report, so its
  // failure ends the call.
  const Scenario first = steady_start(study, study.base, study.from, plugin_dir, plugins);
  TraceBranch b1 = trace_from(study, first, study.from, study.to, plugin_dir, plugins, stop);
  b1.origin = origin_text(study.number, study.from);
  add(std::move(b1));

  if (study.both_ways && !stopped()) {
    try {
      const Scenario back = steady_start(study, study.base, study.to, plugin_dir, plugins);
      const TraceBranch& b = result.branches.front();
      // The first branch must have ended exactly at `to` and in the same states. If it turned
      // back, stopped short or reached another steady state, the second branch is traced.
      const bool on_first = !b.points.empty() && b.points.back().value == study.to &&
                            same_state(b.points.back().states, back.initial_state);
      if (on_first) {
        result.note = fmt::format(
            "the steady state found at {} = {} lies on the first branch, traced "
            "already",
            study.number.label(), number_text(study.to));
      } else if (!stopped()) {
        TraceBranch b2 = trace_from(study, back, study.to, study.from, plugin_dir, plugins, stop);
        b2.origin = origin_text(study.number, study.to);
        add(std::move(b2));
      }
    } catch (const text::InputError&) {
      // An input error leaves the function, while a solver failure costs this branch alone and is
      // kept as a message beside the first one.
      throw;
    } catch (const std::runtime_error& e) {
      result.failures.push_back(fmt::format("no branch traced back: {}", e.what()));
    }
  }
  if (study.from_state && !stopped()) {
    // The branch starts where the given state lay, which may be inside the range. For the load
    // this is 1.
    const double at = traced_value(*study.from_state, study.number);
    const double lo = std::min(study.from, study.to);
    const double hi = std::max(study.from, study.to);
    // Written as a negated test so that a value that is not a number is refused as well.
    if (!(at >= lo && at <= hi)) {
      throw text::InputError(fmt::format("{}: its {} = {} lies outside the traced range [{}, {}]",
                                         study.from_state_name, study.number.label(),
                                         number_text(at), number_text(lo), number_text(hi)));
    }
    Scenario start = study.base;
    // Only the start state is taken over; all other numbers stay those of the base scenario. The
    // state need not be steady under them, which is why it is solved again before tracing.
    start.initial_state = study.from_state->initial_state;
    start.acid_base_start = study.from_state->acid_base_start;
    start.hydrogen_start = study.from_state->hydrogen_start;
    try {
      const Scenario polished = steady_start(study, start, at, plugin_dir, plugins);
      TraceBranch up;
      TraceBranch down;
      // A start at one end leaves nothing to trace that way, and the empty branch is what joined
      // expects.
      if (at != study.to && !stopped()) {
        up = trace_from(study, polished, at, study.to, plugin_dir, plugins, stop);
      }
      // A stop during the upward trace skips this one, and the part already traced is still added.
      if (at != study.from && !up.stopped && !stopped()) {
        down = trace_from(study, polished, at, study.from, plugin_dir, plugins, stop);
      }
      TraceBranch b = joined(std::move(down), std::move(up));
      b.origin = fmt::format("from the state in {} ({} = {})", study.from_state_name,
                             study.number.label(), number_text(at));
      add(std::move(b));
    } catch (const text::InputError&) {
      throw;
    } catch (const std::runtime_error& e) {
      result.failures.push_back(fmt::format("no branch traced from the state in {}: {}",
                                            study.from_state_name, e.what()));
    }
  }
  return finish();
}

}  // namespace adm1::studies
