// The XML reader where pugixml is the system's: its tree copied into ours,
// with the positions from the shared scanner.
#include <algorithm>
#include <optional>

#include <pugixml.hpp>

#include "format/XmlDocument.h"

namespace vardel_format::xml {

namespace {

// Copies `n` and its element children, taking what the scanner saw of them
// from `marks` in document order. The scanner refused anything deeper than
// kMaxDepth, so the recursion stays shallow.
void Copy(pugi::xml_node n, const std::vector<Mark>& marks, size_t* next, Element* out) {
  out->name = n.name();
  if (*next < marks.size()) {
    const Mark& m = marks[*next];
    out->offset = m.offset;
    out->hasText = m.hasText;
    out->textAfter = m.textAfter;
  }
  ++*next;
  size_t attributes = 0, children = 0;
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) ++attributes;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    children += c.type() == pugi::node_element;
  out->attributes.reserve(attributes);
  out->children.reserve(children);
  for (pugi::xml_attribute a : n.attributes()) out->attributes.push_back({a.name(), a.value()});
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    out->children.emplace_back();
    Copy(c, marks, next, &out->children.back());
  }
}

}  // namespace

bool ParseDocument(std::string_view bytes, Element* root, ParseError* error) {
  std::vector<Mark> marks;
  ParseError scanned{0, {}};
  const bool clean = ScanMarkup(bytes, &marks, &scanned);
  pugi::xml_document doc;
  const pugi::xml_parse_result r =
      doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8);
  const auto line = [&](ptrdiff_t offset) {
    return LineIndex(bytes).LineAt(
        std::min(static_cast<size_t>(std::max<ptrdiff_t>(offset, 0)), bytes.size()));
  };
  std::optional<ParseError> fault;
  pugi::xml_node first;
  if (!r) {
    fault = ParseError{line(r.offset),
                       std::string("the XML is not well-formed (") + r.description() + ")"};
  } else {
    for (pugi::xml_node n = doc.first_child(); n && !fault; n = n.next_sibling()) {
      if (n.type() != pugi::node_element) continue;
      if (first)
        fault = ParseError{line(n.offset_debug()),
                           std::string("a second root element <") + n.name() + ">"};
      else
        first = n;
    }
    if (!first) fault = ParseError{0, "the file holds no XML element"};
  }
  if (!clean && (!fault || fault->line == 0 || scanned.line <= fault->line)) fault = scanned;
  if (fault) {
    *error = *fault;
    return false;
  }
  size_t next = 0;
  *root = Element();
  Copy(first, marks, &next, root);
  if (next != marks.size()) {
    *error = ParseError{1, "the XML is not well-formed (its elements and its markup disagree)"};
    return false;
  }
  return true;
}

}  // namespace vardel_format::xml
