// Malformed and truncated project files: refused with the file, the line and
// what is wrong; no controller is handed out and nothing is left behind.
#include <sstream>
#include <string>
#include <vector>

#include "sim_support.h"

namespace sim_tests {
namespace {

using SimMalformedTest = SimTest;

// One row of the list. `says` is a fragment that may stand anywhere in the error description, not
// the whole text.
struct Fixture {
  std::string file;
  int line;  // 0: any line
  std::wstring says;
};

// The fixtures listed in tests/data/sim/malformed.txt.
std::vector<Fixture> Fixtures() {
  std::vector<Fixture> out;
  std::istringstream list(ReadFile(FixturePath("malformed.txt")));
  for (std::string row; std::getline(list, row);) {
    // getline splits at the line feed alone, so a list saved with CRLF would keep a carriage
    // return at the end of `says`, and no description would contain that.
    if (!row.empty() && row.back() == '\r') row.pop_back();
    if (row.empty() || row[0] == '#') continue;
    // A row is name, tab, line, tab, text. For "a.vdx", 5 and "bad" the tabs are at 5 and 7, so
    // the number is the one character at 6 and the text starts at 8. std::stoi throws when the
    // middle field is no number.
    const size_t tab = row.find('\t'), tab2 = row.find('\t', tab + 1);
    out.push_back({row.substr(0, tab), std::stoi(row.substr(tab + 1, tab2 - tab - 1)),
                   W(row.substr(tab2 + 1))});
  }
  return out;
}

TEST_F(SimMalformedTest, EachFixtureIsRefusedWithFileLineAndReason) {
  const std::vector<Fixture> fixtures = Fixtures();
  // With an empty list the loop below would check nothing and the test would pass.
  ASSERT_FALSE(fixtures.empty());
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.file);
    const std::wstring path = FixturePath(f.file.c_str());
    IDispatch* handedOut = nullptr;
    const long status = root.Open(path.c_str(), &handedOut);
    EXPECT_EQ(static_cast<long>(static_cast<HRESULT>(0x8007000Du)), status);
    EXPECT_EQ(nullptr, handedOut);
    const std::wstring text = Text(root.GetErrorDescription());
    const std::wstring where = f.line ? path + L":" + std::to_wstring(f.line) + L": " : path + L":";
    EXPECT_EQ(0u, text.find(where)) << N(text);
    EXPECT_NE(std::wstring::npos, text.find(f.says)) << N(text);
    // Counted for each fixture, so that a leaked object is reported under the file that caused it.
    EXPECT_EQ(1, vardel_sim::LiveObjects()) << "only the root object";
  }
}

TEST_F(SimMalformedTest, EveryTruncationOfTheSampleIsRefused) {
  const std::string sample = ReadFile(SamplePath());
  ASSERT_GT(sample.size(), 1000u);
  const std::wstring path = Temp("cut.vdx");
  // Cuts fall at 0 (an empty file), 37, 74 and so on. The last ten bytes are left out, because
  // losing only white space after the closing tag would still leave a complete document.
  for (size_t cut = 0; cut + 10 < sample.size(); cut += 37) {
    WriteFile(path, sample.substr(0, cut));
    IDispatch* handedOut = nullptr;
    const long status = root.Open(path.c_str(), &handedOut);
    // Just a failure is asked for, with the path in front: the reason and the line depend on where
    // the cut falls.
    ASSERT_LT(status, 0) << "cut at " << cut;
    ASSERT_EQ(nullptr, handedOut);
    ASSERT_EQ(0u, Text(root.GetErrorDescription()).find(path + L":")) << "cut at " << cut;
  }
}

TEST_F(SimMalformedTest, HeaderReadsAndImportsRefuseTheSameFiles) {
  const std::wstring path = FixturePath("out_of_range.vdx");
  CString f[10];
  // A marker in the first output argument: a refused read must not overwrite it.
  f[0] = L"kept";
  EXPECT_LT(root.GetInfoFromVDXFile(path.c_str(), &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6],
                                    &f[7], &f[8], &f[9]),
            0);
  EXPECT_EQ(L"kept", Text(f[0]));

  IDispController c;
  Open(SamplePath(), &c);
  // The two outputs behave differently on failure: the error line is filled in, while the count
  // keeps the -1 set here.
  long errorLine = 0, imported = -1;
  EXPECT_LT(c.ImportXMLFromFile(0, path.c_str(), L"", 1, L"", FALSE, &errorLine, &imported), 0);
  EXPECT_EQ(5, errorLine);
  EXPECT_EQ(-1, imported);
  EXPECT_NE(std::wstring::npos, Text(c.GetErrorDescription()).find(L"out of range for INT"));
}

