// The XML reader on Windows, for the documents beyond the form of the
// scanner's own pass: the system's MSXML 6 SAX2 reader, fed from a stream
// over the bytes, its events kept in a small tree that the document's own
// tree views. It checks well-formedness and expands references; the shared
// scanner gives every element its position and its text marks.

// The platform's header first: it settles the character set of <windows.h>.
#include "platform/ole/scoped.h"

#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/utf8.h"
#include "format/MsxmlSax.h"
#include "format/XmlDocument.h"

namespace vardel_format::xml {

namespace {

using platform_ole::ComRef;

using namespace msxml;

std::string Utf8(const wchar_t* text, int length) {
  std::string out;
  if (text && length > 0)
    platform_utf8::Encode(std::wstring_view(text, static_cast<size_t>(length)), &out);
  return out;
}

// --- Characters XML 1.0 does not allow ------------------------------------------

// The format keeps C0 control characters and U+FFFE, U+FFFF (raw or as
// references such as "&#1;"), which XML 1.0 and so the system's reader
// refuse. The reader is given each of them as kShield and a letter instead,
// and kShield itself doubled; attribute values are mapped back. kShield is a
// noncharacter that no name may hold, so the two never meet in the tree.
constexpr wchar_t kShield = 0xFDD0;
constexpr char kShieldRef[] = "&#xFDD0;";

// The letter that stands for `code` after kShield; 0 for a character the
// reader takes as it is.
char ShieldLetter(char32_t code) {
  if (code > 0 && code < 0x20 && code != 0x9 && code != 0xA && code != 0xD)
    return static_cast<char>('@' + code);
  if (code == 0xFFFE) return 'y';
  if (code == 0xFFFF) return 'z';
  return 0;
}
char32_t ShieldedCode(wchar_t letter) {
  return letter == L'y' ? 0xFFFE : letter == L'z' ? 0xFFFF : static_cast<char32_t>(letter - L'@');
}

// What the reader is given instead of text[at], with the bytes it stands
// for; false where the reader takes the text as it is. Besides the shielded
// characters: an '&' that starts no reference is a plain '&', as pugixml
// takes it, and so is given as "&amp;"; a lone CR is given as an LF.
bool ToShield(std::string_view text, size_t at, std::string* instead, size_t* length) {
  const unsigned char c = static_cast<unsigned char>(text[at]);
  char32_t code = 0;
  if (c == '&') {
    if (!NumericReferenceAt(text, at, &code, length)) {
      if (EntityReferenceAt(text, at) > 0) return false;
      *instead = "&amp;";
      *length = 1;
      return true;
    }
  } else if (c == '\r') {
    // A CR that no LF follows ends a line as an LF does, and XML reads it as
    // one: given an LF, the reader counts lines as LineIndex does.
    if (at + 1 < text.size() && text[at + 1] == '\n') return false;
    *instead = "\n";
    *length = 1;
    return true;
  } else if (c < 0x20) {
    code = c;
    *length = 1;
  } else if (c == 0xEF && at + 2 < text.size()) {
    const unsigned char b1 = static_cast<unsigned char>(text[at + 1]);
    const unsigned char b2 = static_cast<unsigned char>(text[at + 2]);
    code = (char32_t{0xF} << 12) | (char32_t{b1 & 0x3Fu} << 6) | (b2 & 0x3Fu);
    *length = 3;
  } else {
    return false;
  }
  if (code == kShield) {
    *instead = std::string(kShieldRef) + kShieldRef;
    return true;
  }
  const char letter = ShieldLetter(code);
  if (letter == 0) return false;
  *instead = std::string(kShieldRef) + letter;
  return true;
}

// `bytes` as the reader is given them: unchanged (in *storage's stead) when
// there is nothing to change.
std::string_view Shielded(std::string_view bytes, std::string* storage) {
  std::string instead;
  size_t length = 0;
  size_t k = 0;
  while (k < bytes.size() && !ToShield(bytes, k, &instead, &length)) ++k;
  if (k == bytes.size()) return bytes;
  storage->assign(bytes.substr(0, k));
  while (k < bytes.size()) {
    if (ToShield(bytes, k, &instead, &length)) {
      *storage += instead;
      k += length;
    } else {
      *storage += bytes[k++];
    }
  }
  return *storage;
}

// An attribute value from the reader, with the shielded characters back.
std::string Unshielded(const wchar_t* text, int length) {
  std::string out;
  const std::wstring_view value(text ? text : L"",
                                text && length > 0 ? static_cast<size_t>(length) : 0);
  for (size_t k = 0; k < value.size();) {
    char32_t c = platform_utf8::NextCodePoint(value, &k);
    if (c == kShield && k < value.size()) {
      const wchar_t next = value[k++];
      c = next == kShield ? kShield : ShieldedCode(next);
    }
    platform_utf8::AppendUtf8(&out, c);
  }
  return out;
}

// --- Building the tree -------------------------------------------------------

// Takes the reader's events and builds the tree; the first error it reports
// is kept with its line. Lives on the stack of Read, longer than
// the reader that holds references to it.
class Builder final : public ISAXContentHandler, public ISAXErrorHandler {
 public:
  // `text` is the document as written, which `marks` describe; with
  // `complete` false the reader is given a changed copy of it.
  Builder(std::string_view text, const std::vector<Mark>& marks, bool complete)
      : text_(text), marks_(marks), complete_(complete) {}

