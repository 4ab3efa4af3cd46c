/*
 * Formats a finished trace for the user as CSV, JSON, plain text and a gnuplot picture. The four
 * formatters only read the study and the result, and can be called in any order; drawing builds
 * the script first, then feeds it to gnuplot and commits the picture. The study must be the one
 * the result was traced from, because `recorded[k]` of a point is taken to belong to
 * `study.record[k]`, and a special point finds its recorded values through its index into the
 * points of its own branch. A number that is NaN becomes an empty cell, a null or a gap in a line,
 * depending on the output.
 */
#include "app/studies/trace_output.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <iterator>
#include <sstream>

#include "app/formats/plot.hpp"
#include "app/formats/replacement_file.hpp"
#include "text/number_text.hpp"

namespace adm1::studies {
namespace {

using text::number_text;

// Quotes a CSV cell only when it holds a comma, a quote or a line break; inner quotes are doubled,
// so `a "b", c` becomes `"a ""b"", c"`. A line break turns into a space, which keeps one point on
// one line of the table.
std::string field(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c == '\n' ? ' ' : c;
  }
  return quoted + "\"";
}

std::string short_number(double value) { return text::significant_text(value); }

// Only NaN gives an empty cell; an infinity still goes through number_text.
std::string value_or_empty(double v) { return std::isnan(v) ? std::string() : number_text(v); }

// JSON has no NaN, so an unknown value is stored as null and the column keeps its length and its
// alignment with the others.
nlohmann::ordered_json json_number(double v) {
  if (std::isnan(v)) return nullptr;
  return v;
}

std::string kind_key(host::SpecialKind kind) {
  std::string k = host::special_kind_name(kind);
  for (char& c : k) c = c == ' ' ? '_' : static_cast<char>(std::tolower(c));
  return k;
}

}  // namespace

std::string trace_table(const TraceStudy& study, const TraceResult& result) {
  // The header and the unit row grow side by side and must stay in step, cell for cell. With one
  // quantity q in kg and a traced number in m3, the unit row reads `# unit,m3,-,kg,,1/d,`: the
  // empty cells stand under stable and special, which have no unit.
  std::string names = fmt::format("branch,{},arclength", study.number.label());
  std::string units = fmt::format("# unit,{},-", field(study.number.unit));
  for (const NamedQuantity& q : study.record) {
    fmt::format_to(std::back_inserter(names), ",{}", q.name);
    fmt::format_to(std::back_inserter(units), ",{}", field(q.unit));
  }
  std::string text = fmt::format("{},stable,max_real_eigenvalue,special\n{},,1/d,\n", names, units);
  const auto out = std::back_inserter(text);
  for (std::size_t b = 0; b < result.branches.size(); ++b) {
    for (const TracePoint& p : result.branches[b].points) {
      // Branches are numbered from 1 here, as in the summary and in the plot's legend, while the
      // data blocks of the plot script count from 0.
      fmt::format_to(out, "{},{},{}", b + 1, number_text(p.value), number_text(p.arclength));
      for (const double v : p.recorded) fmt::format_to(out, ",{}", value_or_empty(v));
      fmt::format_to(out, ",{},{},{}\n", p.stable ? "1" : "0",
                     value_or_empty(p.max_real_eigenvalue), field(p.special));
    }
  }
  return text;
}

