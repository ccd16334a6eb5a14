// The simulator's declarations of the system's SAX2 reader (format/MsxmlSax.h)
// against the system's own type library: every identifier names the
// interface it should, and every method sits in the vtable slot the reader
// calls. A wrong identifier or a method out of place would otherwise show
// only where the reader happens to use it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/ole/scoped.h"

#include <windows.h>

#include "format/MsxmlSax.h"

namespace {

using namespace vardel_format::msxml;
using platform_ole::ComRef;

// The byte offset of a virtual method's slot in its vtable. GCC's member
// pointers (the Itanium C++ ABI, MinGW included) hold 1 + that offset for a
// virtual method.
template <class Member>
std::ptrdiff_t SlotOffset(Member member) {
  // A virtual method's member pointer is two words. Only the first, which holds the slot, is used;
  // the second is the adjustment of the object pointer.
  struct {
    std::ptrdiff_t pointer, adjust;
  } raw;
  // Under an ABI whose member pointers have another size, the copy below would read nonsense, so
  // the build stops here instead.
  static_assert(sizeof(Member) == sizeof(raw), "a member pointer of the Itanium C++ ABI");
  // No cast leads from a member pointer to an integer, so its bytes are copied.
  std::memcpy(&raw, &member, sizeof raw);
  // With 8-byte pointers a method in slot 3, the first after IUnknown's three, is held as 25 and
  // gives 24.
  return raw.pointer - 1;
}

struct Interface {
  const IID* iid;
  const wchar_t* name;
  std::map<std::wstring, std::ptrdiff_t> slots;
};

// The key is the method's name as spelled in our declaration, so a misspelled name fails the
// comparison just as a misplaced method does.
#define VARDEL_SLOT(I, m) \
  { L## #m, SlotOffset(&I::m) }

// Built on the first call and kept for the whole run. IUnknown's own methods are left out, because
// the type library does not list them under the derived interfaces.
const std::vector<Interface>& Declared() {
  static const std::vector<Interface> all = {
      {&kIidSaxXmlReader,
       L"ISAXXMLReader",
       {VARDEL_SLOT(ISAXXMLReader, getFeature), VARDEL_SLOT(ISAXXMLReader, putFeature),
        VARDEL_SLOT(ISAXXMLReader, getProperty), VARDEL_SLOT(ISAXXMLReader, putProperty),
        VARDEL_SLOT(ISAXXMLReader, getEntityResolver),
        VARDEL_SLOT(ISAXXMLReader, putEntityResolver),
        VARDEL_SLOT(ISAXXMLReader, getContentHandler),
        VARDEL_SLOT(ISAXXMLReader, putContentHandler), VARDEL_SLOT(ISAXXMLReader, getDTDHandler),
        VARDEL_SLOT(ISAXXMLReader, putDTDHandler), VARDEL_SLOT(ISAXXMLReader, getErrorHandler),
        VARDEL_SLOT(ISAXXMLReader, putErrorHandler), VARDEL_SLOT(ISAXXMLReader, getBaseURL),
        VARDEL_SLOT(ISAXXMLReader, putBaseURL), VARDEL_SLOT(ISAXXMLReader, getSecureBaseURL),
        VARDEL_SLOT(ISAXXMLReader, putSecureBaseURL), VARDEL_SLOT(ISAXXMLReader, parse),
        VARDEL_SLOT(ISAXXMLReader, parseURL)}},
      {&kIidSaxContentHandler,
       L"ISAXContentHandler",
       {VARDEL_SLOT(ISAXContentHandler, putDocumentLocator),
        VARDEL_SLOT(ISAXContentHandler, startDocument),
        VARDEL_SLOT(ISAXContentHandler, endDocument),
        VARDEL_SLOT(ISAXContentHandler, startPrefixMapping),
        VARDEL_SLOT(ISAXContentHandler, endPrefixMapping),
        VARDEL_SLOT(ISAXContentHandler, startElement), VARDEL_SLOT(ISAXContentHandler, endElement),
        VARDEL_SLOT(ISAXContentHandler, characters),
        VARDEL_SLOT(ISAXContentHandler, ignorableWhitespace),
        VARDEL_SLOT(ISAXContentHandler, processingInstruction),
        VARDEL_SLOT(ISAXContentHandler, skippedEntity)}},
      {&kIidSaxErrorHandler,
       L"ISAXErrorHandler",
       {VARDEL_SLOT(ISAXErrorHandler, error), VARDEL_SLOT(ISAXErrorHandler, fatalError),
        VARDEL_SLOT(ISAXErrorHandler, ignorableWarning)}},
      {&kIidSaxLocator,
       L"ISAXLocator",
       {VARDEL_SLOT(ISAXLocator, getColumnNumber), VARDEL_SLOT(ISAXLocator, getLineNumber),
        VARDEL_SLOT(ISAXLocator, getPublicId), VARDEL_SLOT(ISAXLocator, getSystemId)}},
      {&kIidSaxAttributes,
       L"ISAXAttributes",
       {VARDEL_SLOT(ISAXAttributes, getLength), VARDEL_SLOT(ISAXAttributes, getURI),
        VARDEL_SLOT(ISAXAttributes, getLocalName), VARDEL_SLOT(ISAXAttributes, getQName),
        VARDEL_SLOT(ISAXAttributes, getName), VARDEL_SLOT(ISAXAttributes, getIndexFromName),
        VARDEL_SLOT(ISAXAttributes, getIndexFromQName), VARDEL_SLOT(ISAXAttributes, getType),
        VARDEL_SLOT(ISAXAttributes, getTypeFromName), VARDEL_SLOT(ISAXAttributes, getTypeFromQName),
        VARDEL_SLOT(ISAXAttributes, getValue), VARDEL_SLOT(ISAXAttributes, getValueFromName),
        VARDEL_SLOT(ISAXAttributes, getValueFromQName)}},
  };
  return all;
}

#undef VARDEL_SLOT

class SimMsxmlWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The result is kept rather than asserted. S_FALSE, for a thread already initialised in this
    // mode, is a success too and needs its own CoUninitialize.
    com_ = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // REGKIND_NONE reads the type library without writing anything to the registry.
    ASSERT_HRESULT_SUCCEEDED(LoadTypeLibEx(L"msxml6.dll", REGKIND_NONE, library_.Out()));
  }
  void TearDown() override {
    // The library is a COM object, so it must be released before COM is shut down on this thread;
    // letting the member's destructor do it would be too late.
    library_.Reset();
    if (SUCCEEDED(com_)) CoUninitialize();
  }
  HRESULT com_ = E_FAIL;
  ComRef<ITypeLib> library_;
};

