// The live declarations of a project file: generators and scenarios, read,
// checked, compared and written. Every parameter is one row of a table that
// both the reader and the writer go through, so that what is read is what is
// written, in the table's order, with the defaults left out.
#include "format/Declarations.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <type_traits>

#include "format/FileIO.h"
#include "platform/ascii.h"

namespace vardel_format {

// The bytes of r are compared, not its value: for a floating-point r this makes a NaN equal to the
// same NaN, and keeps 0.0 and -0.0 apart.
bool operator==(const GeneratorValue& a, const GeneratorValue& b) {
  return a.i == b.i && std::memcmp(&a.r, &b.r, sizeof a.r) == 0 && a.s == b.s;
}
// The source line, which the reader also stores, is left out, so a declaration that only moved
// within its file still compares equal. A new field has to be added here by hand, or a change to
// it goes unnoticed.
bool operator==(const Generator& a, const Generator& b) {
  return a.element == b.element && a.kind == b.kind && a.min == b.min && a.max == b.max &&
         a.amplitude == b.amplitude && a.offset == b.offset && a.mean == b.mean &&
         a.stddev == b.stddev && a.start == b.start && a.step == b.step && a.rate == b.rate &&
         a.duty == b.duty && a.speed == b.speed && a.periodMs == b.periodMs &&
         a.phaseMs == b.phaseMs && a.intervalMs == b.intervalMs && a.lengthMs == b.lengthMs &&
         a.wrap == b.wrap && a.seed == b.seed && a.loop == b.loop && a.hold == b.hold &&
         a.walkBounded == b.walkBounded && a.value == b.value && a.text == b.text &&
         a.steps == b.steps && a.rows == b.rows && a.operands == b.operands &&
         a.program == b.program;
}
// As with generators, the source line takes no part in the comparison.
bool operator==(const ScenarioEvent& a, const ScenarioEvent& b) {
  return a.kind == b.kind && a.atMs == b.atMs && a.forMs == b.forMs && a.target == b.target &&
         a.amount == b.amount && a.errorStatus == b.errorStatus && a.value == b.value &&
         a.state == b.state && a.member == b.member && a.delayMs == b.delayMs && a.call == b.call &&
         a.hresult == b.hresult && a.description == b.description;
}
bool operator==(const Chaos& a, const Chaos& b) {
  return a.seed == b.seed && a.stuckPerHour == b.stuckPerHour && a.spikePerHour == b.spikePerHour &&
         a.driftPerHour == b.driftPerHour && a.invalidPerHour == b.invalidPerHour &&
         a.slowPerHour == b.slowPerHour && a.failPerHour == b.failPerHour &&
         a.disconnectPerHour == b.disconnectPerHour && a.durationMs == b.durationMs &&
         a.spike == b.spike && a.drift == b.drift && a.delayMs == b.delayMs &&
         a.hresult == b.hresult && a.tags == b.tags;
}
// The chaos settings are compared even when neither scenario has any; two scenarios without chaos
// are equal as long as both still hold the same initial values there.
bool operator==(const Scenario& a, const Scenario& b) {
  return a.file == b.file && a.events == b.events && a.hasChaos == b.hasChaos && a.chaos == b.chaos;
}

int64_t ScenarioEvent::EndMs() const {
  // A forMs of 0 means that no length was given. A spike then lasts one second, and the other
  // kinds last to the end, which is expressed as INT64_MAX. A spike at 5000 without a length ends
  // at 6000; a stuck event at 5000 without one ends at INT64_MAX.
  const int64_t length = forMs > 0 ? forMs : kind == EventKind::Spike ? 1000 : 0;
  // The subtraction tests for overflow before adding, so an end that does not fit becomes
  // INT64_MAX instead of wrapping to a negative time.
  return length == 0 || atMs > INT64_MAX - length ? INT64_MAX : atMs + length;
}

const Generator* GeneratorOf(const Tag& tag, int element) {
  if (!tag.generators) return nullptr;
  const GeneratorList& list = *tag.generators;
  // The binary search needs the list sorted by element. ReadGenerator only appends, so the order
  // comes from its caller reading the elements in rising order.
  const auto at = std::lower_bound(list.begin(), list.end(), element,
                                   [](const Generator& g, int e) { return g.element < e; });
  // lower_bound stops at the first element not below the one asked for, which may be a later one,
  // so equality is tested as well. The pointer goes into the tag's own list and dies when that
  // list changes.
  return at != list.end() && at->element == element ? &*at : nullptr;
}

namespace {

// Up to 2^53 a double holds every whole number exactly, so a duration computed in floating point
// and converted to int64_t loses nothing.
constexpr int64_t kMaxMs = int64_t{1} << 53;

struct Unit {
  const wchar_t* name;
  int64_t ms;
};
// Longest first, so that DurationText picks the largest unit that divides.
constexpr Unit kUnits[] = {{L"h", 3600000}, {L"min", 60000}, {L"s", 1000}, {L"ms", 1}};

// Whether `text` is digits with an optional fraction: the number, or
// nullopt. ASCII only; no sign, no exponent.
std::optional<double> PlainNumber(std::wstring_view text) {
  std::string narrow;
  for (const wchar_t c : text) {
    // A sign is refused here, so durations and rates, which are read through this function, cannot
    // be negative. The test also makes the cast to char below lossless.
    if (!((c >= L'0' && c <= L'9') || c == L'.')) return std::nullopt;
    narrow += static_cast<char>(c);
  }
  if (narrow.empty() || narrow == "." || std::count(narrow.begin(), narrow.end(), '.') > 1)
    return std::nullopt;
  double v = 0;
  const auto r = std::from_chars(narrow.data(), narrow.data() + narrow.size(), v);
  // from_chars stops quietly at the first character it cannot use, so reaching the end of the text
  // is part of success. A value too large for a double sets r.ec.
  if (r.ec != std::errc() || r.ptr != narrow.data() + narrow.size()) return std::nullopt;
  return v;
}

// A number in the file's grammar of REAL values (an optional sign, digits
// with an optional fraction and exponent), as a finite double.
bool ParseNumber(std::wstring_view text, double* out) {
  std::string narrow;
  for (const wchar_t c : text) {
    // This comes before the cast, which could otherwise turn a wide character into an ASCII one:
    // 0x0131 cut to eight bits is 0x31, the digit 1.
    if (c > 0x7F) return false;
    narrow += static_cast<char>(c);
  }
  // from_chars does not accept a leading plus, so k steps over either sign and the minus is
  // applied to the result at the end.
  size_t k = narrow.size() > 0 && (narrow[0] == '+' || narrow[0] == '-') ? 1 : 0;
  // from_chars takes "inf", "nan" and hexadecimal forms: only a digit or a
  // point may follow the sign.
  if (k >= narrow.size() ||
      !(std::isdigit(static_cast<unsigned char>(narrow[k])) || narrow[k] == '.'))
    return false;
  for (const char c : narrow.substr(k))
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' ||
          c == '+' || c == '-'))
      return false;
  double v = 0;
  const char* begin = narrow.data() + k;
  const auto r = std::from_chars(begin, narrow.data() + narrow.size(), v);
  // The whole text must be used up and the result finite. On refusal *out keeps its old value,
  // since it is written only after this test.
  if (r.ec != std::errc() || r.ptr != narrow.data() + narrow.size() || !std::isfinite(v))
    return false;
  *out = narrow[0] == '-' ? -v : v;
  return true;
}

// The shortest text that reads back to `v`.
std::wstring NumberText(double v) {
  char buf[40];
  // Without a format or precision, to_chars gives the shortest form that reads back exactly. That
  // is at most 24 characters for a double, so the buffer cannot run out. The result may carry an
  // exponent such as 1e+30, which ParseNumber accepts.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::wstring(buf, r.ptr);
}

// Despite its name this turns UTF-8 into wide text. It can throw Error, which ReadCsv catches in
// order to add the row's line.
std::wstring Narrowed(std::string_view utf8) { return FromUtf8(std::string(utf8)); }

