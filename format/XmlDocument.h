// The simulator's view of an XML document: a Document of Nodes with their
// attributes, handed to the loader the same on every system, so that the
// loader's rules and the lines of its refusals are the same code everywhere.
// The scanner below gives every element its position and refuses what no
// reader may take; on its way it builds the document's own tree (names,
// attributes, values), which Node and Attr read inline. Only a document
// beyond the narrow form that pass takes on itself, or one it refuses, goes
// to the system's XML reader too (one implementation per system), whose
// tree is then copied into the own one, so that every refusal keeps the
// reader's line and words.
//
// Beyond Document: a tree of its own (Element, ParseDocument) for tests,
// ParseError's line 0, the scanner (Mark, ScanMarkup, kMaxDepth) and
// LineIndex, which the implementations and the loader share. The test hooks
// are in XmlTestHooks.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vardel_format::xml {

struct Attribute {
  std::string name, value;  // UTF-8, references expanded
};

struct Element {
  std::string name;
  std::vector<Attribute> attributes;  // document order, as written
  std::vector<Element> children;      // element children in order
  // Character data that is not whitespace only as written (a reference
  // counts as text), or a CDATA section, even an empty one, directly inside.
  bool hasText = false;
  size_t textAfter = 0;  // with hasText: how many element children come before that text
  size_t offset = 0;     // byte offset of the '<' of its start tag in the document
};

// `message` is in English. Line 0: the fault is the document as a whole (it
// holds no element), not a place in it.
struct ParseError {
  int line;
  std::string message;
};

// Parses a whole document given as bytes that the loader's text check already
// accepted (valid UTF-8, no NUL, ...) into a tree of its own: for tests and
// fuzzing, which look at the whole tree; the loader reads a Document. True
// with *root filled, or false with *error, as Document::Parse.
bool ParseDocument(std::string_view bytes, Element* root, ParseError* error);

// Elements nested deeper than this are refused (the format uses five levels;
// the limit keeps every reader and the tree's own recursion shallow).
constexpr int kMaxDepth = 100;

// Documents of more elements than this are refused (at four bytes an
// element, texts of 16 GiB), so that a Mark counts elements in 32 bits.
constexpr uint32_t kMaxElements = UINT32_MAX - 1;

// What the scanner tells of one element: Element's offset, hasText and
// textAfter, judged on the bytes as written.
struct Mark {
  size_t offset = 0;
  uint32_t textAfter = 0;
  uint32_t children = 0;  // element children seen so far
  uint32_t end = 0;       // the index of the first mark after its descendants
  bool hasText = false;
};

// One pass over the markup of `bytes`: a Mark for every start tag in document
// order (outside comments, CDATA sections, processing instructions and
// declarations: the k-th one is the k-th element), or false with *error for
// the first of what every reader must refuse alike, in the same words: a
// document type declaration; references to undefined entities; an attribute
// given twice in a start tag; '<' in an attribute value; text or CDATA
// outside the root element; "]]>" in text; "--" in a comment; element,
// attribute and instruction names that XML's NameStartChar and NameChar do
// not allow; an instruction without a target, or whose target is followed
// by neither white space nor "?>"; an XML declaration out of place,
// malformed or naming an encoding other than UTF-8; elements nested deeper
// than kMaxDepth; more than kMaxElements. The
// scanner does not check the markup otherwise (cut off, mismatched, ...) and
// may misread what follows such a fault, so an implementation of
// Document::Parse reports the reader's own fault instead when it lies on an
// earlier line (the scanner's on the same line). A reader that cannot be kept
// from applying a document type declaration must not be given the bytes
// after the scanner refused one.
bool ScanMarkup(std::string_view bytes, std::vector<Mark>* marks, ParseError* error);

// Line numbers of byte offsets in a text: 1 + the line ends before the
// offset, as XML counts them: LF, CR LF and a CR that no LF follows.
class LineIndex {
 public:
  LineIndex() = default;
  explicit LineIndex(std::string_view text);
  int LineAt(size_t offset) const;
  // LineAt for offsets asked mostly in increasing order: *cursor (0 before
  // the first call) keeps where the last one was found, and the next walks
  // on from there; an offset before it is searched for.
  int LineAt(size_t offset, size_t* cursor) const;

 private:
  friend class Document;
  std::vector<size_t> newlines_;  // ascending
};

// References at text[at], for the readers that must treat them alike: the
// length of the entity reference "&name;" there (0 when there is none), and
// the numeric character reference "&#65;" or "&#x41;" there (false when
// there is none; *code is capped at 0x110000).
size_t EntityReferenceAt(std::string_view text, size_t at);
bool NumericReferenceAt(std::string_view text, size_t at, char32_t* code, size_t* length);

class Document;