  // What the reader's events gave: the root, or false with the reader's
  // first error (line 0 when it gave none).
  bool Take(HRESULT parsed, Element* root, ParseError* error) {
    if (failed_) {
      *error = error_;
      return false;
    }
    if (parsed != S_OK || !rootSeen_ || !open_.empty()) {
      *error = ParseError{0, "the XML is not well-formed (the system's XML reader failed with " +
                                 platform_ascii::StatusHex(static_cast<uint32_t>(parsed)) + ")"};
      return false;
    }
    if (complete_ && next_ != marks_.size()) {
      *error = ParseError{1, "the XML is not well-formed (its elements and its markup disagree)"};
      return false;
    }
    *root = std::move(root_);
    return true;
  }

  // IUnknown: the object is not the reader's to delete.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kIidSaxContentHandler))
      *out = static_cast<ISAXContentHandler*>(this);
    else if (IsEqualIID(iid, kIidSaxErrorHandler))
      *out = static_cast<ISAXErrorHandler*>(this);
    else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  // ISAXContentHandler
  HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator* locator) override {
    return Offers(locator, kIidSaxLocator, "ISAXLocator");
  }
  HRESULT STDMETHODCALLTYPE startDocument() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE endDocument() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startPrefixMapping(const wchar_t*, int, const wchar_t*, int) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE endPrefixMapping(const wchar_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startElement(const wchar_t*, int, const wchar_t*, int,
                                         const wchar_t* qName, int qNameLength,
                                         ISAXAttributes* attributes) override {
    Element* e = nullptr;
    if (open_.empty()) {
      if (rootSeen_) return Stop(SecondRoot());
      rootSeen_ = true;
      e = &root_;
    } else {
      open_.back()->children.emplace_back();
      e = &open_.back()->children.back();
    }
    e->name = Utf8(qName, qNameLength);
    if (next_ < marks_.size()) {
      const Mark& m = marks_[next_];
      e->offset = m.offset;
      e->hasText = m.hasText;
      e->textAfter = m.textAfter;
    }
    ++next_;
    if (attributes) {
      if (!attributesChecked_) {
        if (const HRESULT hr = Offers(attributes, kIidSaxAttributes, "ISAXAttributes"); FAILED(hr))
          return hr;
        attributesChecked_ = true;
      }
      int count = 0;
      if (FAILED(attributes->getLength(&count))) return Stop(Broken("getLength"));
      for (int i = 0; i < count; ++i) {
        const wchar_t* name = nullptr;
        const wchar_t* value = nullptr;
        int nameLength = 0, valueLength = 0;
        if (FAILED(attributes->getQName(i, &name, &nameLength)) ||
            FAILED(attributes->getValue(i, &value, &valueLength)))
          return Stop(Broken("an attribute"));
        e->attributes.push_back({Utf8(name, nameLength), Unshielded(value, valueLength)});
      }
    }
    // The children vector of `e`'s parent gets no other element while `e`
    // is open, so the pointer stays valid until endElement.
    open_.push_back(e);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE endElement(const wchar_t*, int, const wchar_t*, int, const wchar_t*,
                                       int) override {
    if (!open_.empty()) open_.pop_back();
    return S_OK;
  }
  // Whether an element holds text is judged by the scanner on the bytes as
  // written; the characters themselves are not needed.
  HRESULT STDMETHODCALLTYPE characters(const wchar_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ignorableWhitespace(const wchar_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE processingInstruction(const wchar_t*, int, const wchar_t*,
                                                  int) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE skippedEntity(const wchar_t*, int) override { return S_OK; }

  // ISAXErrorHandler: every error stops the parse; the first one is kept.
  HRESULT STDMETHODCALLTYPE error(ISAXLocator* locator, const wchar_t* message,
                                  HRESULT code) override {
    return fatalError(locator, message, code);
  }
  HRESULT STDMETHODCALLTYPE fatalError(ISAXLocator* locator, const wchar_t* message,
                                       HRESULT code) override {
    // A second root: the reader stops before it, in its own words.
    if (!failed_ && rootSeen_ && open_.empty() && next_ < marks_.size()) Stop(SecondRoot());
    if (!failed_) {
      int line = 0;
      if (!locator || FAILED(locator->getLineNumber(&line)) || line < 1) line = 1;
      std::string text = message ? Utf8(message, static_cast<int>(wcslen(message))) : "";
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
      if (text.empty()) text = "error " + platform_ascii::StatusHex(static_cast<uint32_t>(code));
      Stop(ParseError{line, "the XML is not well-formed (" + text + ")"});
    }
    return FAILED(code) ? code : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE ignorableWarning(ISAXLocator*, const wchar_t*, HRESULT) override {
    return S_OK;
  }

 private:
  HRESULT Stop(const ParseError& error) {
    if (!failed_) error_ = error, failed_ = true;
    return E_FAIL;
  }
  ParseError Broken(const char* what) {
    return ParseError{0, std::string("the system's XML reader did not give ") + what};
  }
  // Checks that `object` answers to `iid` as the name says.
  HRESULT Offers(IUnknown* object, REFIID iid, const char* name) {
    ComRef<IUnknown> same;
    if (object && SUCCEEDED(object->QueryInterface(iid, reinterpret_cast<void**>(same.Out()))))
      return S_OK;
    return Stop(ParseError{0, std::string("the system's XML reader does not offer ") + name});
  }
  // The element that starts at the next mark, after the root has ended.
  ParseError SecondRoot() const {
    if (next_ >= marks_.size()) return ParseError{1, "a second root element"};
    const size_t at = marks_[next_].offset;
    const size_t end = std::min(text_.find_first_of(" \t\r\n/>", at + 1), text_.size());
    return ParseError{
        LineIndex(text_).LineAt(at),
        "a second root element <" + std::string(text_.substr(at + 1, end - at - 1)) + ">"};
  }

  std::string_view text_;
  const std::vector<Mark>& marks_;
  bool complete_;
  size_t next_ = 0;
  Element root_;
  bool rootSeen_ = false;
  std::vector<Element*> open_;
  bool attributesChecked_ = false;
  bool failed_ = false;
  ParseError error_{0, ""};
};

// A stream over a copy of `bytes`, at its start.
HRESULT StreamOver(std::string_view bytes, ComRef<IStream>* stream) {
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, stream->Out());
  for (size_t done = 0; SUCCEEDED(hr) && done < bytes.size();) {
    const ULONG chunk = static_cast<ULONG>(std::min<size_t>(bytes.size() - done, 1u << 30));
    ULONG put = 0;
    hr = (*stream)->Write(bytes.data() + done, chunk, &put);
    if (SUCCEEDED(hr) && put == 0) hr = E_FAIL;
    done += put;
  }
  if (SUCCEEDED(hr)) hr = (*stream)->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
  return hr;
}

ParseError SystemFailure(const char* what, HRESULT hr) {
  return ParseError{0, std::string("the system's XML reader ") + what + " (status " +
                           platform_ascii::StatusHex(static_cast<uint32_t>(hr)) + ")"};
}

// Parses `given` with the system's reader: `text` itself, or with
// `complete` false, `text` changed where the scanner refused it.
bool Read(std::string_view text, std::string_view given, const std::vector<Mark>& marks,
          bool complete, Element* root, ParseError* error) {
  // COM for this thread while parsing, if the thread has none yet; a thread
  // that has it in another model (RPC_E_CHANGED_MODE) keeps it as it is.
  const platform_ole::ScopedComInit com(COINIT_MULTITHREADED);
  if (FAILED(com.Status()) && com.Status() != RPC_E_CHANGED_MODE)
    return *error = SystemFailure("needs COM, which failed", com.Status()), false;

  Builder builder(text, marks, complete);  // outlives the reader, which holds references to it
  ComRef<ISAXXMLReader> reader;
  HRESULT hr = CoCreateInstance(kClsidSaxXmlReader60, nullptr, CLSCTX_INPROC_SERVER,
                                kIidSaxXmlReader, reinterpret_cast<void**>(reader.Out()));
  if (FAILED(hr)) return *error = SystemFailure("is not available", hr), false;
  // No namespace processing: names as written, xmlns attributes as
  // attributes, as the format has no namespaces.
  hr = reader->putFeature(L"http://xml.org/sax/features/namespaces", VARIANT_FALSE);
  if (SUCCEEDED(hr)) hr = reader->putContentHandler(&builder);
  if (SUCCEEDED(hr)) hr = reader->putErrorHandler(&builder);
  if (FAILED(hr)) return *error = SystemFailure("refused its settings", hr), false;

  std::string storage;
  ComRef<IStream> stream;
  if (FAILED(hr = StreamOver(Shielded(given, &storage), &stream)))
    return *error = SystemFailure("could not be given the text", hr), false;
  VARIANT input;
  VariantInit(&input);
  input.vt = VT_UNKNOWN;
  input.punkVal = stream.Get();  // borrowed: the stream stays ours
  hr = reader->parse(input);
  // The reader lets go of the handlers before the tree is taken.
  reader->putContentHandler(nullptr);
  reader->putErrorHandler(nullptr);
  reader.Reset();
  return builder.Take(hr, root, error);
}

// The offset where line `line` of `text` begins (as LineIndex counts lines),
// or the end of the text.
size_t LineStart(std::string_view text, int line) {
  const LineIndex lines(text);
  size_t low = 0, high = text.size();  // the answer is in [low, high]
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    if (lines.LineAt(mid) >= line)
      high = mid;
    else
      low = mid + 1;
  }
  return low;
}

// `text` with every document type declaration (internal subset included)
// turned into spaces, line breaks kept: the system's reader cannot be kept
// from applying one.
std::string WithoutDoctypes(std::string_view text) {
  std::string out(text);
  for (size_t at = out.find("<!DOCTYPE"); at != std::string::npos; at = out.find("<!DOCTYPE", at)) {
    char quote = 0;
    int subset = 0;
    size_t k = at + 9;
    for (; k < out.size(); ++k) {
      const char c = out[k];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        ++subset;
      } else if (c == ']') {
        --subset;
      } else if (c == '>' && subset <= 0) {
        break;
      }
    }
    const size_t end = std::min(k + 1, out.size());
    for (size_t j = at; j < end; ++j)
      if (out[j] != '\n' && out[j] != '\r') out[j] = ' ';
    at = end;
  }
  return out;
}

}  // namespace

// The Windows reader keeps a small tree of its own, built from the reader's
// events, that the document's own tree views.
struct Document::Tree {
  Element root;
};

Document::Document() = default;
Document::~Document() = default;

namespace {
// Whether `e` and its descendants are the elements of marks[*next...] in
// document order, with the same ends.
bool Agree(const Element& e, const std::vector<Mark>& marks, size_t* next) {
  const size_t k = (*next)++;
  if (k >= marks.size() || e.offset != marks[k].offset) return false;
  for (const Element& c : e.children)
    if (!Agree(c, marks, next)) return false;
  return marks[k].end == *next;
}

// Appends `e` and its descendants, in document order, with their attributes
// (at most kMaxDepth deep).
void Copy(const Element& e, std::vector<OwnElement>* elements,
          std::vector<OwnAttribute>* attributes) {
  elements->push_back(OwnElement{e.name.data(), e.name.size(), attributes->size()});
  for (const Attribute& a : e.attributes)
    attributes->push_back(
        OwnAttribute{a.name.data(), a.value.data(), a.name.size(), a.value.size()});
  for (const Element& c : e.children) Copy(c, elements, attributes);
}
}  // namespace

bool Document::Read(std::string* bytes, bool clean, const ParseError& scanned, ParseError* error) {
  const std::string_view text(*bytes);
  if (clean) {
    tree_ = std::make_unique<Tree>();
    size_t next = 0;
    if (!xml::Read(text, text, marks_, true, &tree_->root, error)) return tree_.reset(), false;
    if (!Agree(tree_->root, marks_, &next)) {
      tree_.reset();
      *error = ParseError{1, "the XML is not well-formed (its elements and its markup disagree)"};
      return false;
    }
    elements_.reserve(marks_.size() + 1);
    Copy(tree_->root, &elements_, &attributes_);
    elements_.push_back(OwnElement{nullptr, 0, attributes_.size()});
    return true;
  }
  // After a refusal of the scanner a fault of the reader's own on an earlier
  // line comes first, as with any reader. Wine's reader gives some faults
  // (in attribute values) too early a line, so such a fault counts only where
  // the reader, given only the lines before the scanner's, reports it alike.
  // Neither reading sees a document type declaration.
  const std::string whole = WithoutDoctypes(text);
  Element tree;
  ParseError fault{0, {}}, early{0, {}};
  if (!xml::Read(text, whole, marks_, false, &tree, &fault) && fault.line > 0 &&
      fault.line < scanned.line &&
      !xml::Read(text, std::string_view(whole).substr(0, LineStart(whole, scanned.line)), marks_,
                 false, &tree, &early) &&
      early.line == fault.line && early.message == fault.message) {
    *error = fault;
    return false;
  }
  *error = scanned;
  return false;
}

}  // namespace vardel_format::xml