TEST_F(SimMsxmlWinTest, EveryInterfaceIsTheSystemsWithItsMethodsInTheirSlots) {
  for (const Interface& declared : Declared()) {
    SCOPED_TRACE(std::string(declared.name, declared.name + wcslen(declared.name)));
    ComRef<ITypeInfo> info;
    // The lookup goes by identifier, so one that the library does not know fails here; one that
    // belongs to another interface is caught by the name below.
    ASSERT_HRESULT_SUCCEEDED(library_->GetTypeInfoOfGuid(*declared.iid, info.Out()));
    BSTR name = nullptr;
    // MEMBERID_NIL asks for the name of the interface itself instead of one of its methods.
    ASSERT_HRESULT_SUCCEEDED(
        info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr));
    EXPECT_STREQ(declared.name, name);
    SysFreeString(name);

    TYPEATTR* attributes = nullptr;
    ASSERT_HRESULT_SUCCEEDED(info->GetTypeAttr(&attributes));
    std::map<std::wstring, std::ptrdiff_t> slots;
    for (UINT i = 0; i < attributes->cFuncs; ++i) {
      FUNCDESC* function = nullptr;
      ASSERT_HRESULT_SUCCEEDED(info->GetFuncDesc(i, &function));
      BSTR method = nullptr;
      // oVft is a byte offset into the vtable, the same unit that SlotOffset returns, so the two
      // maps compare directly.
      if (SUCCEEDED(info->GetDocumentation(function->memid, &method, nullptr, nullptr, nullptr)))
        slots[method] = function->oVft;
      SysFreeString(method);
      info->ReleaseFuncDesc(function);
    }
    info->ReleaseTypeAttr(attributes);
    // Comparing whole maps also catches a method that is absent on either side, not only one whose
    // offset differs.
    EXPECT_EQ(declared.slots, slots);
  }
}

TEST_F(SimMsxmlWinTest, TheReaderClassIsTheOneOfItsProgId) {
  CLSID clsid{};
  ASSERT_HRESULT_SUCCEEDED(CLSIDFromProgID(L"Msxml2.SAXXMLReader.6.0", &clsid));
  EXPECT_TRUE(IsEqualCLSID(kClsidSaxXmlReader60, clsid));
  ComRef<ISAXXMLReader> reader;
  // Creating the object shows that this class really answers to the declared reader identifier.
  // The reference is local, so it goes before TearDown ends COM.
  EXPECT_HRESULT_SUCCEEDED(CoCreateInstance(kClsidSaxXmlReader60, nullptr, CLSCTX_INPROC_SERVER,
                                            kIidSaxXmlReader,
                                            reinterpret_cast<void**>(reader.Out())));
}

}  // namespace
