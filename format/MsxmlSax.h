// The interfaces of the system's SAX2 reader (MSXML 6) that the simulator
// uses, declared in the layout the reader has, with their identifiers as
// published. Windows only. tests/windows/sim_msxml_win_test.cpp checks every
// identifier and every method's place against the system's type library.
#pragma once

#include <objbase.h>
#include <oleauto.h>

namespace vardel_format::msxml {

// A call through these interfaces goes by the method's position, after the three slots of
// IUnknown, and not by its name. Moving, inserting or dropping a declaration, or adding a virtual
// destructor, would still compile but make later calls land on another method. Methods nobody
// calls therefore have to stay.
struct ISAXLocator : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE getColumnNumber(int* column) = 0;
  virtual HRESULT STDMETHODCALLTYPE getLineNumber(int* line) = 0;
  virtual HRESULT STDMETHODCALLTYPE getPublicId(const wchar_t** id) = 0;
  virtual HRESULT STDMETHODCALLTYPE getSystemId(const wchar_t** id) = 0;
};

// Attributes are addressed by an index from 0 to getLength - 1, or by name. The object belongs to
// the reader and describes the current start tag only, so what outlasts the startElement call has
// to be copied.
struct ISAXAttributes : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE getLength(int* length) = 0;
  // Strings come back as a pointer into the reader's memory plus a length in wchar_t units. Read
  // exactly that many characters and do not count on a terminating zero.
  virtual HRESULT STDMETHODCALLTYPE getURI(int index, const wchar_t** uri, int* uriLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE getLocalName(int index, const wchar_t** name,
                                                 int* nameLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE getQName(int index, const wchar_t** name, int* nameLength) = 0;
  // One call gives all three names. For an attribute written p:a, the local name is "a" with
  // length 1 and the qualified name is "p:a" with length 3.
  virtual HRESULT STDMETHODCALLTYPE getName(int index, const wchar_t** uri, int* uriLength,
                                            const wchar_t** localName, int* localNameLength,
                                            const wchar_t** qName, int* qNameLength) = 0;
  // The lookup's outcome is in the HRESULT: `index` means something only after a success code.
  virtual HRESULT STDMETHODCALLTYPE getIndexFromName(const wchar_t* uri, int uriLength,
                                                     const wchar_t* localName, int localNameLength,
                                                     int* index) = 0;
  virtual HRESULT STDMETHODCALLTYPE getIndexFromQName(const wchar_t* qName, int qNameLength,
                                                      int* index) = 0;
  virtual HRESULT STDMETHODCALLTYPE getType(int index, const wchar_t** type, int* typeLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE getTypeFromName(const wchar_t* uri, int uriLength,
                                                    const wchar_t* localName, int localNameLength,
                                                    const wchar_t** type, int* typeLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE getTypeFromQName(const wchar_t* qName, int qNameLength,
                                                     const wchar_t** type, int* typeLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE getValue(int index, const wchar_t** value,
                                             int* valueLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE getValueFromName(const wchar_t* uri, int uriLength,
                                                     const wchar_t* localName, int localNameLength,
                                                     const wchar_t** value, int* valueLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE getValueFromQName(const wchar_t* qName, int qNameLength,
                                                      const wchar_t** value, int* valueLength) = 0;
};

// Implemented by the program and called by the reader, on the calling thread, while parse or
// parseURL runs. A failing HRESULT from a method stops the parse, so a handler can end it early;
// C++ exceptions must not leave these methods, since the caller is a COM component.
struct ISAXContentHandler : IUnknown {
  // Comes before startDocument. The locator reports positions only while the parse runs, so a
  // handler that keeps the pointer must not use it afterwards.
  virtual HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator* locator) = 0;
  virtual HRESULT STDMETHODCALLTYPE startDocument() = 0;
  virtual HRESULT STDMETHODCALLTYPE endDocument() = 0;
  virtual HRESULT STDMETHODCALLTYPE startPrefixMapping(const wchar_t* prefix, int prefixLength,
                                                       const wchar_t* uri, int uriLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE endPrefixMapping(const wchar_t* prefix, int prefixLength) = 0;
  // An empty element such as <a/> also yields a startElement followed by an endElement, so a
  // handler may push here and pop there without a special case.
  virtual HRESULT STDMETHODCALLTYPE startElement(const wchar_t* uri, int uriLength,
                                                 const wchar_t* localName, int localNameLength,
                                                 const wchar_t* qName, int qNameLength,
                                                 ISAXAttributes* attributes) = 0;
  virtual HRESULT STDMETHODCALLTYPE endElement(const wchar_t* uri, int uriLength,
                                               const wchar_t* localName, int localNameLength,
                                               const wchar_t* qName, int qNameLength) = 0;
  // One run of text may arrive in several calls, for example around an entity reference. A handler
  // has to append the pieces and evaluate them at the next tag, not here.
  virtual HRESULT STDMETHODCALLTYPE characters(const wchar_t* text, int length) = 0;
  virtual HRESULT STDMETHODCALLTYPE ignorableWhitespace(const wchar_t* text, int length) = 0;
  virtual HRESULT STDMETHODCALLTYPE processingInstruction(const wchar_t* target, int targetLength,
                                                          const wchar_t* data, int dataLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE skippedEntity(const wchar_t* name, int nameLength) = 0;
};

// Also implemented by the program. The locator gives the place of the error during the call, and
// `message` has to be copied if it is kept.
struct ISAXErrorHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE error(ISAXLocator* locator, const wchar_t* message,
                                          HRESULT code) = 0;
  virtual HRESULT STDMETHODCALLTYPE fatalError(ISAXLocator* locator, const wchar_t* message,
                                               HRESULT code) = 0;
  virtual HRESULT STDMETHODCALLTYPE ignorableWarning(ISAXLocator* locator, const wchar_t* message,
                                                     HRESULT code) = 0;
};

// Handlers and features are set first, then parse or parseURL runs the whole document before it
// returns. With 3 slots of IUnknown and 16 methods ahead of it, parse is slot 19 counted from 0.
struct ISAXXMLReader : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE getFeature(const wchar_t* name, VARIANT_BOOL* value) = 0;
  // VARIANT_BOOL is a 16-bit type whose true is VARIANT_TRUE (-1): pass that constant rather than
  // 1.
  virtual HRESULT STDMETHODCALLTYPE putFeature(const wchar_t* name, VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE getProperty(const wchar_t* name, VARIANT* value) = 0;
  // The VARIANT is passed by value, but what it holds still belongs to the caller, who clears it
  // after the call.
  virtual HRESULT STDMETHODCALLTYPE putProperty(const wchar_t* name, VARIANT value) = 0;
  // Typed as IUnknown because the resolver's own interface is not declared here; an interface
  // pointer has the same size either way, so the slot keeps its signature.
  virtual HRESULT STDMETHODCALLTYPE getEntityResolver(IUnknown** resolver) = 0;
  virtual HRESULT STDMETHODCALLTYPE putEntityResolver(IUnknown* resolver) = 0;
  // By the COM rule, an interface pointer handed out this way carries a reference that the caller
  // releases.
  virtual HRESULT STDMETHODCALLTYPE getContentHandler(ISAXContentHandler** handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE putContentHandler(ISAXContentHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE getDTDHandler(IUnknown** handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE putDTDHandler(IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE getErrorHandler(ISAXErrorHandler** handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE putErrorHandler(ISAXErrorHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE getBaseURL(const wchar_t** url) = 0;
  virtual HRESULT STDMETHODCALLTYPE putBaseURL(const wchar_t* url) = 0;
  virtual HRESULT STDMETHODCALLTYPE getSecureBaseURL(const wchar_t** url) = 0;
  virtual HRESULT STDMETHODCALLTYPE putSecureBaseURL(const wchar_t* url) = 0;
  // The input's kind is told by the VARIANT's type, for example a BSTR with the document's text or
  // a stream object.
  virtual HRESULT STDMETHODCALLTYPE parse(VARIANT input) = 0;
  virtual HRESULT STDMETHODCALLTYPE parseURL(const wchar_t* url) = 0;
};

// SAXXMLReader60, and the interfaces above.
inline constexpr CLSID kClsidSaxXmlReader60 = {
    0x88d96a0c, 0xf192, 0x11d4, {0xa6, 0x5f, 0x00, 0x40, 0x96, 0x32, 0x51, 0xe5}};
// The interfaces above carry no uuid attribute, so __uuidof cannot supply their identifiers and
// these constants are passed instead. Each must be paired with its own interface: a pointer
// requested under one identifier and used as another type would call the wrong slots.
inline constexpr IID kIidSaxXmlReader = {
    0xa4f96ed0, 0xf829, 0x476e, {0x81, 0xc0, 0xcd, 0xc7, 0xbd, 0x2a, 0x08, 0x02}};
// A handler's QueryInterface answers to this identifier and to that of IUnknown.
inline constexpr IID kIidSaxContentHandler = {
    0x1545cdfa, 0x9e4e, 0x4497, {0xa8, 0xa4, 0x2b, 0xf7, 0xd0, 0x11, 0x2c, 0x44}};
inline constexpr IID kIidSaxErrorHandler = {
    0xa60511c4, 0xccf5, 0x479e, {0x98, 0xa3, 0xdc, 0x8d, 0xc5, 0x45, 0xb7, 0xd0}};
inline constexpr IID kIidSaxLocator = {
    0x9b7e472a, 0x0de4, 0x4640, {0xbf, 0xf3, 0x84, 0xd3, 0x8a, 0x05, 0x1c, 0x31}};
inline constexpr IID kIidSaxAttributes = {
    0xf078abe1, 0x45d2, 0x4832, {0x91, 0xea, 0x44, 0x66, 0xce, 0x2f, 0x25, 0xc9}};

}  // namespace vardel_format::msxml
