// The XML reader on Windows: the system's MSXML 6 SAX2 reader, fed from a
// stream over the bytes. It checks well-formedness and expands references;
// the shared scanner gives every element its position and its text marks.

// The platform's header first: it settles the character set of <windows.h>.
#include "platform/ole/scoped.h"

#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/utf8.h"
#include "sim/MsxmlSax.h"
#include "sim/XmlDocument.h"

namespace vardel_sim::xml {

namespace {

using platform_ole::ComRef;

using namespace msxml;

// --- Building the tree -------------------------------------------------------

std::string Utf8(const wchar_t* text, int length) {
  std::string out;
  if (text && length > 0)
    platform_utf8::Encode(std::wstring_view(text, static_cast<size_t>(length)), &out);
  return out;
}

std::string Hex(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(hr));
  return buf;
}

// Takes the reader's events and builds the tree; the first error it reports
// is kept with its line. Lives on the stack of ParseDocument, longer than
// the reader that holds references to it.
class Builder final : public ISAXContentHandler, public ISAXErrorHandler {
 public:
  Builder(std::string_view text, const std::vector<Mark>& marks) : text_(text), marks_(marks) {}

  // What the reader's events gave: the root, or false with the reader's
  // first error (line 0 when it gave none).
  bool Take(HRESULT parsed, Element* root, ParseError* error) {
    if (failed_) {
      *error = error_;
      return false;
    }
    if (parsed != S_OK || !rootSeen_ || !open_.empty()) {
      *error = ParseError{0, "the XML is not well-formed (the system's XML reader failed with " +
                                 Hex(parsed) + ")"};
      return false;
    }
    if (next_ != marks_.size()) {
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
        e->attributes.push_back({Utf8(name, nameLength), Utf8(value, valueLength)});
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
    if (!failed_ && rootSeen_ && open_.empty() && next_ < marks_.size())
      Stop(SecondRoot());
    if (!failed_) {
      int line = 0;
      if (!locator || FAILED(locator->getLineNumber(&line)) || line < 1) line = 1;
      std::string text = message ? Utf8(message, static_cast<int>(wcslen(message))) : "";
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
      if (text.empty()) text = "error " + Hex(code);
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
    return ParseError{LineIndex(text_).LineAt(at),
                      "a second root element <" + std::string(text_.substr(at + 1, end - at - 1)) +
                          ">"};
  }

  std::string_view text_;
  const std::vector<Mark>& marks_;
  size_t next_ = 0;
  Element root_;
  bool rootSeen_ = false;
  std::vector<Element*> open_;
  bool attributesChecked_ = false;
  bool failed_ = false;
  ParseError error_{0, ""};
};

// COM for this thread while alive, if the thread has none yet; a thread that
// has it in another model keeps it as it is.
class ComScope {
 public:
  ComScope() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  // S_OK, S_FALSE, RPC_E_CHANGED_MODE: COM is there. Anything else: it is not.
  bool usable() const { return SUCCEEDED(hr_) || hr_ == RPC_E_CHANGED_MODE; }
  HRESULT status() const { return hr_; }

 private:
  HRESULT hr_;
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
  return ParseError{0, std::string("the system's XML reader ") + what + " (status " + Hex(hr) + ")"};
}

}  // namespace

bool ParseDocument(std::string_view bytes, Element* root, ParseError* error) {
  std::vector<Mark> marks;
  if (!ScanMarkup(bytes, &marks, error)) return false;
  ComScope com;
  if (!com.usable()) return *error = SystemFailure("needs COM, which failed", com.status()), false;

  Builder builder(bytes, marks);  // outlives the reader, which holds references to it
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

  ComRef<IStream> stream;
  if (FAILED(hr = StreamOver(bytes, &stream)))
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

}  // namespace vardel_sim::xml
