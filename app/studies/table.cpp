/*
 * Turns one run of a sweep into one CSV line and puts lines that finish out of order back into
 * order. A row starts from the scenario the plan gives for its run: the physical checks come
 * first, the simulation follows if they report no error, and the varied values, recorded figures
 * and status are then joined. Header and row walk the factors and then the records in the same
 * order, which keeps the columns aligned. The row queue shares its map and counters between
 * threads under one mutex.
 */
#include "app/studies/table.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "scenarios/physical_checks.hpp"
#include "text/number_text.hpp"

namespace adm1::studies {
namespace {

// A field as CSV wants it: quoted, quotes doubled, when it holds a comma, a
// quote or a line break.
std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// The quantities a sweep watches, each once, in the order first asked.
std::vector<Quantity> watched_quantities(const SweepStudy& study) {
  // Several statistics of one quantity share one slot: end.pH and min.pH give a single entry here,
  // and table_row finds its index again by equality.
  std::vector<Quantity> quantities;
  for (const Recorded& r : study.record) {
    if (std::find(quantities.begin(), quantities.end(), r.quantity) == quantities.end()) {
      quantities.push_back(r.quantity);
    }
  }
  return quantities;
}

}  // namespace

std::string table_header(const SweepStudy& study) {
  std::string names = "run";
  std::string units = "# unit";
  for (const Factor& f : study.factors) {
    fmt::format_to(std::back_inserter(names), ",{}", f.column());
    fmt::format_to(std::back_inserter(units), ",{}", csv_field(f.unit));
  }
  for (const Recorded& r : study.record) {
    fmt::format_to(std::back_inserter(names), ",{}", r.column());
    fmt::format_to(std::back_inserter(units), ",{}", csv_field(r.unit));
  }
  // The units line ends in an empty field for the status, so both lines hold equally many commas.
  return fmt::format("{},status\n{},\n", names, units);
}

std::string run_status(const Watched& w) {
  if (w.completed) return "ok";
  std::string reason = w.failure;
  // Even inside quotes, a line feed would spread the row over two lines of the file.
  std::replace(reason.begin(), reason.end(), '\n', ' ');
  return fmt::format("failed at t = {} d: {}", text::number_text(w.t_reached), reason);
}

std::string table_row(const Plan& plan, std::size_t run, const RunContext& context) {
  const SweepStudy& study = plan.study();
  const std::vector<Quantity> watched = watched_quantities(study);
  const bool flowsheet = !study.stages.empty();
  // A single digester becomes a flowsheet without stages, so the checks below serve both cases.
  const scenarios::Flowsheet sheet =
      flowsheet ? plan.flowsheet(run)
                : scenarios::Flowsheet{.plant = plan.scenario(run), .stages = {}};
  // What the physical checks refuse is not run; the row says why.
  std::string refused;
  const scenarios::InfluentTable* influent = context.influent ? &*context.influent : nullptr;
  const auto check = [&](const scenarios::Scenario& s, const std::string& prefix) {
    for (const scenarios::Finding& finding : scenarios::check_scenario(s, nullptr, influent)) {
      if (finding.severity == scenarios::Severity::error && refused.empty()) {
        refused = fmt::format("not run: {}{}", prefix, finding.message);
      }
    }
  };
  check(sheet.plant, "");
  for (const scenarios::Stage& stage : sheet.stages) {
    check(stage.scenario, fmt::format("digester '{}': ", stage.name));
  }
  Watched w;
  if (refused.empty()) {
    w = flowsheet ? run_watched(sheet, watched, false, context)
                  : run_watched(sheet.plant, watched, false, context);
  }
  std::string row = std::to_string(run);
  for (std::size_t f = 0; f < study.factors.size(); ++f) {
    fmt::format_to(std::back_inserter(row), ",{}", text::number_text(plan.value(run, f)));
  }
  for (const Recorded& r : study.record) {
    row += ',';
    // The comma is already written, so a run that did not complete leaves an empty field and keeps
    // its columns.
    if (!w.completed) continue;
    // The search succeeds because `watched` was built from these same records.
    const auto at = static_cast<std::size_t>(std::find(watched.begin(), watched.end(), r.quantity) -
                                             watched.begin());
    const std::vector<double>* figures = nullptr;
    switch (r.statistic) {
      case Statistic::end:
        figures = &w.end;
        break;
      case Statistic::min:
        figures = &w.min;
        break;
      case Statistic::max:
        figures = &w.max;
        break;
      case Statistic::mean:
        figures = &w.mean;
        break;
      case Statistic::days_unhealthy:
        figures = &w.end;  // the days over the whole run
        break;
    }
    row += text::number_text((*figures)[at]);
  }
  return fmt::format("{},{}\n", row, csv_field(refused.empty() ? run_status(w) : refused));
}

OrderedRows::OrderedRows(std::size_t count, Writer write, Progress progress)
    : count_(count), write_(std::move(write)), progress_(std::move(progress)) {}

// With a count of 3, rows arriving as 2, 0, 1 write nothing, then row 0, then rows 1 and 2. The
// writer and the progress callback run under the lock, so they must not call back into this
// object.
void OrderedRows::put(std::size_t index, std::string row) {
  const std::lock_guard lock(mutex_);
  if (index >= count_ || index < next_ || pending_.contains(index)) {
    throw std::logic_error(fmt::format("sweep row {} out of range or twice", index));
  }
  pending_.emplace(index, std::move(row));
  ++done_;
  for (auto first = pending_.begin(); first != pending_.end() && first->first == next_;
       first = pending_.erase(first)) {
    write_(first->second);
    ++next_;
  }
  // Counts rows received, which may be ahead of the rows written.
  if (progress_) progress_(done_);
}

bool OrderedRows::complete() const {
  const std::lock_guard lock(mutex_);
  return next_ == count_;
}

}  // namespace adm1::studies
