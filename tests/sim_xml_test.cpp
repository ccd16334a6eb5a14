// The simulator's XML seam and writer: the tree and positions every reader
// hands the loader, the refusals all readers share, the writer's escaping and
// layout, and the round trip of the project files in tests/data/sim/roundtrip.
// Plain C++ and files only, so that it runs wherever the simulator builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "format/Project.h"
#include "format/XmlDocument.h"
#include "format/XmlWriter.h"

namespace {

using vardel_format::xml::Element;
using vardel_format::xml::Mark;
using vardel_format::xml::ParseError;

// Read in binary mode, since the saved files are compared byte for byte and a translated line end
// would make them differ.
std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// ProjectToText gives wide text while files hold UTF-8, so texts pass through here before they are
// compared with a file's bytes.
std::string Narrow(const std::wstring& s) { return vardel_format::ToUtf8(s); }

// Fails the test when the document is refused, and returns the root as it then stands. EXPECT is
// used because the ASSERT macros work only in functions that return void, so a caller that indexes
// into the result runs on after a refusal.
Element Parse(const std::string& doc) {
  Element root;
  ParseError error{-1, ""};
  EXPECT_TRUE(vardel_format::xml::ParseDocument(doc, &root, &error))
      << "line " << error.line << ": " << error.message;
  return root;
}

// The counterpart of Parse: an accepted document fails the test. The error starts with line -1, so
// one left unfilled cannot match a line in the tables below.
ParseError Refusal(const std::string& doc) {
  Element root;
  ParseError error{-1, ""};
  EXPECT_FALSE(vardel_format::xml::ParseDocument(doc, &root, &error)) << doc;
  return error;
}

// Returns the first attribute of that name. A missing one records a failure and gives an empty
// string, so it is the failure, not the result, that tells it from an empty value.
std::string Value(const Element& e, const std::string& name) {
  for (const auto& a : e.attributes)
    if (a.name == name) return a.value;
  ADD_FAILURE() << "no attribute " << name << " on <" << e.name << ">";
  return "";
}

TEST(SimXmlTest, ElementsGetTheOffsetsOfTheirStartTagsWhateverComesBefore) {
  // The decoys, <Fake> in a comment, an instruction and a CDATA section and </R> in a comment and
  // an instruction, are there to mislead a scanner that takes any '<' for a tag. The '>' in
  // one='x>y' and the "/>" in x do the same for one that ends a tag too early.
  const std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!-- <Fake> --><?pi <Fake/> ?>\n"
      "<R one='x>y' two=\"a&amp;b&#65;&lt;\" three=\"\">\n"
      "  <![CDATA[<Fake>]]>\n"
      "  <A/><B></B>\n"
      "  <C>&#32;<D x=\"/>\"/></C>\n"
      "  <!-- </R> --><?pi </R>?>\n"
      "  <E>  <!-- c --> text</E><F><G/>t<H/></F>\n"
      "</R>\n";
  const Element r = Parse(doc);
  EXPECT_EQ("R", r.name);
  // Offsets are looked up in the text, not written as numbers, so the document can be edited
  // freely as long as the first "<R" remains the root's start tag.
  EXPECT_EQ(doc.find("<R"), r.offset);
  ASSERT_EQ(3u, r.attributes.size());
  EXPECT_EQ("one", r.attributes[0].name);
  EXPECT_EQ("x>y", r.attributes[0].value);
  // The value a&amp;b&#65;&lt; is decoded from left to right: '&', then 'b', then character 65,
  // which is 'A', then '<'.
  EXPECT_EQ("a&bA<", r.attributes[1].value);
  EXPECT_EQ("", r.attributes[2].value);
  EXPECT_TRUE(r.hasText) << "a CDATA section";
  // textAfter is the number of children that stand before the text. The CDATA section comes before
  // <A/>, hence 0.
  EXPECT_EQ(0u, r.textAfter);

  ASSERT_EQ(5u, r.children.size());
  // Written with their closing '>' because a search for "<F" alone would stop at the <Fake> in the
  // first comment.
  const char* tags[] = {"<A/>", "<B>", "<C>", "<E>", "<F>"};
  for (size_t k = 0; k < 5; ++k) EXPECT_EQ(doc.find(tags[k]), r.children[k].offset) << tags[k];
  // <A/> and <B></B> must come out alike: an empty element shows no trace of which way it was
  // written.
  for (const Element* empty : {&r.children[0], &r.children[1]}) {
    EXPECT_TRUE(empty->children.empty());
    EXPECT_TRUE(empty->attributes.empty());
    EXPECT_FALSE(empty->hasText);
  }
  const Element& c = r.children[2];
  // The white space directly inside <R> would not count as text; a space given as &#32; does,
  // although both stand for the same character.
  EXPECT_TRUE(c.hasText) << "a reference to a space is text";
  ASSERT_EQ(1u, c.children.size());
  EXPECT_EQ(doc.find("<D"), c.children[0].offset);
  EXPECT_EQ("/>", Value(c.children[0], "x"));
  EXPECT_TRUE(r.children[3].hasText) << "text after whitespace and a comment";
  const Element& f = r.children[4];
  EXPECT_TRUE(f.hasText);
  // In <G/>t<H/> one child precedes the text, so the value is 1. The text itself takes no place
  // among the children, which makes <H/> child number 1 below.
  EXPECT_EQ(1u, f.textAfter) << "the text comes after <G/>";
  EXPECT_EQ(doc.find("<H/>"), f.children[1].offset);
}

TEST(SimXmlTest, WhitespaceOnlyIsNoText) {
  // Has white space before, inside and after a child and beside a comment, with CR, LF, tab and
  // space all present. None of it may set hasText.
  const Element r = Parse("<R>\r\n\t <A> </A>  <!-- x -->\n</R>");
  EXPECT_FALSE(r.hasText);
  EXPECT_FALSE(r.children[0].hasText);
}

TEST(SimXmlTest, WhatEveryReaderRefusesIsRefusedAtItsLine) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // `says` is a part of the message, long enough to tell the refusals apart, so wording around it
  // may change without touching the table.
  struct Case {
    const char* what;
    std::string doc;
    int line;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"document type", decl + "<!DOCTYPE R [ <!ENTITY e \"x\"> ]>\n<R>&e;</R>", 2,
       "a document type declaration (<!DOCTYPE) is not accepted"},
      {"undefined entity in text", decl + "<R>\n&foo;</R>", 3,
       "not well-formed (a reference to the undefined entity '&foo;'"},
      {"undefined entity in a value", decl + "<R a='&nbsp;'/>", 2, "undefined entity '&nbsp;'"},
      {"long entity name", "<R a='&" + std::string(40, 'x') + ";'/>", 1,
       "'&" + std::string(19, 'x') + "...'"},
      {"'<' in a value", decl + "<R\n a=\"1<2\"/>", 3, "'<' in an attribute value"},
      {"an attribute twice", "<R>\n<Tag a='1' b='>'\n a = \"3\"/></R>", 3,
       "<Tag> repeats attribute 'a'"},
      {"an attribute twice among many",
       "<R>\n<Tag" +
           [] {
             std::string many;
             for (int k = 0; k < 40; ++k) many += " a" + std::to_string(k) + "=''";
             return many;
           }() +
           "\n a3='' a3=''/></R>",
       3, "<Tag> repeats attribute 'a3'"},
      {"text before the root", "x<R/>", 1, "text outside the root element"},
      {"text after the root", decl + "<R/>\n\nend", 4, "text outside the root element"},
      {"reference after the root", "<R/>&amp;", 1, "text outside the root element"},
      {"CDATA after the root", "<R/>\n<![CDATA[]]>", 2, "a CDATA section outside the root"},
      {"]]> in text", "<R>\n a ]]> b</R>", 2, "']]>' in text"},
      {"-- in a comment", "<R><!-- a -- b --></R>", 1, "'--' in a comment"},
      {"comment ending in ---", "<R/>\n<!-- a --->", 2, "'--' in a comment"},
      {"declaration after a line end", "\n" + decl + "<R/>", 2,
       "an XML declaration that is not at the start"},
      {"declaration after a space", " " + decl + "<R/>", 1, "not at the start"},
      {"declaration after the root", "<R/>\n<?xml version=\"1.0\"?>", 2, "not at the start"},
      {"declaration in capitals", "<?XML version=\"1.0\"?><R/>", 1,
       "a processing instruction named 'XML', a name XML reserves"},
      {"declaration without version", "<?xml encoding=\"UTF-8\"?><R/>", 1,
       "a malformed XML declaration"},
      {"declaration out of order", "<?xml encoding=\"UTF-8\" version=\"1.0\"?><R/>", 1,
       "malformed XML declaration"},
      {"declaration, bad version", "<?xml version=\"2.0\"?><R/>", 1, "malformed XML declaration"},
      {"declaration, bad standalone", "<?xml version=\"1.0\" standalone=\"maybe\"?><R/>", 1,
       "malformed XML declaration"},
      {"declaration, unknown part", "<?xml version=\"1.0\" colour=\"red\"?><R/>", 1,
       "malformed XML declaration"},
      {"another encoding", "<?xml version='1.0' encoding='ISO-8859-1'?>\n<R/>", 1,
       "the XML declaration names the encoding 'ISO-8859-1', but a project file is UTF-8"},
      {"UTF-16 declared", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><R/>", 1,
       "names the encoding 'UTF-16'"},
      {"a second root", "<R/>\n<S/>", 2, "a second root element <S>"},
      {"cut off", decl + "<R>\n<A>", 3, "the XML is not well-formed ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ParseError e = Refusal(c.doc);
    EXPECT_EQ(c.line, e.line);
    EXPECT_NE(std::string::npos, e.message.find(c.says)) << e.message;
  }
}