// The children of an element are checked (text, unknown elements) before any
// of them is read; among the children, the first refusal in file order.
TEST_F(SimMalformedTest, AnElementsChildrenAreCheckedBeforeTheyAreRead) {
  const auto project = [](const std::string& tags) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<VardelProject formatVersion=\"1\">\n"
           "  <Controller name=\"C\">\n"
           "    <Tags>\n" +
           tags +
           "    </Tags>\n"
           "  </Controller>\n"
           "</VardelProject>\n";
  };
  const std::string bad = "      <Tag name=\"Bad\" type=\"INT\" value=\"70000\"/>\n";
  const std::string good = "      <Tag name=\"Good\" type=\"INT\"/>\n";
  // n tags of names of their own, one a line.
  const auto others = [](int n, const char* prefix) {
    std::string out;
    for (int k = 0; k < n; ++k)
      out += "      <Tag name=\"" + std::string(prefix) + std::to_string(k) + "\" type=\"INT\"/>\n";
    return out;
  };
  const RefusalCase cases[] = {
      {"an unknown element after a bad tag", project(bad + "      <Bogus/>\n"), 6,
       L"unknown element <Bogus> in <Tags>"},
      {"text after a bad tag", project(bad + "      text\n"), 4, L"<Tags> holds text"},
      {"a repeated name before a bad tag", project(good + good + bad), 6,
       L"tag 'Good' is declared twice"},
      {"a bad tag before a repeated name", project(bad + good + good), 5, L"out of range for INT"},
      {"a name repeated many tags apart, long before a bad tag",
       project(good + others(20, "A") + good + others(40, "B") + bad), 26,
       L"tag 'Good' is declared twice"},
      {"a name repeated in the last tags", project(others(20, "A") + good + good), 26,
       L"tag 'Good' is declared twice"},
      {"a repeated name long before an unknown element",
       project(good + good + others(40, "A") + "      <Bogus/>\n"), 47,
       L"unknown element <Bogus> in <Tags>"},
      {"an unknown element among the elements of a bad array",
       project("      <Tag name=\"A\" type=\"INT\" dim=\"2\">\n"
               "        <Element value=\"x\"/>\n"
               "        <Other/>\n"
               "      </Tag>\n"),
       7, L"unknown element <Other> in <Tag>"},
      {"an unknown element after <Tags> with a bad tag",
       [&] {
         std::string doc = project(bad);
         doc.insert(doc.find("  </Controller>"), "    <Bogus/>\n");
         return doc;
       }(),
       7, L"unknown element <Bogus> in <Controller>"},
  };
  for (const RefusalCase& c : cases) ExpectRefused(c, L"t.vdx");
}

// A project whose one tag's start tag, on line 4, holds `attributes`.
std::wstring OneTagProject(const std::string& attributes) {
  return vardel_format::FromUtf8(
      "<VardelProject formatVersion=\"1\">\n<Controller name=\"C\">\n<Tags>\n<Tag " + attributes +
      "/>\n</Tags>\n</Controller>\n</VardelProject>\n");
}

// What the refusal of `doc` as t.vdx says, checked to be at line 4.
std::wstring RefusalAtLine4(const std::wstring& doc) {
  try {
    vardel_format::LoadProjectText(doc, L"t.vdx");
    ADD_FAILURE() << "loaded";
  } catch (const vardel_format::Error& e) {
    EXPECT_EQ(4, e.line()) << N(e.text());
    return e.text();
  }
  return L"";
}

