// The XML reader where pugixml is the system's: it parses the bytes in place,
// and Nodes are views of its own tree, with the positions from the shared
// scanner.
#include <algorithm>
#include <cstring>
#include <optional>
#include <type_traits>

#include <pugixml.hpp>

#include "format/XmlDocument.h"

namespace vardel_format::xml {

struct Document::Tree {
  pugi::xml_document doc;
};

namespace {

// Nodes and Attrs keep pugixml's handles (one pointer each) as their bytes,
// and take them back by copying, so that going from one node or attribute to
// the next costs the one call into pugixml that the step needs. A null handle
// is a null pointer.
template <class Handle>
const void* Raw(const Handle& h) {
  static_assert(sizeof(Handle) == sizeof(void*) && std::is_trivially_copyable_v<Handle>);
  const void* at;
  std::memcpy(&at, &h, sizeof at);
  return at;
}
// Handles to copy onto: constructing one is a call.
const pugi::xml_node kNullNode;
const pugi::xml_attribute kNullAttr;
template <class Handle>
Handle Cooked(const Handle& null, const void* at) {
  Handle h = null;
  std::memcpy(static_cast<void*>(&h), &at, sizeof at);
  return h;
}
pugi::xml_node NodeOf(const void* at) { return Cooked(kNullNode, at); }
pugi::xml_attribute AttrOf(const void* at) { return Cooked(kNullAttr, at); }

// `n` or the first element among its next siblings.
pugi::xml_node ElementFrom(pugi::xml_node n) {
  while (Raw(n) && n.type() != pugi::node_element) n = n.next_sibling();
  return n;
}

// Whether `n` and its element descendants are the elements of marks[*next...]
// in document order: at the same offsets, with the same ends. The scanner
// refused anything deeper than kMaxDepth, so the recursion stays shallow.
bool Agree(pugi::xml_node n, const char* data, const std::vector<Mark>& marks, size_t* next) {
  const size_t k = (*next)++;
  if (k >= marks.size() || n.name() != data + marks[k].offset + 1) return false;
  for (pugi::xml_node c = ElementFrom(n.first_child()); Raw(c); c = ElementFrom(c.next_sibling()))
    if (!Agree(c, data, marks, next)) return false;
  return marks[k].end == *next;
}

}  // namespace

Attr Attr::At(const void* at, const void*) {
  if (!at) return Attr(nullptr, nullptr, {}, {});
  const pugi::xml_attribute a = AttrOf(at);
  return Attr(at, nullptr, a.name(), a.value());
}
Attr Attr::Next() const { return At(Raw(AttrOf(at_).next_attribute()), nullptr); }

std::string_view Node::Name() const { return NodeOf(at_).name(); }
Attr Node::FirstAttribute() const { return Attr::At(Raw(NodeOf(at_).first_attribute()), nullptr); }
Node Node::FirstChild() const {
  return Node(doc_, Raw(ElementFrom(NodeOf(at_).first_child())), nullptr, mark_ + 1);
}
Node Node::Next() const {
  return Node(doc_, Raw(ElementFrom(NodeOf(at_).next_sibling())), nullptr, Marked().end);
}

Document::Document() = default;
Document::~Document() = default;

Node Document::Root() const {
  return Node(this, Raw(ElementFrom(tree_->doc.first_child())), nullptr, 0);
}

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
  return true;
}

}  // namespace vardel_format::xml
