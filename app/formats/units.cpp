#include "app/formats/units.hpp"

#include <fmt/format.h>
#include <udunits2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/formats/csv_rows.hpp"
#include "model/layout.hpp"
#include "model/names.hpp"
#include "model/substances.hpp"
#include "text/input_error.hpp"
#include "text/number_text.hpp"
#include "text/shown.hpp"

namespace adm1::formats {
namespace {

// UDUNITS-2's unit parser keeps its state in globals, so no two threads may
// parse at once, whichever unit system they use; every call into the
// library holds this lock. It guards the library, not data of ours.
std::mutex& library_lock() {
  static std::mutex lock;
  return lock;
}

struct UnitDeleter {
  void operator()(ut_unit* unit) const { ut_free(unit); }
};
using Unit = std::unique_ptr<ut_unit, UnitDeleter>;

struct ConverterDeleter {
  void operator()(cv_converter* converter) const { cv_free(converter); }
};

struct SystemDeleter {
  void operator()(ut_system* system) const { ut_free_system(system); }
};

enum class Substance { none, cod, nitrogen, carbon, caco3, acetic_acid };

std::string_view substance_name(Substance s) {
  switch (s) {
    case Substance::none:
      break;
    case Substance::cod:
      return "COD";
    case Substance::nitrogen:
      return "nitrogen";
    case Substance::carbon:
      return "carbon";
    case Substance::caco3:
      return "CaCO3";
    case Substance::acetic_acid:
      return "acetic acid";
  }
  return "no substance";
}

// What a unit counts: the mass of something, an amount of it, or neither
// (a flow, a time, a temperature, a pressure, a pure number).
enum class Kind { mass, amount, other };

char lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower_char);
  return out;
}

bool same_letters(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

std::string trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// Built anew in steps rather than by std::string::replace, which GCC 12
// warns about (a false -Wrestrict) once inlined with these literals.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = text.find(from);
  if (at == std::string::npos) return;
  std::string out;
  std::size_t begin = 0;
  for (; at != std::string::npos; at = text.find(from, begin)) {
    out.append(text, begin, at - begin);
    out += to;
    begin = at + from.size();
  }
  out.append(text, begin);
  text = std::move(out);
}

// Replaces `phrase` in any case.
void replace_words(std::string& text, std::string_view phrase, std::string_view to) {
  const std::string key = lower(phrase);
  for (std::size_t at = lower(text).find(key); at != std::string::npos;
       at = lower(text).find(key, at + to.size())) {
    text.replace(at, phrase.size(), to);
  }
}

struct Spelling {
  std::string_view text;
  bool any_case;
  Substance substance;
};

// One letter is a substance only as a capital: "C" is carbon, "c" is no
// part of any unit here, but "degC" is a temperature.
constexpr std::array kSpellings{
    Spelling{"COD", true, Substance::cod},
    Spelling{"O2", false, Substance::cod},
    Spelling{"N", false, Substance::nitrogen},
    Spelling{"nitrogen", true, Substance::nitrogen},
    Spelling{"NH4-N", true, Substance::nitrogen},
    Spelling{"NH4+-N", true, Substance::nitrogen},
    Spelling{"NH4N", true, Substance::nitrogen},
    Spelling{"N-NH4", true, Substance::nitrogen},
    Spelling{"NH3-N", true, Substance::nitrogen},
    Spelling{"NH4_N", true, Substance::nitrogen},
    Spelling{"C", false, Substance::carbon},
    Spelling{"carbon", true, Substance::carbon},
    Spelling{"CaCO3", true, Substance::caco3},
    Spelling{"HAc", true, Substance::acetic_acid},
    Spelling{"CH3COOH", true, Substance::acetic_acid},
};

std::optional<Substance> substance_of(std::string_view token) {
  for (const Spelling& s : kSpellings) {
    if (s.any_case ? same_letters(token, s.text) : token == s.text) return s.substance;
  }
  return std::nullopt;
}

// Units a substance may be glued to: "mgN", "gCOD", "mmolC".
constexpr std::array<std::string_view, 14> kGluable{"g",     "mg",   "kg",   "ug",   "mol",
                                                    "mmol",  "kmol", "umol", "mole", "kmole",
                                                    "mmole", "eq",   "meq",  "keq"};

// A unit text taken apart: what UDUNITS-2 reads, and what it counts.
struct Parsed {
  std::string dimensional;
  Substance substance = Substance::none;
  bool named_substance = false;
  bool normal = false;  // Nm3: a volume at normal conditions
  std::string fault;    // why the text cannot be a unit, if it cannot
};

void name_substance(Parsed& p, Substance s) {
  if (p.named_substance && p.substance != s) {
    p.fault = fmt::format("names two substances, {} and {}", substance_name(p.substance),
                          substance_name(s));
  }
  p.substance = s;
  p.named_substance = true;
}

