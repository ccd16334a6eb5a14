// Generators and scenario events applied to a project's values at a time.
#include "sim/Live.h"

#include <algorithm>
#include <cmath>

#include "sim/Clock.h"

namespace vardel_sim {

using namespace vardel_format;

namespace {

// How long chaos is drawn ahead of the time asked for.
constexpr int64_t kDrawAheadMs = 3600000;

// A number brought into an element of `type` (not STRING).
void PutNumber(DataType type, double v, Element* e) {
  if (type == DataType::Real) {
    // Limited before the cast, because converting a double beyond float's range is undefined.
    e->r = static_cast<float>(std::max(-3.4028234663852886e38, std::min(3.4028234663852886e38, v)));
    return;
  }
  const double lo = type == DataType::Bool   ? 0
                    : type == DataType::Sint ? -128
                    : type == DataType::Int  ? -32768
                                             : -2147483648.0;
  const double hi = type == DataType::Bool   ? 1
                    : type == DataType::Sint ? 127
                    : type == DataType::Int  ? 32767
                                             : 2147483647.0;
  const double rounded = std::round(v);
  // Tested after rounding: 0.4 gives 0, while 2 and -1 both give 1.
  if (type == DataType::Bool) {
    e->i = rounded != 0 ? 1 : 0;
    return;
  }
  // Out-of-range numbers stop at the limit instead of wrapping: 40000 put into an Int becomes
  // 32767.
  e->i = static_cast<int32_t>(std::max(lo, std::min(hi, rounded)));
}

double AsNumber(DataType type, const Element& e) {
  return type == DataType::Real ? static_cast<double>(e.r) : static_cast<double>(e.i);
}

// Names one element's ramp state in setpoints_. Reading, scheduling and Turn share a ramp only if
// they build the same text for it.
std::wstring Key(const Tag& tag, int element) {
  return tag.name + L"[" + std::to_wstring(element) + L"]";
}

}  // namespace

// The other tags of the project at one time, for expressions and setpoints.
class LiveProject::Inputs : public live::Inputs {
 public:
  Inputs(LiveProject& live, int64_t at) : live_(live), at_(at) {}
  // Reads the operand back through ValueAt, so an input's own generator and scenario effects
  // count. An operand without an index reads element 0; a missing tag, a STRING or an element out
  // of range gives false.
  bool Number(const Operand& o, double* value) const override {
    const Tag* t = live_.project_.tags.Find(o.tag);
    if (!t || t->type == DataType::String) return false;
    const int element = o.index < 0 ? 0 : o.index;
    if (static_cast<size_t>(element) >= t->elements.size() || live_.depth_ > 32) return false;
    // Expressions may read each other in a circle. The count sits in LiveProject because each
    // level makes its own Inputs, and it ends the recursion once it passes 32.
    ++live_.depth_;
    const Element e = live_.ValueAt(*t, element, at_, nullptr);
    --live_.depth_;
    *value = AsNumber(t->type, e);
    return true;
  }

