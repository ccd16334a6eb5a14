// Generators, scenarios and chaos at a time: see Evaluate.h.
#include "sim/live/Evaluate.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "platform/ascii.h"

namespace vardel_sim::live {

using vardel_format::GeneratorKind;
using vardel_format::GeneratorValue;

namespace {

// --- Draws ---------------------------------------------------------------------

// The finaliser of splitmix64: every input bit reaches every output bit.
uint64_t Mix(uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The streams of draws, one per use, so that two uses of one seed differ.
enum Stream : uint64_t {
  kUniformStream = 1,
  kNormalStream,
  kWalkBlockStream,
  kWalkBridgeStream,
  kChaosStream = 16,  // + the event kind, then + 32 for its details
};

// The natural logarithm of x > 0 from IEEE arithmetic only: x = m 2^e with m
// in [sqrt(1/2), sqrt(2)), and log m = 2 atanh((m - 1) / (m + 1)) by its
// series, which has converged to the double's precision after 12 terms there.
double Log(double x) {
  int e = 0;
  double m = std::frexp(x, &e);
  if (m < 0.70710678118654752440) {
    m *= 2;
    --e;
  }
  const double s = (m - 1) / (m + 1), s2 = s * s;
  double sum = 0;
  for (int k = 23; k >= 1; k -= 2) sum = sum * s2 + 1.0 / k;
  return 2 * s * sum + e * 0.69314718055994530942;
}

// sin(2 pi num / den) for 0 <= num < den <= 2^53: the quarter turn and the
// angle within it from integers, then the Taylor polynomials of sine and
// cosine on [0, pi/2], which reach the double's precision by degree 21.
double SinTurns(int64_t num, int64_t den) {
  const int64_t four = 4 * num;
  const int64_t quarter = four / den;
  const double angle =
      static_cast<double>(four - quarter * den) / static_cast<double>(den) * 1.57079632679489661923;
  const double a2 = angle * angle;
  // sin a = a (1 - a^2/3! (1 - a^2/(4 5) (1 - ...))), cos the same from 1.
  double sin = 1, cos = 1;
  for (int k = 21; k >= 3; k -= 2) sin = 1 - sin * a2 / ((k - 1) * k);
  for (int k = 20; k >= 2; k -= 2) cos = 1 - cos * a2 / ((k - 1) * k);
  sin *= angle;
  switch (quarter) {
    case 0: return sin;
    case 1: return cos;
    case 2: return -sin;
    default: return -cos;
  }
}

// (a mod b) for b > 0, in [0, b).
int64_t Mod(int64_t a, int64_t b) {
  const int64_t r = a % b;
  return r < 0 ? r + b : r;
}

// --- Values --------------------------------------------------------------------

double Number(const GeneratorValue& v) { return static_cast<double>(v.i) + v.r; }

// The evaluations write into the caller's element, whose strings keep
// their room: a read per item and sample allocates nothing.
void Store(const GeneratorValue& v, Element* out) {
  out->i = v.i;
  out->r = v.r;
  out->s = v.s;
  out->comment.clear();
}

// `v` brought into `type` (see Evaluate).
void StoreInType(double v, DataType type, Element* out) {
  out->i = 0;
  out->r = 0;
  out->s.clear();
  out->comment.clear();
  if (std::isnan(v)) v = 0;
  switch (type) {
    case DataType::Bool: out->i = std::round(v) != 0 ? 1 : 0; break;
    case DataType::Sint:
    case DataType::Int:
    case DataType::Dint: {
      const double hi = type == DataType::Sint ? 127 : type == DataType::Int ? 32767 : 2147483647;
      out->i = static_cast<int32_t>(std::clamp(std::round(v), -hi - 1, hi));
      break;
    }
    case DataType::Real:
      out->r = static_cast<float>(
          std::clamp(v, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
      break;
    case DataType::String: break;
  }
}

// The position of `t` in a wave's period, shifted by its phase.
int64_t InPeriod(const Generator& g, int64_t t) {
  return Mod(Mod(t, g.periodMs) + Mod(g.phaseMs, g.periodMs), g.periodMs);
}

// How long a square wave stays at max in each period.
int64_t HighMs(const Generator& g) {
  return static_cast<int64_t>(std::llround(g.duty * static_cast<double>(g.periodMs)));
}

// The steps' cycle, and the index of the step that holds at `t`.
int64_t StepsCycle(const Generator& g) {
  int64_t cycle = 0;
  for (const auto& s : g.steps) cycle += s.durationMs;
  return cycle;
}
// The index of the step at position `u` of the cycle (u < cycle), and the
// position where it ends.
size_t StepAt(const Generator& g, int64_t u, int64_t* end) {
  int64_t at = 0;
  for (size_t k = 0; k < g.steps.size(); ++k) {
    at += g.steps[k].durationMs;
    if (u < at) {
      *end = at;
      return k;
    }
  }
  *end = at;
  return g.steps.size() - 1;
}

// A csv generator's cycle in recording ms (0: it does not loop).
int64_t CsvCycle(const Generator& g) {
  if (!g.loop || g.rows.size() < 2) return 0;
  if (g.lengthMs > 0) return g.lengthMs;
  const int64_t last = g.rows.back().timeMs;
  return last + (last - g.rows[g.rows.size() - 2].timeMs);
}
// The recording's position at clock time `t`: its cycle and the ms within it.
void CsvPosition(const Generator& g, int64_t t, int64_t* cycleIndex, double* within) {
  const double played = static_cast<double>(t) * g.speed;
  const int64_t cycle = CsvCycle(g);
  if (cycle == 0) {
    *cycleIndex = 0;
    *within = played;
    return;
  }
  *cycleIndex = static_cast<int64_t>(std::floor(played / static_cast<double>(cycle)));
  *within = played - static_cast<double>(*cycleIndex) * static_cast<double>(cycle);
}
// The row that holds at recording position `within` (the first before it
// starts).
size_t CsvRowAt(const Generator& g, double within) {
  const auto after = std::upper_bound(
      g.rows.begin(), g.rows.end(), within,
      [](double w, const vardel_format::CsvRow& r) { return w < static_cast<double>(r.timeMs); });
  return after == g.rows.begin() ? 0 : static_cast<size_t>(after - g.rows.begin() - 1);
}

// The random walk's unbounded position after n steps, in units of `step`: a
// sum of n standard normal draws, built as a Brownian bridge so that any n
// costs a few dozen draws. Blocks of 2^24 steps: the ends of a block from
// the blocks before it, then halves down to step n, each midpoint drawn
// given its two ends (a bridge's midpoint is normal, mean the ends'
// average, variance a quarter of the span).
double WalkSum(uint64_t seed, int64_t n) {
  constexpr int kBlockBits = 24;
  constexpr int64_t kBlock = int64_t{1} << kBlockBits;
  const int64_t block = n >> kBlockBits;
  double lo = 0;
  for (int64_t b = 0; b < block; ++b)
    lo += std::sqrt(static_cast<double>(kBlock)) *
          NormalDraw(seed, kWalkBlockStream, static_cast<uint64_t>(b));
  double hi = lo + std::sqrt(static_cast<double>(kBlock)) *
                       NormalDraw(seed, kWalkBlockStream, static_cast<uint64_t>(block));
  int64_t from = 0, to = kBlock;
  const int64_t r = n & (kBlock - 1);
  while (r != from) {
    const int64_t mid = (from + to) / 2;
    const double m = (lo + hi) / 2 + std::sqrt(static_cast<double>(to - from) / 4) *
                                         NormalDraw(seed, kWalkBridgeStream,
                                                    static_cast<uint64_t>(block * kBlock + mid));
    if (r < mid) {
      to = mid;
      hi = m;
    } else {
      from = mid;
      lo = m;
    }
  }
  return lo;
}

// `x` folded into [lo, hi] as a walk reflected at both bounds.
double Reflect(double x, double lo, double hi) {
  const double w = hi - lo;
  double y = std::fmod(x - lo, 2 * w);
  if (y < 0) y += 2 * w;
  return lo + (y > w ? 2 * w - y : y);
}

// The setpoint ramp of `state` at `t`.
double RampAt(const Generator& g, const SetpointState& state, int64_t t) {
  const double moved = g.rate * static_cast<double>(std::max<int64_t>(t - state.sinceMs, 0)) / 1000;
  const double gap = state.target - state.from;
  return std::abs(gap) <= moved ? state.target : state.from + (gap > 0 ? moved : -moved);
}
void StartRamp(const Generator& g, SetpointState* state, double target) {
  if (state->started) return;
  *state = SetpointState{true, 0, g.start, target};
}

bool RunExpression(const Generator& g, const Inputs& inputs, double* out) {
  double stack[256];
  size_t top = 0;
  for (const vardel_format::ExprOp& op : g.program) {
    if (op.code == vardel_format::ExprOp::Number || op.code == vardel_format::ExprOp::Load) {
      if (top == std::size(stack)) return false;
      double v = op.number;
      if (op.code == vardel_format::ExprOp::Load &&
          !inputs.Number(g.operands[static_cast<size_t>(op.operand)], &v))
        return false;
      stack[top++] = v;
      continue;
    }
    if (op.code == vardel_format::ExprOp::Negate) {
      stack[top - 1] = -stack[top - 1];
      continue;
    }
    const double b = stack[--top], a = stack[top - 1];
    double& r = stack[top - 1];
    switch (op.code) {
      case vardel_format::ExprOp::Add: r = a + b; break;
      case vardel_format::ExprOp::Sub: r = a - b; break;
      case vardel_format::ExprOp::Mul: r = a * b; break;
      case vardel_format::ExprOp::Div:
        r = b == 0 ? 0 : a / b;  // no infinities: a division by zero gives 0
        break;
      case vardel_format::ExprOp::Lt: r = a < b; break;
      case vardel_format::ExprOp::Le: r = a <= b; break;
      case vardel_format::ExprOp::Gt: r = a > b; break;
      case vardel_format::ExprOp::Ge: r = a >= b; break;
      case vardel_format::ExprOp::Eq: r = a == b; break;
      default: r = a != b; break;
    }
  }
  *out = top == 1 ? stack[0] : 0;
  return top == 1;
}

// The value of a generator of constant, steps or csv kind at `t`.
const GeneratorValue& ListedValue(const Generator& g, int64_t t) {
  if (g.kind == GeneratorKind::Constant) return g.value;
  if (g.kind == GeneratorKind::Steps) {
    const int64_t cycle = StepsCycle(g);
    if (g.hold && t >= cycle) return g.steps.back().value;
    int64_t end = 0;
    return g.steps[StepAt(g, Mod(t, cycle), &end)].value;
  }
  int64_t cycleIndex = 0;
  double within = 0;
  CsvPosition(g, t, &cycleIndex, &within);
  return g.rows[CsvRowAt(g, within)].value;
}

bool Listed(GeneratorKind k) {
  return k == GeneratorKind::Constant || k == GeneratorKind::Steps || k == GeneratorKind::Csv;
}

// The smallest clock time after `t` at which the recording has played
// `played` ms.
int64_t ClockTimeOf(double played, double speed, int64_t t) {
  int64_t c = static_cast<int64_t>(std::ceil(played / speed));
  while (static_cast<double>(c) * speed < played) ++c;
  return std::max(c, t + 1);
}

NextChange At(int64_t at) { return NextChange{NextChange::At, at}; }
constexpr NextChange kNever{NextChange::Never, 0};
constexpr NextChange kContinuous{NextChange::Continuous, 0};

NextChange StepsNext(const Generator& g, int64_t t) {
  const int64_t cycle = StepsCycle(g);
  if (g.hold && t >= cycle) return kNever;
  const int64_t base = t - Mod(t, cycle);
  int64_t end = 0;
  size_t k = StepAt(g, Mod(t, cycle), &end);
  const GeneratorValue& now = g.steps[k].value;
  // At most one cycle ahead: the first step with another value.
  for (size_t seen = 0; seen < g.steps.size(); ++seen) {
    const size_t next = (k + 1) % g.steps.size();
    if (next == 0 && g.hold) return kNever;
    const int64_t startsAt = base + end;
    if (!(g.steps[next].value == now)) return At(startsAt);
    end += g.steps[next].durationMs;
    k = next;
  }
  return kNever;
}

NextChange CsvNext(const Generator& g, int64_t t) {
  int64_t cycleIndex = 0;
  double within = 0;
  CsvPosition(g, t, &cycleIndex, &within);
  const int64_t cycle = CsvCycle(g);
  size_t k = CsvRowAt(g, within);
  const GeneratorValue& now = g.rows[k].value;
  for (size_t seen = 0; seen <= g.rows.size(); ++seen) {
    ++k;
    if (k == g.rows.size()) {
      if (cycle == 0) return kNever;
      k = 0;
      ++cycleIndex;
    }
    // Before the first row its value holds, so a cycle starts with it.
    const double played = static_cast<double>(cycleIndex) * static_cast<double>(cycle) +
                          static_cast<double>(k == 0 ? 0 : g.rows[k].timeMs);
    if (!(g.rows[k].value == now)) return At(ClockTimeOf(played, g.speed, t));
  }
  return kNever;
}

}  // namespace

uint64_t Hash(uint64_t seed, uint64_t stream, uint64_t counter) {
  return Mix(Mix(Mix(seed) ^ stream) ^ counter);
}

double UnitDraw(uint64_t seed, uint64_t stream, uint64_t counter) {
  return static_cast<double>(Hash(seed, stream, counter) >> 11) * (1.0 / 9007199254740992.0);
}

double NormalDraw(uint64_t seed, uint64_t stream, uint64_t counter) {
  // Marsaglia's polar method: a point of the unit disc, from attempt after
  // attempt of the same counter until one falls inside (a chance of 0.785
  // each; 40 attempts all outside do not happen in practice).
  for (uint64_t attempt = 0; attempt < 40; ++attempt) {
    const uint64_t sub = stream * 128 + attempt * 2;
    const double u = 2 * UnitDraw(seed, sub, counter) - 1;
    const double v = 2 * UnitDraw(seed, sub + 1, counter) - 1;
    const double s = u * u + v * v;
    if (s > 0 && s < 1) return u * std::sqrt(-2 * Log(s) / s);
  }
  return 0;
}

void SetpointChanged(const Generator& g, SetpointState* state, int64_t changedMs, double target) {
  StartRamp(g, state, target);
  const double now = RampAt(g, *state, changedMs);
  *state = SetpointState{true, changedMs, now, target};
}

bool EvaluateNumber(const Generator& g, int64_t t, const Inputs& inputs, double* out,
                    SetpointState* state) {
  const double span = g.max - g.min;
  switch (g.kind) {
    case GeneratorKind::Constant:
    case GeneratorKind::Steps:
    case GeneratorKind::Csv: *out = Number(ListedValue(g, t)); return true;
    case GeneratorKind::Ramp:
      *out = g.min + span * static_cast<double>(InPeriod(g, t)) / static_cast<double>(g.periodMs);
      return true;
    case GeneratorKind::Sine:
      *out = g.offset + g.amplitude * SinTurns(InPeriod(g, t), g.periodMs);
      return true;
    case GeneratorKind::Square: *out = InPeriod(g, t) < HighMs(g) ? g.max : g.min; return true;
    case GeneratorKind::Triangle: {
      const int64_t u = InPeriod(g, t);
      const int64_t rise = 2 * u < g.periodMs ? 2 * u : 2 * (g.periodMs - u);
      *out = g.min + span * static_cast<double>(rise) / static_cast<double>(g.periodMs);
      return true;
    }
    case GeneratorKind::Uniform:
      *out =
          g.min + span * UnitDraw(g.seed, kUniformStream, static_cast<uint64_t>(t / g.intervalMs));
      return true;
    case GeneratorKind::Normal:
      *out = g.mean +
             g.stddev * NormalDraw(g.seed, kNormalStream, static_cast<uint64_t>(t / g.intervalMs));
      return true;
    case GeneratorKind::Walk: {
      const double x = g.start + g.step * WalkSum(g.seed, t / g.intervalMs);
      *out = g.walkBounded ? Reflect(x, g.min, g.max) : x;
      return true;
    }
    case GeneratorKind::Counter: {
      const int64_t n = t / g.intervalMs;
      *out = g.start + g.step * static_cast<double>(g.wrap > 0 ? n % g.wrap : n);
      return true;
    }
    case GeneratorKind::Setpoint: {
      double target = 0;
      if (!state || !inputs.Number(g.operands.at(0), &target)) return false;
      StartRamp(g, state, target);
      if (target != state->target) SetpointChanged(g, state, t, target);
      *out = RampAt(g, *state, t);
      return true;
    }
    case GeneratorKind::Expression: return RunExpression(g, inputs, out);
  }
  return false;
}

bool Evaluate(const Generator& g, DataType type, int64_t t, const Inputs& inputs, Element* out,
              SetpointState* state) {
  if (Listed(g.kind)) {
    Store(ListedValue(g, t), out);
    return true;
  }
  double v = 0;
  if (!EvaluateNumber(g, t, inputs, &v, state)) return false;
  StoreInType(v, type, out);
  return true;
}

NextChange NextChangeAfter(const Generator& g, int64_t t, const SetpointState* state) {
  const bool flat = g.min == g.max;
  switch (g.kind) {
    case GeneratorKind::Constant: return kNever;
    case GeneratorKind::Steps: return StepsNext(g, t);
    case GeneratorKind::Csv: return CsvNext(g, t);
    case GeneratorKind::Ramp:
    case GeneratorKind::Triangle: return flat ? kNever : kContinuous;
    case GeneratorKind::Sine: return g.amplitude == 0 ? kNever : kContinuous;
    case GeneratorKind::Square: {
      const int64_t high = HighMs(g);
      if (flat || high <= 0 || high >= g.periodMs) return kNever;
      const int64_t u = InPeriod(g, t);
      return At(t + (u < high ? high - u : g.periodMs - u));
    }
    case GeneratorKind::Uniform:
    case GeneratorKind::Normal:
    case GeneratorKind::Walk:
    case GeneratorKind::Counter: {
      const bool still =
          (g.kind == GeneratorKind::Uniform && flat) ||
          (g.kind == GeneratorKind::Normal && g.stddev == 0) ||
          ((g.kind == GeneratorKind::Walk || g.kind == GeneratorKind::Counter) && g.step == 0) ||
          (g.kind == GeneratorKind::Counter && g.wrap == 1);
      if (still) return kNever;
      return At((t / g.intervalMs + 1) * g.intervalMs);
    }
    case GeneratorKind::Setpoint:
      if (state && state->started && RampAt(g, *state, t) == state->target)
        return NextChange{NextChange::Inputs, 0};
      return kContinuous;
    case GeneratorKind::Expression: return NextChange{NextChange::Inputs, 0};
  }
  return kNever;
}

// --- Scenarios -------------------------------------------------------------------

std::vector<const ScenarioEvent*> ActiveEvents(const Scenario& scenario, int64_t t) {
  std::vector<const ScenarioEvent*> out;
  for (const ScenarioEvent& e : scenario.events)
    if (e.atMs <= t && t < e.EndMs()) out.push_back(&e);
  return out;
}

int64_t NextEventChange(const std::vector<ScenarioEvent>& events, int64_t t) {
  int64_t next = INT64_MAX;
  for (const ScenarioEvent& e : events) {
    if (e.atMs > t) next = std::min(next, e.atMs);
    if (e.EndMs() > t) next = std::min(next, e.EndMs());
  }
  return next;
}

std::vector<ScenarioEvent> DrawChaos(const Chaos& chaos, const std::vector<Operand>& tags,
                                     int64_t fromMs, int64_t toMs) {
  const std::vector<Operand>& targets = chaos.tags.empty() ? tags : chaos.tags;
  const struct {
    EventKind kind;
    double perHour;
  } kinds[] = {{EventKind::Stuck, chaos.stuckPerHour},
               {EventKind::Spike, chaos.spikePerHour},
               {EventKind::Drift, chaos.driftPerHour},
               {EventKind::Invalid, chaos.invalidPerHour},
               {EventKind::Slow, chaos.slowPerHour},
               {EventKind::Fail, chaos.failPerHour},
               {EventKind::Disconnect, chaos.disconnectPerHour}};
  std::vector<ScenarioEvent> out;
  // One chance per kind and second of the clock: a rate of r per hour is
  // r / 3600 per second (at most one event of a kind a second).
  const int64_t first = std::max<int64_t>(fromMs, 0) / 1000;
  for (int64_t second = first; second * 1000 < toMs; ++second) {
    for (const auto& k : kinds) {
      if (k.perHour <= 0) continue;
      const uint64_t stream = kChaosStream + static_cast<uint64_t>(k.kind);
      const uint64_t counter = static_cast<uint64_t>(second);
      if (UnitDraw(chaos.seed, stream, counter) >= k.perHour / 3600) continue;
      const uint64_t detail = Hash(chaos.seed, stream + 32, counter);
      ScenarioEvent e;
      e.kind = k.kind;
      e.atMs = second * 1000 + static_cast<int64_t>(detail % 1000);
      if (e.atMs < fromMs || e.atMs >= toMs) continue;
      e.forMs = k.kind == EventKind::Disconnect ? 0 : chaos.durationMs;
      const bool tagEvent = k.kind == EventKind::Stuck || k.kind == EventKind::Spike ||
                            k.kind == EventKind::Drift || k.kind == EventKind::Invalid;
      if (tagEvent) {
        if (targets.empty()) continue;
        e.target = targets[(detail >> 10) % targets.size()];
      }
      const double sign = (detail >> 63) ? -1 : 1;
      if (k.kind == EventKind::Spike) e.amount = sign * chaos.spike;
      if (k.kind == EventKind::Drift) e.amount = sign * chaos.drift;
      if (k.kind == EventKind::Slow || k.kind == EventKind::Fail) e.member = L"*";
      e.delayMs = chaos.delayMs;
      e.hresult = chaos.hresult;
      if (k.kind == EventKind::Fail) e.description = L"a failure drawn by chaos";
      out.push_back(std::move(e));
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const ScenarioEvent& a, const ScenarioEvent& b) { return a.atMs < b.atMs; });
  return out;
}

ValueEffect EffectOn(const std::vector<const ScenarioEvent*>& active, const Operand& operand,
                     int64_t t) {
  ValueEffect effect;
  for (const ScenarioEvent* e : active) {
    if (!platform_ascii::SameText(e->target.tag, operand.tag) ||
        (e->target.index >= 0 && e->target.index != operand.index))
      continue;
    switch (e->kind) {
      case EventKind::Stuck:
        effect.stuck = true;
        effect.stuckAtMs = e->atMs;
        break;
      case EventKind::Spike: effect.add += e->amount; break;
      case EventKind::Drift:
        effect.add += e->amount * static_cast<double>(t - e->atMs) / 1000;
        break;
      case EventKind::Invalid:
        effect.invalid = true;
        effect.errorStatus = e->errorStatus;
        break;
      case EventKind::Force:
        effect.forced = true;
        effect.force = e->value;
        break;
      default: break;
    }
  }
  return effect;
}

}  // namespace vardel_sim::live
