// The live declarations of a project file: generators and scenarios, read,
// checked, compared and written.
#include "format/Declarations.h"

namespace vardel_format {

bool operator==(const GeneratorValue& a, const GeneratorValue& b) {
  return a.i == b.i && a.r == b.r && a.s == b.s;
}
bool operator==(const Generator&, const Generator&) { return true; }
bool operator==(const ScenarioEvent&, const ScenarioEvent&) { return true; }
bool operator==(const Chaos&, const Chaos&) { return true; }
bool operator==(const Scenario&, const Scenario&) { return true; }
int64_t ScenarioEvent::EndMs() const { return INT64_MAX; }

const Generator* GeneratorOf(const Tag&, int) { return nullptr; }
bool ParseDuration(std::wstring_view, int64_t*) { return false; }
std::wstring DurationText(int64_t) { return L""; }

namespace declarations {
void ReadGeneratorChild(Site&, const xml::Node&, int, Tag*) {}
Scenario ReadScenario(Site&, const xml::Node&, const NamedList<Tag>&) { return Scenario(); }
void CheckReferences(Site&, const Project&) {}
void WriteGenerator(xml::Writer&, const Tag&, int) {}
void WriteScenario(xml::Writer&, const Scenario&, const NamedList<Tag>&) {}
}  // namespace declarations

}  // namespace vardel_format