// The dimensional part of one word, with its substance taken out.
std::string dimensional_word(std::string_view word, Parsed& p) {
  if (const auto s = substance_of(word)) {
    name_substance(p, *s);
    return {};
  }
  for (const std::string_view unit : kGluable) {
    if (word.size() <= unit.size() || !word.starts_with(unit)) continue;
    if (const auto s = substance_of(word.substr(unit.size()))) {
      name_substance(p, *s);
      return dimensional_word(unit, p);
    }
  }
  // Normal cubic metres and litres: "N" would be a newton to UDUNITS-2.
  for (const std::string_view normal : {"Nm3", "NL", "Nl"}) {
    if (word == normal) {
      p.normal = true;
      return std::string(word.substr(1));
    }
  }
  // Equivalents of charge are moles of it.
  if (word.ends_with("eq") && word.size() <= 3) {
    return fmt::format("{}mol", word.substr(0, word.size() - 2));
  }
  return std::string(word);
}

Parsed parse_unit(std::string_view unit) {
  Parsed p;
  std::string text = trimmed(unit);
  if (text.size() >= 2 && ((text.front() == '[' && text.back() == ']') ||
                           (text.front() == '(' && text.back() == ')'))) {
    text = trimmed(std::string_view(text).substr(1, text.size() - 2));
  }
  replace_all(text, "\xc2\xb3", "3");      // superscript three
  replace_all(text, "\xc2\xb2", "2");      // superscript two
  replace_all(text, "\xc2\xb7", " ");      // middle dot
  replace_all(text, "\xe2\x8b\x85", " ");  // dot operator
  replace_all(text, "\xc2\xb5", "u");      // micro sign
  replace_all(text, "\xce\xbc", "u");      // Greek mu
  replace_all(text,
              "\xc2\xb0"
              "C",
              "degC");
  replace_all(text,
              "\xc2\xb0"
              " C",
              "degC");
  for (const std::string_view celsius : {"degrees Celsius", "degree Celsius", "deg C", "Celsius"}) {
    replace_words(text, celsius, "degC");
  }
  replace_words(text, "acetic acid", "HAc");
  // "mg/L as CaCO3": the substance after the unit.
  std::string as_what;
  bool has_as = false;
  if (const std::size_t as = lower(text).find(" as "); as != std::string::npos) {
    as_what = trimmed(std::string_view(text).substr(as + 4));
    has_as = true;
    text = trimmed(std::string_view(text).substr(0, as));
  }
  // Words between the operators of a unit: spaces, '/', '*', '^' and
  // brackets; a word's own '-' and '+' (m-3, NH4+-N) stay in it.
  std::string out;
  std::size_t at = 0;
  const auto separator = [](char c) {
    return c == ' ' || c == '/' || c == '*' || c == '^' || c == '(' || c == ')' || c == '\t';
  };
  while (at < text.size()) {
    if (separator(text[at])) {
      out += text[at++];
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && !separator(text[end])) ++end;
    out += dimensional_word(std::string_view(text).substr(at, end - at), p);
    at = end;
  }
  if (has_as) {
    if (const auto s = substance_of(as_what)) {
      name_substance(p, *s);
    } else if (p.fault.empty()) {
      p.fault = fmt::format("names {} after `as`, which is no substance known here",
                            text::shown(as_what));
    }
  }
  out = trimmed(out);
  const bool dimensionless = out.empty() || out == "-" || out == "1";
  p.dimensional = dimensionless ? std::string("1") : std::move(out);
  return p;
}

// The number of at most ten significant digits that `x` is within
// rounding of, if there is one.
std::optional<double> round_number(double x) {
  if (!std::isfinite(x) || x == 0.0) return std::nullopt;
  const double round = std::strtod(text::significant_text(x, 10).c_str(), nullptr);
  if (std::abs(round - x) > 1e-14 * std::abs(x)) return std::nullopt;
  return round;
}

Kind model_kind(const Parsed& model) {
  if (model.substance == Substance::cod) return Kind::mass;
  if (model.substance != Substance::none) return Kind::amount;
  return model.dimensional.find("mol") != std::string::npos ? Kind::amount : Kind::other;
}

struct CodPerKmole {
  std::string_view name;
  double cod;
};

constexpr std::array kCompounds{
    CodPerKmole{"S_va", model::kCodPerKmoleValerate},
    CodPerKmole{"S_hva", model::kCodPerKmoleValerate},
    CodPerKmole{"S_bu", model::kCodPerKmoleButyrate},
    CodPerKmole{"S_hbu", model::kCodPerKmoleButyrate},
    CodPerKmole{"S_pro", model::kCodPerKmolePropionate},
    CodPerKmole{"S_hpro", model::kCodPerKmolePropionate},
    CodPerKmole{"S_ac", model::kCodPerKmoleAcetate},
    CodPerKmole{"S_hac", model::kCodPerKmoleAcetate},
    CodPerKmole{"S_h2", model::kCodPerKmoleH2},
    CodPerKmole{"S_gas_h2", model::kCodPerKmoleH2},
    CodPerKmole{"S_ch4", model::kCodPerKmoleCh4},
    CodPerKmole{"S_gas_ch4", model::kCodPerKmoleCh4},
};