 private:
  LiveProject& live_;
  int64_t at_;
};

LiveProject::LiveProject(Project& project) : project_(project) {
  for (const Tag& t : project.tags)
    if (t.generators) {
      generators_ = true;
      if (!t.generators->empty()) chaosTags_.push_back(Operand{t.name.Wide(), t.dim > 0 ? 0 : -1});
    }
  if (project.scenario) {
    scenario_ = true;
    // A copy, so that events drawn by chaos are added here and not to the project's own scenario.
    events_ = *project.scenario;
    // Tags listed for chaos replace the default choice, the tags with generators gathered above.
    if (!events_.chaos.tags.empty()) chaosTags_ = events_.chaos.tags;
  }
}

const Generator* LiveProject::GeneratorFor(const Tag& tag, int element) const {
  return generators_ ? GeneratorOf(tag, element) : nullptr;
}

// Draws chaos in adjoining stretches, so no time is drawn twice: a first call at 0 draws up to
// 3600000, and the next draw waits until t reaches that and goes on to 7200000. New events go at
// the end, which keeps earlier indexes valid but may move the events in memory.
void LiveProject::DrawUntil(int64_t t) {
  if (!scenario_ || !events_.hasChaos || t < drawnUntil_) return;
  const int64_t until = t + kDrawAheadMs;
  std::vector<ScenarioEvent> drawn = live::DrawChaos(events_.chaos, chaosTags_, drawnUntil_, until);
  events_.events.insert(events_.events.end(), drawn.begin(), drawn.end());
  drawnUntil_ = until;
}

std::vector<const ScenarioEvent*> LiveProject::ActiveAt(int64_t t) {
  if (!scenario_) return {};
  DrawUntil(t);
  return live::ActiveEvents(events_, t);
}

int64_t LiveProject::NextEventChange(int64_t t) {
  if (!scenario_) return kNever;
  DrawUntil(t);
  const int64_t next = live::NextEventChange(events_.events, t);
  return next == std::numeric_limits<int64_t>::max() ? kNever : next;
}

// Starts from the stored element, lets the generator replace it, then applies the scenario.
// Without a scenario `fx` is left as the caller set it.
Element LiveProject::ValueAt(const Tag& tag, int element, int64_t at, SampleEffect* fx) {
  Element e = tag.elements[static_cast<size_t>(element)];
  const Generator* g = GeneratorFor(tag, element);
  auto evaluate = [&](int64_t when) {
    if (!g) return;
    Element out;
    const Inputs inputs(*this, when);
    live::SetpointState* state =
        g->kind == GeneratorKind::Setpoint ? &setpoints_[Key(tag, element)] : nullptr;
    if (live::Evaluate(*g, tag.type, when, inputs, &out, state)) {
      // Evaluate fills a fresh element, so the stored comment is carried over. When it returns
      // false the stored value stands.
      out.comment = e.comment;
      e = std::move(out);
    }
  };
  if (!scenario_) {
    evaluate(at);
    return e;
  }
  const Operand operand{tag.name.Wide(), tag.dim > 0 ? element : -1};
  const live::ValueEffect effect = live::EffectOn(ActiveAt(at), operand, at);
  // A stuck generator is evaluated at the moment it stuck, inputs included, which freezes its
  // value. A tag without a generator has no such past value to compute, so fx->stuck tells the
  // sampler to keep its last sample.
  evaluate(effect.stuck ? effect.stuckAtMs : at);
  if (fx) {
    fx->invalid = effect.invalid;
    fx->errorStatus = effect.errorStatus;
    fx->stuck = effect.stuck && !g;
  }
  // A forced value wins over an added offset; the two are not combined.
  if (effect.forced) {
    e.i = effect.force.i;
    e.r = effect.force.r;
    e.s = effect.force.s;
  } else if (effect.add != 0 && tag.type != DataType::String) {
    // Goes through PutNumber to stay in range: a Sint at 120 with 10 added shows 127.
    PutNumber(tag.type, AsNumber(tag.type, e) + effect.add, &e);
  }
  return e;
}

int64_t LiveProject::NextChangeAfter(const Tag& tag, int element, int64_t t, int64_t rate) {
  // The first sample time at or after `when` (exact with rate 0).
  const int64_t grid = rate > 0 ? rate : 0;
  auto sampleAtOrAfter = [&](int64_t when) {
    if (when == kNever) return kNever;
    // At least t + 1, so that a caller stepping from change to change always moves forward.
    if (grid == 0) return std::max(when, t + 1);
    // Rounds up to the grid: with t 1000, rate 250 and a change at 1100, the sample falls at 1250.
    const int64_t k = (std::max(when, t + 1) + grid - 1) / grid;
    return k * grid;
  };
  int64_t next = kNever;
  if (const Generator* g = GeneratorFor(tag, element)) {
    const live::SetpointState* state =
        g->kind == GeneratorKind::Setpoint ? &setpoints_[Key(tag, element)] : nullptr;
    const live::NextChange change = live::NextChangeAfter(*g, t, state);
    if (change.kind == live::NextChange::At) {
      next = sampleAtOrAfter(change.at);
    } else if (change.kind != live::NextChange::Never) {
      // Moving all the time, or with its inputs: at every sample.
      const int64_t step = grid > 0 ? grid : kMinimumRateMs;
      // The next grid time strictly after t: with step 250, both 1000 and 1010 give 1250.
      next = (t / step + 1) * step;
    }
  }
  if (scenario_) {
    // The events of this tag, and a drift, which moves the value all along.
    for (const ScenarioEvent* e : ActiveAt(t))
      if (e->kind == EventKind::Drift && e->target.tag == tag.name) {
        const int64_t step = grid > 0 ? grid : kMinimumRateMs;
        next = std::min(next, (t / step + 1) * step);
      }
    // Starts and ends of events on other tags count here too, so the result is a time when the
    // value may change, not one when it must.
    next = std::min(next, sampleAtOrAfter(NextEventChange(t)));
  }
  return next;
}

void LiveProject::Turn(const Tag& tag, int64_t t, bool after) {
  if (!generators_) return;
  for (const Tag& follower : project_.tags) {
    if (!follower.generators) continue;
    for (const Generator& g : *follower.generators) {
      // A setpoint generator's first operand is the tag its ramp heads for.
      if (g.kind != GeneratorKind::Setpoint || g.operands.empty() || g.operands[0].tag != tag.name)
        continue;
      const int element = g.operands[0].index < 0 ? 0 : g.operands[0].index;
      if (static_cast<size_t>(element) >= tag.elements.size() || tag.type == DataType::String)
        continue;
      live::SetpointState& state = setpoints_[Key(follower, g.element)];
      if (after) {
        // Takes the stored value, which the write has already changed, without scenario effects.
        live::SetpointChanged(g, &state, t, AsNumber(tag.type, tag.elements[element]));
      } else if (!state.started) {
        Element before;
        const Inputs inputs(*this, t);
        // Run only for its effect on the state; the value is dropped. It has to happen before the
        // write, while the inputs still read the old target.
        live::Evaluate(g, follower.type, t, inputs, &before, &state);
      }
    }
  }
}

bool LiveProject::ChangedBetween(const Tag& tag, int element, int64_t from, int64_t to) {
  const Generator* g = GeneratorFor(tag, element);
  // A negative `from` means there is no earlier sample to compare with.
  if (!g || from < 0 || to <= from) return false;
  const live::SetpointState* state =
      g->kind == GeneratorKind::Setpoint ? &setpoints_[Key(tag, element)] : nullptr;
  const live::NextChange change = live::NextChangeAfter(*g, from, state);
  // Only a change at a definite time counts. Generators that move all the time or follow their
  // inputs give false here.
  return change.kind == live::NextChange::At && change.at <= to;
}

}  // namespace vardel_sim