nlohmann::ordered_json trace_json(const TraceStudy& study, const TraceResult& result) {
  nlohmann::ordered_json report;
  report["model"] = std::string(scenarios::model_name(study.base.run.model));
  // Each inner pair starts with a string, so nlohmann reads the outer list as an object and not as
  // an array of arrays.
  report["traced"] = {{"name", study.number.label()},
                      {"table", study.number.table},
                      {"unit", study.number.unit},
                      {"from", study.from},
                      {"to", study.to},
                      {"today", result.today}};
  nlohmann::ordered_json branches = nlohmann::ordered_json::array();
  std::size_t total = 0;
  for (const TraceBranch& b : result.branches) {
    nlohmann::ordered_json branch;
    branch["origin"] = b.origin;
    branch["end"] = b.end;
    branch["complete"] = b.complete;
    nlohmann::ordered_json points;
    // Points are stored by column, one array per quantity, and entry i of each array belongs to
    // point i. Creating the arrays before the loop fixes their order in the output and gives a
    // branch without points empty arrays instead of absent keys.
    points["value"] = nlohmann::ordered_json::array();
    points["arclength"] = nlohmann::ordered_json::array();
    for (const NamedQuantity& q : study.record) points[q.name] = nlohmann::ordered_json::array();
    points["stable"] = nlohmann::ordered_json::array();
    points["max_real_eigenvalue"] = nlohmann::ordered_json::array();
    points["special"] = nlohmann::ordered_json::array();
    for (const TracePoint& p : b.points) {
      points["value"].push_back(p.value);
      points["arclength"].push_back(p.arclength);
      for (std::size_t k = 0; k < study.record.size(); ++k) {
        points[study.record[k].name].push_back(json_number(p.recorded[k]));
      }
      points["stable"].push_back(p.stable);
      points["max_real_eigenvalue"].push_back(json_number(p.max_real_eigenvalue));
      points["special"].push_back(p.special);
    }
    total += b.points.size();
    branch["points"] = std::move(points);
    nlohmann::ordered_json specials = nlohmann::ordered_json::array();
    for (const TraceSpecial& s : b.specials) {
      nlohmann::ordered_json special;
      special["kind"] = kind_key(s.kind);
      special["label"] = s.label;
      special["value"] = s.value;
      special["eigenvalue"] = {{"re", s.eigenvalue.real()}, {"im", s.eigenvalue.imag()}};
      nlohmann::ordered_json recorded;
      for (std::size_t k = 0; k < study.record.size(); ++k) {
        // `s.point` indexes the points of this same branch, so specials must never be paired with
        // another branch's points.
        recorded[study.record[k].name] = json_number(b.points[s.point].recorded[k]);
      }
      special["recorded"] = std::move(recorded);
      specials.push_back(std::move(special));
    }
    branch["specials"] = std::move(specials);
    branch["stats"] = {{"newton_iterations", b.newton_iterations},
                       {"residual_evals", b.residual_evals}};
    branches.push_back(std::move(branch));
  }
  report["branches"] = std::move(branches);
  report["margin"] = result.margin;
  // These two keys appear only when there is something to say; a reader of the JSON must not count
  // on them.
  if (!result.note.empty()) report["note"] = result.note;
  if (!result.failures.empty()) report["failures"] = result.failures;
  nlohmann::ordered_json units;
  units["value"] = study.number.unit;
  units["arclength"] = "-";
  for (const NamedQuantity& q : study.record) units[q.name] = q.unit;
  units["max_real_eigenvalue"] = "1/d";
  units["eigenvalue"] = "1/d";
  report["units"] = std::move(units);
  report["stats"] = {{"points", total}, {"wall_seconds", result.wall_seconds}};
  return report;
}

std::string trace_summary(const TraceStudy& study, const TraceResult& result) {
  const std::string name = study.number.label();
  // A unit of "-" marks a number without dimension and is left out; otherwise the text carries its
  // own leading space, so the formats below add none.
  const std::string unit = study.number.unit == "-" ? "" : fmt::format(" {}", study.number.unit);
  std::string text = fmt::format(
      "steady states of the {} digester traced along {} from {} to {}{} (today {}{}):\n",
      scenarios::model_name(study.base.run.model), name, short_number(study.from),
      short_number(study.to), unit, short_number(result.today), unit);
  const auto out = std::back_inserter(text);
  for (std::size_t i = 0; i < result.branches.size(); ++i) {
    const TraceBranch& b = result.branches[i];
    fmt::format_to(out, "\nbranch {}, {}: {} points; {}\n", i + 1, b.origin, b.points.size(),
                   b.end);
    // Its stretches of one stability and one verdict of the health checks,
    // each from where the last ended.
    std::size_t first = 0;
    double from = b.points.empty() ? 0.0 : b.points[0].value;
    // Runs one step past the last point so that the final stretch is closed too; the test for the
    // end comes first in `ends`, which keeps `points[k]` from being read there. Take values 1, 2,
    // 3, 4, the first two stable, the others unstable. If the point at 2 is special, the stretches
    // are 1 to 2 and 2 to 4; if it is plain, they are 1 to 3 and 3 to 4. A branch without points
    // never enters the loop.
    for (std::size_t k = 1; k <= b.points.size(); ++k) {
      const bool ends = k == b.points.size() || b.points[k].stable != b.points[first].stable ||
                        b.points[k].soured != b.points[first].soured;
      if (!ends) continue;
      // A special point just before the change is where it happens.
      const double until = k == b.points.size()               ? b.points[k - 1].value
                           : !b.points[k - 1].special.empty() ? b.points[k - 1].value
                                                              : b.points[k].value;
      const TracePoint& p = b.points[first];
      fmt::format_to(out, "  {}, {}: {} = {} to {}{}\n", p.stable ? "stable" : "unstable",
                     p.soured ? "souring flagged" : "healthy", name, short_number(from),
                     short_number(until), unit);
      first = k;
      from = until;
    }
    for (const TraceSpecial& s : b.specials) {
      fmt::format_to(out, "  {} at {} = {}{} (eigenvalue {}", s.label, name, number_text(s.value),
                     unit, short_number(s.eigenvalue.real()));
      // The sign is written apart from the size, hence the absolute value: an imaginary part of
      // -0.5 prints as "- 0.5i". A real eigenvalue gets no second term.
      if (s.eigenvalue.imag() != 0.0) {
        fmt::format_to(out, " {} {}i", s.eigenvalue.imag() > 0 ? "+" : "-",
                       short_number(std::abs(s.eigenvalue.imag())));
      }
      // Appending directly can be mixed with writes through `out`, since a back inserter refers to
      // the string itself and not to a position that growth could invalidate.
      text += " 1/d)";
      for (std::size_t k = 0; k < study.record.size(); ++k) {
        fmt::format_to(out, ", {} {}", study.record[k].name,
                       short_number(b.points[s.point].recorded[k]));
      }
      text += "\n";
    }
  }
  if (!result.note.empty()) fmt::format_to(out, "\n{}\n", result.note);
  for (const std::string& f : result.failures) fmt::format_to(out, "\n{}\n", f);
  fmt::format_to(out, "\nmargin: {}\n(traced in {:.3f} s)\n", result.margin, result.wall_seconds);
  return text;
}

