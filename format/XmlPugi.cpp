// The XML reader where pugixml is the system's, for the documents beyond the
// form of the scanner's own pass: it parses the bytes in place, and its tree
// (names and values in the buffer) is copied into the document's own.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include <pugixml.hpp>

#include "format/XmlDocument.h"

namespace vardel_format::xml {

struct Document::Tree {
  pugi::xml_document doc;
};

namespace {

// `n` or the first element among its next siblings.
pugi::xml_node ElementFrom(pugi::xml_node n) {
  while (n && n.type() != pugi::node_element) n = n.next_sibling();
  return n;
}

// Whether `n` and its element descendants are the elements of marks[*next...]
// in document order: at the same offsets, with the same ends. The scanner
// refused anything deeper than kMaxDepth, so the recursion stays shallow.
bool Agree(pugi::xml_node n, const char* data, const std::vector<Mark>& marks, size_t* next) {
  const size_t k = (*next)++;
  if (k >= marks.size() || n.name() != data + marks[k].offset + 1) return false;
  for (pugi::xml_node c = ElementFrom(n.first_child()); c; c = ElementFrom(c.next_sibling()))
    if (!Agree(c, data, marks, next)) return false;
  return marks[k].end == *next;
}

// Appends `n` and its element descendants, in document order, with their
// attributes (at most kMaxDepth deep).
void Copy(pugi::xml_node n, std::vector<OwnElement>* elements,
          std::vector<OwnAttribute>* attributes) {
  elements->push_back(OwnElement{n.name(), std::strlen(n.name()), attributes->size()});
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
    attributes->push_back(
        OwnAttribute{a.name(), a.value(), std::strlen(a.name()), std::strlen(a.value())});
  for (pugi::xml_node c = ElementFrom(n.first_child()); c; c = ElementFrom(c.next_sibling()))
    Copy(c, elements, attributes);
}

}  // namespace

Document::Document() = default;
Document::~Document() = default;

bool Document::Read(std::string* bytes, bool clean, const ParseError& scanned, ParseError* error) {
  tree_ = std::make_unique<Tree>();
  pugi::xml_document& doc = tree_->doc;
  char* data = bytes->data();
  const pugi::xml_parse_result r =
      doc.load_buffer_inplace(data, bytes->size(), pugi::parse_default, pugi::encoding_utf8);
  const auto line = [&](ptrdiff_t offset) {
    return Line(std::min(static_cast<size_t>(std::max<ptrdiff_t>(offset, 0)), bytes->size()));
  };
  std::optional<ParseError> fault;
  pugi::xml_node first;
  if (!r) {
    fault = ParseError{line(r.offset),
                       std::string("the XML is not well-formed (") + r.description() + ")"};
  } else {
    for (pugi::xml_node n = ElementFrom(doc.first_child()); n && !fault;
         n = ElementFrom(n.next_sibling())) {
      if (first)
        fault = ParseError{line(n.name() - data),
                           std::string("a second root element <") + n.name() + ">"};
      else
        first = n;
    }
    if (!first) fault = ParseError{0, "the file holds no XML element"};
  }
  if (!clean && (!fault || fault->line == 0 || scanned.line <= fault->line)) fault = scanned;
  size_t next = 0;
  if (!fault && (!Agree(first, data, marks_, &next) || next != marks_.size()))
    fault = ParseError{1, "the XML is not well-formed (its elements and its markup disagree)"};
  if (fault) {
    *error = *fault;
    tree_.reset();
    return false;
  }
  elements_.reserve(marks_.size() + 1);
  Copy(first, &elements_, &attributes_);
  elements_.push_back(OwnElement{nullptr, 0, attributes_.size()});
  return true;
}

}  // namespace vardel_format::xml