// The document's own tree, which Node and Attr read: an element's name and
// the index of its first attribute (the next element's tells where its
// attributes end), and an attribute's name and value, views into the bytes
// given to Document::Parse or into the system reader's tree.
struct OwnElement {
  const char* name;
  size_t nameLength;
  size_t attributes;
};
struct OwnAttribute {
  const char* name;
  const char* value;
  size_t nameLength, valueLength;
};

// An attribute of a Node: name and value as UTF-8, references expanded.
class Attr {
 public:
  explicit operator bool() const { return at_ != end_; }
  std::string_view Name() const { return {at_->name, at_->nameLength}; }
  std::string_view Value() const { return {at_->value, at_->valueLength}; }
  Attr Next() const { return Attr(at_ + 1, end_); }

 private:
  friend class Node;
  Attr(const OwnAttribute* at, const OwnAttribute* end) : at_(at), end_(end) {}
  const OwnAttribute* at_;
  const OwnAttribute* end_;  // past the element's last attribute
};

// An element of a parsed Document, a view that is valid as long as the
// Document is: its name and attributes from the document's own tree, its
// position and text from the scanner's Mark. Null past the last one.
class Node {
 public:
  Node() = default;
  explicit operator bool() const { return doc_ != nullptr; }
  std::string_view Name() const;
  Attr FirstAttribute() const;
  Node FirstChild() const;  // the first element child
  Node Next() const;        // the next element sibling
  const Mark& Marked() const;
  size_t Offset() const { return Marked().offset; }

 private:
  friend class Document;
  Node(const Document* doc, uint32_t mark, uint32_t end) : doc_(doc), mark_(mark), end_(end) {}
  const Document* doc_ = nullptr;
  uint32_t mark_ = 0;  // its index in document order
  uint32_t end_ = 0;   // the index past its parent's descendants: where its siblings end
};

// A parsed document: its marks, its lines and its own tree, made by the
// scanner's pass where the document keeps to the form that pass takes on
// itself, or else copied from the system reader's tree.
class Document {
 public:
  Document();
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Parses `bytes`, refusing what ScanMarkup refuses, a second root element
  // and text-only files. With `checkText` it refuses first, at the first of
  // them in the file, what no project can hold: bytes that are not UTF-8,
  // U+0000 (a NUL byte) and character references to U+0000, a surrogate or
  // beyond U+10FFFF (the references on the scanner's own way, the bytes eight
  // at a time before it).
  //
  // The scanner's pass builds the tree itself when the document keeps to a
  // narrow form on which every system's reader agrees: UTF-8 of XML's
  // characters but DEL, the C1 controls and the noncharacters; names of
  // ASCII letters, digits, '_', '.' and '-' not starting with "xml" in any
  // case; the predefined entities and references to those characters only;
  // white space between attributes and around '=', quoted values; end tags
  // that name their element; comments, instructions and CDATA closed, no
  // other declaration; an XML declaration of version 1.0 and, if any, the
  // encoding "UTF-8" or "utf-8"; one root, closed. For anything else, and for
  // every refusal, the system's reader parses the bytes as well and its tree
  // is copied, so that a refusal keeps its line and its words. Either
  // way `bytes` may change (values expanded in place, or the system's reader
  // parsing in place) and must outlive the document, and only Line tells
  // lines of the bytes as given.
  bool Parse(std::string* bytes, bool checkText, ParseError* error);
  Node Root() const { return Node(this, 0, marks_[0].end); }
  // The line of `offset` in the bytes as they were given. Lines asked in
  // increasing order, as the loader asks those of an import's tags, are
  // found walking on from the last one (LineIndex's cursor); so one document
  // answers one caller at a time.
  int Line(size_t offset) const;

 private:
  friend class Node;
  struct Tree;  // the system's
  // The system's part of Parse: its reader on the scanned bytes, and on
  // success its tree copied into elements_ and attributes_.
  bool Read(std::string* bytes, bool clean, const ParseError& scanned, ParseError* error);
  std::vector<Mark> marks_;
  LineIndex lines_;
  mutable size_t lineCursor_ = 0;         // Line's in lines_
  std::vector<OwnElement> elements_;      // one per mark, and one past the last
  std::vector<OwnAttribute> attributes_;  // in document order
  std::unique_ptr<Tree> tree_;
};

inline const Mark& Node::Marked() const { return doc_->marks_[mark_]; }
inline std::string_view Node::Name() const {
  const OwnElement& e = doc_->elements_[mark_];
  return {e.name, e.nameLength};
}
inline Attr Node::FirstAttribute() const {
  const OwnAttribute* a = doc_->attributes_.data();
  return Attr(a + doc_->elements_[mark_].attributes, a + doc_->elements_[mark_ + 1].attributes);
}
inline Node Node::FirstChild() const {
  return Marked().children ? Node(doc_, mark_ + 1, Marked().end) : Node();
}
inline Node Node::Next() const {
  const uint32_t next = Marked().end;
  return next < end_ ? Node(doc_, next, end_) : Node();
}

}  // namespace vardel_format::xml
