// The live declarations of project files: generators of every kind and
// scenarios read, saved to a fixed layout and read again to the same
// project, and every wrong declaration refused at its file and line (the
// replayed CSV file's and the scenario file's own lines too).
#include <vector>

#include "sim_support.h"

namespace sim_tests {
namespace {

using vardel_format::EventKind;
using vardel_format::Generator;
using vardel_format::GeneratorKind;
using vardel_format::LoadProjectFile;
using vardel_format::LoadProjectText;
using vardel_format::Project;
using vardel_format::ProjectToText;

// The macro and the literal beside it are joined at compile time, so VARDEL_SIM_DATA_DIR must be
// defined as a string literal. `name` is a bare file name inside its live folder, and the path is
// widened because the loader takes wide paths.
std::wstring LiveFixture(const char* name) {
  return W(std::string(VARDEL_SIM_DATA_DIR "/live/") + name);
}
// The project as the exact bytes of its text form. Comparing these with a file's content makes
// spacing and line ends part of the check, which comparing two Project values would not do.
std::string Bytes(const Project& p) { return vardel_format::ToUtf8(ProjectToText(p)); }

// A project whose lines 5-7 hold three tags the declarations may read (a
// REAL, a STRING and an INT array of 2), then `tags` from line 8, then
// `scenario` after the tags.
std::string Doc(const std::string& tags, const std::string& scenario = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<VardelProject formatVersion=\"1\">\n"
         "  <Controller name=\"P\">\n"
         "    <Tags>\n"
         "      <Tag name=\"In\" type=\"REAL\" value=\"4\"/>\n"
         "      <Tag name=\"Text\" type=\"STRING\"/>\n"
         "      <Tag name=\"Arr\" type=\"INT\" dim=\"2\"><Element/><Element/></Tag>\n" +
         tags + "    </Tags>\n" + scenario + "  </Controller>\n</VardelProject>\n";
}
// One tag of `type` with `generator` as its child, on line 8.
std::string Gen(const std::string& type, const std::string& generator) {
  return Doc("      <Tag name=\"G\" type=\"" + type + "\">" + generator + "</Tag>\n");
}
// A scenario of `events`, its <Scenario> on line 10 (after a DINT tag G on
// line 8) and the events from line 11.
std::string Events(const std::string& events) {
  return Doc("      <Tag name=\"G\" type=\"DINT\"/>\n",
             "    <Scenario>\n" + events + "    </Scenario>\n");
}

// plant.vdx may spell a value in several ways, while plant.saved.vdx holds the one spelling a save
// gives it. The test goes from the first to the second, then loads the second and saves it again,
// which must change nothing.
TEST(SimDeclarationsTest, EveryKindReadsSavesInTheFixedLayoutAndReadsAgainToTheSameProject) {
  const Project p = LoadProjectFile(LiveFixture("plant.vdx"));
  // The expected bytes come from a stored file, not from the writer under test. Any deliberate
  // change of the layout therefore needs this fixture changed with it, and the simulator's save
  // test below compares with the same file.
  const std::string saved = ReadFile(LiveFixture("plant.saved.vdx"));
  EXPECT_EQ(saved, Bytes(p));
  const Project again = LoadProjectFile(LiveFixture("plant.saved.vdx"));
  // Equal bytes alone would not show a parameter that the writer leaves out, because the stored
  // file could lack it too. Comparing the project read from the original with the one read from
  // the save does show it.
  EXPECT_TRUE(p == again);
  // The saved form is a fixed point: loading it and saving it once more gives the same bytes, so
  // repeated saves do not drift.
  EXPECT_EQ(saved, Bytes(again));

  // What the layout's normal forms stand for.
  const Generator* recipe = vardel_format::GeneratorOf(*p.tags.Find(L"Recipe"), 0);
  // The ASSERT forms leave the test at once, which keeps the lines below from following a null
  // pointer or indexing a list that is too short. The EXPECT forms go on, so one run can report
  // several wrong fields.
  ASSERT_NE(nullptr, recipe);
  EXPECT_EQ(GeneratorKind::Steps, recipe->kind);
  ASSERT_EQ(2u, recipe->steps.size());
  // The step's text holds a comma and spaces, and it has to come back whole as one STRING value.
  EXPECT_EQ(L"Fill, then heat", recipe->steps[1].value.s);
  EXPECT_EQ(90000, recipe->steps[1].durationMs);  // 1.5min, saved as 90s
  EXPECT_TRUE(recipe->hold);
  const Generator* level = vardel_format::GeneratorOf(*p.tags.Find(L"Level"), 0);
  ASSERT_NE(nullptr, level);
  ASSERT_EQ(4u, level->rows.size());  // the header and the comment are not rows
  // The third row keeps the file's own time, 2500 ms. The replay speed is not worked into the
  // stored rows; it is applied when the generator is evaluated.
  EXPECT_EQ(2500, level->rows[2].timeMs);
  // 12.25 has an exact binary form, so comparing the floats for equality is sound here. A value
  // such as 12.3 would have to be compared with the float nearest to it, as the f suffix does.
  EXPECT_EQ(12.25f, level->rows[2].value.r);
  const vardel_format::Tag& zones = *p.tags.Find(L"Zones");
  // Generators of an array belong to its elements. Element 0 of Zones has none and gives null,
  // while element 2 has one, so a caller has to test the pointer for each element.
  EXPECT_EQ(nullptr, vardel_format::GeneratorOf(zones, 0));
  ASSERT_NE(nullptr, vardel_format::GeneratorOf(zones, 2));
  // An expression keeps its source text, with the > as a plain character, whatever way the XML
  // spelled it.
  EXPECT_EQ(L"Level > 11.5", vardel_format::GeneratorOf(zones, 2)->text);
  ASSERT_TRUE(p.scenario);
  ASSERT_EQ(10u, p.scenario->events.size());
  EXPECT_EQ(EventKind::Fail, p.scenario->events[8].kind);
  // The status has its top bit set, so as an unsigned literal it is 2147942405, which an int32_t
  // cannot hold. The cast gives the negative number with the same bits, and the two sides then
  // compare as signed values.
  EXPECT_EQ(static_cast<int32_t>(0x80070005u), p.scenario->events[8].hresult);
  EXPECT_EQ(-7, p.scenario->events[4].value.i);
  // Rates are stored per hour whatever unit was declared: one per minute becomes 60 per hour.
  EXPECT_EQ(60.0, p.scenario->chaos.spikePerHour);  // 1/min
  EXPECT_EQ(2u, p.scenario->chaos.tags.size());
}

// A change of any declared parameter is a different project, and saves to
// other bytes: nothing is dropped on the way.
TEST(SimDeclarationsTest, EveryParameterTakesPartInTheComparison) {
  const Project p = LoadProjectFile(LiveFixture("plant.vdx"));
  // Each entry edits one field through a plain function pointer, which these lambdas convert to
  // because they capture nothing. Every new value has to differ from the fixture's own, or the
  // copy would still equal p and the check would fail for the wrong reason.
  const std::vector<void (*)(Project&)> changes = {
      [](Project& q) { q.tags.Find(L"Wave")->generators->at(0).phaseMs = 1; },
      [](Project& q) { q.tags.Find(L"Noise")->generators->at(0).seed = 8; },
      [](Project& q) { q.tags.Find(L"Recipe")->generators->at(0).hold = false; },
      [](Project& q) { q.tags.Find(L"Wrapped")->generators->at(0).wrap = 6; },
      [](Project& q) { q.scenario->events[3].errorStatus = 4; },
      [](Project& q) { q.scenario->chaos.tags.pop_back(); },
      [](Project& q) { q.scenario->events[8].description = L"x"; },
  };
  for (size_t k = 0; k < changes.size(); ++k) {
    // Each change starts from a new copy, so the changes do not pile up. The copy must own its
    // generators and scenario: if it shared them with p, an edit would reach both sides and they
    // would still compare equal.
    Project q = p;
    changes[k](q);
    EXPECT_FALSE(p == q) << k;
    // This is the half that guards the writer. A field that takes part in == but is missing from
    // the output would pass the check above and fail here. The index k names the failing entry.
    EXPECT_NE(Bytes(p), Bytes(q)) << k;
  }
}

// The simulator's own saves keep the declarations: Save and SaveAs write
// them as the format library does.
TEST_F(SimTest, ASimulatorSaveKeepsTheDeclarations) {
  // The project names rows.csv without a folder, and such names are looked up beside the project,
  // so the files it may need are copied next to it before it is opened.
  for (const char* name : {"plant.vdx", "rows.csv", "events.xml"})
    WriteFile(Temp(name), ReadFile(LiveFixture(name)));
  IDispController ctl;
  Open(Temp("plant.vdx"), &ctl);
  // The assertion stops the test if the save fails, and prints the controller's own error text.
  // Reading copy.vdx afterwards would only hide that reason.
  ASSERT_EQ(S_OK, ctl.SaveAs(Temp("copy.vdx").c_str())) << N(Text(ctl.GetErrorDescription()));
  // The expected file is the one the library's round trip is held to, so both ways of saving are
  // tied to a single layout.
  EXPECT_EQ(ReadFile(LiveFixture("plant.saved.vdx")), ReadFile(Temp("copy.vdx")));
}

TEST_F(SimTest, AScenarioFileIsReadBesideTheProjectAndOnlyNamedWhenSaved) {
  // The scenario file is written before the project is loaded, because loading the project reads
  // the events at the same time.
  WriteFile(Temp("events.xml"), ReadFile(LiveFixture("events.xml")));
  // Level has to be declared, since an event in the file targets it and targets are checked
  // against the project that names the file.
  const std::string doc =
      Doc("      <Tag name=\"Level\" type=\"REAL\"/>\n", "    <Scenario file=\"events.xml\"/>\n");
  WriteFile(Temp("p.vdx"), doc);
  const Project p = LoadProjectFile(Temp("p.vdx"));
  ASSERT_TRUE(p.scenario);
  // The project keeps the name as it was written, without the folder it was found in. A save can
  // then write the same relative name again.
  EXPECT_EQ(L"events.xml", p.scenario->file);
  // Events from the file land in the same list that inline events use, so code that reads the
  // scenario need not ask where they came from.
  ASSERT_EQ(2u, p.scenario->events.size());
  EXPECT_EQ(5000, p.scenario->events[0].atMs);
  EXPECT_EQ(L"Level", p.scenario->events[0].target.tag);
  EXPECT_EQ(3600000, p.scenario->events[1].atMs);
  // The search text has a space before the closing slash, though the document above has none: it
  // is the layout of the writer that is matched, not an echo of the input.
  EXPECT_NE(std::string::npos, Bytes(p).find("    <Scenario file=\"events.xml\" />\n"));
  // Writing the loaded events out as well would produce a <Scenario> with both a file and
  // children, which the loader refuses. The name events.xml cannot match by accident, because the
  // search includes the opening bracket.
  EXPECT_EQ(std::string::npos, Bytes(p).find("<Event"));
}

TEST(SimDeclarationsTest, DurationsReadAndPrintInTheirShortestUnit) {
  // The accepted rows print in the largest unit that leaves a whole number: 5400000 ms is 1.5
  // hours but exactly 90 minutes, so 1.5h prints as 90min, and 1.5s prints as 1500ms. Zero prints
  // as 0ms. Among the refused rows, 1.5ms is not a whole number of milliseconds, and 3000000000h
  // is 1.08e16 ms, which fits an int64_t but lies above 2^53, about 9.0e15.
  const struct {
    const wchar_t* text;
    int64_t ms;  // -1: refused
    const wchar_t* printed;
  } cases[] = {{L"250ms", 250, L"250ms"},  {L"1.5s", 1500, L"1500ms"},   {L"90s", 90000, L"90s"},
               {L"2min", 120000, L"2min"}, {L"1.5h", 5400000, L"90min"}, {L"0s", 0, L"0ms"},
               {L"1000", -1, nullptr},     {L"1.5ms", -1, nullptr},      {L"-1s", -1, nullptr},
               {L"1 s", -1, nullptr},      {L"s", -1, nullptr},          {L"1e3ms", -1, nullptr},
               {L"1d", -1, nullptr},       {L"3000000000h", -1, nullptr}};
  for (const auto& c : cases) {
    int64_t ms = -1;
    EXPECT_EQ(c.ms >= 0, vardel_format::ParseDuration(c.text, &ms)) << N(c.text);
    // A refused row has neither a duration nor a printed form. Its `printed` is null and must not
    // reach the text comparison below.
    if (c.ms < 0) continue;
    EXPECT_EQ(c.ms, ms) << N(c.text);
    EXPECT_EQ(c.printed, vardel_format::DurationText(ms)) << N(c.text);
  }
}

TEST(SimDeclarationsTest, AWrongGeneratorIsRefusedAtItsLine) {
  // Character positions in expressions count from 1, after the XML is decoded. "2 * " has four
  // characters, so the missing operand is at 5, and in "1 < In < 3" the second comparison is at 8
  // with each &lt; counted once. For the total length of steps, 2000000000h is 7.2e15 ms and
  // passes alone, while two of them make 1.44e16 and exceed 2^53. In the cycle of A and B the
  // expected text leaves out the name after "through", so either tag may be reported there.
  const RefusalCase cases[] = {
      {"no kind", Gen("REAL", "<Generator/>"), 8, L"Tag 'G': <Generator> has no kind (constant"},
      {"unknown kind", Gen("REAL", "<Generator kind=\"saw\"/>"), 8, L"kind 'saw' is unknown"},
      {"attribute of another kind",
       Gen("REAL", "<Generator kind=\"sine\" period=\"1s\" min=\"0\"/>"), 8,
       L"has no attribute 'min' (it takes amplitude, offset, period, phase)"},
      {"not a number", Gen("REAL", "<Generator kind=\"sine\" period=\"1s\" offset=\"1,5\"/>"), 8,
       L"attribute offset='1,5' is not a number"},
      {"no infinity", Gen("REAL", "<Generator kind=\"sine\" period=\"1s\" offset=\"inf\"/>"), 8,
       L"attribute offset='inf' is not a number"},
      {"a bare duration", Gen("REAL", "<Generator kind=\"ramp\" period=\"1000\"/>"), 8,
       L"attribute period='1000' is not a duration (a number and ms, s, min or h)"},
      {"no period", Gen("REAL", "<Generator kind=\"triangle\"/>"), 8, L"it needs period"},
      {"a zero period", Gen("REAL", "<Generator kind=\"square\" period=\"0s\"/>"), 8,
       L"the period must be longer than 0ms"},
      {"duty above 1", Gen("BOOL", "<Generator kind=\"square\" period=\"1s\" duty=\"1.5\"/>"), 8,
       L"duty must lie between 0 and 1"},
      {"a zero interval", Gen("DINT", "<Generator kind=\"counter\" interval=\"0ms\"/>"), 8,
       L"the interval must be longer than 0ms"},
      {"a negative wrap", Gen("DINT", "<Generator kind=\"counter\" wrap=\"-1\"/>"), 8,
       L"attribute wrap='-1' is not a count"},
      {"a negative seed", Gen("REAL", "<Generator kind=\"uniform\" seed=\"-1\"/>"), 8,
       L"attribute seed='-1' is not a seed"},
      {"uniform bounds reversed", Gen("REAL", "<Generator kind=\"uniform\" min=\"2\" max=\"1\"/>"),
       8, L"min must not be above max"},
      {"a walk with one bound", Gen("REAL", "<Generator kind=\"walk\" min=\"-5\"/>"), 8,
       L"it needs both min and max, or neither"},
      {"a walk starting outside", Gen("REAL", "<Generator kind=\"walk\" min=\"1\" max=\"2\"/>"), 8,
       L"it needs min < max and start between them"},
      {"a STRING sine", Gen("STRING", "<Generator kind=\"sine\" period=\"1s\"/>"), 8,
       L"a STRING takes only a constant, steps or csv generator"},
      {"a constant out of range", Gen("INT", "<Generator kind=\"constant\" value=\"70000\"/>"), 8,
       L"value '70000' is out of range for INT"},
      {"steps without steps", Gen("INT", "<Generator kind=\"steps\"/>"), 8,
       L"it needs <Step> children"},
      {"a step without a duration",
       Gen("INT", "<Generator kind=\"steps\">\n<Step value=\"1\"/></Generator>"), 9,
       L"<Step> needs for"},
      {"a step of no time",
       Gen("INT", "<Generator kind=\"steps\">\n<Step value=\"1\" for=\"0s\"/></Generator>"), 9,
       L"<Step> for='0s' is not a duration above 0"},
      {"a step's value",
       Gen("BOOL", "<Generator kind=\"steps\">\n<Step value=\"2\" for=\"1s\"/></Generator>"), 9,
       L"value '2' is out of range for BOOL"},
      {"a step's unknown attribute",
       Gen("INT",
           "<Generator kind=\"steps\">\n<Step value=\"1\" for=\"1s\" hold=\"1\"/></Generator>"),
       9, L"<Step> has an unknown attribute 'hold'"},
      {"steps of another kind",
       Gen("INT", "<Generator kind=\"counter\">\n<Step value=\"1\" for=\"1s\"/></Generator>"), 9,
       L"unknown element <Step> in <Generator>"},
      {"end neither repeat nor hold",
       Gen("INT", "<Generator kind=\"steps\" end=\"stop\"><Step for=\"1s\"/></Generator>"), 8,
       L"attribute end='stop' is not repeat or hold"},
      {"steps too long together",
       Gen("INT",
           "<Generator kind=\"steps\"><Step for=\"2000000000h\"/><Step "
           "for=\"2000000000h\"/></Generator>"),
       8, L"the steps last more than 2^53 ms together"},
      {"text in a generator", Gen("INT", "<Generator kind=\"constant\">1</Generator>"), 8,
       L"it holds text, which the format does not use"},
      {"two generators",
       Gen("INT", "<Generator kind=\"constant\"/>\n<Generator kind=\"constant\"/>"), 9,
       L"Tag 'G': a second <Generator>"},
      {"another element in a tag", Gen("INT", "<Generator kind=\"constant\"/><Gen/>"), 8,
       L"unknown element <Gen> in <Tag>"},
      {"a generator of a whole array",
       Doc("      <Tag name=\"G\" type=\"INT\" dim=\"1\">\n<Generator "
           "kind=\"constant\"/><Element/></Tag>\n"),
       9, L"unknown element <Generator> in <Tag>"},
      {"an element's generator",
       Doc("      <Tag name=\"G\" type=\"INT\" dim=\"2\"><Element/>\n<Element><Generator "
           "kind=\"sine\"/></Element></Tag>\n"),
       9, L"Tag 'G[1]': <Generator> kind 'sine': it needs period"},
      {"a csv without a file", Gen("REAL", "<Generator kind=\"csv\"/>"), 8, L"it needs file"},
      {"a csv at speed 0", Gen("REAL", "<Generator kind=\"csv\" file=\"x.csv\" speed=\"0\"/>"), 8,
       L"the speed must be above 0"},
      {"loop not a flag", Gen("REAL", "<Generator kind=\"csv\" file=\"x.csv\" loop=\"yes\"/>"), 8,
       L"attribute loop='yes' is not true or false"},
      {"a setpoint of nothing", Gen("REAL", "<Generator kind=\"setpoint\"/>"), 8,
       L"it needs setpoint"},
      {"a setpoint rate of 0",
       Gen("REAL", "<Generator kind=\"setpoint\" setpoint=\"In\" rate=\"0\"/>"), 8,
       L"the rate must be above 0"},
      {"a setpoint of no tag", Gen("REAL", "<Generator kind=\"setpoint\" setpoint=\"Nope\"/>"), 8,
       L"Tag 'G': <Generator> kind 'setpoint' reads 'Nope', which is no tag of the project"},
      {"a setpoint's bad name", Gen("REAL", "<Generator kind=\"setpoint\" setpoint=\"In[x]\"/>"), 8,
       L"attribute setpoint='In[x]' is not a tag (Tag or Tag[i])"},
      {"an operand missing", Gen("REAL", "<Generator kind=\"expression\" expr=\"2 * \"/>"), 8,
       L"expression '2 * ': a number or a tag is missing at character 5"},
      {"a parenthesis missing", Gen("REAL", "<Generator kind=\"expression\" expr=\"(In + 1\"/>"), 8,
       L"expression '(In + 1': ')' is missing at character 8"},
      {"an operator missing", Gen("REAL", "<Generator kind=\"expression\" expr=\"In 2\"/>"), 8,
       L"an operator is missing at character 4"},
      {"two comparisons", Gen("BOOL", "<Generator kind=\"expression\" expr=\"1 &lt; In &lt; 3\"/>"),
       8, L"an operator is missing at character 8"},
      {"a bad number", Gen("REAL", "<Generator kind=\"expression\" expr=\"1.2.3 + In\"/>"), 8,
       L"'1.2.3' at character 1 is not a number"},
      {"an unknown character", Gen("REAL", "<Generator kind=\"expression\" expr=\"In % 2\"/>"), 8,
       L"an operator is missing at character 4"},
      {"no expression", Gen("REAL", "<Generator kind=\"expression\"/>"), 8, L"it needs expr"},
      {"an expression of no tag", Gen("REAL", "<Generator kind=\"expression\" expr=\"In + Out\"/>"),
       8, L"reads 'Out', which is no tag of the project"},
      {"an expression of a STRING", Gen("REAL", "<Generator kind=\"expression\" expr=\"Text\"/>"),
       8, L"reads 'Text', which is a STRING, not a number"},
      {"a whole array read", Gen("REAL", "<Generator kind=\"expression\" expr=\"Arr\"/>"), 8,
       L"reads 'Arr', which is not one element of 'Arr' (0 to 1)"},
      {"an element past the end", Gen("REAL", "<Generator kind=\"expression\" expr=\"Arr[2]\"/>"),
       8, L"reads 'Arr[2]', which is not one element of 'Arr' (0 to 1)"},
      {"an element of a scalar", Gen("REAL", "<Generator kind=\"expression\" expr=\"In[0]\"/>"), 8,
       L"reads 'In[0]', which is not an array"},
      {"a generator reading itself", Gen("REAL", "<Generator kind=\"expression\" expr=\"G + 1\"/>"),
       8, L"Tag 'G': <Generator> reads itself through 'G'"},
      {"a cycle through another tag",
       Doc("      <Tag name=\"A\" type=\"REAL\"><Generator kind=\"expression\" expr=\"2 * "
           "B\"/></Tag>\n"
           "      <Tag name=\"B\" type=\"REAL\"><Generator kind=\"setpoint\" "
           "setpoint=\"A\"/></Tag>\n"),
       8, L"reads itself through"},
      {"a cycle through elements",
       Doc("      <Tag name=\"E\" type=\"INT\" dim=\"2\">\n"
           "        <Element><Generator kind=\"expression\" expr=\"E[1]\"/></Element>\n"
           "        <Element><Generator kind=\"expression\" expr=\"E[0] + 1\"/></Element>\n"
           "      </Tag>\n"),
       9, L"Tag 'E': <Generator> reads itself through 'E[1]'"},
  };
  // The file name given here is only a label for the messages, as the documents are passed as
  // text.
  for (const RefusalCase& c : cases) ExpectRefused(c, L"p.vdx");
}

// Element-to-element reads that form no cycle load: a chain is not a loop.
TEST(SimDeclarationsTest, GeneratorsReadingEachOtherWithoutACycleLoad) {
  // E[0] reads E[1] and E[2], E[1] reads E[2], and E[2] reads Arr[1], which has no generator. E[2]
  // is reached by two paths and yet no path comes back to its start, so a check that refused
  // whatever it met twice would wrongly refuse this project.
  const Project p = LoadProjectText(
      W(Doc("      <Tag name=\"E\" type=\"INT\" dim=\"3\">\n"
            "        <Element><Generator kind=\"expression\" expr=\"E[1] + E[2]\"/></Element>\n"
            "        <Element><Generator kind=\"expression\" expr=\"E[2] * 2\"/></Element>\n"
            "        <Element><Generator kind=\"setpoint\" setpoint=\"Arr[1]\"/></Element>\n"
            "      </Tag>\n")),
      L"p.vdx");
  ASSERT_TRUE(p.tags.Find(L"E")->generators);
  // One entry per element: the list of an array's generators is indexed like the array.
  EXPECT_EQ(3u, p.tags.Find(L"E")->generators->size());
}

TEST(SimDeclarationsTest, AWrongScenarioIsRefusedAtItsLine) {
  const RefusalCase cases[] = {
      {"an unknown kind", Events("<Event kind=\"flood\"/>\n"), 11,
       L"<Event> kind 'flood' is unknown"},
      {"no kind", Events("<Event at=\"1s\"/>\n"), 11, L"<Event> has no kind (stuck, spike"},
      {"an attribute of another kind", Events("<Event kind=\"mode\" state=\"Run\" tag=\"G\"/>\n"),
       11, L"<Event> kind 'mode': has no attribute 'tag' (it takes at, state)"},
      {"no tag", Events("<Event kind=\"stuck\"/>\n"), 11, L"<Event> kind 'stuck': it needs tag"},
      {"no such tag", Events("<Event kind=\"spike\" tag=\"Nope\"/>\n"), 11,
       L"<Event> kind 'spike': tag 'Nope' is no tag of the project"},
      {"a STRING target", Events("<Event kind=\"drift\" tag=\"Text\" rate=\"1\"/>\n"), 11,
       L"tag 'Text' is a STRING, not a number"},
      {"a bad time", Events("<Event kind=\"stuck\" tag=\"G\" at=\"soon\"/>\n"), 11,
       L"attribute at='soon' is not a duration"},
      {"a force without a value", Events("<Event kind=\"force\" tag=\"G\"/>\n"), 11,
       L"it needs value"},
      {"a forced value of the wrong type",
       Events("<Event kind=\"force\" tag=\"Arr[1]\" value=\"1.5\"/>\n"), 11,
       L"value '1.5' is not an INT number"},
      {"an unknown mode", Events("<Event kind=\"mode\" state=\"Remote\"/>\n"), 11,
       L"attribute state='Remote' is not one of Program, Run, Test"},
      {"an unknown connection", Events("<Event kind=\"connection\" state=\"Run\"/>\n"), 11,
       L"is not one of Offline, Connected, Online"},
      {"a slow event without a delay", Events("<Event kind=\"slow\" member=\"*\"/>\n"), 11,
       L"it needs delay"},
      {"a member without its object",
       Events("<Event kind=\"slow\" member=\"WaitForData\" delay=\"1s\"/>\n"), 11,
       L"member 'WaitForData' is not Object.Member, Object.* or *"},
      {"the zeroth call", Events("<Event kind=\"fail\" member=\"*\" call=\"0\"/>\n"), 11,
       L"attribute call='0' is not a count from 1"},
      {"a success as a failure",
       Events("<Event kind=\"fail\" member=\"*\" hresult=\"0x00000001\"/>\n"), 11,
       L"attribute hresult='0x00000001' is not a failure status"},
      {"an event of no time", Events("<Event kind=\"stuck\" tag=\"G\" for=\"0s\"/>\n"), 11,
       L"for must be longer than 0ms (without it, to the end)"},
      {"chaos events of no time", Events("<Chaos duration=\"0ms\"/>\n"), 11,
       L"<Chaos> the duration must be longer than 0ms"},
      {"a fail event lasts no time", Events("<Event kind=\"fail\" member=\"*\" for=\"1s\"/>\n"), 11,
       L"has no attribute 'for'"},
      {"an unknown element", Events("<Event kind=\"disconnect\"/>\n<Storm/>\n"), 12,
       L"unknown element <Storm> in <Scenario>"},
      {"an event after chaos", Events("<Chaos/>\n<Event kind=\"disconnect\"/>\n"), 12,
       L"<Event> must come before <Chaos>"},
      {"two chaos", Events("<Chaos/>\n<Chaos/>\n"), 12, L"a second <Chaos> in <Scenario>"},
      {"chaos with a kind", Events("<Chaos kind=\"x\"/>\n"), 11,
       L"<Chaos> has no attribute 'kind'"},
      {"a rate without a unit", Events("<Chaos spike=\"6\"/>\n"), 11,
       L"attribute spike='6' is not a rate (a number and /h, /min or /s)"},
      {"a chaos target of no tag", Events("<Chaos tags=\"G Nope\"/>\n"), 11,
       L"<Chaos> tag 'Nope' is no tag of the project"},
      {"text in an event", Events("<Event kind=\"disconnect\">now</Event>\n"), 11,
       L"it holds text, which the format does not use"},
      {"a scenario before the network configuration",
       Doc("", "    <Scenario/>\n    <NetworkConfiguration/>\n"), 10,
       L"<NetworkConfiguration> must come before <Scenario>"},
      {"a scenario's unknown attribute", Doc("", "    <Scenario seed=\"1\"/>\n"), 9,
       L"<Scenario> has an unknown attribute 'seed'"},
      {"a file and events",
       Doc("", "    <Scenario file=\"e.xml\"><Event kind=\"disconnect\"/></Scenario>\n"), 9,
       L"<Scenario file=...> takes its events from the file, and has no children"},
  };
  for (const RefusalCase& c : cases) ExpectRefused(c, L"p.vdx");
}

// An event may name a whole array (each element), a generator may not.
TEST(SimDeclarationsTest, AnEventMayNameAWholeArray) {
  const Project p = LoadProjectText(
      W(Events("<Event kind=\"invalid\" tag=\"Arr\"/>\n<Event kind=\"force\" tag=\"Arr\" "
               "value=\"-3\"/>\n<Chaos tags=\"Arr\"/>\n")),
      L"p.vdx");
  ASSERT_TRUE(p.scenario);
  // An index of -1 stands for a target named without brackets. For an array that means every
  // element, and for a scalar the tag itself.
  EXPECT_EQ(-1, p.scenario->events[0].target.index);
  // The forced value is read by the type of the array's elements, so the INT -3 is found in `i`.
  EXPECT_EQ(-3, p.scenario->events[1].value.i);
}

// The files a project names: a replayed CSV and a scenario file, each
// refused at its own line, or at the project's line naming a file that
// cannot be read.
TEST_F(SimTest, WrongNamedFilesAreRefusedAtTheirLines) {
  const std::string csv = Gen("REAL", "<Generator kind=\"csv\" file=\"rows.csv\"/>");
  const std::string scenario =
      Doc("      <Tag name=\"G\" type=\"INT\"/>\n", "    <Scenario file=\"events.xml\"/>\n");
  const struct {
    const char* what;
    // `bytes` is written as it stands, including \r\n and invalid UTF-8. A literal holding a byte
    // order mark is split before "0,1", because a hex escape takes in every hex digit that follows
    // and would swallow the 0.
    std::string project, file, bytes;
    const char* where;  // the file the refusal names, and its line
    // 0 means that no line number is checked, as in the case where the scenario file is not
    // well-formed.
    int line;
    // A wide string object and not a pointer, because two cases build their text at run time from
    // the temporary folder's path.
    std::wstring says;
  } cases[] = {
      {"a missing csv", csv, "", "", "p.vdx", 8, L"cannot open '" + Temp("rows.csv")},
      {"a csv row without a comma", csv, "rows.csv", "0,1\n# fine\n\n1000 2\n", "rows.csv", 4,
       L"a row is a time in milliseconds, a comma and a value, not '1000 2'"},
      {"a byte order mark and a header only", csv, "rows.csv", "\xEF\xBB\xBFtime,value\n", "p.vdx",
       8, L"has no rows"},
      {"a byte order mark before a bad row", csv, "rows.csv",
       "\xEF\xBB\xBF"
       "0,1\n1\n",
       "rows.csv", 2, L"not '1'"},
      {"a csv cycle shorter than its rows",
       Gen("REAL", "<Generator kind=\"csv\" file=\"rows.csv\" loop=\"true\" length=\"1s\"/>"),
       "rows.csv", "0,1\n1000,2\n", "p.vdx", 8,
       L"length must come after the last row's time (1000ms)"},
      {"a csv cycle without a loop",
       Gen("REAL", "<Generator kind=\"csv\" file=\"rows.csv\" length=\"5s\"/>"), "rows.csv",
       "0,1\n1000,2\n", "p.vdx", 8, L"length is the cycle of loop=\"true\""},
      {"a csv header only", csv, "rows.csv", "time,value\n", "p.vdx", 8, L"has no rows"},
      {"a csv time going back", csv, "rows.csv", "0,1\r\n500,2\r\n500,3\r\n", "rows.csv", 3,
       L"the time 500 does not come after the row before's (500)"},
      {"a csv value out of type", Gen("SINT", "<Generator kind=\"csv\" file=\"rows.csv\"/>"),
       "rows.csv", "0,1\n10,200\n", "rows.csv", 2, L"value '200' is out of range for SINT"},
      {"a csv of bad bytes", csv, "rows.csv", "0,1\n10,\xC3\x28\n", "rows.csv", 2, L"not UTF-8"},
      {"a missing scenario file", scenario, "", "", "p.vdx", 10,
       L"<Scenario> cannot open '" + Temp("events.xml")},
      {"a scenario file of another root", scenario, "events.xml",
       "<?xml version=\"1.0\"?>\n<Events/>\n", "events.xml", 2,
       L"the root element is <Events>, not <Scenario>"},
      {"a scenario file naming a file", scenario, "events.xml", "<Scenario file=\"x.xml\"/>\n",
       "events.xml", 1, L"<Scenario> has an unknown attribute 'file'"},
      {"a scenario file's event", scenario, "events.xml",
       "<Scenario>\n  <Event kind=\"stuck\" tag=\"G\"/>\n  <Event kind=\"stuck\" "
       "tag=\"H\"/>\n</Scenario>\n",
       "events.xml", 3, L"tag 'H' is no tag of the project"},
      {"a scenario file not well-formed", scenario, "events.xml", "<Scenario>\n<Event>\n",
       "events.xml", 0, L"not well-formed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one folder. Without removing both files first, a file left by an earlier
    // case would be found by one that expects it to be missing. Removing a file that does not
    // exist is no error for this call.
    std::filesystem::remove(N(Temp("rows.csv")));
    std::filesystem::remove(N(Temp("events.xml")));
    WriteFile(Temp("p.vdx"), c.project);
    // A case without a file name writes no second file, which is what makes the named file
    // missing.
    if (*c.file.c_str()) WriteFile(Temp(c.file.c_str()), c.bytes);
    try {
      LoadProjectFile(Temp("p.vdx"));
      // Reached only when the load throws nothing. The failure is recorded and the loop goes on to
      // the next case.
      ADD_FAILURE() << "loaded";
    } catch (const vardel_format::Error& e) {
      EXPECT_EQ(vardel_format::kErrBadFormat, e.scode()) << N(e.text());
      const std::wstring where =
          Temp(c.where) + L":" + (c.line ? std::to_wstring(c.line) + L": " : L"");
      // A position of 0 means that the text starts with `where`. Finding it further on would not
      // do, since a message may also mention a path in its body.
      EXPECT_EQ(0u, e.text().find(where)) << N(e.text());
      EXPECT_NE(std::wstring::npos, e.text().find(c.says)) << N(e.text());
    }
  }
}

}  // namespace
}  // namespace sim_tests
