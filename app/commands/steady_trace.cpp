/*
 * Turns the text options of a steady-state trace into a study, runs it and delivers the results.
 * The output paths are checked first, then the number, its range and the recorded quantities are
 * resolved, so bad input throws before any tracing. The trace result then goes to the table, the
 * plot and standard output in that order, and only afterwards is it judged: an interrupted or
 * incomplete trace throws once its points are out, and a complete one returns 0.
 */
#include "app/commands/steady_trace.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <iterator>
#include <optional>
#include <system_error>
#include <vector>

#include "app/commands/command_support.hpp"
#include "app/formats/file_identity.hpp"
#include "app/formats/plot.hpp"
#include "app/formats/scenario_file.hpp"
#include "app/studies/output.hpp"
#include "app/studies/quantities.hpp"
#include "app/studies/trace.hpp"
#include "app/studies/trace_output.hpp"
#include "text/input_error.hpp"

namespace adm1::commands {
namespace {

// The quantities drawn and tabled when --record names none.
constexpr const char* kDefaultRecord = "pH,q_ch4_normal,S_ac";

// Accepts the text only if from_chars consumes it to the last character, so "1x", " 1" and "+1"
// are refused. It would parse "inf" and "nan", which is why finiteness is tested separately.
// `whole` and `end` serve the message alone.
double parsed_number(const std::string& text, const std::string& whole, const char* end) {
  double value = 0.0;
  const char* first = text.data();
  const char* last = first + text.size();
  const auto [ptr, error] = std::from_chars(first, last, value);
  if (text.empty() || error != std::errc() || ptr != last || !std::isfinite(value)) {
    throw text::InputError(
        fmt::format("--trace '{}': the {} '{}' is not a finite number; write "
                    "NAME=FROM:TO, e.g. X_ch=1:300",
                    whole, end, text));
  }
  return value;
}

studies::TraceStudy study_from(const TraceCommandOptions& o, const scenarios::Scenario& s) {
  const std::size_t equals = o.trace.find('=');
  // The colon is looked for only after the equals sign. For "X_ch=1:300" equals is 4 and colon is
  // 6, so the name is "X_ch", the start is one character from index 5 and the end is all from
  // index 7.
  const std::size_t colon = o.trace.find(':', equals == std::string::npos ? 0 : equals);
  if (equals == std::string::npos || colon == std::string::npos) {
    throw text::InputError(
        fmt::format("--trace '{}': write NAME=FROM:TO, e.g. X_ch=1:300", o.trace));
  }
  studies::TraceStudy study;
  study.base = s;
  study.number = studies::traced_number(o.trace.substr(0, equals));
  study.from = parsed_number(o.trace.substr(equals + 1, colon - equals - 1), o.trace, "start");
  study.to = parsed_number(o.trace.substr(colon + 1), o.trace, "end");
  study.both_ways = o.both_ways;
  study.tolerance = o.tolerance;
  std::string names = o.record.empty() ? kDefaultRecord : o.record;
  std::size_t start = 0;
  // min() turns a missing comma into the end of the text, so the last name is taken like the
  // others and start then becomes size + 1, which ends the loop. Because of the <=, a trailing
  // comma yields one more, empty name, which goes through the same lookup.
  while (start <= names.size()) {
    const std::size_t comma = std::min(names.find(',', start), names.size());
    const std::string name = names.substr(start, comma - start);
    const auto q = studies::quantity_by_name(name, s.run.model);
    if (!q) {
      throw text::InputError(fmt::format(
          "--record: {}",
          studies::unknown_quantity_message(fmt::format("'{}'", name), name, s.run.model)));
    }
    if (const auto why = studies::not_of_a_state(*q)) {
      throw text::InputError(fmt::format("--record: {}", *why));
    }
    study.record.push_back(*q);
    start = comma + 1;
  }
  // The scenario `s` is handed to the reader along with the file. Without the option, both
  // from_state fields keep their defaults.
  if (!o.from_state.empty()) {
    study.from_state = formats::read_scenario_file(o.from_state, s);
    study.from_state_name = o.from_state;
  }
  return study;
}

// Must run before the table is opened and the trace is computed. The plot format is looked up here
// only for its check; the value is discarded.
void check_files(const TraceCommandOptions& o) {
  CommandFiles files;
  files.writes("--output", o.output);
  files.writes("--plot", o.plot);
  files.reads("the scenario file", o.scenario_file);
  files.reads("--from-state", o.from_state);
  files.check();
  if (!o.plot.empty()) (void)formats::plot_format_for(o.plot);  // before the trace
}

}  // namespace

int trace_steady_states(const TraceCommandOptions& o, const scenarios::Scenario& s,
                        const std::string& plugin_dir, Interruption& interruption) {
  check_files(o);
  const studies::TraceStudy study = study_from(o, s);
  // Stays empty without --output. Since commit() comes only after the whole table is written, an
  // exception from the trace leaves the output uncommitted.
  std::optional<studies::TableOutput> table;
  if (!o.output.empty()) table.emplace(o.output);
  // Asked at every step: a step of the tracer is a Newton solve with its
  // eigenvalues, long beside the read of the signals.
  const studies::TraceResult result =
      studies::run_trace(study, plugin_dir_or_default(plugin_dir),
                         [&interruption] { return interruption.requested(); });
  // Reached by stopped and failed traces too: the messages thrown below tell the user that the
  // traced points were kept, so these writes have to come first.
  if (table) {
    table->write(studies::trace_table(study, result));
    table->commit();
  }
  if (!o.plot.empty() && !result.stopped) studies::draw_trace_plot(study, result, o.plot);
  if (o.json) {
    std::cout << studies::trace_json(study, result).dump(2) << '\n';
  } else {
    std::cout << studies::trace_summary(study, result);
  }
  // Flushed before any throw below, so the summary is out ahead of the failure's message.
  std::cout.flush();
  // Tested before the failures, so a signal decides the exit status even if branches also ended
  // early: SIGINT, signal 2, gives 130.
  if (result.stopped) {
    std::size_t points = 0;
    for (const studies::TraceBranch& b : result.branches) points += b.points.size();
    std::string message = fmt::format("{}; the trace keeps the {} points traced so far",
                                      interruption.interrupted_text(), points);
    const auto out = std::back_inserter(message);
    if (!o.output.empty()) fmt::format_to(out, " in '{}'", o.output);
    if (!o.plot.empty()) {
      fmt::format_to(out, "; no plot was drawn, '{}' was left as it was", o.plot);
    }
    throw CommandFailure{interruption.exit_status(), message};
  }
  // Collects every failure and unfinished branch into one message. The separator is chosen before
  // the text is appended, so the first entry gets none and later ones get "; ". Branches are
  // numbered from 1 for the reader.
  std::string stopped;
  const auto out = std::back_inserter(stopped);
  for (const std::string& f : result.failures) {
    fmt::format_to(out, "{}{}", stopped.empty() ? "" : "; ", f);
  }
  for (std::size_t i = 0; i < result.branches.size(); ++i) {
    if (!result.branches[i].complete) {
      fmt::format_to(out, "{}branch {} stopped early: {}", stopped.empty() ? "" : "; ", i + 1,
                     result.branches[i].end);
    }
  }
  if (!stopped.empty()) {
    throw CommandFailure{kRunError, fmt::format("{} (what was traced is written)", stopped)};
  }
  return 0;
}

}  // namespace adm1::commands