Quantity quantity_of(std::string name, std::string_view signal_name, std::string_view unit) {
  Quantity q{std::move(name), std::string(unit), std::nullopt, false};
  for (const CodPerKmole& c : kCompounds) {
    if (c.name == signal_name) q.cod_per_kmole = c.cod;
  }
  q.normal_volume = signal_name.ends_with("_normal") && unit == "m3/d";
  return q;
}

}  // namespace

std::optional<Quantity> model_quantity(std::string_view name) {
  namespace m = model;
  if (name == "time") return Quantity{"time", "d", std::nullopt, false};
  constexpr std::string_view kStatePrefix = "state.";
  if (name.starts_with(kStatePrefix)) {
    const std::string_view bare = name.substr(kStatePrefix.size());
    if (const auto i = m::find_signal(m::state::kSignals, bare)) {
      return quantity_of(std::string(name), bare, m::state::kSignals[*i].unit);
    }
    return std::nullopt;
  }
  for (const std::span<const m::Signal> signals :
       {std::span<const m::Signal>(m::effluent::kSignals),
        std::span<const m::Signal>(m::influent::kSignals),
        std::span<const m::Signal>(m::figure::kSignals)}) {
    if (const auto i = m::find_signal(signals, name)) {
      return quantity_of(std::string(name), name, signals[*i].unit);
    }
  }
  return std::nullopt;
}

struct UnitConverter::System {
  std::unique_ptr<ut_system, SystemDeleter> units;
  Unit molar_mass;  // kg/kmole, which bridges a mass and an amount

  [[nodiscard]] Unit parse(const std::string& text) const {
    return Unit(ut_parse(units.get(), text.c_str(), UT_UTF8));
  }
};

UnitConverter::UnitConverter() : system_(std::make_unique<System>()) {
  const std::lock_guard lock(library_lock());
  // The library would print its own view of every failure on stderr.
  ut_set_error_message_handler(ut_ignore);
  system_->units.reset(ut_read_xml(nullptr));
  if (!system_->units) {
    throw std::runtime_error(
        "cannot read the UDUNITS-2 unit database (Debian: libudunits2-data; or set "
        "UDUNITS2_XML_PATH)");
  }
  system_->molar_mass = system_->parse("kg/kmol");
  if (!system_->molar_mass) throw std::runtime_error("the UDUNITS-2 database knows no kg/kmol");
}

UnitConverter::~UnitConverter() {
  if (!system_) return;
  const std::lock_guard lock(library_lock());
  system_.reset();
}

UnitConverter::UnitConverter(UnitConverter&&) noexcept = default;
UnitConverter& UnitConverter::operator=(UnitConverter&& other) noexcept {
  if (this != &other) {
    const std::lock_guard lock(library_lock());
    system_ = std::move(other.system_);
  }
  return *this;
}

