// The scanner's own pass against the system's XML reader (pugixml on Linux,
// MSXML under Windows): every document is read both ways in one process, and
// the two must give the same outcome, the same refusal and the same views
// (names, attributes in order with their values, children, marks, lines).
// The own pass may leave a document to the system's reader, never read one
// otherwise; the table says which documents it takes, so that a change that
// quietly sends the common forms to the system's reader shows too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "format/XmlDocument.h"
#include "format/XmlTestHooks.h"

namespace {

namespace xml = vardel_format::xml;

// Everything a reader of the document sees, as text, so that two readings
// compare (and differ legibly) in one assertion.
void Dump(const xml::Document& doc, xml::Node n, std::ostringstream* out) {
  // The offset, line, child count and end all go into the text, so two readers that build the same
  // tree but place an element differently still give different dumps.
  const xml::Mark& m = n.Marked();
  *out << "<" << n.Name() << " @" << m.offset << " line " << doc.Line(m.offset) << " children "
       << m.children << " end " << m.end;
  // The position of the text is printed only where there is text; what textAfter holds in an
  // element without text is not compared.
  if (m.hasText) *out << " text after " << m.textAfter;
  for (xml::Attr a = n.FirstAttribute(); a; a = a.Next())
    *out << " [" << a.Name() << "]=[" << a.Value() << "]";
  *out << ">";
  // Children are dumped between their parent's '>' and its closing mark, so a child and a
  // following sibling cannot give the same text. The recursion goes as deep as the document nests.
  for (xml::Node c = n.FirstChild(); c; c = c.Next()) Dump(doc, c, out);
  *out << "</>";
}

// The outcome of one reading. Accepted and refused documents both end up as text in `seen`, so one
// string comparison covers either outcome.
struct Reading {
  std::string seen;  // the views, or the refusal
  bool own = false;  // read by the own pass alone
};

// Sends every document to the system's reader while it lives.
struct SystemReaderOnly {
  // The switch is shared by the whole process. The destructor sets it to false instead of
  // restoring an earlier value, so two of these must not overlap: the end of the inner one would
  // also end the outer one.
  SystemReaderOnly() { xml::UseSystemReaderOnly(true); }
  ~SystemReaderOnly() { xml::UseSystemReaderOnly(false); }
};

// Parses its own copy of the bytes, because Parse takes a pointer to a buffer it may change, and
// the caller needs the same bytes for the next reading. The copy is declared before the document
// and so outlives it.
Reading Read(const std::string& bytes, bool checkText) {
  std::string buffer = bytes;
  xml::Document doc;
  // Line -1 is no line of a document, so a refusal that leaves the error unfilled shows up in the
  // text as "refused at line -1".
  xml::ParseError error{-1, ""};
  // The count is taken before the parse and compared after it; a change means the own pass did the
  // reading. No other thread may parse in between, or its reading would be counted here.
  const long before = xml::OwnReads();
  Reading r;
  std::ostringstream out;
  if (doc.Parse(&buffer, checkText, &error))
    Dump(doc, doc.Root(), &out);
  else
    out << "refused at line " << error.line << ": " << error.message;
  r.seen = out.str();
  r.own = xml::OwnReads() != before;
  return r;
}

// Reads `bytes` both ways, with and without the text check; true when the
// own pass took it (both times).
bool Agree(const std::string& bytes) {
  // Starts true and is and-ed with each turn, so a document taken with the text check but left to
  // the system's reader without it counts as not taken.
  bool own = true;
  for (bool checkText : {true, false}) {
    SCOPED_TRACE(checkText ? "with the text check" : "without the text check");
    // Read with the switch off, so the parser itself picks the reader. For a document the own pass
    // leaves, both readings come from the system's reader and agree trivially.
    const Reading fast = Read(bytes, checkText);
    Reading system;
    {
      // The inner block ends the switch before the next turn of the loop, whose first reading
      // needs it off again.
      SystemReaderOnly only;
      system = Read(bytes, checkText);
    }
    // Makes sure the switch worked; otherwise the own pass would be compared with itself and the
    // next line would prove nothing.
    EXPECT_FALSE(system.own);
    EXPECT_EQ(system.seen, fast.seen);
    own = own && fast.own;
  }
  return own;
}

// Binary mode keeps CR LF as two bytes on Windows too, which offsets and line counts depend on. A
// file that cannot be opened gives an empty string, not an error.
std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Agree compares the readings; the table adds only which reader is expected. False does not mean
// refused: a declaration with the encoding "Utf-8" is left to the system's reader and is still a
// document that loads.
TEST(SimXmlReadersTest, TheOwnPassReadsAsTheSystemsReaderDoes) {
  struct Case {
    const char* what;
    std::string doc;
    bool own;  // the own pass takes it
  };
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // 101 start tags followed by 101 end tags, one level more than a round hundred, for the row
  // "nested too deep".
  const std::string deep = [] {
    std::string d;
    for (int k = 0; k < 101; ++k) d += "<a>";
    for (int k = 0; k < 101; ++k) d += "</a>";
    return d;
  }();
  // Rows that repeat a letter push the byte of interest away from the start of its value: in "odd
  // characters past sixteen bytes", U+FFFE begins after 40 plain bytes and has 40 more behind it.
  const std::vector<Case> cases = {
      {"plain", decl + "<R a='1' b=\"2\">\n  <T n='x'/>\n  <T n='y'></T>\n</R>\n", true},
      {"tab, LF, CR, CR LF in values",
       "<R a='x\ty' b='x\ny' c='x\r\ny' d='x\ry' e='\r\n\r\n' f='\r'/>", true},
      {"white space references in values", "<R a='&#9;&#10;&#13;&#x9;&#xA;&#xD;' b=' &#32; '/>",
       true},
      {"entity references", "<R a='&amp;&lt;&gt;&quot;&apos;'>&amp;&lt;</R>", true},
      {"character references", "<R a='&#65;&#x42;&#x10FFFF;&#xFFFD;&#233;&#0065;&#x20AC;'/>", true},
      {"references between white space", "<R a='\t&amp;\r\n&#13;\n'/>", true},
      {"white space far into values",
       "<R a='" + std::string(30, 'v') + "\t" + std::string(30, 'v') + "\r\n' b=\"" +
           std::string(15, 'w') + "\n\"\n c='" + std::string(40, 'x') + "\r'/>",
       true},
      {"'>' and ']]>' in values", "<R a='>' b=\"a>b\" c='x]]>y'/>", true},
      {"quotes in values", "<R a='\"' b=\"'\" c='&quot;&apos;'/>", true},
      {"spaces around '='", "<R a = '1' b\t=\n'2' c\r\n=\r\n'3'/>", true},
      {"no space between attributes", "<R a='1'b='2'/>", false},
      {"space in end tags", "<a><b></b ></a\n>", true},
      {"mismatched tags", "<a><b></a></b>", false},
      {"end tag of another name", "<a><b></bb></a>", false},
      {"end tag with an attribute", "<a></a x='1'>", false},
      {"end tag without a start", "<a/></a>", false},
      {"unclosed element", "<a><b>", false},
      {"unclosed start tag", "<a", false},
      {"unclosed value", "<a b='1", false},
      {"unquoted value", "<a x=1/>", false},
      {"attribute without a value", "<a x/>", false},
      {"text after the root", "<a/>x", false},
      {"white space after the root", "<a/> \r\n\t", true},
      {"comments, instructions, CDATA inside and around",
       "<!-- x --><?pi x?>\n<a><!-- y --><?p z?><![CDATA[ <b> ]]></a><!--z--><?q?>", true},
      {"text and elements", "<a>x<b/>y<c>&amp;</c></a>", true},
      {"a reference as the only text", "<a><b/>&#65;</a>", true},
      {"empty CDATA", "<a><b/><![CDATA[]]></a>", true},
      {"byte order mark", "\xEF\xBB\xBF<a/>", true},
      {"byte order mark and declaration", "\xEF\xBB\xBF" + decl + "<a/>", true},
      {"declaration in single quotes", "<?xml version='1.0'?><a/>", true},
      {"declaration, standalone",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><a/>", true},
      {"declaration, lower-case encoding", "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<a/>",
       true},
      {"declaration, mixed-case encoding", "<?xml version=\"1.0\" encoding=\"Utf-8\"?><a/>", false},
      {"declaration, version 1.1", "<?xml version=\"1.1\"?><a/>", false},
      {"declaration, bad version", "<?xml version=\"2.0\"?><a/>", false},
      {"empty elements", "<a><b></b><c/><d /><e\n/></a>", true},
      {"names with '.', '-', '_' and digits", "<a.b-c_d1 x.y-z_1='1' _='2'/>", true},
      {"element name with ':'", "<a:b/>", false},
      {"attribute name with ':'", "<a x:y='1'/>", false},
      {"element name beyond ASCII", "<\xC3\xA9/>", false},
      {"attribute name beyond ASCII", "<a \xC3\xA9='1'/>", false},
      {"element name starting with a digit", "<1a/>", false},
      {"element name starting with xml", "<xmlThing/>", false},
      {"attribute xmlns", "<a xmlns='urn:x'/>", false},
      {"attribute named XmL", "<a XmLx='1'/>", false},
      {"values beyond ASCII", "<a x='\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80' y='\xEF\xBF\xBD'/>",
       true},
      {"empty value", "<a x=''/>", true},
      {"a C0 control in a value", "<a x='\x01'/>", false},
      {"a C0 control in text", "<a>\x1F</a>", false},
      {"a C0 control in a comment", "<a><!--\x02--></a>", false},
      {"a reference to a C0 control", "<a x='&#1;'/>", false},
      {"a reference to a C0 control in text", "<a>&#x1F;</a>", false},
      {"U+FFFE in a value", "<a x='\xEF\xBF\xBE'/>", false},
      {"U+FFFF in text", "<a>\xEF\xBF\xBF</a>", false},
      {"a reference to U+FFFF", "<a x='&#xFFFF;'/>", false},
      {"DEL in a value", "<a x='\x7F'/>", false},
      {"U+0085 in a value", "<a x='\xC2\x85'/>", false},
      {"U+00A0 in a value", "<a x='\xC2\xA0'/>", true},
      {"U+FDD0 in text", "<a>\xEF\xB7\x90</a>", false},
      {"U+FDF0 in text", "<a>\xEF\xB7\xB0</a>", true},
      {"U+1FFFF in a value", "<a x='\xF0\x9F\xBF\xBF'/>", false},
      {"U+10FFFE in a comment", "<a><!--\xF4\x8F\xBF\xBE--></a>", false},
      {"U+1F600 in a value", "<a x='\xF0\x9F\x98\x80'/>", true},
      {"odd characters past sixteen bytes",
       "<a x='" + std::string(40, 'v') + "\xEF\xBF\xBE" + std::string(40, 'v') + "'/>", false},
      {"a reference to a surrogate", "<a x='&#xD800;'/>", false},
      {"a reference to U+0000", "<a>&#0;</a>", false},
      {"a capital X reference", "<a x='&#X41;'/>", false},
      {"a bare '&' in a value", "<a x='a & b'/>", false},
      {"a bare '&' in text", "<a>&</a>", false},
      {"an undefined entity", "<a x='&nbsp;'/>", false},
      {"'<' in a value", "<a x='<'/>", false},
      {"an attribute twice", "<a x='1' x='2'/>", false},
      {"an attribute twice, after other white space", "<a x='1'\n x='2'/>", false},
      {"an attribute twice, the second after a long one",
       "<a " + std::string(20, 'y') + "='1' x='2' x='3'/>", false},
      {"an attribute starting with a digit after a value", "<a b='1' 1x='2'/>", false},
      {"an attribute named xmlns after a value", "<a b='1' xmlns='u'/>", false},
      {"a tag cut off after '='", "<a b='1' x=", false},
      {"a tag cut off in a name", "<a b='1' xy", false},
      {"'/' before a space", "<a/ >", false},
      {"'/' in a tag", "<a x='1' / y='2'/>", false},
      {"a second root", "<a/><b/>", false},
      {"no root", "", false},
      {"white space only", " \n ", false},
      {"a comment only", "<!-- x -->", false},
      {"text only", "x", false},
      {"a document type", "<!DOCTYPE a><a/>", false},
      {"another declaration", "<a><!ELEMENT a ANY></a>", false},
      {"']]>' in text", "<a>]]></a>", false},
      {"cut-off comment", "<a/><!-- x", false},
      {"cut-off instruction", "<a/><?pi x", false},
      {"cut-off CDATA", "<a><![CDATA[x", false},
      {"instruction target with ':'", "<a><?p:i x?></a>", false},
      {"instruction target beyond ASCII", "<a><?\xC3\xA9 x?></a>", false},
      {"instruction target xml-stylesheet", "<?xml-stylesheet href='x'?><a/>", false},
      {"nested too deep", deep, false},
      {"lines: CR LF, lone CR, LF", "<a>\r\n<b\r\nx='1'/>\r<c/>\n<d\ry='\r'/></a>", true},
      {"a long name and value",
       "<" + std::string(300, 'n') + " " + std::string(200, 'm') + "='" + std::string(5000, 'v') +
           "'/>",
       true},
      {"many attributes",
       [] {
         // Gives <a a0='0' a1='1' and so on up to a39='39'/>. The 40 names differ, so no attribute
         // repeats.
         std::string d = "<a";
         for (int k = 0; k < 40; ++k)
           d += " a" + std::to_string(k) + "='" + std::to_string(k) + "'";
         return d + "/>";
       }(),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fails in both directions: when the own pass leaves a document it should take, and when it
    // starts to take one it should leave. A form newly handled by the own pass therefore needs its
    // row changed.
    EXPECT_EQ(c.own, Agree(c.doc));
  }
}

// The fixtures and samples, the malformed ones too. The samples and the
// layout round trip are read by the own pass (the round trips of escapes and
// of control characters hold characters it leaves to the system's reader).
TEST(SimXmlReadersTest, EveryFixtureAndSampleReadsAlikeBothWays) {
  // Counted so that two empty folders cannot pass as a success.
  size_t files = 0;
  for (const char* dir : {VARDEL_SIM_DATA_DIR, VARDEL_SAMPLES_DIR}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
      // The recursive iterator yields the folders themselves as well, and those cannot be read as
      // documents.
      if (!entry.is_regular_file()) continue;
      const std::filesystem::path& path = entry.path();
      SCOPED_TRACE(path.string());
      // Files go in whatever their extension; one that is not XML only has to be refused alike by
      // both readers.
      const bool own = Agree(Slurp(path));
      // Takes in each .vdx file among the samples and any layout.vdx at whatever depth. The
      // std::string makes the comparison of `dir` one of contents, not of pointers.
      if (path.extension() == ".vdx" &&
          (dir == std::string(VARDEL_SAMPLES_DIR) || path.filename() == "layout.vdx")) {
        EXPECT_TRUE(own);
      }
      ++files;
    }
  }
  EXPECT_GT(files, 0u);
}

}  // namespace
