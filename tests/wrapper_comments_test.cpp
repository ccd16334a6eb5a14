// The first line of every wrapper member's comment in its header names the
// DISPID, the call kind and the result shape of the member's call, and the
// API reference shows that line beside the member. Each member of the member
// table is called on a fake server and the one call that arrives is compared
// with its line: DISPID, kind, and whether the call passes a place for a
// result ("no result" exactly when it does not). Every member the header
// declares with such a line has a row, so that none goes unchecked.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "member_table.h"
#include "testing/fake_server.h"

namespace {

using member_table::ArgSource;
using member_table::Members;
using vardel_testing::Answer;
using vardel_testing::FakeServer;

// What a member's comment says of its call.
struct Claim {
  long dispid = 0;
  WORD kind = 0;
  bool noResult = false;
  std::string line;
};

// "long Name(T1 a, T2 b);" -> "Name(T1, T2)", as the member table's rows
// spell their signatures.
std::string Signature(const std::string& declaration) {
  static const std::regex form(R"(^\s*long (\w+)\((.*)\);$)");
  std::smatch m;
  if (!std::regex_match(declaration, m, form)) return "";
  std::string out = m[1].str() + "(";
  std::stringstream params(m[2].str());
  std::string param;
  bool first = true;
  while (std::getline(params, param, ',')) {
    param = std::regex_replace(param, std::regex(R"(^\s+|\s*\w+\s*$)"), "");
    out += (first ? "" : ", ") + param;
    first = false;
  }
  return out + ")";
}

// The first line of each declaration's comment, by signature: the "///"
// lines right above it, after any member group's opening.
std::map<std::string, std::string> FirstCommentLines(const std::string& header) {
  std::ifstream in(std::string(VARDEL_TREE_DIR "/wrappers/") + header);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::map<std::string, std::string> out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("  long ", 0) != 0) continue;
    std::string declaration = lines[i];
    for (size_t j = i; declaration.back() != ';' && j + 1 < lines.size();) {
      const std::string& next = lines[++j];
      declaration += " " + next.substr(next.find_first_not_of(' '));
    }
    size_t top = i;
    while (top > 0 && lines[top - 1].rfind("  ///", 0) == 0 &&
           lines[top - 1].rfind("  ///@", 0) != 0)
      --top;
    out[Signature(declaration)] = top < i ? lines[top] : "";
  }
  return out;
}

bool Parse(const std::string& line, Claim* claim) {
  // "  /// DISPID 5, property get; plain property, VT_I4."
  // "  /// DISPID DISPID_NEWENUM (-4), property get; ..."
  static const std::regex form(
      R"(^  /// DISPID (?:\w+ \()?(-?\d+)\)?, (method|property get|property put); (.+)\.$)");
  std::smatch m;
  if (!std::regex_match(line, m, form)) return false;
  claim->dispid = std::stol(m[1].str());
  const std::string kind = m[2].str();
  claim->kind = kind == "method"         ? DISPATCH_METHOD
                : kind == "property get" ? DISPATCH_PROPERTYGET
                                         : DISPATCH_PROPERTYPUT;
  claim->noResult = m[3].str().find("no result") != std::string::npos;
  claim->line = line;
  return true;
}

// Arguments that let every member make its call.
class Arguments : public ArgSource {
 public:
  explicit Arguments(IDispatch* key) : key_(key) {}
  long Long() override { return 1; }
  short Short() override { return 1; }
  BOOL Bool() override { return TRUE; }
  bool Null() override { return false; }
  std::wstring Text() override { return L"Tag"; }
  void Variant(VARIANT* out) override {
    out->vt = VT_I4;
    out->lVal = 1;
  }
  std::vector<BYTE> Buffer() override { return {1, 2}; }
  IDispatch* Object() override { return key_; }
  int ListLength() override { return 0; }

 private:
  IDispatch* key_;
};

template <class W>
void ExpectCommentsNameTheCalls(const std::string& header) {
  const std::map<std::string, std::string> comments = FirstCommentLines(header);
  ASSERT_FALSE(comments.empty()) << header << " not read";
  std::map<std::string, bool> checked;
  for (const auto& [signature, line] : comments) {
    Claim claim;
    if (Parse(line, &claim)) checked[signature] = false;
  }
  for (const auto& row : Members<W>::All()) {
    SCOPED_TRACE(std::string(Members<W>::kName) + "::" + row.signature);
    const auto comment = comments.find(row.signature);
    ASSERT_NE(comment, comments.end()) << "no declaration in " << header;
    Claim claim;
    ASSERT_TRUE(Parse(comment->second, &claim))
        << "the comment's first line names no DISPID, kind and shape: " << comment->second;
    checked[row.signature] = true;

    FakeServer server;
    FakeServer key;
    server.SetDefault(Answer::Fail(E_FAIL));  // any answer: only the call is compared
    {
      W wrapper(&server, FALSE);
      Arguments arguments(&key);
      row.call(wrapper, arguments);
    }
    ASSERT_EQ(1u, server.CallCount()) << claim.line;
    const auto& call = server.LastCall();
    EXPECT_EQ(claim.dispid, call.dispid) << claim.line;
    EXPECT_EQ(claim.kind, call.flags) << claim.line;
    EXPECT_EQ(claim.noResult, !call.hadResult) << claim.line;
  }
  for (const auto& [signature, wasChecked] : checked)
    EXPECT_TRUE(wasChecked) << header << ": " << signature << " has no row in the member table";
}

TEST(WrapperCommentsTest, FirstLinesNameTheMembersCalls) {
  ExpectCommentsNameTheCalls<IDispVardelServices>("IDispVardelServices.h");
  ExpectCommentsNameTheCalls<IDispController>("IDispController.h");
  ExpectCommentsNameTheCalls<IDispPSController>("IDispPSController.h");
  ExpectCommentsNameTheCalls<IDispDataServer>("IDispDataServer.h");
  ExpectCommentsNameTheCalls<IDispDataItem>("IDispDataItem.h");
  ExpectCommentsNameTheCalls<IDispBus>("IDispBus.h");
  ExpectCommentsNameTheCalls<IDispTopolisSrv>("IDispTopolisSrv.h");
}

}  // namespace
