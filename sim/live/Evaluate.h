// What the project's declarations give at a time: a generator's value, when
// it can change next, which scenario events are active, which events a chaos
// seed draws. Pure functions of (time, seed, declaration) and of the inputs
// passed in: nothing here keeps state between calls, reads a clock or draws
// from a random engine, so a value never depends on how often it is read,
// and the same seed gives the same values on every run and every system
// (the draws are a seeded hash of counters; the wave functions use only
// IEEE arithmetic and square roots, no library transcendental).
//
// Times are milliseconds on the simulator's clock, from its time 0.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "format/Project.h"

namespace vardel_sim::live {

using vardel_format::DataType;
using vardel_format::Element;
using vardel_format::Generator;
using vardel_format::Operand;

// What an expression or a setpoint reads of the rest of the project.
class Inputs {
 public:
  virtual ~Inputs() = default;
  // The value now of the tag or element `operand` as a number (BOOL 0 or 1);
  // false when there is no such tag or element or it is a STRING.
  virtual bool Number(const Operand& operand, double* value) const = 0;
};

// No inputs: for generators that read none.
class NoInputs : public Inputs {
 public:
  bool Number(const Operand&, double*) const override { return false; }
};

// A setpoint ramp's state, which its caller keeps between evaluations: the
// ramp moves from `from` (its value at `sinceMs`) toward `target`. Evaluate
// starts it (from the generator's `start` at time 0) and moves its anchor
// when it sees another setpoint; SetpointChanged does that at the exact time
// of a change, when the caller knows it (a write at that time).
struct SetpointState {
  bool started = false;
  int64_t sinceMs = 0;
  double from = 0;
  double target = 0;
};
// The ramp as it is at `changedMs`, now heading for `target`.
void SetpointChanged(const Generator& g, SetpointState* state, int64_t changedMs, double target);

// The value of `g` at `t` (>= 0) for a tag of `type`, as Element holds it (i
// for BOOL and the integers, r for REAL, s for STRING; the comment empty).
// Numbers are brought into the type: BOOL is 1 when the value rounds to a
// nonzero integer, integers round half away from zero and stop at the
// type's bounds, a REAL is the nearest float (at most +-3.4028235e38).
// False when an input is missing (the caller keeps the tag's value).
// `state` is needed (non-null) for a setpoint only.
bool Evaluate(const Generator& g, DataType type, int64_t t, const Inputs& inputs, Element* out,
              SetpointState* state = nullptr);

// The same as a number before it is brought into a type (a STRING value, of
// constant, steps or csv, gives 0). For the inputs of expressions.
bool EvaluateNumber(const Generator& g, int64_t t, const Inputs& inputs, double* out,
                    SetpointState* state = nullptr);

// When the value of `g` can change next after `t`.
struct NextChange {
  enum Kind {
    At,          // at `at` (> t): exact for steps, counters, square, csv, the random kinds
    Never,       // not again (a constant, held steps past their end, a reached setpoint)
    Continuous,  // at any time (ramp, sine, triangle, a moving setpoint): the caller's rate decides
    Inputs,      // when one of its inputs changes (expression), and only then
  };
  Kind kind = Never;
  int64_t at = 0;
};
// `state` as for Evaluate (a setpoint's: Inputs once reached, else
// Continuous). A counter held at its type's bound still gives its intervals.
NextChange NextChangeAfter(const Generator& g, int64_t t, const SetpointState* state = nullptr);

// --- Scenarios -----------------------------------------------------------

using vardel_format::Chaos;
using vardel_format::EventKind;
using vardel_format::Scenario;
using vardel_format::ScenarioEvent;

// The declared events active at `t` (atMs <= t < EndMs()), in file order.
std::vector<const ScenarioEvent*> ActiveEvents(const Scenario& scenario, int64_t t);

// The events chaos draws that start in [fromMs, toMs), in time order: a pure
// function of the chaos declaration and its tags. `tags` are the targets of
// tag events when chaos names none (every tag with a generator, in file
// order); with no target at all, no tag event is drawn. Drawn events have
// line 0; a drawn disconnect lasts to the end, the others durationMs.
std::vector<ScenarioEvent> DrawChaos(const Chaos& chaos, const std::vector<Operand>& tags,
                                     int64_t fromMs, int64_t toMs);

// The first time after `t` at which one of `events` starts or ends, or
// INT64_MAX when none does: the virtual clock's next scheduled change.
int64_t NextEventChange(const std::vector<ScenarioEvent>& events, int64_t t);

// What the active events do to one tag or element's value at `t`, for the
// simulator to apply: each field as the last active event of its kind (in
// the order given) sets it; spikes and drifts add up.
struct ValueEffect {
  bool stuck = false;
  int64_t stuckAtMs = 0;  // the value to show is the one at this time
  double add = 0;         // spikes, and drifts times the seconds since their start
  bool invalid = false;
  int32_t errorStatus = 0;
  bool forced = false;
  vardel_format::GeneratorValue force;
};
// Events whose target is `operand`, or the whole tag of an element operand.
ValueEffect EffectOn(const std::vector<const ScenarioEvent*>& active, const Operand& operand,
                     int64_t t);

// --- Draws (exposed for tests and for chaos's own use) --------------------

// A seeded hash of (seed, stream, counter): 64 well-mixed bits.
uint64_t Hash(uint64_t seed, uint64_t stream, uint64_t counter);
// Uniform in [0, 1) from the hash: 53 bits.
double UnitDraw(uint64_t seed, uint64_t stream, uint64_t counter);
// Standard normal from the hash (polar method, with its own logarithm).
double NormalDraw(uint64_t seed, uint64_t stream, uint64_t counter);

}  // namespace vardel_sim::live
