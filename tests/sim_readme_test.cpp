// The examples in the READMEs: every project document shown loads in the
// simulator, and every C++ program shown in README.md, sim/README.md and
// testing/README.md is the text of a file under examples/ (which the build
// compiles and the suite runs).
#include <dirent.h>

#include <vector>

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

}  // namespace
}  // namespace sim_tests
