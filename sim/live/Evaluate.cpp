// Generators, scenarios and chaos at a time: see Evaluate.h.
#include "sim/live/Evaluate.h"

namespace vardel_sim::live {

void SetpointChanged(const Generator&, SetpointState*, int64_t, double) {}
bool Evaluate(const Generator&, DataType, int64_t, const Inputs&, Element*, SetpointState*) {
  return false;
}
bool EvaluateNumber(const Generator&, int64_t, const Inputs&, double*, SetpointState*) {
  return false;
}
NextChange NextChangeAfter(const Generator&, int64_t, const SetpointState*) { return {}; }
std::vector<const ScenarioEvent*> ActiveEvents(const Scenario&, int64_t) { return {}; }
std::vector<ScenarioEvent> DrawChaos(const Chaos&, const std::vector<Operand>&, int64_t, int64_t) {
  return {};
}
int64_t NextEventChange(const std::vector<ScenarioEvent>&, int64_t) { return INT64_MAX; }
ValueEffect EffectOn(const std::vector<const ScenarioEvent*>&, const Operand&, int64_t) {
  return {};
}
uint64_t Hash(uint64_t, uint64_t, uint64_t) { return 0; }
double UnitDraw(uint64_t, uint64_t, uint64_t) { return 0; }
double NormalDraw(uint64_t, uint64_t, uint64_t) { return 0; }

}  // namespace vardel_sim::live