bool IsDigits(std::wstring_view t) {
  return !t.empty() &&
         std::all_of(t.begin(), t.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// An unsigned decimal of at most 64 bits.
bool ParseUnsigned(std::wstring_view t, uint64_t* out) {
  // Signs, blanks and empty text are refused here; leading zeros pass.
  if (!IsDigits(t)) return false;
  uint64_t v = 0;
  for (const wchar_t c : t) {
    const uint64_t d = static_cast<uint64_t>(c - L'0');
    // The test comes before the multiplication, because unsigned arithmetic would wrap silently.
    // With v at 1844674407370955161 a next digit of 5 gives exactly UINT64_MAX and passes, while a
    // 6 lowers the limit to 1844674407370955160 and is refused.
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  *out = v;
  return true;
}

// A status: 0x and eight hexadecimal digits or fewer, or a negative decimal;
// it must be negative (a failure).
bool ParseStatus(std::wstring_view t, int32_t* out) {
  uint64_t v = 0;
  // Ten characters at most leave eight digits after 0x, so v always fits 32 bits. Those bits are
  // then taken as signed: 0x80004005 becomes -2147467259. The decimal branch allows a magnitude up
  // to 0x80000000, the lowest int32_t, and negates in 64 bits so that this value does not
  // overflow.
  if (t.size() > 2 && t[0] == L'0' && (t[1] == L'x' || t[1] == L'X') && t.size() <= 10) {
    for (const wchar_t c : t.substr(2)) {
      const int d = c >= L'0' && c <= L'9'   ? c - L'0'
                    : c >= L'a' && c <= L'f' ? c - L'a' + 10
                    : c >= L'A' && c <= L'F' ? c - L'A' + 10
                                             : -1;
      if (d < 0) return false;
      v = v * 16 + static_cast<uint64_t>(d);
    }
    *out = static_cast<int32_t>(static_cast<uint32_t>(v));
  } else if (t.size() > 1 && t[0] == L'-' && ParseUnsigned(t.substr(1), &v) && v <= 0x80000000u) {
    *out = static_cast<int32_t>(-static_cast<int64_t>(v));
  } else {
    return false;
  }
  // Well-formed text can still fail here: 0x1 and -0 are read but are not negative. *out has been
  // written by then, so callers must go by the result.
  return *out < 0;
}
std::string StatusText(int32_t status) {
  return platform_ascii::StatusHex(static_cast<uint32_t>(status));
}

// A rate of events: a number and `/h`, `/min` or `/s`, as events per hour.
bool ParseRate(std::wstring_view t, double* perHour) {
  const size_t slash = t.find(L'/');
  if (slash == std::wstring_view::npos) return false;
  const std::optional<double> n = PlainNumber(t.substr(0, slash));
  const std::wstring_view unit = t.substr(slash + 1);
  // Zero stands for an unknown unit and is refused below. As an example, 2/min becomes 2 * 60 =
  // 120 events per hour.
  const double factor = unit == L"h" ? 1 : unit == L"min" ? 60 : unit == L"s" ? 3600 : 0;
  if (!n || factor == 0) return false;
  *perHour = *n * factor;
  // The number itself is finite, but multiplying it by the factor may still overflow to infinity.
  return std::isfinite(*perHour);
}

}  // namespace

bool ParseDuration(std::wstring_view text, int64_t* ms) {
  for (const Unit& u : kUnits) {
    const std::wstring_view name = u.name;
    // The text must be longer than the unit's name, so a unit without a number, such as ms alone,
    // matches nothing and is refused at the end.
    if (text.size() <= name.size() || text.substr(text.size() - name.size()) != name) continue;
    const std::wstring_view number = text.substr(0, text.size() - name.size());
    // "5min" ends in "in" and "n", never in "s" alone; "ms" ends in "s": the
    // digits before the unit decide which unit it is.
    if (number.empty() ||
        !(number.back() == L'.' || (number.back() >= L'0' && number.back() <= L'9')))
      continue;
    const std::optional<double> n = PlainNumber(number);
    // Once a digit or a point stands before the unit, that unit is settled. A bad number such as
    // 1.2.3s is therefore final, and no further unit is tried.
    if (!n) return false;
    const double v = *n * static_cast<double>(u.ms);
    // Only whole milliseconds are accepted: 1.5s gives 1500, while 0.5ms is refused. The upper
    // bound has to be checked before the cast, since converting a double that does not fit int64_t
    // is undefined.
    if (!(v <= static_cast<double>(kMaxMs)) || v != std::floor(v)) return false;
    *ms = static_cast<int64_t>(v);
    return true;
  }
  return false;
}

std::wstring DurationText(int64_t ms) {
  // For 90000 neither h nor min divides, so the result is 90s. Any value other than 0 ends at ms
  // at the latest. Zero is divisible by every unit and would come out as 0h, so it is kept out of
  // the loop's test.
  for (const Unit& u : kUnits)
    if (ms != 0 && ms % u.ms == 0) return std::to_wstring(ms / u.ms) + u.name;
  return L"0ms";
}

namespace declarations {

namespace {

// --- Parameters ------------------------------------------------------------

constexpr unsigned Bit(GeneratorKind k) { return 1u << static_cast<unsigned>(k); }
// One bit for each kind, so that a table row can name a set of kinds in one unsigned. This holds
// while the enumerators stay below the width of unsigned.
constexpr unsigned Bit(EventKind k) { return 1u << static_cast<unsigned>(k); }
using G = GeneratorKind;
using E = EventKind;

// ReadNumeric handles Number, Duration and Rate through the row's member pointer. For the other
// types it returns false, and the caller picks the field by the attribute's name.
enum class Type {
  Number,    // double, finite
  Duration,  // ms
  Count,     // int64 >= 0
  Seed,      // uint64
  Flag,      // true / false
  Status,    // HRESULT, negative
  Text,      // any text
  Operand,   // Tag or Tag[i]
  Value,     // in the tag's type
  Rate,      // events per hour
};

// One attribute: its name, the kinds that take it, how it reads, where it
// goes and its default (left out when saved).
template <class Decl>
struct Param {
  const char* name;
  // A set of Bit() values. A name is accepted, listed in a refusal and written only for a kind
  // whose bit is set here.
  unsigned kinds;
  Type type;
  // A row sets number or integer, or neither. With neither, WriteParams hands the attribute to its
  // caller, which also decides whether the value is worth writing.
  double Decl::*number = nullptr;
  int64_t Decl::*integer = nullptr;
  // Only the writer uses this. The reader leaves the member of an absent attribute as the struct
  // initialises it, so the two must agree; otherwise a value left out on saving would come back
  // different.
  double dflt = 0;
};

using GParam = Param<Generator>;
constexpr unsigned kWaves = Bit(G::Ramp) | Bit(G::Sine) | Bit(G::Square) | Bit(G::Triangle);
constexpr unsigned kDraws = Bit(G::Uniform) | Bit(G::Normal) | Bit(G::Walk);
// The waves without Sine, which is described by amplitude and offset instead, together with the
// two draws that have bounds. Normal has none.
constexpr unsigned kRanges = (kWaves & ~Bit(G::Sine)) | Bit(G::Uniform) | Bit(G::Walk);
// `value`, `setpoint`, `expr`, `file`, `seed`, `loop`, `end` read by name
// below; the rest through their member.
const GParam kGeneratorParams[] = {
    {"value", Bit(G::Constant), Type::Value},
    {"min", kRanges, Type::Number, &Generator::min, nullptr, 0},
    {"max", kRanges, Type::Number, &Generator::max, nullptr, 1},
    {"amplitude", Bit(G::Sine), Type::Number, &Generator::amplitude, nullptr, 1},
    {"offset", Bit(G::Sine), Type::Number, &Generator::offset, nullptr, 0},
    {"mean", Bit(G::Normal), Type::Number, &Generator::mean, nullptr, 0},
    {"stddev", Bit(G::Normal), Type::Number, &Generator::stddev, nullptr, 1},
    {"start", Bit(G::Walk) | Bit(G::Counter) | Bit(G::Setpoint), Type::Number, &Generator::start,
     nullptr, 0},
    {"step", Bit(G::Walk) | Bit(G::Counter), Type::Number, &Generator::step, nullptr, 1},
    {"setpoint", Bit(G::Setpoint), Type::Operand},
    {"rate", Bit(G::Setpoint), Type::Number, &Generator::rate, nullptr, 1},
    {"period", kWaves, Type::Duration, nullptr, &Generator::periodMs, 0},
    {"phase", kWaves, Type::Duration, nullptr, &Generator::phaseMs, 0},
    {"duty", Bit(G::Square), Type::Number, &Generator::duty, nullptr, 0.5},
    {"interval", kDraws | Bit(G::Counter), Type::Duration, nullptr, &Generator::intervalMs, 1000},
    {"wrap", Bit(G::Counter), Type::Count},
    {"seed", kDraws, Type::Seed},
    {"end", Bit(G::Steps), Type::Text},
    {"file", Bit(G::Csv), Type::Text},
    {"loop", Bit(G::Csv), Type::Flag},
    {"speed", Bit(G::Csv), Type::Number, &Generator::speed, nullptr, 1},
    {"length", Bit(G::Csv), Type::Duration, nullptr, &Generator::lengthMs, 0},
    {"expr", Bit(G::Expression), Type::Text},
};

using EParam = Param<ScenarioEvent>;
constexpr unsigned kTagEvents =
    Bit(E::Stuck) | Bit(E::Spike) | Bit(E::Drift) | Bit(E::Invalid) | Bit(E::Force);
// The ten lowest bits. An event kind whose enumerator is 10 or more would fall outside, and at and
// for would be refused for it.
constexpr unsigned kAllEvents = (1u << 10) - 1;
// Spike's amount and Drift's rate are stored in the same member; the event's kind decides which of
// the two names is read and written. The rows' order is the order of the attributes in a saved
// file.
const EParam kEventParams[] = {
    {"at", kAllEvents, Type::Duration, nullptr, &ScenarioEvent::atMs, 0},
    {"for", kAllEvents & ~(Bit(E::Mode) | Bit(E::Connection) | Bit(E::Fail)), Type::Duration,
     nullptr, &ScenarioEvent::forMs, 0},
    {"tag", kTagEvents, Type::Operand},
    {"amount", Bit(E::Spike), Type::Number, &ScenarioEvent::amount, nullptr, 0},
    {"rate", Bit(E::Drift), Type::Number, &ScenarioEvent::amount, nullptr, 0},
    {"errorStatus", Bit(E::Invalid), Type::Count},
    {"value", Bit(E::Force), Type::Value},
    {"state", Bit(E::Mode) | Bit(E::Connection), Type::Text},
    {"member", Bit(E::Slow) | Bit(E::Fail), Type::Text},
    {"delay", Bit(E::Slow), Type::Duration, nullptr, &ScenarioEvent::delayMs, 0},
    {"call", Bit(E::Fail), Type::Count},
    {"hresult", Bit(E::Fail), Type::Status},
    {"description", Bit(E::Fail), Type::Text},
};

using CParam = Param<Chaos>;
// Chaos has no kinds, so each row carries the single bit 1, and both the reader and the writer
// pass 1 as the kind.
const CParam kChaosParams[] = {
    {"seed", 1, Type::Seed},
    {"stuck", 1, Type::Rate, &Chaos::stuckPerHour},
    {"spike", 1, Type::Rate, &Chaos::spikePerHour},
    {"drift", 1, Type::Rate, &Chaos::driftPerHour},
    {"invalid", 1, Type::Rate, &Chaos::invalidPerHour},
    {"slow", 1, Type::Rate, &Chaos::slowPerHour},
    {"fail", 1, Type::Rate, &Chaos::failPerHour},
    {"disconnect", 1, Type::Rate, &Chaos::disconnectPerHour},
    {"duration", 1, Type::Duration, nullptr, &Chaos::durationMs, 5000},
    {"spikeAmount", 1, Type::Number, &Chaos::spike, nullptr, 10},
    {"driftRate", 1, Type::Number, &Chaos::drift, nullptr, 1},
    {"delay", 1, Type::Duration, nullptr, &Chaos::delayMs, 200},
    {"hresult", 1, Type::Status},
    {"tags", 1, Type::Text},
};

// The index of the parameter `name` in `params` (one that is there).
template <class Decl, size_t N>
size_t ParamIndex(const Param<Decl> (&params)[N], const char* name) {
  // The loop stops at the last row without comparing its name, so a name missing from the table
  // would be taken for the last row. Callers must spell the name exactly as the table does.
  size_t k = 0;
  while (k + 1 < N && std::strcmp(params[k].name, name) != 0) ++k;
  return k;
}

// The names of the parameters of `kinds`, for a refusal.
template <class Decl, size_t N>
std::wstring Names(const Param<Decl> (&params)[N], unsigned kind) {
  // These names go into the refusal of an unknown attribute, so the user sees what this kind
  // takes. A kind without parameters gives the word none.
  std::wstring all;
  for (const auto& p : params)
    if (p.kinds & kind)
      all += (all.empty() ? L"" : L", ") + std::wstring(p.name, p.name + std::strlen(p.name));
  return all.empty() ? L"none" : all;
}

template <size_t N>
int KindIndex(const wchar_t* const (&names)[N], std::wstring_view text) {
  // The match is exact, letter case included. Callers cast the index to an enumerator, so each
  // names array has to follow the order of its enumeration.
  for (size_t k = 0; k < N; ++k)
    if (text == names[k]) return static_cast<int>(k);
  return -1;
}
template <size_t N>
std::wstring AllNames(const wchar_t* const (&names)[N]) {
  std::wstring all;
  for (const wchar_t* n : names) all += (all.empty() ? L"" : L", ") + std::wstring(n);
  return all;
}

// `Tag` or `Tag[i]`.
bool ParseOperand(std::wstring_view text, Operand* out) {
  const size_t open = text.find(L'[');
  Operand o;
  // Without a bracket, open is npos and substr takes the whole text. The index then keeps its
  // initial value; the rest of the code reads a negative index as no index at all.
  o.tag = std::wstring(text.substr(0, open));
  if (!IsIdentifier(o.tag)) return false;
  if (open != std::wstring_view::npos) {
    const std::wstring_view index = text.substr(open + 1);
    uint64_t v = 0;
    // What follows the bracket must hold at least one digit and the closing bracket, as the last
    // character of the text. Tag[3] leaves 3] and gives 3; Tag[] and Tag[1][2] are refused. The
    // tag's real size is not known here; CheckOperand compares the index with it.
    if (index.size() < 2 || index.back() != L']' ||
        !ParseUnsigned(index.substr(0, index.size() - 1), &v) || v >= kMaxDim)
      return false;
    o.index = static_cast<int>(v);
  }
  *out = std::move(o);
  return true;
}
std::wstring OperandText(const Operand& o) {
  // The inverse of ParseOperand: what is written here reads back as the same operand.
  return o.index < 0 ? o.tag : o.tag + L"[" + std::to_wstring(o.index) + L"]";
}

// Whether `o` reads element `element` of `t`.
bool Reads(const Operand& o, const Tag& t, int element) {
  // An array needs the exact element, so an operand that names the whole array matches none of
  // them; a scalar needs an operand without an index.
  return SameText(t.name, o.tag) && (t.dim == 0 ? o.index < 0 : o.index == element);
}

// The characters of a number or an operand in an expression.
bool WordCharacter(wchar_t c) {
  // Brackets and the point are included so that Tag[2] and 1.5 are each scanned as one word. Signs
  // are not, so a-b splits into two operands and an operator.
  return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
         c == L'_' || c == L'.' || c == L'[' || c == L']';
}

// Refuses an operand that names no number element of `tags`: what an
// expression, a setpoint or an event reads. `what` begins the refusal.
// `what` names the reader: "... reads " (then "'X', which is ...") or
// "... tag " (then "'X' is ..."). A whole array is an operand of an event
// (each element), not of a generator.
const Tag& CheckOperand(Site& site, const NamedList<Tag>& tags, int line, const Operand& o,
                        const std::wstring& what, bool wholeArray = false) {
  const Tag* t = tags.Find(o.tag);
  // The last six characters of what choose the wording, so a caller that changes the end of its
  // text also changes the grammar of the refusal.
  const bool reads = what.size() >= 6 && what.compare(what.size() - 6, 6, L"reads ") == 0;
  const std::wstring is = what + L"'" + OperandText(o) + (reads ? L"', which is " : L"' is ");
  // The lines below use t without another test, which relies on FailLine throwing instead of
  // returning.
  if (!t) site.FailLine(line, is + L"no tag of the project");
  if (t->type == DataType::String) site.FailLine(line, is + L"a STRING, not a number");
  if (t->dim == 0 && o.index >= 0) site.FailLine(line, is + L"not an array");
  // Without an index an array passes only when wholeArray is set; with one, the index must lie
  // below dim. For an array of 4, the index 3 passes and 4 is refused.
  if (t->dim > 0 && (o.index < 0 ? !wholeArray : o.index >= t->dim))
    site.FailLine(line, is + L"not one element of '" + t->name + L"' (0 to " +
                            std::to_wstring(t->dim - 1) + L")");
  return *t;
}

// --- Expressions -----------------------------------------------------------

// Reads an expression into postfix instructions; on a fault, false and why.
class ExpressionParser {
 public:
  // Parsing is by recursive descent with one method for each level of precedence: Comparison calls
  // Sum, Sum calls Product, and Product calls Unary, which reads a number, a tag, a sign or a
  // bracket. Instructions and operands are appended to g as they are recognised.
  ExpressionParser(std::wstring_view text, Generator* g) : text_(text), g_(g) {}

  bool Parse(std::wstring* why) {
    // A complete comparison is not enough: once trailing blanks are skipped, the text must be used
    // up. This is where a b and a<b<c fail.
    if (!Comparison(0) || (Skip(), at_ != text_.size())) {
      // Unary leaves its own reason. If there is none, valid text was followed by something that
      // is no operator, and at_ points to it. The generator may already hold part of a program by
      // then, so a caller must not use it after a failure.
      if (why_.empty()) why_ = Expected(L"an operator");
      *why = why_;
      return false;
    }
    return true;
  }

 private:
  void Skip() {
    while (at_ < text_.size() && (text_[at_] == L' ' || text_[at_] == L'\t')) ++at_;
  }
  bool Take(std::wstring_view token) {
    Skip();
    // On a mismatch only blanks have been passed, so the next token can be tried from the same
    // place. At the end of the text substr gives an empty view, which matches no token.
    if (text_.substr(at_, token.size()) != token) return false;
    at_ += token.size();
    return true;
  }
  std::wstring Expected(const std::wstring& what) {
    return what + L" is missing at character " + std::to_wstring(at_ + 1);
  }
  // Called after the operands have been emitted, which gives the postfix order: a + b * 2 becomes
  // Load a, Load b, Number 2, Mul, Add.
  void Emit(ExprOp::Code code) { g_->program.push_back(ExprOp{code, 0, 0}); }

  using Operators = std::initializer_list<std::pair<std::wstring_view, ExprOp::Code>>;
  // Operands from `next` joined by `operators`, left to right: as many as
  // come, or with `once` at most two (comparisons do not chain).
  template <class Next>
  bool Join(Operators operators, bool once, Next next) {
    // A failure inside an operand passes straight up; the reason already stands in why_.
    if (!next()) return false;
    for (bool more = true; more;) {
      more = false;
      // The first token that matches wins. When none does, more stays false and the chain ends,
      // leaving the text to the caller's level.
      for (const auto& [token, code] : operators)
        if (Take(token)) {
          if (!next()) return false;
          // Emitting right after each right-hand operand makes the operators group to the left: a
          // - b - c gives a, b, Sub, c, Sub.
          Emit(code);
          // With once set, a second comparison stays unread, and Parse or the closing bracket then
          // refuses it.
          more = !once;
          break;
        }
    }
    return true;
  }
  // Longer tokens before their prefixes.
  bool Comparison(int depth) {
    // If < came before <=, then a <= b would be read as < and the operand would begin with =.
    // Equality has two spellings, = and ==, and inequality also has two, != and <>.
    return Join({{L"<=", ExprOp::Le},
                 {L">=", ExprOp::Ge},
                 {L"==", ExprOp::Eq},
                 {L"!=", ExprOp::Ne},
                 {L"<>", ExprOp::Ne},
                 {L"<", ExprOp::Lt},
                 {L">", ExprOp::Gt},
                 {L"=", ExprOp::Eq}},
                true, [&] { return Sum(depth); });
  }
  bool Sum(int depth) {
    return Join({{L"+", ExprOp::Add}, {L"-", ExprOp::Sub}}, false, [&] { return Product(depth); });
  }
  bool Product(int depth) {
    return Join({{L"*", ExprOp::Mul}, {L"/", ExprOp::Div}}, false, [&] { return Unary(depth); });
  }
  bool Unary(int depth) {
    // Each sign and each bracket adds one to depth, which the levels between pass on unchanged.
    // The limit keeps a long run of brackets or minus signs from exhausting the stack through
    // recursion.
    if (depth > 100) {
      why_ = L"it nests more than 100 deep";
      return false;
    }
    // A sign binds tighter than any binary operator, so -a*b is (-a)*b. Negate follows its operand
    // like every other instruction, and -5 becomes Number 5, Negate.
    if (Take(L"-")) {
      if (!Unary(depth + 1)) return false;
      Emit(ExprOp::Negate);
      return true;
    }
    // A plus sign emits nothing, but still counts towards the depth.
    if (Take(L"+")) return Unary(depth + 1);
    if (Take(L"(")) {
      // The bracket begins again at the lowest precedence, so a comparison may stand inside it and
      // serve as an operand outside. No instruction is needed for the bracket itself.
      if (!Comparison(depth + 1)) return false;
      if (!Take(L")")) {
        why_ = Expected(L"')'");
        return false;
      }
      return true;
    }
    Skip();
    // The word is measured with end while at_ stays at its start, so the refusals below point to
    // the word's first character.
    size_t end = at_;
    while (end < text_.size() && WordCharacter(text_[end])) ++end;
    // An exponent's sign belongs to the number.
    const std::wstring_view word = text_.substr(at_, end - at_);
    if (word.empty()) {
      why_ = Expected(L"a number or a tag");
      return false;
    }
    // The first character decides: a digit or a point begins a number, anything else a tag.
    if ((word[0] >= L'0' && word[0] <= L'9') || word[0] == L'.') {
      // The scan above stops at a sign, so 1e-3 has given only 1e. If the last character is an e,
      // the sign and the digits after it are added. This runs only for words that begin as
      // numbers, so rate-1 remains a subtraction.
      while (end < text_.size() && (text_[end] == L'+' || text_[end] == L'-') &&
             (text_[end - 1] == L'e' || text_[end - 1] == L'E'))
        for (++end; end < text_.size() && text_[end] >= L'0' && text_[end] <= L'9';) ++end;
      double v = 0;
      if (!ParseNumber(text_.substr(at_, end - at_), &v)) {
        why_ = L"'" + std::wstring(text_.substr(at_, end - at_)) + L"' at character " +
               std::to_wstring(at_ + 1) + L" is not a number";
        return false;
      }
      g_->program.push_back(ExprOp{ExprOp::Number, v, 0});
    } else {
      Operand o;
      if (!ParseOperand(word, &o)) {
        why_ = L"'" + std::wstring(word) + L"' at character " + std::to_wstring(at_ + 1) +
               L" is not a tag name (Tag or Tag[i])";
        return false;
      }
      // Each distinct operand is listed once and loaded by its index: a + a * 2 has one operand
      // and two Load instructions with index 0.
      const size_t known = static_cast<size_t>(
          std::find(g_->operands.begin(), g_->operands.end(), o) - g_->operands.begin());
      if (known == g_->operands.size()) g_->operands.push_back(o);
      g_->program.push_back(ExprOp{ExprOp::Load, 0, static_cast<int>(known)});
    }
    at_ = end;
    return true;
  }

  // A view, not a copy: the text must outlive the parser. GeneratorFrom passes g.text, which
  // parsing does not touch, although it changes other fields of the same generator.
  std::wstring_view text_;
  Generator* g_;
  size_t at_ = 0;
  std::wstring why_;
};

// --- Reading ----------------------------------------------------------------

// The attributes of `n`: each must be one of `params` for `kind` (besides
// `kind` itself). `each(param, text)` reads one; unknown ones are refused.
template <class Decl, size_t N, class Each>
void ForAttributes(Site& site, const xml::Node& n, const Param<Decl> (&params)[N], unsigned kind,
                   const std::wstring& what, Each each) {
  constexpr bool kinded = !std::is_same_v<Decl, Chaos>;  // chaos has no kind
  for (xml::Attr a = n.FirstAttribute(); a; a = a.Next()) {
    // ReadKind has already read this attribute. Chaos does not get this exception, so a kind on it
    // is refused as unknown.
    if (kinded && a.Name() == "kind") continue;
    const Param<Decl>* p = nullptr;
    // An attribute that exists for another kind counts as unknown here, such as duty on a sine.
    for (const auto& q : params)
      if (a.Name() == q.name && (q.kinds & kind)) p = &q;
    // The call further down dereferences p, so Site::Fail must not return.
    if (!p)
      site.Fail(n, what + L"has no attribute '" + Narrowed(a.Name()) + L"' (it takes " +
                       Names(params, kind) + L")");
    each(*p, Narrowed(a.Value()));
  }
}

// Reads a numeric parameter of `decl` from `text`; false when it is not one
// (other types are read by their callers).
template <class Decl>
bool ReadNumeric(Site& site, const xml::Node& n, const Param<Decl>& p, const std::wstring& text,
                 const std::wstring& what, Decl* decl) {
  const std::wstring attr = what + L"attribute " + Narrowed(p.name) + L"=" + QuotedExcerpt(text);
  // Only the form of the value is checked here. Limits that depend on the kind, such as a period
  // above 0, are left to the callers.
  switch (p.type) {
    case Type::Number:
      if (!ParseNumber(text, &(decl->*p.number))) site.Fail(n, attr + L" is not a number");
      return true;
    case Type::Rate:
      if (!ParseRate(text, &(decl->*p.number)))
        site.Fail(n, attr + L" is not a rate (a number and /h, /min or /s)");
      return true;
    case Type::Duration:
      if (!ParseDuration(text, &(decl->*p.integer)))
        site.Fail(n, attr + L" is not a duration (a number and ms, s, min or h)");
      return true;
    default: return false;
  }
}

GeneratorValue ValueOf(const Element& e) { return GeneratorValue{e.i, e.r, e.s}; }

GeneratorValue ReadValue(Site& site, const xml::Node& n, DataType type, const std::wstring& text,
                         const std::wstring& what) {
  Element e;
  std::wstring why;
  // The tag's type decides the grammar, and the reason that ParseElementValue gives becomes the
  // end of the refusal.
  if (!ParseElementValue(type, text, &e, &why)) site.Fail(n, what + why);
  return ValueOf(e);
}

// A file named in the project: relative names from the project's folder.
std::wstring FilePath(Site& site, const std::wstring& name) {
  // A leading slash or backslash, or a colon as the second character as in a drive letter, makes
  // the name absolute.
  const bool absolute = !name.empty() && (name[0] == L'/' || name[0] == L'\\' ||
                                          (name.size() > 1 && name[1] == L':'));
  // The two are joined without a separator, because FolderOf keeps the one at the end of the
  // folder: proj/ and data.csv give proj/data.csv.
  return absolute || site.Folder().empty() ? name : site.Folder() + name;
}

// The rows of a CSV file of (time in ms, value) lines; `#` lines and blank
// lines are skipped, and a first line whose time is not a number is a header.
void ReadCsv(Site& site, const xml::Node& n, DataType type, const std::wstring& what,
             Generator* g) {
  const std::wstring path = FilePath(site, g->text);
  std::string bytes;
  try {
    bytes = ReadWholeFile(path);
  } catch (const Error& e) {
    // A file that cannot be read is reported at the generator that names it; faults inside the
    // file are reported with its own path and line.
    site.Fail(n, what + e.text());
  }
  int line = 0;
  // True until a header or a data row has been seen. Blank lines and comments leave it set, so a
  // header may follow them.
  bool first = true;
  // A byte order mark, which some programs write, is no part of the first row.
  for (size_t at = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0; at < bytes.size();) {
    size_t end = bytes.find('\n', at);
    // The last row need not end in a newline. Setting at to end + 1 then moves it past the size
    // and ends the loop.
    if (end == std::string::npos) end = bytes.size();
    std::string_view row(bytes.data() + at, end - at);
    at = end + 1;
    // Counted before anything is skipped, so the number in a refusal is the line in the file
    // itself.
    ++line;
    // Files with CRLF line ends leave the carriage return here, where it would become part of the
    // value.
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
    const auto fail = [&](const std::wstring& why) {
      throw Error(kErrBadFormat, path + L":" + std::to_wstring(line) + L": " + why, line);
    };
    if (row.empty() || row[0] == '#') continue;
    std::wstring text;
    try {
      text = Narrowed(row);
    } catch (const Error& e) {
      fail(e.text());
    }
    const size_t comma = text.find(L',');
    uint64_t time = 0;
    // The time must be digits only, with no blanks or sign, which also makes the cast to int64_t
    // below lossless.
    if (comma == std::wstring::npos || !ParseUnsigned(text.substr(0, comma), &time) ||
        time > static_cast<uint64_t>(kMaxMs)) {
      // One line such as time,value may pass as the header. A second one, or one after a data row,
      // is refused.
      if (first && comma != std::wstring::npos) {
        first = false;
        continue;
      }
      fail(L"a row is a time in milliseconds, a comma and a value, not " + QuotedExcerpt(text));
    }
    first = false;
    // Times must rise strictly: after a row at 1000, another at 1000 is refused, so rows stay
    // sorted and each time occurs once.
    if (!g->rows.empty() && static_cast<int64_t>(time) <= g->rows.back().timeMs)
      fail(L"the time " + std::to_wstring(time) + L" does not come after the row before's (" +
           std::to_wstring(g->rows.back().timeMs) + L")");
    Element e;
    std::wstring why;
    // Everything after the first comma is handed on as the value, further commas included.
    if (!ParseElementValue(type, text.substr(comma + 1), &e, &why)) fail(why);
    g->rows.push_back(CsvRow{static_cast<int64_t>(time), ValueOf(e)});
  }
  // This must come first, because the check of the length below reads the last row.
  if (g->rows.empty()) site.Fail(n, what + L"the csv file '" + path + L"' has no rows");
  if (g->lengthMs > 0 && !g->loop) site.Fail(n, what + L"length is the cycle of loop=\"true\"");
  // The last row has to lie inside the cycle: with a last row at 5000, a length of 5000 is refused
  // and 5001 passes. A length of 0 means that none was given.
  if (g->lengthMs > 0 && g->lengthMs <= g->rows.back().timeMs)
    site.Fail(n, what + L"length must come after the last row's time (" +
                     std::to_wstring(g->rows.back().timeMs) + L"ms)");
}

// Refuses text in `n`, and children other than those named `child` (none
// when empty); calls each(c) for those.
template <class Each>
void Children(Site& site, const xml::Node& n, std::string_view child, const std::wstring& what,
              Each each) {
  // Most callers pass an empty name and an empty function, and use this only to refuse whatever
  // stands inside the element.
  if (n.Marked().hasText) site.Fail(n, what + L"it holds text, which the format does not use");
  for (xml::Node c = n.FirstChild(); c; c = c.Next()) {
    if (child.empty() || c.Name() != child)
      site.Fail(c,
                L"unknown element <" + Narrowed(c.Name()) + L"> in <" + Narrowed(n.Name()) + L">");
    each(c);
  }
}

// The start of a refusal about element `element` of `tag`: "Tag 'T': " or
// "Tag 'T[2]': ".
std::wstring TagWhat(const Tag& tag, int element) {
  return L"Tag '" + tag.name + (tag.dim > 0 ? L"[" + std::to_wstring(element) + L"]" : L"") +
         L"': ";
}

// The `kind` of `n`, its index in `names` (its text in *text); a missing or
// unknown kind is refused, `what` beginning the refusal.
template <size_t N>
int ReadKind(Site& site, const xml::Node& n, const wchar_t* const (&names)[N],
             const std::wstring& what, std::wstring* text) {
  for (xml::Attr a = n.FirstAttribute(); a; a = a.Next())
    if (a.Name() == "kind") *text = Narrowed(a.Value());
  // The caller passes in an empty text, so a missing kind is looked up as an empty name, is not
  // found, and is told apart in the refusal by that empty text.
  const int kind = KindIndex(names, *text);
  if (kind < 0)
    site.Fail(
        n, what +
               (text->empty() ? L"has no kind" : L"kind " + QuotedExcerpt(*text) + L" is unknown") +
               L" (" + AllNames(names) + L")");
  return kind;
}

// The kind is read first because it decides which attributes are allowed. The attributes follow in
// any order, then the checks that involve several of them, then the children, and last the CSV
// file, which needs the finished attributes. Faults leave by exception, so a generator that is
// returned has passed all of these checks.
Generator GeneratorFrom(Site& site, const xml::Node& n, const Tag& tag, int element) {
  const std::wstring what = TagWhat(tag, element) + L"<Generator> ";
  Generator g;
  g.element = element;
  g.line = site.Line(n);
  std::wstring kindText;
  const int kind = ReadKind(site, n, kGeneratorKindNames, what, &kindText);
  g.kind = static_cast<GeneratorKind>(kind);
  // The trailing blank of what is cut off so that the kind can be added with a single space.
  const std::wstring kinded = what.substr(0, what.size() - 1) + L" kind '" + kindText + L"': ";
  const bool textual = g.kind == G::Constant || g.kind == G::Steps || g.kind == G::Csv;
  if (tag.type == DataType::String && !textual)
    site.Fail(n, kinded + L"a STRING takes only a constant, steps or csv generator");
  // Remembers which attributes were present. The values alone cannot tell, since an attribute may
  // be given with its default.
  bool given[std::size(kGeneratorParams)] = {};
  ForAttributes(site, n, kGeneratorParams, Bit(g.kind), kinded,
                [&](const GParam& p, const std::wstring& text) {
                  // The subtraction gives the row's index because ForAttributes passes a reference
                  // into the table itself, not a copy.
                  given[&p - kGeneratorParams] = true;
                  if (ReadNumeric(site, n, p, text, kinded, &g)) return;
                  const std::wstring attr =
                      kinded + L"attribute " + Narrowed(p.name) + L"=" + QuotedExcerpt(text);
                  const std::string_view name = p.name;
                  if (name == "value") {
                    g.value = ReadValue(site, n, tag.type, text, kinded);
                  } else if (name == "wrap") {
                    uint64_t v = 0;
                    // A count is no time, but it shares the limit of 2^53.
                    if (!ParseUnsigned(text, &v) || v > static_cast<uint64_t>(kMaxMs))
                      site.Fail(n, attr + L" is not a count (0 or more)");
                    g.wrap = static_cast<int64_t>(v);
                  } else if (name == "seed") {
                    if (!ParseUnsigned(text, &g.seed))
                      site.Fail(n, attr + L" is not a seed (0 to 18446744073709551615)");
                  } else if (name == "loop") {
                    if (text != L"true" && text != L"false")
                      site.Fail(n, attr + L" is not true or false");
                    g.loop = text == L"true";
                  } else if (name == "end") {
                    if (text != L"repeat" && text != L"hold")
                      site.Fail(n, attr + L" is not repeat or hold");
                    g.hold = text == L"hold";
                  } else if (name == "setpoint") {
                    Operand o;
                    if (!ParseOperand(text, &o))
                      site.Fail(n, attr + L" is not a tag (Tag or Tag[i])");
                    // The setpoint becomes operand 0. CheckReferences then treats it like an
                    // operand of an expression, and WriteGenerator reads it back from there.
                    g.operands.push_back(o);
                  } else {  // file, expr
                    // Both attributes share g.text; no kind takes both, so the kind tells which
                    // one it holds.
                    g.text = text;
                  }
                });
  const auto has = [&](const char* name) { return given[ParamIndex(kGeneratorParams, name)]; };
  const auto require = [&](const char* name) {
    if (!has(name)) site.Fail(n, kinded + L"it needs " + Narrowed(name));
  };
  switch (g.kind) {
    case G::Ramp:
    case G::Sine:
    case G::Square:
    case G::Triangle:
      require("period");
      // The period's default is 0, and 0ms is a valid duration, so both absence and zero have to
      // be refused.
      if (g.periodMs <= 0) site.Fail(n, kinded + L"the period must be longer than 0ms");
      // Ramp, Sine and Triangle do not take duty and pass with its initial value.
      if (g.duty < 0 || g.duty > 1) site.Fail(n, kinded + L"duty must lie between 0 and 1");
      break;
    case G::Uniform:
    case G::Normal:
    case G::Walk:
    case G::Counter:
      if (g.intervalMs <= 0) site.Fail(n, kinded + L"the interval must be longer than 0ms");
      // Equal bounds are allowed for Uniform. A bound that is absent keeps its default: min at 5
      // alone is refused, because max is still 1.
      if (g.kind == G::Uniform && g.min > g.max)
        site.Fail(n, kinded + L"min must not be above max");
      if (g.stddev < 0) site.Fail(n, kinded + L"stddev must not be negative");
      if (g.kind == G::Walk) {
        // Whether the walk is bounded depends on the attributes being present, not on their
        // values, so it is recorded here for the writer.
        g.walkBounded = has("min") || has("max");
        if (g.walkBounded && (!has("min") || !has("max")))
          site.Fail(n, kinded + L"it needs both min and max, or neither");
        // Unlike Uniform, a walk needs bounds that differ. The start counts even when it was not
        // given: bounds of 5 and 10 are refused with the default start of 0.
        if (g.walkBounded && !(g.min < g.max && g.start >= g.min && g.start <= g.max))
          site.Fail(n, kinded + L"it needs min < max and start between them");
      }
      break;
    case G::Csv:
      require("file");
      if (!(g.speed > 0)) site.Fail(n, kinded + L"the speed must be above 0");
      break;
    case G::Setpoint:
      require("setpoint");
      if (!(g.rate > 0)) site.Fail(n, kinded + L"the rate must be above 0");
      break;
    case G::Expression: {
      require("expr");
      std::wstring why;
      // On success the parser has filled g.operands and g.program. The text is kept as well, since
      // that is what is saved.
      if (!ExpressionParser(g.text, &g).Parse(&why))
        site.Fail(n, kinded + L"expression " + QuotedExcerpt(g.text) + L": " + why);
      break;
    }
    default: break;
  }
  // For kinds other than Steps the empty name makes any child element a fault.
  Children(site, n, g.kind == G::Steps ? "Step" : "", kinded, [&](const xml::Node& c) {
    GeneratorStep s;
    bool duration = false;
    for (xml::Attr a = c.FirstAttribute(); a; a = a.Next()) {
      const std::wstring text = Narrowed(a.Value());
      if (a.Name() == "value") {
        s.value = ReadValue(site, c, tag.type, text, kinded);
      } else if (a.Name() == "for") {
        if (!ParseDuration(text, &s.durationMs) || s.durationMs <= 0)
          site.Fail(c, kinded + L"<Step> for=" + QuotedExcerpt(text) +
                           L" is not a duration above 0 (a number and ms, s, min or h)");
        duration = true;
      } else {
        site.Fail(c, kinded + L"<Step> has an unknown attribute '" + Narrowed(a.Name()) +
                         L"' (it takes value, for)");
      }
    }
    // Only the length is required; a step without a value keeps the initial value.
    if (!duration) site.Fail(c, kinded + L"<Step> needs for");
    Children(site, c, "", kinded, [](const xml::Node&) {});
    g.steps.push_back(std::move(s));
  });
  if (g.kind == G::Steps && g.steps.empty()) site.Fail(n, kinded + L"it needs <Step> children");
  int64_t cycle = 0;
  for (const GeneratorStep& s : g.steps)
    if ((cycle += s.durationMs) > kMaxMs)
      site.Fail(n, kinded + L"the steps last more than 2^53 ms together");
  // This runs after all attributes are read, because it needs the file's name, the loop flag and
  // the length, whatever their order in the element.
  if (g.kind == G::Csv) ReadCsv(site, n, tag.type, kinded, &g);
  return g;
}

// Reads the events and chaos of `n` (a <Scenario> without a file).
void ReadEvents(Site& site, const xml::Node& n, const NamedList<Tag>& tags, Scenario* s) {
  // The site is either the project or a separate scenario file, so a fault names the document it
  // is in. The tags are the project's in both cases.
  if (n.Marked().hasText) site.Fail(n, L"<Scenario> holds text, which the format does not use");
  for (xml::Node c = n.FirstChild(); c; c = c.Next()) {
    const std::string_view name = c.Name();
    if (name == "Chaos") {
      if (s->hasChaos) site.Fail(c, L"a second <Chaos> in <Scenario>");
      s->hasChaos = true;
      Chaos& chaos = s->chaos;
      chaos.line = site.Line(c);
      const std::wstring what = L"<Chaos> ";
      ForAttributes(site, c, kChaosParams, 1, what, [&](const CParam& p, const std::wstring& text) {
        if (ReadNumeric(site, c, p, text, what, &chaos)) return;
        const std::wstring attr =
            what + L"attribute " + Narrowed(p.name) + L"=" + QuotedExcerpt(text);
        const std::string_view pname = p.name;
        if (pname == "seed") {
          if (!ParseUnsigned(text, &chaos.seed))
            site.Fail(c, attr + L" is not a seed (0 to 18446744073709551615)");
        } else if (pname == "hresult") {
          if (!ParseStatus(text, &chaos.hresult))
            site.Fail(c, attr + L" is not a failure status (0x80004005, or a negative number)");
        } else {  // tags
          // The list is split at spaces. Leading, trailing and doubled spaces give empty pieces,
          // which are skipped, and an empty attribute gives an empty list.
          for (size_t at = 0; at < text.size();) {
            const size_t end = std::min(text.find(L' ', at), text.size());
            if (end > at) {
              Operand o;
              if (!ParseOperand(text.substr(at, end - at), &o))
                site.Fail(c, attr + L" is not a list of tags (Tag or Tag[i], one space apart)");
              chaos.tags.push_back(o);
            }
            at = end + 1;
          }
        }
      });
      if (chaos.durationMs <= 0) site.Fail(c, what + L"the duration must be longer than 0ms");
      // The tags are checked only after the attributes are read. Here an array without an index is
      // allowed.
      for (const Operand& o : chaos.tags)
        CheckOperand(site, tags, chaos.line, o, what + L"tag ", true);
      Children(site, c, "", what, [](const xml::Node&) {});
      continue;
    }
    if (name != "Event") site.Fail(c, L"unknown element <" + Narrowed(name) + L"> in <Scenario>");
    // Together with the refusal of a second <Chaos> this fixes the order that WriteScenario
    // writes: the events, then at most one chaos.
    if (s->hasChaos) site.Fail(c, L"<Event> must come before <Chaos>");
    ScenarioEvent e;
    e.line = site.Line(c);
    std::wstring kindText;
    const int kind = ReadKind(site, c, kEventKindNames, L"<Event> ", &kindText);
    e.kind = static_cast<EventKind>(kind);
    const std::wstring what = L"<Event> kind '" + kindText + L"': ";
    bool given[std::size(kEventParams)] = {};
    // The value can be read only in the type of the event's tag, and the tag attribute may come
    // later in the element, so the text is kept until the target has been checked.
    std::wstring valueText;
    ForAttributes(
        site, c, kEventParams, Bit(e.kind), what, [&](const EParam& p, const std::wstring& text) {
          given[&p - kEventParams] = true;
          if (ReadNumeric(site, c, p, text, what, &e)) return;
          const std::wstring attr =
              what + L"attribute " + Narrowed(p.name) + L"=" + QuotedExcerpt(text);
          const std::string_view pname = p.name;
          uint64_t v = 0;
          if (pname == "tag") {
            if (!ParseOperand(text, &e.target))
              site.Fail(c, attr + L" is not a tag (Tag or Tag[i])");
          } else if (pname == "errorStatus" || pname == "call") {
            // Both are stored as int32_t, hence the upper limit. Calls are counted from 1, so 0 is
            // refused for call but allowed for errorStatus.
            if (!ParseUnsigned(text, &v) || v > INT32_MAX || (pname == "call" && v == 0))
              site.Fail(c, attr + (pname == "call" ? L" is not a count from 1"
                                                   : L" is not a number from 0"));
            (pname == "call" ? e.call : e.errorStatus) = static_cast<int32_t>(v);
          } else if (pname == "value") {
            valueText = text;
          } else if (pname == "state") {
            // The number is an index into the names of the event's own kind, so it means something
            // only together with that kind; the writer makes the same choice.
            const int state =
                e.kind == E::Mode ? KindIndex(kModeNames, text) : KindIndex(kConnectionNames, text);
            if (state < 0)
              site.Fail(
                  c, attr + L" is not one of " +
                         (e.kind == E::Mode ? AllNames(kModeNames) : AllNames(kConnectionNames)));
            e.state = state;
          } else if (pname == "member") {
            e.member = text;
          } else if (pname == "hresult") {
            if (!ParseStatus(text, &e.hresult))
              site.Fail(c, attr + L" is not a failure status (0x80004005, or a negative number)");
          } else {  // description
            e.description = text;
          }
        });
    for (const EParam& p : kEventParams) {
      const std::string_view pname = p.name;
      const bool required = pname == "tag" || pname == "state" || pname == "member" ||
                            (pname == "value" && e.kind == E::Force) ||
                            (pname == "delay" && e.kind == E::Slow);
      // The mask comes into play here: tag, for example, is required only of the kinds that take
      // it. Attributes such as amount may be absent and keep their defaults.
      if (required && (p.kinds & Bit(e.kind)) && !given[&p - kEventParams])
        site.Fail(c, what + L"it needs " + Narrowed(p.name));
    }
    // EndMs takes a forMs of 0 as no length given, so an explicit 0ms would last to the end, or
    // one second for a spike, instead of no time at all.
    if (given[ParamIndex(kEventParams, "for")] && e.forMs == 0)
      site.Fail(c, what + L"for must be longer than 0ms (without it, to the end)");
    if (!e.member.empty()) {
      // `*`, `Object.*` or `Object.Member`, both identifiers.
      const size_t dot = e.member.find(L'.');
      const bool ok =
          e.member == L"*" ||
          (dot != std::wstring::npos && IsIdentifier(e.member.substr(0, dot)) &&
           (e.member.substr(dot + 1) == L"*" || IsIdentifier(e.member.substr(dot + 1))));
      if (!ok)
        site.Fail(c, what + L"member " + QuotedExcerpt(e.member) +
                         L" is not Object.Member, Object.* or * (e.g. DataServer.WaitForData)");
    }
    if (kTagEvents & Bit(e.kind)) {
      // The returned tag supplies the type for a forced value. A whole array is accepted as the
      // target.
      const Tag& t = CheckOperand(site, tags, e.line, e.target, what + L"tag ", true);
      if (e.kind == E::Force) e.value = ReadValue(site, c, t.type, valueText, what);
    }
    Children(site, c, "", what, [](const xml::Node&) {});
    // Events stay in document order; they are not sorted by time here.
    s->events.push_back(std::move(e));
  }
}

// A scenario file: a document whose root is a <Scenario> without a file.
class FileSite final : public Site {
 public:
  // ReadWholeFile may throw from here, before the object exists, which is why ReadScenario
  // constructs it inside a try block.
  explicit FileSite(const std::wstring& path) : path_(path), bytes_(ReadWholeFile(path)) {}
  xml::Node Parse() {
    xml::ParseError error;
    // The line is raised to at least 1, so that an error without a position still points to a line
    // of the file. The nodes handed out belong to doc_, so this object has to live as long as they
    // are in use.
    if (!doc_.Parse(&bytes_, true, &error))
      throw Error(kErrBadFormat, Where(std::max(error.line, 1)) + Narrowed(error.message),
                  std::max(error.line, 1));
    return doc_.Root();
  }
  [[noreturn]] void Fail(const xml::Node& n, const std::wstring& what) override {
    FailLine(Line(n), what);
  }
  [[noreturn]] void FailLine(int line, const std::wstring& what) override {
    throw Error(kErrBadFormat, Where(line) + what, line);
  }
  int Line(const xml::Node& n) const override { return doc_.Line(n.Offset()); }
  // The scenario file's own folder, not the project's.
  const std::wstring& Folder() const override { return folder_; }

 private:
  std::wstring Where(int line) const { return path_ + L":" + std::to_wstring(line) + L": "; }
  std::wstring path_;
  std::string bytes_;
  // Members are initialised in the order of their declaration, so path_ must stay above this one.
  std::wstring folder_ = FolderOf(path_);
  xml::Document doc_;
};

// --- Writing ----------------------------------------------------------------

// The attributes of `decl` in table order, defaults left out unless
// keep(name); `special` writes those the table does not hold itself.
template <class Decl, size_t N, class Special, class Keep>
void WriteParams(xml::Writer& w, const Decl& decl, const Param<Decl> (&params)[N], unsigned kind,
                 Special special, Keep keep) {
  for (const auto& p : params) {
    // This is the same mask that the reader uses, so nothing is written that would be refused for
    // this kind.
    if (!(p.kinds & kind)) continue;
    // The comparison with the default is exact. Rates are stored per hour and are written that
    // way, whatever unit they were read in: 2/min comes back as 120/h.
    if (p.number && (decl.*p.number != p.dflt || keep(std::string_view(p.name))))
      w.Attribute(p.name, p.type == Type::Rate ? NumberText(decl.*p.number) + L"/h"
                                               : NumberText(decl.*p.number));
    else if (p.integer && p.type == Type::Duration &&
             decl.*p.integer != static_cast<int64_t>(p.dflt))
      w.Attribute(p.name, DurationText(decl.*p.integer));
    else if (!p.number && !p.integer)
      special(std::string_view(p.name));
  }
}

// The counterpart of ReadValue: the same type must be used for both, as the type decides which
// form the text takes.
std::wstring ValueText(DataType type, const GeneratorValue& v) {
  Element e;
  e.i = v.i;
  e.r = v.r;
  e.s = v.s;
  return ElementValueText(type, e);
}

}  // namespace

std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"/\\");
  // The separator is kept at the end, as FilePath needs it: a/b.xml gives a/. A bare file name
  // gives an empty folder, and names then stay as they are.
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

void ReadGenerator(Site& site, const xml::Node& n, int element, Tag* tag) {
  // The first child is taken without a look at its name, so the caller must already know that it
  // is a <Generator>.
  const xml::Node c = n.FirstChild();
  if (c.Next()) site.Fail(c.Next(), TagWhat(*tag, element) + L"a second <Generator>");
  if (!tag->generators) tag->generators = GeneratorList();
  // The new generator goes to the end. Calls for one tag must come in rising order of element, or
  // the search in GeneratorOf fails.
  tag->generators->push_back(GeneratorFrom(site, c, *tag, element));
}

Scenario ReadScenario(Site& site, const xml::Node& n, const NamedList<Tag>& tags) {
  Scenario s;
  s.line = site.Line(n);
  for (xml::Attr a = n.FirstAttribute(); a; a = a.Next()) {
    if (a.Name() != "file")
      site.Fail(n, L"<Scenario> has an unknown attribute '" + Narrowed(a.Name()) + L"'");
    s.file = Narrowed(a.Value());
    // An empty name is refused because an empty s.file means, here and in WriteScenario, that the
    // events stand in the project itself.
    if (s.file.empty()) site.Fail(n, L"<Scenario> file is empty");
  }
  if (s.file.empty()) {
    ReadEvents(site, n, tags, &s);
    return s;
  }
  if (n.FirstChild() || n.Marked().hasText)
    site.Fail(n, L"<Scenario file=...> takes its events from the file, and has no children");
  // An optional lets the construction stand inside the try block while the object lives on. A file
  // that cannot be read is reported at the project's <Scenario>; later faults carry the scenario
  // file's own path and line.
  std::optional<FileSite> file;
  try {
    file.emplace(FilePath(site, s.file));
  } catch (const Error& e) {
    site.Fail(n, L"<Scenario> " + e.text());
  }
  const xml::Node root = file->Parse();
  if (root.Name() != "Scenario")
    file->Fail(root, L"the root element is <" + Narrowed(root.Name()) + L">, not <Scenario>");
  // No attribute is allowed here, file included, so one scenario file cannot lead to another.
  if (root.FirstAttribute())
    file->Fail(root, L"<Scenario> has an unknown attribute '" +
                         Narrowed(root.FirstAttribute().Name()) + L"'");
  // s.file stays set next to the events, so saving writes the name again and not the events. The
  // events' lines now refer to the scenario file, while s.line refers to the project.
  ReadEvents(*file, root, tags, &s);
  return s;
}

void CheckReferences(Site& site, const Project& p) {
  // A generator reads its operands' values: the graph of those reads has no
  // cycle, or an evaluation would never end. Depth-first, by colour.
  std::vector<std::pair<const Tag*, const Generator*>> all;
  // This has to run once all tags are read, since a generator may name a tag that is declared
  // after it.
  for (const Tag& t : p.tags)
    if (t.generators)
      for (const Generator& g : *t.generators) {
        const std::wstring what =
            L"Tag '" + t.name + (t.dim > 0 ? L"[" + std::to_wstring(g.element) + L"]" : L"") +
            L"': <Generator> kind '" + kGeneratorKindNames[static_cast<int>(g.kind)] + L"' reads ";
        for (const Operand& o : g.operands) CheckOperand(site, p.tags, g.line, o, what);
        // Only generators with operands become nodes; one that reads nothing cannot be part of a
        // cycle. The pointers go into the project, which must not change while they are in use.
        if (!g.operands.empty()) all.emplace_back(&t, &g);
      }
  enum Colour { White, Grey, Black };
  std::vector<Colour> colour(all.size(), White);
  const auto index = [&](const Operand& o) -> int {
    // The result is -1 when the operand's tag has no generator that reads others, and the search
    // ends there.
    for (size_t k = 0; k < all.size(); ++k)
      if (Reads(o, *all[k].first, all[k].second->element)) return static_cast<int>(k);
    return -1;
  };
  // A std::function is used because the lambda has to call itself by name.
  std::function<void(size_t)> visit = [&](size_t k) {
    // Grey means on the current path, black means finished. If A reads B and C, and both read D,
    // then D is black at the second meeting, which is no cycle; only meeting a grey node is.
    colour[k] = Grey;
    for (const Operand& o : all[k].second->operands) {
      const int next = index(o);
      if (next < 0) continue;
      // The cycle closes at `next`, which reads itself through `k`.
      if (colour[next] == Grey) {
        // If A reads B and B reads A, the visit of B finds A grey: the refusal stands at A's line
        // and says that A reads itself through B. A generator that reads its own tag gives the
        // same name twice.
        const Tag& reader = *all[k].first;
        const Operand through{reader.name.Wide(), reader.dim > 0 ? all[k].second->element : -1};
        site.FailLine(all[next].second->line, L"Tag '" + all[next].first->name +
                                                  L"': <Generator> reads itself through '" +
                                                  OperandText(through) + L"'");
      }
      if (colour[next] == White) visit(static_cast<size_t>(next));
    }
    colour[k] = Black;
  };
  // Starting from each node not yet visited covers groups of tags that have no reads in common.
  for (size_t k = 0; k < all.size(); ++k)
    if (colour[k] == White) visit(k);
}

void WriteGenerator(xml::Writer& w, const Tag& tag, int element) {
  const Generator* g = GeneratorOf(tag, element);
  // A tag or an element without a generator writes nothing at all.
  if (!g) return;
  w.Open("Generator");
  w.Attribute("kind", kGeneratorKindNames[static_cast<int>(g->kind)]);
  // The last argument forces both bounds of a bounded walk to be written even when they equal the
  // defaults. A walk between 0 and 1 would otherwise lose them and come back unbounded.
  WriteParams(
      w, *g, kGeneratorParams, Bit(g->kind),
      [&](std::string_view name) {
        const GeneratorValue none;
        if (name == "value" && !(g->value == none))
          w.Attribute(name, ValueText(tag.type, g->value));
        if (name == "wrap" && g->wrap != 0) w.Attribute(name, static_cast<long long>(g->wrap));
        if (name == "seed" && g->seed != 0) w.Attribute(name, std::to_wstring(g->seed));
        if (name == "end" && g->hold) w.Attribute(name, "hold");
        if (name == "loop" && g->loop) w.Attribute(name, "true");
        // at(0) throws when the operand is missing, so a setpoint generator built in code must
        // hold it there.
        if (name == "setpoint") w.Attribute(name, OperandText(g->operands.at(0)));
        if (name == "file" || name == "expr") w.Attribute(name, g->text);
      },
      [&](std::string_view name) { return g->walkBounded && (name == "min" || name == "max"); });
  for (const GeneratorStep& s : g->steps) {
    w.Open("Step");
    // A step's value is written even when it is the initial one. For the other kinds the list is
    // empty and this loop does nothing.
    w.Attribute("value", ValueText(tag.type, s.value));
    w.Attribute("for", DurationText(s.durationMs));
    w.Close();
  }
  w.Close();
}

void WriteScenario(xml::Writer& w, const Scenario& s, const NamedList<Tag>& tags) {
  w.Open("Scenario");
  // Events that came from a separate file are not written into the project, and that file is not
  // changed here.
  if (!s.file.empty()) {
    w.Attribute("file", s.file);
    w.Close();
    return;
  }
  for (const ScenarioEvent& e : s.events) {
    w.Open("Event");
    w.Attribute("kind", kEventKindNames[static_cast<int>(e.kind)]);
    WriteParams(
        w, e, kEventParams, Bit(e.kind),
        [&](std::string_view name) {
          if (name == "tag") w.Attribute(name, OperandText(e.target));
          // The defaults of attributes without a member pointer stand in this function: 1 for
          // errorStatus and call, and 0x80004005 for hresult. They must match the initial values
          // of the fields, or leaving them out would change them.
          if (name == "errorStatus" && e.errorStatus != 1)
            w.Attribute(name, static_cast<long long>(e.errorStatus));
          if (name == "value") {
            // A forced value has the type of its target. If the tag is no longer in the list, Dint
            // is used so that the event can still be written.
            const Tag* t = tags.Find(e.target.tag);
            w.Attribute(name, ValueText(t ? t->type : DataType::Dint, e.value));
          }
          if (name == "state")
            w.Attribute(name, e.kind == E::Mode ? kModeNames[e.state] : kConnectionNames[e.state]);
          if (name == "member") w.Attribute(name, e.member);
          if (name == "call" && e.call != 1) w.Attribute(name, static_cast<long long>(e.call));
          if (name == "hresult" && e.hresult != static_cast<int32_t>(0x80004005u))
            w.Attribute(name, StatusText(e.hresult));
          if (name == "description" && !e.description.empty()) w.Attribute(name, e.description);
        },
        [](std::string_view) { return false; });
    w.Close();
  }
  if (s.hasChaos) {
    const Chaos& c = s.chaos;
    w.Open("Chaos");
    WriteParams(
        w, c, kChaosParams, 1,
        [&](std::string_view name) {
          // Unlike a generator's seed, this one is written even when it is 0.
          if (name == "seed") w.Attribute(name, std::to_wstring(c.seed));
          if (name == "hresult" && c.hresult != static_cast<int32_t>(0x80004005u))
            w.Attribute(name, StatusText(c.hresult));
          if (name == "tags" && !c.tags.empty()) {
            std::wstring all;
            // Single spaces between the operands are what the reader splits the list at.
            for (const Operand& o : c.tags) all += (all.empty() ? L"" : L" ") + OperandText(o);
            w.Attribute(name, all);
          }
        },
        [](std::string_view) { return false; });
    w.Close();
  }
  w.Close();
}

}  // namespace declarations

}  // namespace vardel_format
