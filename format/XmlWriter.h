// The one XML writer of the simulator's saves and exports: the fixed layout
// (a declaration line, two spaces of indent per level, "<X a=\"v\" />" for an
// element without children, LF line ends) and one escaping of attribute
// values, so that a save gives the same bytes on every system.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vardel_format::xml {

// Appends `value` (UTF-8) to *out as it stands between the double quotes of
// an attribute: & < " as &amp; &lt; &quot;, each character below U+0020
// (tab, LF and CR too, which a reader would turn into spaces) as a
// two-digit reference "&#09;", everything else as it is.
void AppendAttributeValue(std::string* out, std::string_view value);
// The same for wide text, encoded as ToUtf8 encodes it: text a project file
// cannot hold (U+0000, a lone surrogate) throws the Error ToUtf8 throws, and
// *out is then as it was.
void AppendAttributeValue(std::string* out, std::wstring_view value);

// Builds a document element by element. Attributes go to the element opened
// last, before any child of it is opened.
class Writer {
 public:
  // `declaration` is the first line without its LF, e.g. <?xml version="1.0"?>.
  explicit Writer(std::string_view declaration);

  // Room for a document of about `bytes`, so that a large one is not copied
  // as it grows.
  void Reserve(std::size_t bytes);

  void Open(std::string_view name);
  void Attribute(std::string_view name, std::string_view value);
  void Attribute(std::string_view name, std::wstring_view value);
  void Attribute(std::string_view name, long long value);  // in decimal

  void Close();  // the element opened last

  // The document, every element still open closed.
  std::string Finish();

 private:
  void EndStartTag();  // writes the '>' of a start tag that now gets children

  // Where an open element's name stands in its start tag in out_.
  struct NameAt {
    std::size_t offset;
    std::size_t length;
  };

  // The document so far is out_[0, used_); out_ grows ahead of it, in steps.
  std::string out_;
  std::size_t used_ = 0;
  std::vector<NameAt> open_;  // the open elements, outermost first
  bool inStartTag_ = false;   // the last element's start tag is not ended yet
};

}  // namespace vardel_format::xml
