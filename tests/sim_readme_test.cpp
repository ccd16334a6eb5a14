// The examples in the READMEs: every project document shown loads in the
// simulator, and every C++ program shown in README.md, sim/README.md and
// testing/README.md is the text of a file under examples/ (which the build
// compiles and the suite runs).
#include <dirent.h>

#include <vector>

#include "sim/live/Evaluate.h"

#include "sim_support.h"

namespace sim_tests {
namespace {

// The fenced blocks of one language in a Markdown text.
std::vector<std::string> Blocks(const std::string& markdown, const std::string& language) {
  std::vector<std::string> out;
  const std::string open = "```" + language + "\n";
  for (size_t at = markdown.find(open); at != std::string::npos; at = markdown.find(open, at)) {
    at += open.size();
    const size_t end = markdown.find("\n```", at - 1);
    if (end == std::string::npos) break;
    out.push_back(markdown.substr(at, end + 1 - at));
    at = end + 4;
  }
  return out;
}

std::string Source(const char* relative) {
  return ReadFile(W(std::string(VARDEL_SOURCE_DIR "/") + relative));
}

const char* const kReadmes[] = {"README.md", "sim/README.md", "testing/README.md",
                                "bench/README.md", "fuzz/README.md"};

using SimReadmeTest = SimTest;

TEST_F(SimReadmeTest, EveryProjectDocumentShownLoads) {
  int shown = 0;
  for (const char* readme : kReadmes) {
    const std::string text = Source(readme);
    ASSERT_FALSE(text.empty()) << readme;
    for (const std::string& xml : Blocks(text, "xml")) {
      if (xml.find("<VardelProject") == std::string::npos) continue;
      ++shown;
      const std::wstring path = Temp("example.vdx");
      WriteFile(path, xml);
      IDispController ctl;
      IDispatch* d = nullptr;
      EXPECT_EQ(S_OK, root.Open(path.c_str(), &d))
          << readme << ": " << N(Text(root.GetErrorDescription())) << "\n"
          << xml;
      ctl.AttachDispatch(d, TRUE);
    }
  }
  EXPECT_GT(shown, 0) << "sim/README.md shows a project document";
}

TEST_F(SimReadmeTest, EveryProgramShownIsAnExampleProgram) {
  std::vector<std::string> programs;
  const std::string dir = VARDEL_SOURCE_DIR "/examples";
  DIR* d = opendir(dir.c_str());
  ASSERT_NE(nullptr, d);
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cpp") == 0)
      programs.push_back(ReadFile(W(dir + "/" + name)));
  }
  closedir(d);
  for (const char* readme : {"README.md", "sim/README.md", "testing/README.md"}) {
    const std::vector<std::string> shown = Blocks(Source(readme), "cpp");
    EXPECT_FALSE(shown.empty()) << readme << " shows a program";
    for (const std::string& code : shown)
      EXPECT_NE(programs.end(), std::find(programs.begin(), programs.end(), code))
          << readme << " shows a program that is not a file under examples/:\n"
          << code;
  }
}

// The examples of "Live values": every generator kind shown loads in one
// project (with the tags the text says it has, and the CSV file shown
// beside it), evaluates as the text says, and the scenario loads, in the
// project and from the file shown.
TEST_F(SimReadmeTest, EveryLiveValueShownLoadsAndGivesTheValuesTheTextSays) {
  const std::string text = Source("sim/README.md");
  const size_t from = text.find("## Live values"), to = text.find("## Objects and members");
  ASSERT_NE(std::string::npos, from);
  const std::string section = text.substr(from, to - from);
  for (const std::string& csv : Blocks(section, "csv"))  // "# name.csv: ..." names it
    WriteFile(Temp(csv.substr(2, csv.find(':') - 2).c_str()), csv);
  std::string tags, scenario;
  int shown = 0;
  for (const std::string& xml : Blocks(section, "xml")) {
    if (xml.rfind("<Tag ", 0) == 0) {
      tags += xml;
      ++shown;
    } else if (xml.rfind("<Scenario>", 0) == 0) {
      scenario = xml;
    } else if (xml.rfind("<!-- ", 0) == 0) {  // a file of its own, named in its comment
      WriteFile(Temp(xml.substr(5, xml.find(" -->") - 5).c_str()), xml);
    }
  }
  const std::string project =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VardelProject formatVersion=\"1\">\n"
      "<Controller name=\"Live\">\n<Tags>\n<Tag name=\"Input\" type=\"REAL\"/>\n"
      "<Tag name=\"Level\" type=\"REAL\"/>\n<Tag name=\"Valve_SP\" type=\"REAL\"/>\n" +
      tags + "</Tags>\n";
  WriteFile(Temp("live.vdx"), project + scenario + "</Controller>\n</VardelProject>\n");
  WriteFile(Temp("file.vdx"),
            project + "<Scenario file=\"plant_events.xml\"/>\n</Controller>\n</VardelProject>\n");
  vardel_format::Project p, q;
  try {
    p = vardel_format::LoadProjectFile(Temp("live.vdx"));
    q = vardel_format::LoadProjectFile(Temp("file.vdx"));
  } catch (const vardel_format::Error& e) {
    FAIL() << N(e.text());
  }
  std::vector<bool> kinds(std::size(vardel_format::kGeneratorKindNames));
  int declared = 0;
  for (const vardel_format::Tag& t : p.tags)
    if (const vardel_format::Generator* g = vardel_format::GeneratorOf(t, 0)) {
      kinds[static_cast<size_t>(g->kind)] = true;
      ++declared;
    }
  EXPECT_EQ(shown, declared);
  EXPECT_EQ(kinds.end(), std::find(kinds.begin(), kinds.end(), false)) << "a kind is not shown";
  ASSERT_TRUE(p.scenario);
  EXPECT_EQ(10u, p.scenario->events.size());
  EXPECT_TRUE(p.scenario->hasChaos);
  ASSERT_TRUE(q.scenario);
  EXPECT_EQ(2u, q.scenario->events.size());

  const auto at = [&](const wchar_t* tag, int64_t t) {
    const vardel_format::Tag& found = *p.tags.Find(tag);
    vardel_format::Element e;
    EXPECT_TRUE(vardel_sim::live::Evaluate(*vardel_format::GeneratorOf(found, 0), found.type, t,
                                           vardel_sim::live::NoInputs(), &e));
    return found.type == vardel_format::DataType::Real ? static_cast<double>(e.r) : e.i;
  };
  EXPECT_EQ(25, at(L"Live_Ramp", 0));
  EXPECT_EQ(0, at(L"Live_Sine", 0));
  EXPECT_EQ(10, at(L"Live_Sine", 2500));
  EXPECT_EQ(-10, at(L"Live_Sine", 7500));
  EXPECT_EQ(10, at(L"Live_Counter", 10000));
  for (int k = 0; k < 5; ++k) EXPECT_EQ(5 * (k % 4), at(L"Live_Phase", 500 * k));
  EXPECT_EQ(1, at(L"Live_Pulse", 499));
  EXPECT_EQ(0, at(L"Live_Pulse", 500));
  EXPECT_EQ(11, at(L"Live_Replay", 500));
}

}  // namespace
}  // namespace sim_tests
