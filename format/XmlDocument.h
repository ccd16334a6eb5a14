// The simulator's view of an XML document: a tree of elements with their
// attributes, handed to the loader by whichever XML reader the system has, so
// that the loader's rules and the lines of its refusals are the same code
// everywhere. One implementation per system parses; the scanner below, shared
// by all of them, gives every element its position and refuses what no reader
// may take.
//
// Beyond the tree and ParseDocument: Element::textAfter, ParseError's line 0,
// the scanner (Mark, ScanMarkup, kMaxDepth) and LineIndex, which the
// implementations and the loader share.
#pragma once

#include <cstddef>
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
// accepted (valid UTF-8, no NUL, ...). True with *root filled, or false with
// *error. A second root element, text-only files and a <!DOCTYPE are refused
// here, as is everything ScanMarkup refuses.
bool ParseDocument(std::string_view bytes, Element* root, ParseError* error);

// Elements nested deeper than this are refused (the format uses five levels;
// the limit keeps every reader and the tree's own recursion shallow).
constexpr int kMaxDepth = 100;

// What the scanner tells of one element: Element's offset, hasText and
// textAfter, judged on the bytes as written.
struct Mark {
  size_t offset = 0;
  bool hasText = false;
  size_t textAfter = 0;
  size_t children = 0;  // element children seen so far
};

// One pass over the markup of `bytes`: a Mark for every start tag in document
// order (outside comments, CDATA sections, processing instructions and
// declarations: the k-th one is the k-th element), or false with *error for
// the first of what every reader must refuse alike, in the same words: a
// document type declaration; references to undefined entities; an attribute
// given twice in a start tag; '<' in an attribute value; text or CDATA
// outside the root element; "]]>" in text; "--" in a comment; an XML
// declaration out of place, malformed or naming an encoding other than
// UTF-8; elements nested deeper than kMaxDepth. The
// scanner does not check the markup otherwise (cut off, mismatched, ...) and
// may misread what follows such a fault, so an implementation of
// ParseDocument reports the reader's own fault instead when it lies on an
// earlier line (the scanner's on the same line). A reader that cannot be kept
// from applying a document type declaration must not be given the bytes
// after the scanner refused one.
bool ScanMarkup(std::string_view bytes, std::vector<Mark>* marks, ParseError* error);

// Line numbers of byte offsets in a text: 1 + the '\n' before the offset.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text);
  int LineAt(size_t offset) const;

 private:
  std::vector<size_t> newlines_;  // ascending
};

// References at text[at], for the readers that must treat them alike: the
// length of the entity reference "&name;" there (0 when there is none), and
// the numeric character reference "&#65;" or "&#x41;" there (false when
// there is none; *code is capped at 0x110000).
size_t EntityReferenceAt(std::string_view text, size_t at);
bool NumericReferenceAt(std::string_view text, size_t at, char32_t* code, size_t* length);

}  // namespace vardel_format::xml
