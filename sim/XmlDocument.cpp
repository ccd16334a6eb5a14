// The markup scanner shared by every XML reader: element positions, and the
// refusals that must not depend on which reader the system has.
#include "sim/XmlDocument.h"

#include <algorithm>
#include <cstring>

namespace vardel_sim::xml {

namespace {

bool NameStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}
bool NameChar(unsigned char c) {
  return NameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The length of the entity reference "&name;" at text[at], 0 when there is
// none there (a character reference, or an '&' that starts no reference).
size_t EntityReference(std::string_view text, size_t at) {
  size_t k = at + 1;
  if (k >= text.size() || !NameStart(static_cast<unsigned char>(text[k]))) return 0;
  while (k < text.size() && NameChar(static_cast<unsigned char>(text[k]))) ++k;
  return k < text.size() && text[k] == ';' ? k + 1 - at : 0;
}

bool Predefined(std::string_view ref) {
  for (const char* name : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
    if (ref == name) return true;
  return false;
}

class Scanner {
 public:
  Scanner(std::string_view text, std::vector<Mark>* marks, ParseError* error)
      : text_(text), marks_(marks), error_(error) {}

  bool Run() {
    marks_->clear();
    for (size_t k = 0; k < text_.size();) {
      if (text_[k] != '<') {
        if (!Text(&k)) return false;
      } else if (Starts(k, "<!--")) {
        k = Past(k + 4, "-->");
      } else if (Starts(k, "<![CDATA[")) {
        NoteText();
        k = Past(k + 9, "]]>");
      } else if (Starts(k, "<?")) {
        k = Past(k + 2, "?>");
      } else if (Starts(k, "<!DOCTYPE")) {
        return Fail(k, "a document type declaration (<!DOCTYPE) is not accepted");
      } else if (Starts(k, "<!")) {
        k = Past(k + 2, ">");
      } else if (Starts(k, "</")) {
        if (!open_.empty()) open_.pop_back();
        k = Past(k + 2, ">");
      } else {
        if (!open_.empty()) ++(*marks_)[open_.back()].children;
        marks_->push_back(Mark{k});
        bool empty = false;
        if (!StartTag(&k, &empty)) return false;
        if (empty) continue;
        open_.push_back(marks_->size() - 1);
        if (open_.size() > static_cast<size_t>(kMaxDepth))
          return Fail(marks_->back().offset,
                      "elements are nested more than " + std::to_string(kMaxDepth) + " deep");
      }
    }
    return true;
  }

 private:
  bool Starts(size_t at, const char* s) const { return text_.compare(at, std::strlen(s), s) == 0; }

  // The offset just past the next `end` from `from`, or the end of the text.
  size_t Past(size_t from, const char* end) const {
    const size_t e = text_.find(end, from);
    return e == std::string_view::npos ? text_.size() : e + std::strlen(end);
  }

  // Moves *at past the start tag at *at ('>' inside quoted values is text);
  // *empty tells "<x/>".
  bool StartTag(size_t* at, bool* empty) {
    char quote = 0;
    for (size_t k = *at + 1; k < text_.size(); ++k) {
      const char c = text_[k];
      if (quote) {
        if (c == quote)
          quote = 0;
        else if (c == '&' && !Reference(k))
          return false;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        *empty = text_[k - 1] == '/';
        *at = k + 1;
        return true;
      }
    }
    *at = text_.size();
    return true;
  }

  // Character data from *at to the next '<': its references are checked, and
  // unless it is whitespace only it is text of the open element.
  bool Text(size_t* at) {
    const size_t end = std::min(text_.find('<', *at), text_.size());
    bool blank = true;
    for (size_t k = *at; k < end; ++k) {
      const char c = text_[k];
      if (c == '&' && !Reference(k)) return false;
      blank = blank && (c == ' ' || c == '\t' || c == '\r' || c == '\n');
    }
    if (!blank) NoteText();
    *at = end;
    return true;
  }

  void NoteText() {
    if (open_.empty()) return;
    Mark& m = (*marks_)[open_.back()];
    if (!m.hasText) m.hasText = true, m.textAfter = m.children;
  }

  bool Reference(size_t at) {
    const size_t length = EntityReference(text_, at);
    if (length == 0) return true;
    std::string ref(text_.substr(at, length));
    if (Predefined(ref)) return true;
    if (ref.size() > 24) ref = ref.substr(0, 20) + "...";
    return Fail(at, "the entity reference '" + ref +
                        "' is not defined (XML defines &amp; &lt; &gt; &quot; &apos; only)");
  }

  bool Fail(size_t at, const std::string& message) {
    *error_ = ParseError{LineIndex(text_.substr(0, at)).LineAt(at), message};
    return false;
  }

  std::string_view text_;
  std::vector<Mark>* marks_;
  ParseError* error_;
  std::vector<size_t> open_;  // indices in marks_ of the elements not yet closed
};

}  // namespace

bool ScanMarkup(std::string_view bytes, std::vector<Mark>* marks, ParseError* error) {
  return Scanner(bytes, marks, error).Run();
}

LineIndex::LineIndex(std::string_view text) {
  for (size_t k = text.find('\n'); k != std::string_view::npos; k = text.find('\n', k + 1))
    newlines_.push_back(k);
}

int LineIndex::LineAt(size_t offset) const {
  return 1 + static_cast<int>(std::lower_bound(newlines_.begin(), newlines_.end(), offset) -
                              newlines_.begin());
}

}  // namespace vardel_sim::xml