namespace {

constexpr std::array<const char*, 4> kBranchColours{"#1f77b4", "#d62728", "#2ca02c", "#9467bd"};

// The points of one branch whose stability is `stable`, as stretches
// separated by blank lines; each stretch takes in the point before it, so
// that solid and dashed lines meet.
void stretches(std::ostringstream& out, const TraceBranch& b, std::size_t k, bool stable) {
  bool in = false;
  for (std::size_t i = 0; i < b.points.size(); ++i) {
    const TracePoint& p = b.points[i];
    // Gnuplot breaks a line at a blank row. It is written only if a stretch is open, so two blank
    // rows never follow each other, which gnuplot would take as the start of a new data set.
    if (!std::isfinite(p.recorded[k])) {  // a gap in the line
      if (in) out << '\n';
      in = false;
      continue;
    }
    // The first point of the other stability still closes the stretch. For values 1, 2, 3, 4 with
    // stability changing between 2 and 3, the stable data hold 1, 2, 3 and the unstable data 2, 3,
    // 4, so both cover the step from 2 to 3.
    if (p.stable != stable) {
      if (in) {
        out << number_text(p.value) << ' ' << number_text(p.recorded[k]) << "\n\n";
        in = false;
      }
      continue;
    }
    // A previous point without a finite value is not taken in, or the line would start at a number
    // gnuplot cannot place.
    if (!in && i > 0 && std::isfinite(b.points[i - 1].recorded[k])) {
      const TracePoint& q = b.points[i - 1];
      out << number_text(q.value) << ' ' << number_text(q.recorded[k]) << '\n';
    }
    in = true;
    out << number_text(p.value) << ' ' << number_text(p.recorded[k]) << '\n';
  }
}

// A label as a column of inline data: in double quotes, which such data
// cannot otherwise hold.
std::string data_label(std::string text) {
  for (char& c : text) {
    // The cast matters where char is signed: bytes of a UTF-8 letter would be negative there,
    // count as below 0x20 and be replaced.
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '\'';
  }
  return fmt::format("\"{}\"", text);
}

}  // namespace

