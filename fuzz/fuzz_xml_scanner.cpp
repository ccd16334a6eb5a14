// The markup scanner against pugixml: on every document both accept, the
// scanner's k-th mark is pugixml's k-th element in document order (the '<' of
// its start tag just before the name pugixml points at, the same text and the
// same element count before that text, the same descendants), so that the
// loader never gives an element another's position. ParseDocument must also
// agree with both. And Document::Parse must read every input alike by its own
// pass and by the system's reader alone: the same verdict, the same refusal,
// the same views.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "platform/utf8.h"
#include "format/XmlDocument.h"
#include "format/XmlTestHooks.h"

namespace {

using vardel_format::xml::Mark;

[[noreturn]] void Broken(const char* rule, size_t element, size_t detail) {
  std::fprintf(stderr, "scanner and pugixml disagree: %s (element %zu: %zu)\n", rule, element,
               detail);
  std::abort();
}

// Checks `n` and its element descendants against marks[*next...].
void Compare(pugi::xml_node n, const std::vector<Mark>& marks, size_t* next) {
  const size_t k = (*next)++;
  if (k >= marks.size()) Broken("pugixml has more elements", k, marks.size());
  const Mark& m = marks[k];
  if (static_cast<ptrdiff_t>(m.offset) + 1 != n.offset_debug())
    Broken("offset", k, static_cast<size_t>(n.offset_debug()));
  bool text = false;
  size_t before = 0, children = 0;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element) {
      ++children;
      Compare(c, marks, next);
    } else if (!text && (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)) {
      text = true;
      before = children;
    }
  }
  if (m.hasText != text) Broken("text", k, text);
  if (text && m.textAfter != before) Broken("children before the text", k, before);
  if (m.children != children) Broken("children", k, children);
  // The next element after this one's descendants, as Node::Next finds it.
  if (m.end != *next) Broken("the end of the descendants", k, *next);
}

namespace xml = vardel_format::xml;

// Walks the two readings of one document side by side.
void Same(const xml::Document& a, xml::Node x, const xml::Document& b, xml::Node y, size_t* index) {
  const size_t k = (*index)++;
  if (x.Name() != y.Name()) Broken("the own pass: a name", k, 0);
  const Mark &m = x.Marked(), &n = y.Marked();
  if (m.offset != n.offset || m.hasText != n.hasText || m.textAfter != n.textAfter ||
      m.children != n.children || m.end != n.end || a.Line(m.offset) != b.Line(n.offset))
    Broken("the own pass: a mark", k, m.offset);
  xml::Attr p = x.FirstAttribute(), q = y.FirstAttribute();
  for (size_t j = 0; p || q; p = p.Next(), q = q.Next(), ++j)
    if (!p || !q || p.Name() != q.Name() || p.Value() != q.Value())
      Broken("the own pass: an attribute", k, j);
  xml::Node c = x.FirstChild(), d = y.FirstChild();
  for (; c && d; c = c.Next(), d = d.Next()) Same(a, c, b, d, index);
  if (c || d) Broken("the own pass: the children", k, 0);
}

// Document::Parse by the own pass where it can, and by the system's reader only.
void BothWays(std::string_view bytes, bool checkText) {
  std::string own(bytes), system(bytes);
  xml::Document a, b;
  xml::ParseError e{-1, {}}, f{-1, {}};
  const long before = xml::OwnReads();
  const bool x = a.Parse(&own, checkText, &e);
  const bool taken = xml::OwnReads() != before;
  xml::UseSystemReaderOnly(true);
  const bool y = b.Parse(&system, checkText, &f);
  xml::UseSystemReaderOnly(false);
  if (x != y) Broken("the own pass: the verdict", 0, x);
  if (taken && !x) Broken("the own pass: a refusal of its own", 0, 0);
  if (!x && (e.line != f.line || e.message != f.message))
    Broken("the own pass: the refusal", 0, static_cast<size_t>(e.line));
  size_t index = 0;
  if (x) Same(a, a.Root(), b, b.Root(), &index);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  BothWays(bytes, true);
  // What the loader's own text check lets through to the XML readers.
  if (platform_utf8::Validate(bytes) || bytes.find('\0') != std::string_view::npos) return 0;
  BothWays(bytes, false);

  std::vector<Mark> marks;
  vardel_format::xml::ParseError scanned{0, {}};
  const bool clean = vardel_format::xml::ScanMarkup(bytes, &marks, &scanned);
  pugi::xml_document doc;
  const bool parsed =
      doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8);
  size_t roots = 0;
  if (clean && parsed) {
    size_t next = 0;
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
      if (n.type() == pugi::node_element) ++roots, Compare(n, marks, &next);
    if (next != marks.size()) Broken("the scanner has more elements", next, marks.size());
  }

  vardel_format::xml::Element root;
  vardel_format::xml::ParseError error{-1, {}};
  const bool loaded = vardel_format::xml::ParseDocument(bytes, &root, &error);
  if (loaded != (clean && parsed && roots == 1)) Broken("ParseDocument's verdict", 0, loaded);
  if (!loaded && (error.line < 0 || error.message.empty())) Broken("a refusal", 0, error.line);
  return 0;
}