Conversion UnitConverter::conversion(std::string_view unit, const Quantity& quantity,
                                     std::string_view where) const {
  if (trimmed(unit).empty()) return {};
  const std::string of = fmt::format("{} ({})", quantity.name, quantity.model_unit);
  const auto refuse = [&](const std::string& why) -> text::InputError {
    return text::InputError(fmt::format("{}: the unit {} {}", where, text::shown(unit), why));
  };
  // A bare number would be a scale to UDUNITS-2, but in a units row it is a
  // value in the wrong row.
  if (parse_double(unit) && trimmed(unit) != "1") throw refuse("is a number, not a unit");
  const Parsed given = parse_unit(unit);
  if (!given.fault.empty()) throw refuse(given.fault);
  const Parsed model = parse_unit(quantity.model_unit);
  if (!model.fault.empty()) {
    throw std::logic_error(fmt::format("model unit {}: {}", quantity.model_unit, model.fault));
  }
  const Kind to_kind = model_kind(model);
  if (given.normal && !quantity.normal_volume) {
    throw refuse(
        fmt::format("is a volume at normal conditions, and {} is not; the plant figures "
                    "q_ch4_normal and q_biogas_dry_normal are",
                    of));
  }
  if (given.named_substance && to_kind == Kind::other) {
    throw refuse(
        fmt::format("counts {}, and {} counts no substance", substance_name(given.substance), of));
  }

  const std::lock_guard lock(library_lock());
  const Unit from = system_->parse(given.dimensional);
  if (!from) {
    throw refuse(
        "is unknown; write units such as mg/L, g/m3, mmol/L, mg N/L, m3/d, "
        "l/s, h, d, degC or %");
  }
  const Unit to = system_->parse(model.dimensional);
  if (!to) {
    throw std::logic_error(
        fmt::format("UDUNITS-2 cannot read the model unit {}", quantity.model_unit));
  }
  // The dimensional target: the model's unit, or its unit times or over a
  // molar mass where the file weighs what the model counts, or the reverse.
  Unit bridged;
  Kind from_kind = to_kind;
  ut_unit* target = to.get();
  if (ut_are_convertible(from.get(), to.get()) == 0) {
    if (to_kind == Kind::amount) {
      bridged.reset(ut_multiply(to.get(), system_->molar_mass.get()));
      from_kind = Kind::mass;
    } else if (to_kind == Kind::mass) {
      bridged.reset(ut_divide(to.get(), system_->molar_mass.get()));
      from_kind = Kind::amount;
    }
    if (!bridged || ut_are_convertible(from.get(), bridged.get()) == 0) {
      throw refuse(fmt::format("is not a unit of {}", of));
    }
    target = bridged.get();
  }
  const std::unique_ptr<cv_converter, ConverterDeleter> converter(
      ut_get_converter(from.get(), target));
  if (!converter) throw refuse(fmt::format("is not a unit of {}", of));
  const double offset = cv_convert_double(converter.get(), 0.0);
  const double dimensional = cv_convert_double(converter.get(), 1.0) - offset;
  // A logarithmic unit (dB) or a zero scale is no factor and offset.
  if (!std::isfinite(offset) || !std::isfinite(dimensional) || dimensional == 0.0 ||
      std::abs(cv_convert_double(converter.get(), 2.0) - (offset + 2.0 * dimensional)) >
          1e-9 * std::abs(dimensional) * 2.0 + 1e-9 * std::abs(offset)) {
    throw refuse(fmt::format("is not a linear unit of {}", of));
  }

  // The substance: kg or kmole of the model's per kg or kmole of the file's,
  // as a numerator and a denominator.
  const Substance to_substance = model.substance;
  const Substance from_substance = given.named_substance ? given.substance : to_substance;
  const auto molar_mass = [&](Substance s) -> double {
    switch (s) {
      case Substance::nitrogen:
        return model::kMolarMassN;
      case Substance::carbon:
        return model::kMolarMassC;
      case Substance::caco3:
        return model::kMolarMassCaCO3;
      case Substance::acetic_acid:
        return model::kMolarMassAceticAcid;
      case Substance::cod:
        if (quantity.cod_per_kmole) return *quantity.cod_per_kmole;
        throw refuse(
            fmt::format("counts moles, and {} is COD of a mixture, which has no molar mass; "
                        "give it as COD, e.g. g COD/m3",
                        of));
      case Substance::none:
        break;
    }
    throw refuse(
        fmt::format("is a mass, and {} names nothing to weigh; give it in mmol/L or meq/L", of));
  };
  double numerator = 1.0;
  double denominator = 1.0;
  if (from_substance == to_substance) {
    if (from_kind == Kind::mass && to_kind == Kind::amount) denominator = molar_mass(to_substance);
    if (from_kind == Kind::amount && to_kind == Kind::mass) numerator = molar_mass(to_substance);
  } else {
    // Through kmoles of what the file counts, to what they are in the model.
    const bool acid_as_cod =
        from_substance == Substance::acetic_acid && to_substance == Substance::cod;
    const bool carbonate_as_charge = from_substance == Substance::caco3 &&
                                     to_substance == Substance::none && to_kind == Kind::amount;
    if (!acid_as_cod && !carbonate_as_charge) {
      throw refuse(fmt::format("counts {}, and {} counts {}", substance_name(from_substance), of,
                               to_substance == Substance::none ? std::string_view("charge or ions")
                                                               : substance_name(to_substance)));
    }
    if (from_kind == Kind::mass) denominator = molar_mass(from_substance);
    if (acid_as_cod) {
      numerator = model::kCodPerKmoleAcetate;  // kg COD
      if (to_kind == Kind::amount) denominator *= molar_mass(Substance::cod);
    } else {
      numerator = model::kEquivalentsPerCaCO3;
    }
  }
  // A library's product of prefixes carries rounding (0.001 * 86400); the
  // round number it stands for is taken instead, as a factor or a divisor.
  Conversion result{numerator, denominator, offset * numerator / denominator};
  const auto round = round_number(dimensional);
  const auto inverse = round_number(1.0 / dimensional);
  if (dimensional < 1.0 && inverse) {
    result.divisor *= *inverse;  // mg/L to kg/m3: / 1000; h to d: / 24
  } else {
    result.factor *= round.value_or(dimensional);  // l/s to m3/d: * 86.4
  }
  return result;
}

}  // namespace adm1::formats
