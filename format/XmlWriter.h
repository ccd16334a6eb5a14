// The one XML writer of the simulator's saves and exports: the fixed layout
// (a declaration line, two spaces of indent per level, "<X a=\"v\" />" for an
// element without children, LF line ends) and one escaping of attribute
// values, so that a save gives the same bytes on every system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vardel_format::xml {

// Appends `value` (UTF-8) to *out as it stands between the double quotes of
// an attribute: & < " as &amp; &lt; &quot;, each character below U+0020
// (tab, LF and CR too, which a reader would turn into spaces) as a
// two-digit reference "&#09;", everything else as it is.
void AppendAttributeValue(std::string* out, std::string_view value);

// Builds a document element by element. Attributes go to the element opened
// last, before any child of it is opened.
class Writer {
 public:
  // `declaration` is the first line without its LF, e.g. <?xml version="1.0"?>.
  explicit Writer(std::string_view declaration);

  void Open(std::string_view name);
  void Attribute(std::string_view name, std::string_view value);
  void Close();  // the element opened last

  // The document, every element still open closed.
  std::string Finish();

 private:
  void EndStartTag();  // writes the '>' of a start tag that now gets children

  std::string out_;
  std::vector<std::string> open_;  // names of the open elements, outermost first
  bool inStartTag_ = false;        // the last element's start tag is not ended yet
};

}  // namespace vardel_format::xml
