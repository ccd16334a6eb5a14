// Project text and UTF-8: bytes that are not UTF-8 and references to what
// no text can hold are refused with the file and the line; everything that
// loads saves, reloads to the same project and saves again to the same
// bytes; text that a file cannot hold is refused where it comes in.
#include <functional>
#include <vector>

#include "platform/utf8.h"
#include "format/Project.h"
#include "sim_support.h"

namespace sim_tests {
namespace {

using vardel_format::Error;
using vardel_format::Project;

// The value passes through HRESULT first so that it takes that type's sign. Where long has 64 bits
// and HRESULT 32, a direct cast to long would stay positive and never equal a negative scode.
constexpr long kBadFormat = static_cast<long>(static_cast<HRESULT>(0x8007000Du));
// The value of E_INVALIDARG, expected from the automation members in the last test. Text refused
// while a file or document loads gives kBadFormat instead.
constexpr long kInvalidArg = static_cast<long>(static_cast<HRESULT>(0x80070057u));

// A project whose first tag's value and comment attributes (with their
// quotes) are `value` and `comment`, both on line 5.
std::string Document(const std::string& value, const std::string& comment = "\"\"") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<VardelProject formatVersion=\"1\">\n"
         "  <Controller name=\"C\">\n"
         "    <Tags>\n"
         "      <Tag name=\"T\" type=\"STRING\" value=" +
         value + " comment=" + comment +
         "/>\n"
         "      <Tag name=\"U\" type=\"DINT\" value=\"7\"/>\n"
         "    </Tags>\n"
         "  </Controller>\n"
         "</VardelProject>\n";
}

// Builds expected text from code points, so one table serves both widths of wchar_t: 0x1F600
// becomes a surrogate pair where wchar_t has 16 bits and one unit where it has 32.
std::wstring Wide(std::initializer_list<char32_t> codes) {
  std::wstring out;
  for (char32_t c : codes) platform_utf8::AppendWide(&out, c);
  return out;
}

class SimUtf8Test : public SimTest {
 protected:
  // The description of the refusal of `bytes` as a file, checked to be a
  // kErrBadFormat that starts with "<file>:<line>: ".
  std::wstring Refusal(const std::string& bytes, int line) {
    const std::wstring path = Temp("bad.vdx");
    WriteFile(path, bytes);
    try {
      vardel_format::LoadProjectFile(path);
    } catch (const Error& e) {
      EXPECT_EQ(kBadFormat, e.scode());
      EXPECT_EQ(line, e.line());
      const std::wstring where = path + L":" + std::to_wstring(line) + L": ";
      EXPECT_EQ(0u, e.text().find(where)) << N(e.text());
      return e.text();
    }
    ADD_FAILURE() << "loaded";
    return L"";
  }