std::string trace_plot_script(const TraceStudy& study, const TraceResult& result,
                              formats::PlotFormat format) {
  const std::size_t panels = std::max<std::size_t>(study.record.size(), 1);
  std::ostringstream out;
  // Each panel gets 300 pixels up to four panels, plus 80 for the title: two panels make 680, and
  // six share the 1280 of four.
  const int height = static_cast<int>(std::min<std::size_t>(panels, 4) * 300 + 80);
  out << "set encoding utf8\n";
  if (format == formats::PlotFormat::png) {
    out << "set terminal pngcairo size 1000," << height
        << " noenhanced font 'Sans,12' linewidth 1.5\n";
  } else {
    out << "set terminal svg size 1000," << height
        << " noenhanced font 'Sans,12' linewidth 1.5 background rgb 'white'\n";
  }
  // The data blocks must be defined before the plot commands that use them. Branch 0 and quantity
  // 1 give `$b0q1s` for stable stretches, `$b0q1u` for unstable ones and `$b0q1x` for special
  // points.
  for (std::size_t k = 0; k < study.record.size(); ++k) {
    for (std::size_t b = 0; b < result.branches.size(); ++b) {
      for (const bool stable : {true, false}) {
        out << "$b" << b << "q" << k << (stable ? "s" : "u") << " << EOD\n";
        stretches(out, result.branches[b], k, stable);
        out << "EOD\n";
      }
      out << "$b" << b << "q" << k << "x << EOD\n";
      for (const TraceSpecial& s : result.branches[b].specials) {
        if (!std::isfinite(result.branches[b].points[s.point].recorded[k])) continue;
        out << number_text(s.value) << ' '
            << number_text(result.branches[b].points[s.point].recorded[k]) << ' '
            << data_label(fmt::format("{} at {}", s.label, short_number(s.value))) << '\n';
      }
      out << "EOD\n";
    }
  }
  const std::string unit = study.number.unit == "-" ? "" : fmt::format(" ({})", study.number.unit);
  // The range is sorted because a trace may run downwards; gnuplot would otherwise mirror the
  // axis.
  out << "set multiplot layout " << panels << ",1 title "
      << formats::gnuplot_quote(fmt::format("steady states along {}: stable solid, unstable dashed",
                                            study.number.label()))
      << " font 'Sans,14'\n"
      << "set grid\nset key inside top right opaque box\nset format y '%g'\nset lmargin 12\n"
      << "set xlabel " << formats::gnuplot_quote(study.number.label() + unit) << '\n'
      << "set xrange [" << number_text(std::min(study.from, study.to)) << ":"
      << number_text(std::max(study.from, study.to)) << "]\n";
  for (std::size_t k = 0; k < study.record.size(); ++k) {
    const NamedQuantity& q = study.record[k];
    out << "set ylabel "
        << formats::gnuplot_quote(q.unit == "-" ? q.name : fmt::format("{} ({})", q.name, q.unit))
        << '\n';
    // Settings last from panel to panel, so one unset at the second panel covers all later ones.
    if (k == 1) out << "unset key\n";  // the first panel names the branches
    out << "plot ";
    for (std::size_t b = 0; b < result.branches.size(); ++b) {
      // Colours repeat from the fifth branch on.
      const std::string colour = kBranchColours[b % kBranchColours.size()];
      const std::string name = fmt::format("$b{}q{}", b, k);
      const std::string title =
          formats::gnuplot_quote(fmt::format("{}: {}", b + 1, result.branches[b].origin));
      if (b > 0) out << ", ";
      // Only the stable line carries a title, giving each branch one legend entry; the last item
      // draws the labels from the third column of the special points.
      out << name << "s using 1:2 with lines lc rgb '" << colour << "' dt 1 title " << title << ", "
          << name << "u using 1:2 with lines lc rgb '" << colour << "' dt 2 notitle, " << name
          << "x using 1:2 with points pt 7 ps 1.2 lc rgb '" << colour << "' notitle, " << name
          << "x using 1:2:3 with labels offset 1,0.8 left font 'Sans,9' notitle";
    }
    out << '\n';
  }
  out << "unset multiplot\n";
  return out.str();
}

void draw_trace_plot(const TraceStudy& study, const TraceResult& result,
                     const std::filesystem::path& output) {
  // Format and script come before the replacement file, so an unsupported extension fails before
  // any output is begun.
  const formats::PlotFormat format = formats::plot_format_for(output);
  const std::string script = trace_plot_script(study, result, format);
  formats::ReplacementFile picture(output, "plot");
  std::size_t bytes = 0;
  formats::run_gnuplot(script, {}, [&](std::string_view data) {
    picture.write(data);
    bytes += data.size();
  });
  // A run that ends without an error but sends no data must not replace an existing picture with
  // an empty one, so this throws before the commit.
  if (bytes == 0) {
    throw std::runtime_error(fmt::format("gnuplot drew nothing into '{}'", output.string()));
  }
  picture.commit();
}

}  // namespace adm1::studies