// Type and access names are taken whole and in their one spelling: every
// other text is refused with the text quoted.
TEST_F(SimMalformedTest, TypeAndAccessNamesAreTakenExactly) {
  const struct {
    const char* attributes;
    const wchar_t* type;    // as read back; null: refused
    const wchar_t* access;  // as read back, or the refusal's words
  } cases[] = {
      {"type=\"BOOL\"", L"BOOL", L"ReadWrite"},
      {"type=\"SINT\" access=\"ReadOnly\"", L"SINT", L"ReadOnly"},
      {"type=\"INT\" access=\"None\"", L"INT", L"None"},
      {"type=\"DINT\" access=\"ReadWrite\"", L"DINT", L"ReadWrite"},
      {"type=\"REAL\"", L"REAL", L"ReadWrite"},
      {"type=\"STRING\"", L"STRING", L"ReadWrite"},
      {"type=\"DIN\"", nullptr, L"unknown data type 'DIN' (BOOL,"},
      {"type=\"DINTS\"", nullptr, L"unknown data type 'DINTS' (BOOL,"},
      {"type=\"dint\"", nullptr, L"unknown data type 'dint' (BOOL,"},
      {"type=\"\"", nullptr, L"unknown data type '' (BOOL,"},
      {"type=\"INT\xC3\xA9\"", nullptr, L"unknown data type 'INT\u00E9' (BOOL,"},
      {"type=\"INT\" access=\"Read\"", nullptr, L"access 'Read' is not ReadWrite,"},
      {"type=\"INT\" access=\"NoneX\"", nullptr, L"access 'NoneX' is not ReadWrite,"},
      {"type=\"INT\" access=\"readonly\"", nullptr, L"access 'readonly' is not ReadWrite,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attributes);
    const std::wstring doc = OneTagProject(std::string("name=\"T\" ") + c.attributes);
    if (c.type) {
      const vardel_format::Project p = vardel_format::LoadProjectText(doc, L"t.vdx");
      ASSERT_EQ(1u, p.tags.size());
      EXPECT_EQ(c.type, std::wstring(vardel_format::TypeName(p.tags[0].type)));
      EXPECT_EQ(c.access, std::wstring(vardel_format::AccessName(p.tags[0].access)));
      continue;
    }
    const std::wstring why = RefusalAtLine4(doc);
    EXPECT_EQ(0u, why.find(L"t.vdx:4: Tag 'T': ")) << N(why);
    EXPECT_NE(std::wstring::npos, why.find(c.access)) << N(why);
  }
}

// A name in a file is an identifier: ASCII letters, digits and _, not
// starting with a digit, 1 to 40 of them; anything else is refused with the
// name quoted as the file spells it.
TEST_F(SimMalformedTest, NamesInAFileAreIdentifiers) {
  const std::string longest(40, 'n');
  const struct {
    std::string name;
    const wchar_t* quoted;  // null: taken
  } cases[] = {
      {"Tag_1", nullptr},  {"_x9", nullptr},      {longest, nullptr},
      {"1abc", L"'1abc'"}, {"a-b", L"'a-b'"},     {"", L"''"},
      {"A B", L"'A B'"},   {longest + "n", L"'"}, {"caf\xC3\xA9", L"'caf\u00E9'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring doc = OneTagProject("name=\"" + c.name + "\" type=\"INT\"");
    if (!c.quoted) {
      const vardel_format::Project p = vardel_format::LoadProjectText(doc, L"t.vdx");
      ASSERT_EQ(1u, p.tags.size());
      EXPECT_EQ(vardel_format::FromUtf8(c.name), p.tags[0].name);
      continue;
    }
    const std::wstring why = RefusalAtLine4(doc);
    EXPECT_EQ(0u, why.find(std::wstring(L"t.vdx:4: Tag name ") + c.quoted)) << N(why);
    EXPECT_NE(std::wstring::npos, why.find(L" is not an identifier (letters, digits")) << N(why);
  }
}

// An element that must have a name and has none, or one that is no
// identifier, is refused at its line, naming its kind.
TEST_F(SimMalformedTest, ElementsWithoutAProperNameAreRefused) {
  const auto project = [](const std::string& controller, const std::string& inside) {
    return "<VardelProject formatVersion=\"1\">\n<Controller" + controller + ">\n" + inside +
           "</Controller>\n</VardelProject>\n";
  };
  const RefusalCase cases[] = {
      {"a tag", project(" name=\"C\"", "<Tags>\n<Tag type=\"INT\"/>\n</Tags>\n"), 4,
       L"t.vdx:4: <Tag> has no name"},
      {"the controller", project("", ""), 2, L"t.vdx:2: <Controller> has no name"},
      {"a program", project(" name=\"C\"", "<Programs>\n<Program/>\n</Programs>\n"), 4,
       L"t.vdx:4: <Program> has no name"},
      {"a bus", project(" name=\"C\"", "<Buses>\n<Bus kind=\"Chassis\" size=\"10\"/>\n</Buses>\n"),
       4, L"t.vdx:4: <Bus> has no name"},
      {"a bus's name",
       project(" name=\"C\"",
               "<Buses>\n<Bus name=\"1x\" kind=\"Chassis\" size=\"10\"/>\n</Buses>\n"),
       4, L"t.vdx:4: Bus name '1x' is not an identifier (letters, digits"},
  };
  for (const RefusalCase& c : cases) ExpectRefused(c, L"t.vdx");
}

// The same rule for a name given as wide text (a property, a declaration):
// a character beyond ASCII is no letter, whatever its low byte spells.
TEST(SimNames, WideNamesFollowTheSameRule) {
  const struct {
    std::wstring name;
    bool identifier;
  } cases[] = {
      {L"Tag_1", true},
      {L"_x9", true},
      {std::wstring(40, L'n'), true},
      {L"1abc", false},
      {L"", false},
      {std::wstring(41, L'n'), false},
      {L"T\x0141", false},
      {L"\x0141"
       L"bc",
       false},
      {L"a\x0130", false},
      {L"caf\xE9", false},
      {L"a b", false},
      {L"x\x0661", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.identifier, vardel_format::IsIdentifier(c.name)) << N(c.name);
}

TEST_F(SimMalformedTest, MissingFileNamesThePathAndTheReason) {
  const std::wstring path = Temp("nowhere.vdx");
  IDispatch* handedOut = nullptr;
  EXPECT_EQ(static_cast<long>(static_cast<HRESULT>(0x80070002u)),
            root.Open(path.c_str(), &handedOut));
  // The system's reason in English, as the rest of the text is, whatever
  // the locale the suite runs in (it runs under de_DE.UTF-8 too).
  EXPECT_EQ(L"cannot open '" + path + L"': " + NoSuchFileReason(),
            Text(root.GetErrorDescription()));
}

}  // namespace
}  // namespace sim_tests