  // Loads `bytes`, saves, reloads, saves again: the same project both times
  // and the same bytes from both saves. Returns the first project.
  Project ExpectStable(const std::string& bytes) {
    const std::wstring in = Temp("in.vdx"), once = Temp("once.vdx"), twice = Temp("twice.vdx");
    WriteFile(in, bytes);
    const Project first = vardel_format::LoadProjectFile(in);
    vardel_format::SaveProjectFile(first, once);
    const Project second = vardel_format::LoadProjectFile(once);
    EXPECT_TRUE(first == second);
    vardel_format::SaveProjectFile(second, twice);
    EXPECT_EQ(ReadFile(once), ReadFile(twice));
    // The text forms agree with the files.
    EXPECT_EQ(vardel_format::ToUtf8(vardel_format::ProjectToText(second)), ReadFile(once));
    EXPECT_TRUE(second ==
                vardel_format::LoadProjectText(vardel_format::ProjectToText(second), L"text"));
    // So does the controller's export of the whole project, whose string is
    // decoded from the UTF-8 straight into the BSTR.
    IDispController c;
    Open(in, &c);
    long count = 0;
    CString xml;
    EXPECT_EQ(S_OK, c.ExportXMLToString(0, L"", 0, TRUE, &count, &xml));
    EXPECT_EQ(vardel_format::ProjectToText(first), std::wstring(xml.GetString(), xml.GetLength()));
    return first;
  }
};

TEST_F(SimUtf8Test, MalformedBytesAndReferencesAreRefusedAtTheirLine) {
  struct Case {
    const char* what;
    // A std::string, not a char pointer, because one case holds a NUL byte. That case gives its
    // length, 5: quote, a, NUL, b, quote.
    std::string value;  // the value attribute on line 5, quotes included
    const wchar_t* says;
  };
  // A sequence counts as truncated when the next byte can't continue it. In the Latin-1 case E9
  // announces three bytes but the closing quote follows, so E9 alone is reported. 57343 is 0xDFFF,
  // the last surrogate. The thirty nines fit no ordinary integer type, so the value must be judged
  // too large without wrapping round, and the message shows the long reference cut short with
  // "...".
  const std::vector<Case> cases = {
      {"overlong NUL", "\"a\xC0\x80z\"", L"not UTF-8: an overlong form (C0 80) at byte offset"},
      {"overlong slash, 3 bytes", "\"\xE0\x80\xAF\"", L"an overlong form (E0 80 AF)"},
      {"overlong, 4 bytes", "\"\xF0\x8F\xBF\xBF\"", L"an overlong form (F0 8F BF BF)"},
      {"encoded high surrogate", "\"a\xED\xA0\x80z\"", L"an encoded surrogate (ED A0 80)"},
      {"encoded low surrogate", "\"\xED\xBF\xBF\"", L"an encoded surrogate (ED BF BF)"},
      {"above U+10FFFF", "\"\xF4\x90\x80\x80\"", L"a code point above U+10FFFF (F4 90 80 80)"},
      {"lead byte F5", "\"\xF5\x80\x80\x80\"", L"a byte that never occurs in UTF-8 (F5)"},
      {"byte FF", "\"\xFF\"", L"a byte that never occurs in UTF-8 (FF)"},
      {"stray continuation", "\"a\x80\"", L"a continuation byte without a lead byte (80)"},
      {"truncated three-byte form", "\"\xE2\x82\"", L"a truncated sequence (E2 82)"},
      {"Latin-1 text", "\"caf\xE9\"", L"a truncated sequence (E9)"},
      {"NUL byte", std::string("\"a\0b\"", 5), L"U+0000 (a NUL byte)"},
      {"decimal reference to U+0000", "\"a&#0;b\"", L"'&#0;' stands for U+0000"},
      {"hex reference to U+0000", "\"&#x0000;\"", L"'&#x0000;' stands for U+0000"},
      {"reference to a surrogate", "\"&#xD800;\"", L"'&#xD800;' stands for a surrogate"},
      {"decimal reference to a surrogate", "\"&#57343;\"", L"'&#57343;' stands for a surrogate"},
      {"reference above U+10FFFF", "\"&#x110000;\"",
       L"'&#x110000;' stands for a value above U+10FFFF"},
      {"reference that overflows", "\"&#" + std::string(30, '9') + ";\"",
       L"'&#999999999999999999...' stands for a value above U+10FFFF"},
      {"reference in single quotes", "'&#0;'", L"'&#0;' stands for U+0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring text = Refusal(Document(c.value), 5);
    EXPECT_NE(std::wstring::npos, text.find(c.says)) << N(text);
  }
}

TEST_F(SimUtf8Test, TheFirstFaultCountsWhereverItIs) {
  // In an XML comment, after the root, at the very end: the whole file is text.
  std::string doc = Document("\"x\"");
  doc.insert(doc.find("<VardelProject"), "<!-- caf\xE9 -->\n");
  EXPECT_NE(std::wstring::npos, Refusal(doc, 2).find(L"(E9)"));
  EXPECT_NE(std::wstring::npos,
            Refusal(Document("\"x\"") + "\xE2\x82", 10).find(L"a truncated sequence (E2 82)"));
  // A reference before a bad byte is the one reported, and the other way round.
  EXPECT_NE(std::wstring::npos, Refusal(Document("\"&#0;\"", "\"\xC0\x80\""), 5).find(L"&#0;"));
  std::string twoFaults = Document("\"\xC0\x80\"");
  twoFaults.insert(twoFaults.find("<Tag name=\"U\""),
                   "<Tag name=\"V\" type=\"DINT\" comment=\"&#0;\"/>\n      ");
  EXPECT_NE(std::wstring::npos, Refusal(twoFaults, 5).find(L"(C0 80)"));
}

// The bytes are checked many at a time: a fault and the newlines before it
// count at every offset and alignment, and a character beyond ASCII in a
// value is taken wherever it is.
TEST_F(SimUtf8Test, FaultsAndLinesCountAtEveryOffset) {
  const std::pair<std::string, const wchar_t*> faults[] = {
      {std::string(1, '\0'), L"U+0000 (a NUL byte)"},
      {"\xFF", L"(FF)"},
  };
  for (size_t pad = 0; pad < 34; ++pad) {
    SCOPED_TRACE(pad);
    // Short lines of `pad` spaces move every later byte by one more.
    std::string doc = Document("\"" + std::string(pad, 'x') + "\xC3\xA9\"");
    doc.insert(doc.find("<VardelProject"), std::string(pad % 3 + 1, '\n'));
    const int line = 5 + static_cast<int>(pad % 3 + 1);
    EXPECT_EQ(std::wstring(pad, L'x') + L"\u00E9",
              vardel_format::LoadProjectText(vardel_format::FromUtf8(doc), L"t")
                  .tags.at(0)
                  .elements.at(0)
                  .s);
    for (const auto& [bytes, says] : faults) {
      std::string bad = doc;
      bad.insert(bad.find("value=\"") + 7 + pad, bytes);
      EXPECT_NE(std::wstring::npos, Refusal(bad, line).find(says)) << N(Refusal(bad, line));
    }
  }
}

// What no project can hold is refused before any fault of the markup, at its
// own line, however the markup around it is written.
TEST_F(SimUtf8Test, TextFaultsComeBeforeMarkupFaults) {
  const auto with = [](const std::string& from, const std::string& to) {
    std::string doc = Document("\"x\"");
    doc.replace(doc.find(from), from.size(), to);
    return doc;
  };
  const RefusalCase cases[] = {
      {"after an undefined entity",
       with("value=\"7\"", "value=\"&nbsp;\"/>\n<Tag name=\"V\" value=\"&#0;\""), 7, L"'&#0;'"},
      {"after a document type declaration",
       with("<VardelProject", "<!DOCTYPE x>\n<VardelProject") + "<!-- -->&#xD800;", 11,
       L"'&#xD800;' stands for a surrogate"},
      {"in an end tag", with("</Tags>", "</Tags &#0;>"), 7, L"'&#0;'"},
      {"between the attributes of a start tag", with("<Tag name=\"U\"", "<Tag &#0; name=\"U\""), 6,
       L"'&#0;'"},
      {"in a declaration, past a '>' in quotes",
       with("<VardelProject", "<!ENTITY e \"> <!-- &#0; -->\">\n<VardelProject"), 2, L"'&#0;'"},
      {"in an end tag, past a '>' in quotes", with("</Tags>", "</Tags '>' <!-- &#x110000; -->>"), 7,
       L"above U+10FFFF"},
      {"a NUL byte after an undefined entity",
       with("value=\"7\"", "value=\"&nbsp;\"/>\n" + std::string("\0", 1)), 7,
       L"U+0000 (a NUL byte)"},
      {"bad UTF-8 after a repeated attribute",
       with("value=\"7\"", "value=\"7\" value=\"8\"/>\n\xFF"), 7, L"(FF)"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring text = Refusal(c.doc, c.line);
    EXPECT_NE(std::wstring::npos, text.find(c.says)) << N(text);
  }
}

// A refusal that quotes the file's own text cuts it between characters, never
// inside one, and so keeps its "file:line: " form, whatever it quotes.
TEST_F(SimUtf8Test, QuotedTextIsCutBetweenCharacters) {
  std::string letters;  // 60 two-byte letters
  for (int k = 0; k < 60; ++k) letters += "\xC5\x9B";
  const std::string rest = Document("\"x\"").substr(Document("\"x\"").find('\n'));
  const RefusalCase cases[] = {
      {"a long declared encoding", "<?xml version=\"1.0\" encoding=\"x" + letters + "\"?>" + rest,
       1, L"names the encoding 'x\u015B\u015B"},
      {"a declared encoding that is not UTF-8 itself",
       "<?xml version=\"1.0\" encoding=\"x\xFF\xFEy\"?>" + rest, 1, L"is not UTF-8"},
      {"a long undefined entity", Document("\"&ab" + letters + ";\""), 5,
       L"the undefined entity '&ab\u015B"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring text = Refusal(c.doc, c.line);
    EXPECT_NE(std::wstring::npos, text.find(c.says)) << N(text);
  }
}

TEST_F(SimUtf8Test, ReferenceLikeTextInCommentsCdataAndInstructionsIsText) {
  // References that would be refused in a value stand here in comments and in an instruction, once
  // inside quotes, so quotes alone must not make text count as a value. The description is the
  // opposite trap: its escaped "<!--" opens no comment, so &#65; in it must still be decoded.
  const std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!-- &#0; &#xD800; \xF0\x9F\x98\x80 -->\n"
      "<?note &#0; \"&#x110000;\"?>\n"
      "<VardelProject formatVersion=\"1\"><!-- \"&#0;\" -->\n"
      "  <Controller name=\"C\" description=\"&lt;!-- &#65; --&gt;\"/>\n"
      "</VardelProject>\n";
  EXPECT_EQ(L"<!-- A -->", ExpectStable(doc).description);
  // A CDATA section is text, which the format refuses for its own reason.
  std::string cdata = Document("\"x\"");
  cdata.insert(cdata.find("<Tags>") + 6, "<![CDATA[&#0;]]>");
  // The complaint must be about text inside an element. One about U+0000 would mean that the
  // section had been scanned for references.
  EXPECT_NE(std::wstring::npos, Refusal(cdata, 4).find(L"holds text"));
}

TEST_F(SimUtf8Test, EveryLoadableTextSurvivesSaveAndReload) {
  struct Case {
    const char* what;
    std::string value, comment;  // attributes on line 5, quotes included
    // What the first load must give, after references are decoded and white space is normalised.
    // ExpectStable then proves that saving keeps it.
    std::wstring loadedValue, loadedComment;
  };
  // Raw white space and references to it differ. In "a\nb\r\nc\rd" the CR LF pair counts as one
  // line end, so the result is "a b c d" with single spaces, while &#13;&#10; stays CR and LF. The
  // last case holds near misses that stay as written: no digits, a capital X, no semicolon, a
  // letter where a decimal digit belongs.
  const std::vector<Case> cases = {
      {"control characters as references", "\"&#1;&#8;&#11;&#31;\"", "\"&#12;&#127;\"",
       L"\x01\x08\x0B\x1F", L"\x0C\x7F"},
      {"raw control characters", "\"a\x01z\"", "\"\x1F\x7F\"", L"a\x01z", L"\x1F\x7F"},
      {"raw tab, newlines and CR LF become spaces", "\"a\tb\"", "\"a\nb\r\nc\rd\"", L"a b",
       L"a b c d"},
      {"whitespace references stay", "\"&#9;&#10;&#13;\"", "\"&#13;&#10;x&#9;\"", L"\t\n\r",
       L"\r\nx\t"},
      {"entities", "\"&amp;&lt;&gt;&quot;&apos;\"", "'\"]]>'", L"&<>\"'", L"\"]]>"},
      {"U+0080 to U+00FF in a STRING", "\"\xC2\x80\xC3\xA9\xC3\xBF&#255;&#xA0;\"", "\"\"",
       L"\x80\xE9\xFF\xFF\xA0", L""},
      {"character references", "\"&#65;&#x42;\"", "\"&#x10FFFF;&#128512;&#xFFFE;\"", L"AB",
       Wide({0x10FFFF, 0x1F600, 0xFFFE})},
      {"the largest code point and noncharacters raw", "\"\"",
       "\"\xF4\x8F\xBF\xBF \xEF\xBF\xBF \xF0\x9F\x98\x80\"", L"",
       Wide({0x10FFFF, ' ', 0xFFFF, ' ', 0x1F600})},
      {"ampersands that are no references", "\"&#;&#x;&#X41;&#65\"", "\"&#x41 &#a;\"",
       L"&#;&#x;&#X41;&#65", L"&#x41 &#a;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Project p = ExpectStable(Document(c.value, c.comment));
    // Fatal, because the next lines index the tags. It ends the whole test, not just this case.
    ASSERT_EQ(2u, p.tags.size());
    EXPECT_EQ(c.loadedValue, p.tags[0].elements[0].s);
    EXPECT_EQ(c.loadedComment, p.tags[0].comment);
  }
  // Whole documents: a byte order mark, CR LF line ends, non-BMP text in
  // XML comments.
  std::string crlf;
  // Every line feed gets a carriage return in front, which gives the same document with Windows
  // line ends.
  for (char ch : Document("\"x\"", "\"y\""))
    crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  ExpectStable(crlf);
  // The mark precedes the XML declaration, so the loader must step over it before it looks for the
  // declaration.
  ExpectStable("\xEF\xBB\xBF" + Document("\"x\""));
  std::string commented = Document("\"x\"");
  commented.insert(commented.find("<Tags>"), "<!-- \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF -->\n    ");
  ExpectStable(commented);
  ExpectStable(ReadFile(SamplePath()));
}

TEST_F(SimUtf8Test, WideTextThatUtf8CannotCarryIsRefusedAtItsLine) {
  const std::wstring doc = W(Document("\"x\"", "\"@\""));
  struct Case {
    const char* what;
    std::wstring unit;
    const wchar_t* says;
  };
  std::vector<Case> cases = {
      {"lone high surrogate", std::wstring(1, static_cast<wchar_t>(0xD800)) + L"z",
       L"a lone surrogate U+D800 at character"},
      {"lone low surrogate", std::wstring(1, static_cast<wchar_t>(0xDC00)),
       L"a lone surrogate U+DC00"},
      {"U+0000", std::wstring(1, L'\0'), L"U+0000 (a NUL byte)"},
  };
  if (sizeof(wchar_t) == 4)
    cases.push_back({"a unit above U+10FFFF", std::wstring(1, static_cast<wchar_t>(0x110000)),
                     L"the value 0x110000, which is no character"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::wstring text = doc;
    text.replace(text.find(L'@'), 1, c.unit);
    for (int import = 0; import < 2; ++import) {
      try {
        if (import)
          vardel_format::ParseImportText(text, L"xml", true);
        else
          vardel_format::LoadProjectText(text, L"xml");
        ADD_FAILURE() << "loaded";
      } catch (const Error& e) {
        EXPECT_EQ(kBadFormat, e.scode());
        EXPECT_EQ(0u, e.text().find(L"xml:5: ")) << N(e.text());
        EXPECT_NE(std::wstring::npos, e.text().find(c.says)) << N(e.text());
      }
    }
  }
  // A pair is one character where wchar_t has 16 bits.
  if (sizeof(wchar_t) == 2) {
    std::wstring text = doc;
    text.replace(text.find(L'@'), 1, Wide({0x1F600}));
    EXPECT_EQ(Wide({0x1F600}), vardel_format::LoadProjectText(text, L"xml").tags[0].comment);
  }
}

using SimUtf8SampleTest = SimSampleTest;

TEST_F(SimUtf8SampleTest, TextThatAFileCannotHoldIsRefusedWhereItComesIn) {
  // The surrogate is the second character, and the messages count from 1, hence "character 2"
  // below.
  const std::wstring lone = std::wstring(L"x") + static_cast<wchar_t>(0xD800) + L"y";
  IDispDataServer ds;
  IDispatch* d = nullptr;
  ASSERT_EQ(S_OK, c.CreateDataServer(&d));
  // TRUE hands the reference to the wrapper, which releases it. That leaves d free to receive the
  // item from Add.
  ds.AttachDispatch(d, TRUE);
  IDispDataItem item;
  ASSERT_EQ(S_OK, ds.Add(0, L"Line3_ZoneTemps[1]", 0, &d)) << N(Text(ds.GetErrorDescription()));
  item.AttachDispatch(d, TRUE);
  struct Case {
    const char* what;
    std::function<long()> call;
    // Reads the error from the object that was called: the controller for most cases, the data
    // item for the last one.
    std::function<CString()> error;
    const wchar_t* member;
  };
  const auto ctlError = [&] { return c.GetErrorDescription(); };
  const std::vector<Case> cases = {
      {"Description", [&] { return c.SetDescription(lone.c_str()); }, ctlError, L"Description: "},
      {"SetProperty DeviceName", [&] { return c.SetProperty(0, L"", L"DeviceName", lone.c_str()); },
       ctlError, L"SetProperty: "},
      {"SetProperty Comment",
       [&] { return c.SetProperty(1, L"Line3_ZoneTemps[1]", L"Comment", lone.c_str()); }, ctlError,
       L"SetProperty: "},
      {"ChangeProcessorType",
       [&] {
         BOOL changed = FALSE;
         return c.ChangeProcessorType(7, lone.c_str(), &changed);
       },
       ctlError, L"ChangeProcessorType: "},
      {"data item Comment", [&] { return item.SetComment(lone.c_str()); },
       [&] { return item.GetErrorDescription(); }, L"Comment: "},
  };
  // The loop variable is k because c is the fixture's controller, which the lambdas call.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The call has to come before the description is read, since the description tells of the call
    // just made.
    EXPECT_EQ(kInvalidArg, k.call());
    EXPECT_EQ(std::wstring(k.member) +
                  L"the text holds a lone surrogate U+D800 at character 2, which a project file "
                  L"cannot hold",
              Text(k.error()));
  }
  // U+0000 inside a string, which only a raw call can send.
  BSTR nul = SysAllocStringLen(L"a\0b", 3);
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = nul;
  // A property put must pass its new value as a named argument with this DISPID.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&arg, &named, 1, 1};
  EXCEPINFO info{};
  UINT argErr = 0;
  // Invoke itself returns only DISP_E_EXCEPTION; the real code and text come back in info.
  EXPECT_EQ(DISP_E_EXCEPTION,
            c.m_lpDispatch->Invoke(2, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params,
                                   nullptr, &info, &argErr));
  EXPECT_EQ(kInvalidArg, static_cast<long>(info.scode));
  EXPECT_EQ(L"Description: the text holds U+0000 at character 2, which a project file cannot hold",
            std::wstring(info.bstrDescription ? info.bstrDescription : L""));
  // The caller owns the three strings in EXCEPINFO. SysFreeString accepts null, and info starts
  // zeroed, so this also holds when some were not filled in.
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  // Frees the string too, since arg took it over; a separate SysFreeString would free it twice.
  VariantClear(&arg);
  // Nothing changed: the project saves to the bytes it was loaded from.
  item.ReleaseDispatch();
  ds.ReleaseDispatch();
  ASSERT_EQ(S_OK, c.Save()) << N(Text(c.GetErrorDescription()));
  // The comparison works only while the sample file is already in the exact form the writer
  // produces.
  EXPECT_EQ(ReadFile(SamplePath()), ReadFile(path));
}

}  // namespace
}  // namespace sim_tests
