// A tag's generator as the project file declares it: plain data, read and
// written with the project (format/Declarations.cpp). What a generator gives
// at a time is computed above the format, in sim/live/Evaluate.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vardel_format {

// The kinds, in the order the file's `kind` names them (kGeneratorKindNames).
enum class GeneratorKind {
  Constant,    // value
  Ramp,        // from min to max over period, then back to min at once
  Sine,        // offset + amplitude * sin(2 pi (t + phase) / period)
  Square,      // max for duty * period, then min for the rest of the period
  Triangle,    // min at 0, max at period / 2, min again at period
  Uniform,     // a uniform draw in [min, max) per interval, from seed
  Normal,      // a normal draw (mean, stddev) per interval, from seed
  Walk,        // start, then per interval a normal step (stddev `step`), reflected at min and max
  Counter,     // start + step * n, n the intervals since 0, restarting after `wrap` counts
  Steps,       // the values of a list of steps, each for its duration; repeated or held
  Csv,         // the rows of a CSV file of (time, value), at `speed`, looped or held
  Setpoint,    // from start toward the value of another tag at `rate` per second
  Expression,  // + - * / and comparisons over numbers and other tags
};
inline constexpr const wchar_t* kGeneratorKindNames[] = {
    L"constant", L"ramp",    L"sine",  L"square", L"triangle", L"uniform",   L"normal",
    L"walk",     L"counter", L"steps", L"csv",    L"setpoint", L"expression"};

// A tag or one of its elements, as an expression or a setpoint names it:
// `Tag` (index -1) or `Tag[i]`.
struct Operand {
  std::wstring tag;
  int index = -1;

  friend bool operator==(const Operand& a, const Operand& b) {
    return a.tag == b.tag && a.index == b.index;
  }
};

// One instruction of an expression, in postfix order: numbers and operands
// push, an operator pops its operands and pushes its result.
struct ExprOp {
  enum Code : uint8_t { Number, Load, Negate, Add, Sub, Mul, Div, Lt, Le, Gt, Ge, Eq, Ne };
  Code code = Number;
  double number = 0;  // Number
  int operand = 0;    // Load: index into Generator::operands

  friend bool operator==(const ExprOp& a, const ExprOp& b) {
    return a.code == b.code && a.number == b.number && a.operand == b.operand;
  }
};

// An element's value in its tag's type, as Element holds it (i for BOOL and
// the integers, r for REAL, s for STRING).
struct GeneratorValue {
  int32_t i = 0;
  float r = 0;
  std::wstring s;

  friend bool operator==(const GeneratorValue& a, const GeneratorValue& b);
};

struct GeneratorStep {
  GeneratorValue value;
  int64_t durationMs = 0;  // > 0

  friend bool operator==(const GeneratorStep& a, const GeneratorStep& b) {
    return a.value == b.value && a.durationMs == b.durationMs;
  }
};

// A row of a replayed CSV file: its time (ms from the recording's start) and
// value. Read from the file when the project is; not saved (the file is).
struct CsvRow {
  int64_t timeMs = 0;
  GeneratorValue value;

  friend bool operator==(const CsvRow& a, const CsvRow& b) {
    return a.timeMs == b.timeMs && a.value == b.value;
  }
};

// One generator: the kind and the parameters it uses (sim/README.md,
// "Generators"); the others keep their defaults. Times are milliseconds on
// the simulator's clock, from its time 0.
struct Generator {
  int element = 0;  // the array element it drives; 0 for a scalar
  GeneratorKind kind = GeneratorKind::Constant;
  double min = 0, max = 1;           // ramp, square, triangle, uniform, walk
  double amplitude = 1, offset = 0;  // sine
  double mean = 0, stddev = 1;       // normal
  double start = 0, step = 1;        // walk, counter (step), setpoint (start)
  double rate = 1;                   // setpoint: units per second
  double duty = 0.5;                 // square: the share of the period at max
  double speed = 1;                  // csv: recording ms per clock ms
  int64_t periodMs = 0;              // ramp, sine, square, triangle
  int64_t phaseMs = 0;               // ramp, sine, square, triangle: shifts the wave
  int64_t intervalMs = 1000;         // uniform, normal, walk, counter
  int64_t lengthMs = 0;              // csv with loop: the cycle (0: from the rows)
  int64_t wrap = 0;                  // counter: counts before it starts again (0 none)
  uint64_t seed = 0;                 // uniform, normal, walk
  bool loop = false;                 // csv
  bool hold = false;                 // steps: hold the last value instead of repeating
  bool walkBounded = false;          // walk: min and max were given
  GeneratorValue value;              // constant
  std::wstring text;                 // csv: the file name; expression: its text
  std::vector<GeneratorStep> steps;  // steps
  std::vector<CsvRow> rows;          // csv, read from `text`
  std::vector<Operand> operands;     // setpoint: the one tag; expression: those named
  std::vector<ExprOp> program;       // expression, postfix
  int line = 0;                      // its line in the file; not saved nor compared

  friend bool operator==(const Generator& a, const Generator& b);
};

// A tag's generators, by element in ascending order (one for a scalar).
using GeneratorList = std::vector<Generator>;

// Durations in the file: digits, an optional fraction, and a unit (`ms`, `s`,
// `min`, `h`), a whole number of milliseconds: `250ms`, `1.5s`, `10min`.
// False for anything else (a bare number too) or beyond 2^53 ms.
bool ParseDuration(std::wstring_view text, int64_t* ms);
// The shortest such text of `ms` (>= 0): `1h`, `90s`, `1500ms`.
std::wstring DurationText(int64_t ms);

}  // namespace vardel_format