// Names as XML has them (code points beyond ASCII decoded), instruction
// targets, encoding names, line ends as XML counts them (CR LF and a lone CR
// each end one line) and cut-off comments.
TEST(SimXmlTest, NamesTargetsEncodingsAndLineEndsAreReadAsXmlReadsThem) {
  struct Case {
    const char* what;
    std::string doc;
    int line;
    std::string says;
  };
  // Two ways for a name to be wrong: U+00D7 may stand nowhere in a name, while U+0301 may stand
  // inside one but not begin it. The table holds the refusals, and the loadable list has U+0301 in
  // the allowed places.
  const std::string times = "\xC3\x97", acute = "\xCC\x81";  // U+00D7, U+0301
  const std::vector<Case> cases = {
      {"target starting with U+00D7", "<R>\n<?" + times + "pi x?></R>", 2,
       "(the name '" + times + "pi' starts with U+00D7, which no XML name may start with)"},
      {"target starting with a combining mark", "<R><?" + acute + "pi?></R>", 1,
       "starts with U+0301"},
      {"declaration followed by U+F0000", "<?xml\xF3\xB0\x80\x80 version=\"1.0\"?><R/>", 1,
       "(the name 'xml\xF3\xB0\x80\x80' holds U+F0000, which no XML name may hold)"},
      {"element name holding U+00D7", "<R>\n<A" + times + ">\n</A" + times + "></R>", 2,
       "the name 'A" + times + "' holds U+00D7"},
      {"empty element name starting with U+00D7", "<R><" + times + "/></R>", 1,
       "starts with U+00D7"},
      {"U+00D7 within sixteen bytes of more", "<R><Ab" + times + "c a='1' b='2'/></R>", 1,
       "the name 'Ab" + times + "c' holds U+00D7"},
      {"U+00D7 past sixteen bytes", "<R><Abcdefghijklmnopq" + times + " a='1' b='2'/></R>", 1,
       "the name 'Abcdefghijklmnopq" + times + "' holds U+00D7"},
      {"attribute name holding U+00D7", "<R\n a" + times + "b='1'/>", 2,
       "the name 'a" + times + "b' holds U+00D7"},
      {"attribute name starting with a combining mark", "<R x='1' " + acute + "a='1'/>", 1,
       "starts with U+0301"},
      {"target followed by a quote", "<R><?pi\"x\"?></R>", 1,
       "(a processing instruction whose target 'pi' is followed by neither white space nor "
       "'?>')"},
      {"target followed by '&'", "<R>\n<?a&b?></R>", 2, "target 'a' is followed by neither"},
      {"target followed by '?'", "<R><?a?b ?></R>", 1, "target 'a' is followed by neither"},
      {"no target", "<R>\n<? pi?></R>", 2,
       "the XML is not well-formed (a processing instruction without a target name)"},
      {"encoding with a CR", "<?xml version=\"1.0\" encoding=\"utf\r8\"?><R/>", 1,
       "(the XML declaration names the encoding 'utf\r8', which is no encoding name)"},
      {"encoding with a control", "<?xml version=\"1.0\" encoding=\"UTF-\x18\"?><R/>", 1,
       "which is no encoding name"},
      {"encoding starting with a digit", "<?xml version=\"1.0\" encoding=\"8bit\"?><R/>", 1,
       "which is no encoding name"},
      {"lone CRs", "<R>\r<A>\r&foo;</A></R>", 3, "the undefined entity '&foo;'"},
      {"CR LF once, CR CR LF twice", "<R>\r\n<A>\r\r\n&foo;</A></R>", 4, "'&foo;'"},
      {"the reader's own fault after lone CRs", "<R>\r<A>\r</B></R>", 3,
       "the XML is not well-formed ("},
      {"-- in a cut-off comment", "<R/>\n<!-- a\n -- b\n\n", 3, "'--' in a comment"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ParseError e = Refusal(c.doc);
    EXPECT_EQ(c.line, e.line);
    EXPECT_NE(std::string::npos, e.message.find(c.says)) << e.message;
  }
  // Near neighbours of the refused documents, which must load. The literals are broken after \xB7
  // because the letter 'a' that follows would otherwise be read as one more hex digit of the
  // escape.
  const std::vector<std::string> loadable = {
      "<?pi?><?pi x?><?pi\tx?><?pi\r\n?><?\xC3\xA9\xC2\xB7" + acute + " x?><R/>",
      "<\xC3\xA9l\xC2\xB7"
      "a a" +
          acute +
          "='1' \xF0\x90\x80\x80='2' _-.9=''></\xC3\xA9l\xC2\xB7"
          "a>",
      "<?xml version=\"1.0\" encoding=\"Utf-8\"?><R/>",
      "<R><A a='" + times + "' b='" + times + "'/><Abcdefghijklmnopqrs/><Abcdefghijklmnopqrs" +
          acute + "\xC3\xA9 c='" + times + "'/></R>",
      "<R a='1'\r b='2'\r\n/>",
  };
  for (const std::string& doc : loadable) {
    SCOPED_TRACE(doc);
    // The result is dropped on purpose; the check is the expectation inside Parse.
    Parse(doc);
  }
}

// The loader's lines, from the index its text check builds sixteen and eight
// bytes at a time, count CR LF and a lone CR as one line end wherever they
// fall in a block of bytes, before and after text beyond ASCII.
TEST(SimXmlTest, LineEndsCountAlikeWhereverTheyFall) {
  // Three beginnings, five line ends and 40 widths of padding make 600 documents. The second
  // beginning has text beyond ASCII and the third a byte order mark, which shifts everything by
  // three bytes.
  for (const std::string& before :
       {std::string("<R>"), std::string("<R a='\xC3\xA9'>"), std::string("\xEF\xBB\xBF<R>")})
    for (const auto& [end, lines] : std::vector<std::pair<std::string, int>>{
             {"\n", 1}, {"\r", 1}, {"\r\n", 1}, {"\r\r\n", 2}, {"\n\r", 2}})
      for (size_t pad = 0; pad < 40; ++pad) {
        std::string doc = before + std::string(pad, ' ') + end + "&foo;</R>";
        SCOPED_TRACE(testing::Message() << "pad " << pad << ", " << lines << " line end(s)");
        vardel_format::xml::Document parsed;
        ParseError e{-1, ""};
        EXPECT_FALSE(parsed.Parse(&doc, true, &e));
        EXPECT_EQ(1 + lines, e.line) << e.message;
        // The same text again through ParseDocument. It is built anew, since Parse was handed a
        // pointer to `doc` and may have changed it.
        EXPECT_EQ(1 + lines, Refusal(before + std::string(pad, ' ') + end + "&foo;</R>").line);
      }
}

TEST(SimXmlTest, ALineCursorAnswersAsTheSearchInAnyOrder) {
  // Mixes single, paired and adjoining line ends, with a lone CR as the very last character.
  const std::string text = "a\nb\r\nc\rd\r\r\n\n\ne\n\r";
  const vardel_format::xml::LineIndex lines(text);
  std::vector<size_t> forward;
  // Goes two offsets beyond the end of the text, so positions past the last character are asked
  // for as well.
  for (size_t at = 0; at <= text.size() + 2; ++at) forward.push_back(at);
  std::vector<size_t> backward(forward.rbegin(), forward.rend());
  for (const auto& [name, order] : std::vector<std::pair<const char*, std::vector<size_t>>>{
           {"forward", forward},
           {"backward", backward},
           {"repeats and jumps", {0, 0, 5, 5, 4, 13, 2, 2, 9, 1, 15, 3}}}) {
    // One cursor serves a whole order and is carried from call to call. It may only save time:
    // after any step back, such as 13 to 2, the answer must be that of the search without a
    // cursor.
    size_t cursor = 0;
    for (size_t at : order)
      EXPECT_EQ(lines.LineAt(at), lines.LineAt(at, &cursor)) << name << ", offset " << at;
  }
  // A document answers by its cursor, which a second parse starts again.
  vardel_format::xml::Document doc;
  ParseError e{-1, ""};
  std::string many = "<R>" + std::string(50, '\n') + "<T/></R>", few = "<R>\r\n<T/>\r</R>";
  ASSERT_TRUE(doc.Parse(&many, true, &e)) << e.message;
  EXPECT_EQ(1, doc.Line(0));
  // Leaves the cursor far down the first text. If the next parse kept it, the questions about the
  // three-line text would start from a place that text does not have.
  EXPECT_EQ(51, doc.Line(many.size() - 1));
  ASSERT_TRUE(doc.Parse(&few, true, &e)) << e.message;
  EXPECT_EQ(2, doc.Line(5));
  EXPECT_EQ(3, doc.Line(few.size() - 1));
}

TEST(SimXmlTest, LookalikesOfTheRefusedAreAccepted) {
  // Each document holds something refused elsewhere, but where it is harmless: &foo; and a
  // document type inside a comment, "--" in text and in a value, "]]>" in a value, and an
  // instruction whose target merely begins with xml.
  const std::vector<std::string> docs = {
      "<R><!-- &foo; <!DOCTYPE x> a - b --><?pi &foo; -- ?><![CDATA[&foo; -- <x]]></R>",
      "<R a=\"&amp;&lt;&gt;&quot;&apos;&#38;foo;\" b=\"-- ]]> > '\">--</R>",
      "\xEF\xBB\xBF<?xml version=\"1.0\"?><R/>",
      "<?xml version='1.0' encoding='utf-8' standalone='no' ?>\n<R/>",
      "<?xml version=\"1.1\"  encoding = \"UTF-8\"?><R/>",
      "<?xml-stylesheet href=\"a.css\"?><R/>\n<!-- end -->\n",
  };
  for (const std::string& doc : docs) {
    SCOPED_TRACE(doc);
    Parse(doc);
  }
  // A decoded reference is not read again: &#38; gives '&', and the "foo;" behind it stays plain
  // text instead of completing an entity reference.
  EXPECT_EQ("&foo;", Value(Parse("<R a='&#38;foo;'/>"), "a"));
}

TEST(SimXmlTest, TheReadersOwnFaultOnAnEarlierLineStands) {
  const ParseError e = Refusal("<R>\n<A></B>\n&foo;</R>");
  EXPECT_EQ(2, e.line);
  EXPECT_EQ(0u, e.message.find("the XML is not well-formed (")) << e.message;
  EXPECT_EQ(std::string::npos, e.message.find("&foo;")) << e.message;
  // On the same line, the shared refusal is the one reported.
  EXPECT_NE(std::string::npos, Refusal("<R><A></B>&foo;</R>").message.find("'&foo;'"));
}

// Every cut of a document is scanned from a buffer of exactly its bytes, so
// that a read past the end shows under AddressSanitizer.
TEST(SimXmlTest, TheScannerReadsNothingPastTheText) {
  // Packs the scanner's main forms into one text, so that the cuts below fall inside a byte order
  // mark, a declaration, a comment, quoted values, references, CDATA and a document type.
  const std::string doc =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c --><?pi x?>\n"
      "<R a=\"1\" bb='2&amp;'  ccc = \"x>y\"><![CDATA[t]]>text &lt;\n"
      "  <A/><B  ></B ><!DOCTYPE x></R>\n";
  // Takes in the empty text and the whole one. The heap block has exactly n bytes and no
  // terminating zero, so even a look at one byte too many leaves it.
  for (size_t n = 0; n <= doc.size(); ++n) {
    const std::unique_ptr<char[]> bytes(new char[n]);
    std::copy(doc.begin(), doc.begin() + static_cast<std::ptrdiff_t>(n), bytes.get());
    std::vector<Mark> marks;
    ParseError error{0, ""};
    // The result is ignored, since a cut may be well-formed or not; what counts is which memory is
    // read.
    vardel_format::xml::ScanMarkup(std::string_view(bytes.get(), n), &marks, &error);
  }
}

TEST(SimXmlTest, NestingIsLimited) {
  // Puts a line feed after each start tag, so the element at depth k opens on line k and the line
  // of a refusal gives the depth at which it was raised.
  const auto nested = [](int depth) {
    std::string doc;
    for (int k = 0; k < depth; ++k) doc += "<E>\n";
    for (int k = 0; k < depth; ++k) doc += "</E>";
    return doc;
  };
  const int limit = vardel_format::xml::kMaxDepth;
  const Element deep = Parse(nested(limit));
  const Element* e = &deep;
  int depth = 1;
  // Follows the first child down to the innermost element. The count starts at 1 for the root, so
  // it is the number of elements on the path.
  for (; !e->children.empty(); ++depth) e = &e->children[0];
  EXPECT_EQ(limit, depth);
  const ParseError e2 = Refusal(nested(limit + 1));
  // The element one level too deep is the one refused, and it stands on line limit + 1.
  EXPECT_EQ(limit + 1, e2.line);
  EXPECT_NE(std::string::npos, e2.message.find("nested more than")) << e2.message;
}

// Only '&', '<', the double quote and the controls below U+0020 become references. Values are
// written in double quotes, so a single quote needs none, and '>' stays as it is.
TEST(SimXmlTest, AttributeValuesAreEscapedOneWay) {
  struct Case {
    std::string value, written;
  };
  // Controls get two decimal digits, so a tab is &#09;. Tab, CR and LF must be references because
  // an XML reader turns raw ones in an attribute value into spaces. Some literals are split since
  // a following 'f' would extend the hex escape.
  const std::vector<Case> cases = {
      {"plain text", "plain text"},
      {"&", "&amp;"},
      {"<", "&lt;"},
      {">", ">"},
      {"\"", "&quot;"},
      {"'", "'"},
      {"\t", "&#09;"},
      {"\n", "&#10;"},
      {"\r\n", "&#13;&#10;"},
      {"\x01", "&#01;"},
      {"\x1F", "&#31;"},
      {"\x7F", "\x7F"},
      {"&amp; ]]> -->", "&amp;amp; ]]> -->"},
      {"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xEF\xBF\xBF",
       "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xEF\xBF\xBF"},
      // A reference or a character beyond ASCII before, within and after
      // a run of four plain ones.
      {"abcd&", "abcd&amp;"},
      {"abc<defg", "abc&lt;defg"},
      {"abcdefg\"h", "abcdefg&quot;h"},
      {"abcdefgh\x01", "abcdefgh&#01;"},
      {"abcd\xC3\xA9"
       "fgh<",
       "abcd\xC3\xA9"
       "fgh&lt;"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9&", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9&amp;"},
  };
  // The same bytes from UTF-8 text and from wide text, appended and through
  // the writer.
  for (const Case& c : cases) {
    const std::wstring wide = vardel_format::FromUtf8(c.value);
    // Starts with a character of its own, so that a function which replaces the string instead of
    // appending to it is noticed.
    std::string out = "=";
    vardel_format::xml::AppendAttributeValue(&out, c.value);
    EXPECT_EQ("=" + c.written, out) << c.value;
    out = "=";
    vardel_format::xml::AppendAttributeValue(&out, std::wstring_view(wide));
    EXPECT_EQ("=" + c.written, out) << c.value;
    for (const bool asWide : {false, true}) {
      vardel_format::xml::Writer w("<?xml version=\"1.0\"?>");
      w.Open("R");
      w.Attribute("n", 42);
      if (asWide)
        w.Attribute("v", std::wstring_view(wide));
      else
        w.Attribute("v", c.value);
      // R is still open here; Finish closes it, and as it has no children it ends in " />".
      EXPECT_EQ("<?xml version=\"1.0\"?>\n<R n=\"42\" v=\"" + c.written + "\" />\n", w.Finish())
          << c.value << (asWide ? " (wide)" : "");
    }
  }
}

// The writer puts plain values eight units at a time: a character that needs
// a reference or lies beyond ASCII is written as AppendAttributeValue writes
// it wherever it stands in and around such a block, from UTF-8 and from wide
// text alike.
TEST(SimXmlTest, ValuesAreWrittenAlikeWhereverTheirSpecialCharacterStands) {
  // U+0141, U+4E41 and U+10041 end in the byte of 'A': a unit beyond ASCII
  // must not pass for the ASCII of its low byte.
  const std::string specials[] = {"&",
                                  "<",
                                  "\"",
                                  "\x01",
                                  "\x1F",
                                  "\x7F",
                                  " ",
                                  "~",
                                  "\xC3\xA9",
                                  "\xF0\x9F\x98\x80",
                                  "\xC5\x81",
                                  "\xE4\xB9\x81",
                                  "\xF0\x90\x81\x81"};
  // Lengths count characters, not bytes. Up to 20 of them reach beyond two blocks of eight, and
  // each of the 13 specials takes each place, which gives 210 x 13 = 2730 values.
  for (std::size_t length = 1; length <= 20; ++length)
    for (std::size_t at = 0; at < length; ++at)
      for (const std::string& special : specials) {
        std::string value;
        // Fills the other places with different letters, so a dropped or swapped character shows:
        // length 3, place 1 and '&' give "a&c".
        for (std::size_t k = 0; k < length; ++k)
          value += k == at ? special : std::string(1, static_cast<char>('a' + k));
        std::string expected;
        vardel_format::xml::AppendAttributeValue(&expected, value);
        const std::wstring wide = vardel_format::FromUtf8(value);
        for (const bool asWide : {false, true}) {
          vardel_format::xml::Writer w("<?xml version=\"1.0\"?>");
          w.Open("R");
          if (asWide)
            w.Attribute("v", std::wstring_view(wide));
          else
            w.Attribute("v", value);
          // ASSERT stops at the first difference, as one mistake in the block handling could
          // otherwise be reported thousands of times.
          ASSERT_EQ("<?xml version=\"1.0\"?>\n<R v=\"" + expected + "\" />\n", w.Finish())
              << value << (asWide ? " (wide)" : "");
        }
      }
}

// Wide text that a project file cannot hold is refused as ToUtf8 refuses
// it, wherever in the value it stands, and nothing of it is written.
TEST(SimXmlTest, WideTextAFileCannotHoldIsRefusedAsToUtf8RefusesIt) {
  // The lengths are given because a wide string built from a bare literal would stop at the zero.
  // In the second value the zero is the eighth unit, the last of a full block.
  std::vector<std::wstring> values = {std::wstring(L"ab\0c", 4), std::wstring(L"abcdefg\0", 8),
                                      std::wstring(1, L'\0'), std::wstring(L"abcd\u00e9") + L'\0'};
  // With four-byte wchar_t a unit is a whole code point, so both a surrogate and a value above
  // U+10FFFF are invalid. With two bytes 0x110000 does not fit, and surrogates are valid in pairs;
  // there the high one is followed by 'x' and stays unpaired.
  if (sizeof(wchar_t) == 4) {
    values.push_back(std::wstring(L"abcde") + static_cast<wchar_t>(0xD800));
    values.push_back(std::wstring(1, static_cast<wchar_t>(0xDFFF)) + L"x");
    values.push_back(std::wstring(L"ab") + static_cast<wchar_t>(0x110000));
  } else {
    values.push_back(std::wstring(L"abcde") + static_cast<wchar_t>(0xD800) + L"x");
  }
  for (const std::wstring& v : values) {
    // Taken from ToUtf8 itself, so the two functions must agree on the wording without the wording
    // being fixed here.
    std::wstring expected;
    try {
      vardel_format::ToUtf8(v);
      ADD_FAILURE() << "ToUtf8 took the text";
    } catch (const vardel_format::Error& e) {
      expected = e.text();
    }
    std::string out = "=";
    try {
      vardel_format::xml::AppendAttributeValue(&out, std::wstring_view(v));
      ADD_FAILURE() << "the text was written: " << out;
    } catch (const vardel_format::Error& e) {
      EXPECT_EQ(vardel_format::kErrInvalidArg, e.scode());
      EXPECT_EQ(expected, e.text());
    }
    // The plain characters before the bad one must not be left behind either: a failed append
    // leaves the string as it was.
    EXPECT_EQ("=", out);
  }
}

// Characters XML 1.0 forbids next to U+FDD0, raw and as references: a
// reader that must be given them in another form gives them back as written.
TEST(SimXmlTest, ControlsAndNoncharactersReadBackAsWritten) {
  // U+FDD0 appears raw, as &#xFDD0; and as &#64976;, the same number in decimal, beside characters
  // that really need another form. The literal is split after \x90 because 'A' is a hex digit.
  const Element r = Parse(
      "<R a='\xEF\xB7\x90"
      "A&#1;&#xFDD0;&#64976;z&#xFFFE;\xEF\xBF\xBF&#x1F;\x1F' "
      "b='&#xFDD0;&#x5A;'/>");
  // In order: raw U+FDD0, 'A', U+0001, U+FDD0 from each of its two references, 'z', U+FFFE, raw
  // U+FFFF, then U+001F from a reference and once raw.
  EXPECT_EQ(
      "\xEF\xB7\x90"
      "A\x01\xEF\xB7\x90\xEF\xB7\x90z\xEF\xBF\xBE\xEF\xBF\xBF\x1F\x1F",
      Value(r, "a"));
  EXPECT_EQ("\xEF\xB7\x90Z", Value(r, "b"));
}

TEST(SimXmlTest, EveryCharacterWrittenReadsBackTheSame) {
  std::vector<std::string> values;
  // Zero is left out, since a file cannot hold it. The letters on both sides show if a neighbour
  // of the character is lost.
  for (int c = 1; c < 0x80; ++c) values.push_back("x" + std::string(1, static_cast<char>(c)) + "y");
  // U+0080, U+00FF, U+20AC and U+10FFFF, which take two, two, three and four bytes in UTF-8.
  values.push_back("\xC2\x80\xC3\xBF\xE2\x82\xAC\xF4\x8F\xBF\xBF");
  // Survives only if the writer makes references of the tab and the line ends; raw ones would come
  // back as spaces.
  values.push_back(" \t\r\n \r \n");
  for (const std::string& v : values) {
    vardel_format::xml::Writer w("<?xml version=\"1.0\"?>");
    w.Open("R");
    w.Attribute("v", v);
    const Element r = Parse(w.Finish());
    EXPECT_EQ(v, Value(r, "v"));
  }
}

TEST(SimXmlTest, TheWriterKeepsTheFixedLayout) {
  vardel_format::xml::Writer w("<?xml version=\"1.0\"?>");
  w.Open("A");
  w.Attribute("k", "v");
  w.Attribute("n", "");
  w.Open("B");
  // B is closed without children and so becomes <B />. Had it stayed open, C would be written
  // inside it.
  w.Close();
  w.Open("C");
  w.Open("D");
  w.Attribute("x", "1");
  w.Close();
  w.Open("E");
  // A's start tag ends in '>' only because a child was opened. E, C and A are still open, and
  // Finish closes them from the inside out; each level is indented by two spaces.
  EXPECT_EQ(
      "<?xml version=\"1.0\"?>\n"
      "<A k=\"v\" n=\"\">\n"
      "  <B />\n"
      "  <C>\n"
      "    <D x=\"1\" />\n"
      "    <E />\n"
      "  </C>\n"
      "</A>\n",
      w.Finish());
}

// An element written in one go (Leaf, Attributes) gives the bytes of the
// same element opened, given its attributes one by one and closed, at every
// depth (an indent beyond the sixteen spaces put at once too), and a value
// that throws leaves nothing of its element.
TEST(SimXmlTest, ElementsInOneGoAreWrittenAsElementByElement) {
  using vardel_format::xml::Writer;
  const std::wstring wide = L"caf\u00E9 & <x> \"q\"";
  const std::string narrow = "tab\there";
  // The sum of the room for the three attributes that the lambda below writes, each with the
  // greatest size of its value. A change to the lambda's attributes needs the same change here.
  const std::size_t most =
      Writer::RoomFor("w", vardel_format::xml::detail::MostBytes(wide.size())) +
      Writer::RoomFor("n", vardel_format::xml::detail::MostBytes(narrow.size())) +
      Writer::RoomFor("i", Writer::kDecimalBytes);
  const auto attributes = [&](Writer::Run& r) {
    r.Attribute("w", std::wstring_view(wide));
    r.Attribute("n", narrow);
    r.Attribute("i", -1234567890123LL);
  };
  Writer inOneGo("<?xml version=\"1.0\"?>"), oneByOne("<?xml version=\"1.0\"?>");
  // E is opened in each turn and never closed, so the next turn works one level deeper, while L is
  // complete within its turn.
  for (int depth = 0; depth < 12; ++depth) {
    inOneGo.Open("E");
    inOneGo.Attributes(most, attributes);
    inOneGo.Leaf("L", most, attributes);
    oneByOne.Open("E");
    oneByOne.Attribute("w", std::wstring_view(wide));
    oneByOne.Attribute("n", narrow);
    oneByOne.Attribute("i", -1234567890123LL);
    oneByOne.Open("L");
    oneByOne.Attribute("w", std::wstring_view(wide));
    oneByOne.Attribute("n", narrow);
    oneByOne.Attribute("i", -1234567890123LL);
    oneByOne.Close();
  }
  const std::wstring unstorable(L"a\0b", 3);
  // The first attribute is fine and the second throws, so the failure comes when part of the
  // element has already been produced. The comparison below shows that neither the tag nor i="7"
  // is left and that the writer can still be used.
  EXPECT_THROW(inOneGo.Leaf("T",
                            Writer::RoomFor("i", Writer::kDecimalBytes) +
                                Writer::RoomFor("v", vardel_format::xml::detail::MostBytes(3)),
                            [&](Writer::Run& r) {
                              r.Attribute("i", 7LL);
                              r.Attribute("v", std::wstring_view(unstorable));
                            }),
               vardel_format::Error);
  const std::string expected = oneByOne.Finish();
  EXPECT_EQ(expected, inOneGo.Finish());
  // Fixed bytes for one line, since a mistake shared by both ways of writing would pass the
  // comparison above. The 22 spaces belong to the L of turn 10, which stands at level 11.
  EXPECT_NE(std::string::npos, expected.find("\n" + std::string(22, ' ') +
                                             "<L w=\"caf\xC3\xA9 &amp; &lt;x> &quot;q&quot;\" "
                                             "n=\"tab&#09;here\" i=\"-1234567890123\" />\n"));
}

// A writer with a sink hands on, in pieces that each end after an element,
// the bytes the one-buffer writer gives; a value that goes through the UTF-8
// encoder (beyond ASCII) or gets references lands in the same place.
TEST(SimXmlTest, TheWriterWithASinkHandsOnTheSameBytes) {
  // One routine drives all the writers, so the results can differ only through the sink. It writes
  // 40 B elements, and 14 of them, for i = 0, 3 and so on to 39, hold a C.
  const auto write = [](vardel_format::xml::Writer& w) {
    w.Open("A");
    w.Attribute("k", "v&<\"");
    for (int i = 0; i < 40; ++i) {
      w.Open("B");
      w.Attribute("n", i);
      w.Attribute("w", std::wstring_view(L"caf\u00E9 \u20AC \t line"));
      if (i % 3 == 0) {
        w.Open("C");
        // This value alone is longer than the chunk of 100, so a piece has to grow beyond the
        // chunk size instead of being cut inside an element.
        w.Attribute("long", std::string(300, 'x'));
        w.Close();
      }
      w.Close();
    }
  };
  vardel_format::xml::Writer whole("<?xml version=\"1.0\"?>");
  write(whole);
  const std::string expected = whole.Finish();
  for (const size_t chunk : {size_t{1}, size_t{100}, size_t{1} << 20}) {
    SCOPED_TRACE(chunk);
    std::vector<std::string> pieces;
    // Copies each piece, because the view is not kept beyond the call.
    vardel_format::xml::Writer w(
        "<?xml version=\"1.0\"?>", [&](std::string_view b) { pieces.emplace_back(b); }, chunk);
    write(w);
    // With a sink the bytes have all gone out by the end of Finish, and nothing is returned.
    EXPECT_EQ("", w.Finish());
    std::string joined;
    for (const std::string& piece : pieces) {
      joined += piece;
      // back() on an empty string is undefined, so the check for the line end applies to pieces
      // with content.
      if (!piece.empty()) {
        EXPECT_EQ('\n', piece.back());
      }
    }
    EXPECT_EQ(expected, joined);
    // The smallest chunk makes the writer hand on as it goes; a writer that kept everything until
    // Finish would give the right bytes but too few pieces.
    if (chunk == 1) {
      EXPECT_GT(pieces.size(), size_t{40});
    }
    // The whole text is a few thousand bytes, far below 1 MiB, so it must arrive in a single
    // piece.
    if (chunk == size_t{1} << 20) {
      EXPECT_EQ(size_t{1}, pieces.size());
    }
  }
}

// Each tests/data/sim/roundtrip/X.vdx loads, saves exactly as saved/X.vdx,
// and that file loads to the same project and saves to the same bytes.
TEST(SimXmlTest, ProjectFilesSaveToTheExpectedBytes) {
  const std::filesystem::path folder = std::filesystem::path(VARDEL_SIM_DATA_DIR) / "roundtrip";
  std::vector<std::filesystem::path> inputs;
  // Does not descend into subfolders, so the expected files in saved/ are not taken for inputs.
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".vdx") inputs.push_back(entry.path());
  // The order in which a directory is listed is unspecified; sorting keeps the order of the
  // reports the same on each system.
  std::sort(inputs.begin(), inputs.end());
  // Without this, a folder with no .vdx file would let the test pass without checking anything.
  ASSERT_FALSE(inputs.empty());
  for (const auto& in : inputs) {
    SCOPED_TRACE(in.string());
    const std::filesystem::path saved = folder / "saved" / in.filename();
    const vardel_format::Project p = vardel_format::LoadProjectFile(in.wstring());
    const std::string bytes = Narrow(vardel_format::ProjectToText(p));
    EXPECT_EQ(Slurp(saved), bytes);
    // Loads the stored file, not the bytes just made, so the expected file is itself shown to be a
    // project that loads.
    const vardel_format::Project again = vardel_format::LoadProjectFile(saved.wstring());
    EXPECT_TRUE(p == again);
    // Saving must settle after one round: what was written from the input is written again, byte
    // for byte, from the saved file.
    EXPECT_EQ(bytes, Narrow(vardel_format::ProjectToText(again)));
  }
}

}  // namespace
