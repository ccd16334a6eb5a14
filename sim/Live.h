// What a project's generators and scenario make of its values on the clock.
// Internal to vardel_sim: the data servers sample through it, and the calls
// on the project's objects pass its gate (SimDispatch.h, Hold).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "format/Project.h"
#include "sim/live/Evaluate.h"

namespace vardel_sim {

struct ProjectState;

// The effects of the scenario on one item's sample besides its value.
struct SampleEffect {
  bool invalid = false;
  int32_t errorStatus = 0;
  bool stuck = false;  // a tag without a generator keeps the sample it has
};

class LiveProject {
 public:
  explicit LiveProject(vardel_format::Project& project);

  // Whether anything of the project moves by itself (generators or a scenario).
  bool Active() const { return generators_ || scenario_; }

  // Element `element` of `tag` at `at` (>= 0): its generator's value, or the
  // stored value, with the scenario's active events applied; `fx` (may be
  // null) receives the other effects.
  vardel_format::Element ValueAt(const vardel_format::Tag& tag, int element, int64_t at,
                                 SampleEffect* fx);

  // The first time after `t` at which element `element` of `tag` may show
  // another value by itself, on a grid of `rate` ms (0: exact times; a value
  // that moves all the time is sampled at kMinimumRateMs then); kNever for
  // none. Only generators and the scenario's events count, not writes.
  int64_t NextChangeAfter(const vardel_format::Tag& tag, int element, int64_t t, int64_t rate);
  // Whether the generator of that element changes in (from, to]: a change
  // and a change back between two samples still count.
  bool ChangedBetween(const vardel_format::Tag& tag, int element, int64_t from, int64_t to);

  // Around a write to `tag` at `t`: the setpoint ramps that head for it
  // turn at that exact time (Writing before the change, Written after it).
  void Writing(const vardel_format::Tag& tag, int64_t t) { Turn(tag, t, false); }
  void Written(const vardel_format::Tag& tag, int64_t t) { Turn(tag, t, true); }

  // The scenario's events active at `t` (declared, and drawn by chaos).
  std::vector<const vardel_format::ScenarioEvent*> ActiveAt(int64_t t);
  // The first start or end of an event after `t`; kNever for none.
  int64_t NextEventChange(int64_t t);
  // Where an event that ActiveAt gave stands among the events, for a count
  // kept across calls (pointers move as chaos draws more).
  size_t EventIndex(const vardel_format::ScenarioEvent* e) const {
    return static_cast<size_t>(e - events_.events.data());
  }

 private:
  class Inputs;
  void DrawUntil(int64_t t);
  // Before (`after` false): each follower's ramp started, toward the old
  // value; after: turned toward the new one.
  void Turn(const vardel_format::Tag& tag, int64_t t, bool after);
  const vardel_format::Generator* GeneratorFor(const vardel_format::Tag& tag, int element) const;

  vardel_format::Project& project_;
  bool generators_ = false;
  bool scenario_ = false;
  vardel_format::Scenario events_;  // declared, then drawn up to drawnUntil_
  int64_t drawnUntil_ = 0;
  std::vector<vardel_format::Operand> chaosTags_;
  std::map<std::wstring, live::SetpointState> setpoints_;  // by operand
  int depth_ = 0;                                          // expressions reading expressions
};

}  // namespace vardel_sim
