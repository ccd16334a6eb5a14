// The wrappers against an automation object that the system's own machinery
// makes: a type description from CreateDispTypeInfo and a dispatch
// implementation from CreateStdDispatch over a small C++ object. The system
// checks the calling convention that a real server expects: argument order,
// the named argument of a put, by-reference types, and failing methods
// turned into server exceptions. It also accepts surplus arguments silently,
// so each test checks what arrived, not only the status.
#include <gtest/gtest.h>

#include <string>

#include "VardelServicesWrappersV07.h"

namespace {

// A failure code of the gadget's own. The wrapper is expected to return exactly this value, not
// the general DISP_E_EXCEPTION that Invoke reports for a raised exception.
constexpr HRESULT kGadgetFault = static_cast<HRESULT>(0x80040210u);
constexpr const wchar_t* kFaultText = L"the gadget is out of order";

// Keeps a null BSTR apart from an empty one, which a plain conversion would blur. The length comes
// from the BSTR itself, and the string stays with its owner.
std::wstring TextOf(BSTR b) {
  return b ? std::wstring(b, SysStringLen(b)) : std::wstring(L"(null)");
}

// The object behind the dispatch implementation. Its virtual functions are
// the members of the type description, in the same order: the member's index
// is its slot in the object's function table.
class Gadget final {
 public:
  // DISPID 1: the project file name (BSTR get and put).
  virtual BSTR STDMETHODCALLTYPE GetFilename() { return SysAllocString(filename.c_str()); }
  // Copies the text; the BSTR still belongs to the caller, so it is not freed here.
  virtual void STDMETHODCALLTYPE PutFilename(BSTR value) { filename = TextOf(value); }
  // DISPID 2: the online path (BSTR get).
  virtual BSTR STDMETHODCALLTYPE GetOnlinePath() { return SysAllocString(L"Z:\\online"); }
  // DISPID 100: does the file exist (BSTR, BOOL, BOOL by reference; a text).
  virtual BSTR STDMETHODCALLTYPE FileExists(BSTR name, VARIANT_BOOL flag, VARIANT_BOOL* exists) {
    // Recorded before *exists is overwritten, so the text shows the value that came in.
    // VARIANT_TRUE prints as -1, which tells it apart from a BOOL TRUE of 1.
    arrived = L"FileExists(" + TextOf(name) + L"," + std::to_wstring(flag) + L"," +
              std::to_wstring(*exists) + L")";
    *exists = name && TextOf(name) == filename ? VARIANT_TRUE : VARIANT_FALSE;
    // The returned BSTR passes to the caller, which has to free it.
    return SysAllocString(L"checked");
  }
  // DISPID 101: merge (three BOOLs).
  virtual void STDMETHODCALLTYPE Merge(VARIANT_BOOL a, VARIANT_BOOL b, VARIANT_BOOL c) {
    // The three flags are written in parameter order, so the text shows which value landed in
    // which place.
    arrived = L"Merge(" + std::to_wstring(a) + L"," + std::to_wstring(b) + L"," +
              std::to_wstring(c) + L")";
  }
  // DISPIDs 3, 4, 5: a long, a short and a BOOL property.
  virtual LONG STDMETHODCALLTYPE GetCount() { return count; }
  // Count, Level and Enabled store the value as it arrives, without converting it, so a test can
  // read the field and see what the wrapper really sent.
  virtual void STDMETHODCALLTYPE PutCount(LONG value) { count = value; }
  virtual SHORT STDMETHODCALLTYPE GetLevel() { return level; }
  virtual void STDMETHODCALLTYPE PutLevel(SHORT value) { level = value; }
  virtual VARIANT_BOOL STDMETHODCALLTYPE GetEnabled() { return enabled; }
  virtual void STDMETHODCALLTYPE PutEnabled(VARIANT_BOOL value) { enabled = value; }
  // DISPID 6: every by-value type; answers what arrived.
  virtual BSTR STDMETHODCALLTYPE Describe(SHORT i2, LONG i4, BSTR text, VARIANT_BOOL flag,
                                          VARIANT any) {
    // The type number comes first and the value follows only for the two types the tests send with
    // content: a VT_I4 of 99 gives "vt3:99", an empty variant just "vt0".
    std::wstring anyText = L"vt" + std::to_wstring(any.vt);
    if (any.vt == VT_I4) anyText += L":" + std::to_wstring(any.lVal);
    if (any.vt == VT_BSTR) anyText += L":" + TextOf(any.bstrVal);
    const std::wstring out = std::to_wstring(i2) + L"|" + std::to_wstring(i4) + L"|" +
                             TextOf(text) + L"|" + std::to_wstring(flag) + L"|" + anyText;
    return SysAllocString(out.c_str());
  }
  // DISPID 7: every by-reference type; records what arrived, writes back.
  virtual HRESULT STDMETHODCALLTYPE Exchange(LONG* number, BSTR* text, VARIANT_BOOL* flag,
                                             VARIANT* any) {
    // All four incoming values are noted before the first of them is replaced below.
    arrived = std::to_wstring(*number) + L"|" + TextOf(*text) + L"|" + std::to_wstring(*flag) +
              L"|vt" + std::to_wstring(any->vt);
    *number = -*number - 1;
    // For an in-out BSTR the callee frees the old string before storing a new one. Without this
    // the caller's string would leak, since the caller only sees the replacement.
    SysFreeString(*text);
    *text = SysAllocString(L"from the server");
    *flag = *flag ? VARIANT_FALSE : VARIANT_TRUE;
    // Releases whatever the caller's variant held, for the same reason, before its type and
    // content are set by hand.
    VariantClear(any);
    any->vt = VT_BSTR;
    any->bstrVal = SysAllocString(L"a variant");
    return S_OK;
  }
  // DISPID 8: fails with a description, the way a server raises an exception.
  virtual HRESULT STDMETHODCALLTYPE Fault() {
    // Error information is attached to the thread, not returned. The dispatch implementation
    // collects it when the method returns a failing HRESULT and fills the exception's description
    // from it.
    ICreateErrorInfo* create = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
      create->SetDescription(const_cast<LPOLESTR>(kFaultText));
      create->SetSource(const_cast<LPOLESTR>(L"Gadget"));
      IErrorInfo* info = nullptr;
      if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
        // The thread keeps its own reference to the error object, so both local references are
        // released here.
        SetErrorInfo(0, info);
        info->Release();
      }
      create->Release();
    }
    return kGadgetFault;
  }

  // The tests that read the file name before putting one expect this starting value.
  std::wstring filename = L"start.prj";
  // Holds the text of the latest call to a recording method; each such call overwrites it.
  std::wstring arrived;
  LONG count = 0;
  SHORT level = 0;
  VARIANT_BOOL enabled = VARIANT_FALSE;
};

// The parameter tables are writable globals because PARAMDATA takes a non-const name pointer and
// the member table refers to them by address.
PARAMDATA g_bstrValue[] = {{const_cast<OLECHAR*>(L"value"), VT_BSTR}};
PARAMDATA g_i4Value[] = {{const_cast<OLECHAR*>(L"value"), VT_I4}};
PARAMDATA g_i2Value[] = {{const_cast<OLECHAR*>(L"value"), VT_I2}};
PARAMDATA g_boolValue[] = {{const_cast<OLECHAR*>(L"value"), VT_BOOL}};
// The order is the declared order of the C++ parameters. The VT_BYREF bit has to match a pointer
// parameter, because the system builds the stack of the call from these types.
PARAMDATA g_fileExists[] = {{const_cast<OLECHAR*>(L"name"), VT_BSTR},
                            {const_cast<OLECHAR*>(L"flag"), VT_BOOL},
                            {const_cast<OLECHAR*>(L"exists"), VT_BOOL | VT_BYREF}};
PARAMDATA g_merge[] = {{const_cast<OLECHAR*>(L"a"), VT_BOOL},
                       {const_cast<OLECHAR*>(L"b"), VT_BOOL},
                       {const_cast<OLECHAR*>(L"c"), VT_BOOL}};
PARAMDATA g_describe[] = {{const_cast<OLECHAR*>(L"i2"), VT_I2},
                          {const_cast<OLECHAR*>(L"i4"), VT_I4},
                          {const_cast<OLECHAR*>(L"text"), VT_BSTR},
                          {const_cast<OLECHAR*>(L"flag"), VT_BOOL},
                          {const_cast<OLECHAR*>(L"any"), VT_VARIANT}};
// The four entries mirror the pointer parameters of Exchange; a type without VT_BYREF here would
// pass a value where the method expects an address.
PARAMDATA g_exchange[] = {{const_cast<OLECHAR*>(L"number"), VT_I4 | VT_BYREF},
                          {const_cast<OLECHAR*>(L"text"), VT_BSTR | VT_BYREF},
                          {const_cast<OLECHAR*>(L"flag"), VT_BOOL | VT_BYREF},
                          {const_cast<OLECHAR*>(L"any"), VT_VARIANT | VT_BYREF}};

// Fills one row of the type description. The index is the function-table slot that is called,
// while the id is what callers name, so a get and a put share an id but have different indexes.
// VT_EMPTY as result stands for a void function, VT_HRESULT for one whose return value is a
// status.
METHODDATA Member(const wchar_t* name, PARAMDATA* params, UINT count, DISPID id, UINT index,
                  WORD kind, VARTYPE result) {
  return METHODDATA{const_cast<OLECHAR*>(name), params, id, index, CC_STDCALL, count, kind, result};
}

// Builds a new gadget and dispatch object for each test, so values put by one test are not seen by
// the next. Wrappers are locals of the test body and are destroyed before TearDown counts the
// references.
class StdDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // S_FALSE, for a thread that is already initialised, also counts as success and is balanced by
    // CoUninitialize in TearDown as well.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    // Rows have to follow the order of the virtual functions in Gadget: the fifth argument counts
    // 0 to 13 in step with the array position. A function inserted in the middle of Gadget shifts
    // the later slots, and the rows have to follow.
    members_[0] =
        Member(L"TopolisProjectFilename", nullptr, 0, 1, 0, DISPATCH_PROPERTYGET, VT_BSTR);
    members_[1] =
        Member(L"TopolisProjectFilename", g_bstrValue, 1, 1, 1, DISPATCH_PROPERTYPUT, VT_EMPTY);
    members_[2] = Member(L"TopolisOnlinePath", nullptr, 0, 2, 2, DISPATCH_PROPERTYGET, VT_BSTR);
    members_[3] =
        Member(L"TopolisProjectFileExists", g_fileExists, 3, 100, 3, DISPATCH_METHOD, VT_BSTR);
    members_[4] =
        Member(L"MergeToTopolisProjectFile", g_merge, 3, 101, 4, DISPATCH_METHOD, VT_EMPTY);
    members_[5] = Member(L"Count", nullptr, 0, 3, 5, DISPATCH_PROPERTYGET, VT_I4);
    members_[6] = Member(L"Count", g_i4Value, 1, 3, 6, DISPATCH_PROPERTYPUT, VT_EMPTY);
    members_[7] = Member(L"Level", nullptr, 0, 4, 7, DISPATCH_PROPERTYGET, VT_I2);
    members_[8] = Member(L"Level", g_i2Value, 1, 4, 8, DISPATCH_PROPERTYPUT, VT_EMPTY);
    members_[9] = Member(L"Enabled", nullptr, 0, 5, 9, DISPATCH_PROPERTYGET, VT_BOOL);
    members_[10] = Member(L"Enabled", g_boolValue, 1, 5, 10, DISPATCH_PROPERTYPUT, VT_EMPTY);
    members_[11] = Member(L"Describe", g_describe, 5, 6, 11, DISPATCH_METHOD, VT_BSTR);
    // Exchange and Fault are described as returning VT_HRESULT, so a failing return value is
    // treated as a failed call and not handed back as a result.
    members_[12] = Member(L"Exchange", g_exchange, 4, 7, 12, DISPATCH_METHOD, VT_HRESULT);
    members_[13] = Member(L"Fault", nullptr, 0, 8, 13, DISPATCH_METHOD, VT_HRESULT);
    INTERFACEDATA description = {members_, kMembers};

    // The description comes as a coclass; the dispatch implementation needs
    // its interface.
    ITypeInfo* coclass = nullptr;
    ASSERT_EQ(S_OK, CreateDispTypeInfo(&description, LOCALE_SYSTEM_DEFAULT, &coclass));
    HREFTYPE ref = 0;
    ASSERT_EQ(S_OK, coclass->GetRefTypeOfImplType(0, &ref));
    ASSERT_EQ(S_OK, coclass->GetRefTypeInfo(ref, &interface_));
    // The interface description holds its own reference from GetRefTypeInfo, so the coclass can
    // go.
    coclass->Release();
    IUnknown* unknown = nullptr;
    // No outer object is given, so there is no aggregation. The gadget is passed as a plain
    // address and is not reference counted; the fixture keeps it alive.
    ASSERT_EQ(S_OK, CreateStdDispatch(nullptr, &gadget_, interface_, &unknown));
    ASSERT_EQ(S_OK, unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch_)));
    // After this, dispatch_ holds the only reference, which is what lets TearDown expect a count
    // of zero.
    unknown->Release();
  }

  void TearDown() override {
    // The pointers can still be null when an assertion in SetUp ended it early.
    if (dispatch_) {
      // Gives up the fixture's last reference. A result above zero means that a wrapper took a
      // reference and did not return it.
      EXPECT_EQ(0u, dispatch_->Release()) << "a wrapper kept a reference";
    }
    if (interface_) interface_->Release();
    CoUninitialize();
  }

  // The object to attach: the caller's reference passes to the wrapper.
  IDispatch* HandOver() {
    // A wrapper built with TRUE releases the pointer when it is done, so it needs a reference
    // apart from the fixture's.
    dispatch_->AddRef();
    return dispatch_;
  }

  // Has to equal the number of rows filled in SetUp, since it is also the count given to the
  // system.
  static constexpr UINT kMembers = 14;
  METHODDATA members_[kMembers] = {};
  // Lives until the fixture is destroyed, after TearDown has released the dispatch object that
  // calls into it.
  Gadget gadget_;
  ITypeInfo* interface_ = nullptr;
  IDispatch* dispatch_ = nullptr;
};

TEST_F(StdDispatchTest, PropertiesOfEveryTypeGoAndComeBack) {
  VardelServicesDispatchDriver driver(HandOver(), TRUE);
  // The value needs more than 16 bits and is negative, so a put that truncated it or lost its sign
  // would show in the gadget.
  EXPECT_EQ(S_OK, driver.SetLong(3, -123456));
  EXPECT_EQ(-123456, gadget_.count);
  long number = 0;
  EXPECT_EQ(S_OK, driver.GetLong(3, &number));
  EXPECT_EQ(-123456, number);

  EXPECT_EQ(S_OK, driver.SetShort(4, -321));
  EXPECT_EQ(-321, gadget_.level);
  short level = 0;
  EXPECT_EQ(S_OK, driver.GetShort(4, &level));
  EXPECT_EQ(-321, level);

  // A nonzero BOOL other than TRUE has to arrive as VARIANT_TRUE: 7 is sent, -1 is stored, and the
  // get below returns 1.
  EXPECT_EQ(S_OK, driver.SetBOOL(5, 7));
  EXPECT_EQ(VARIANT_TRUE, gadget_.enabled);
  BOOL enabled = FALSE;
  EXPECT_EQ(S_OK, driver.GetBOOL(5, &enabled));
  EXPECT_EQ(TRUE, enabled);
  // Both states are checked, so a get that answers TRUE regardless would fail.
  EXPECT_EQ(S_OK, driver.SetBOOL(5, FALSE));
  EXPECT_EQ(VARIANT_FALSE, gadget_.enabled);
  EXPECT_EQ(S_OK, driver.GetBOOL(5, &enabled));
  EXPECT_EQ(FALSE, enabled);
}

TEST_F(StdDispatchTest, AWrapperGetsAndPutsItsStringProperties) {
  IDispTopolisSrv bridge(HandOver(), TRUE);
  CString name;
  EXPECT_EQ(S_OK, bridge.GetTopolisProjectFilename(&name));
  EXPECT_TRUE(name == L"start.prj");
  // The characters outside ASCII show that the text travels as wide characters and is not narrowed
  // on the way.
  EXPECT_EQ(S_OK, bridge.SetTopolisProjectFilename(L"plant \x00e9\x4e2d.prj"));
  EXPECT_EQ(L"plant \x00e9\x4e2d.prj", gadget_.filename);
  // The BSTR overload hands its string to the caller, unlike the CString overload, so the test
  // frees it.
  BSTR raw = nullptr;
  EXPECT_EQ(S_OK, bridge.GetTopolisProjectFilename(&raw));
  EXPECT_EQ(L"plant \x00e9\x4e2d.prj", TextOf(raw));
  SysFreeString(raw);
  EXPECT_EQ(S_OK, bridge.GetTopolisOnlinePath(&name));
  EXPECT_TRUE(name == L"Z:\\online");
}

TEST_F(StdDispatchTest, AWrapperMethodSendsItsArgumentsInOrderAndGetsTheReferenceBack) {
  IDispTopolisSrv bridge(HandOver(), TRUE);
  BOOL exists = TRUE;
  CString result;
  // The incoming TRUE reaches the server as -1 in VARIANT_BOOL form. The name matches the stored
  // file name, so TRUE is written back and converted to a BOOL again.
  EXPECT_EQ(S_OK, bridge.TopolisProjectFileExists(L"start.prj", TRUE, &exists, &result));
  EXPECT_EQ(L"FileExists(start.prj,-1,-1)", gadget_.arrived);
  EXPECT_TRUE(result == L"checked");
  EXPECT_EQ(TRUE, exists);

  // Set to TRUE again so that the FALSE expected afterwards can only come from the server's
  // answer.
  exists = TRUE;
  EXPECT_EQ(S_OK, bridge.TopolisProjectFileExists(L"other.prj", FALSE, &exists, &result));
  EXPECT_EQ(L"FileExists(other.prj,0,-1)", gadget_.arrived);
  EXPECT_EQ(FALSE, exists);

  EXPECT_EQ(S_OK, bridge.MergeToTopolisProjectFile(TRUE, FALSE, TRUE));
  EXPECT_EQ(L"Merge(-1,0,-1)", gadget_.arrived);
}

TEST_F(StdDispatchTest, EveryByValueTypeArrivesInItsPlace) {
  VardelServicesDispatchDriver driver(HandOver(), TRUE);
  // Each VTS_ macro is a string literal; written side by side they join into one zero-terminated
  // list of type bytes. The list has to match the variadic arguments below in order and size,
  // because nothing else describes them.
  static const BYTE parms[] = VTS_I2 VTS_I4 VTS_BSTR VTS_BOOL VTS_VARIANT;
  struct Case {
    VARIANT any;
    const wchar_t* expected;
  };
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  number.lVal = 99;
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(L"inside");
  VARIANT empty;
  VariantInit(&empty);
  // The copies are shallow: the second case shares its BSTR with text, so only text is cleared
  // afterwards.
  const Case cases[] = {
      {number, L"-7|2000000000|a text|-1|vt3:99"},
      {text, L"-7|2000000000|a text|-1|vt8:inside"},
      {empty, L"-7|2000000000|a text|-1|vt0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    CString result;
    // In a variadic call the short is widened to int, and VTS_I2 tells the helper to narrow it
    // again. The long needs 31 bits, so arguments read at a wrong width would change the result.
    EXPECT_EQ(S_OK, driver.InvokeHelperHR(6, DISPATCH_METHOD, VT_BSTR, &result, parms, short(-7),
                                          2000000000L, L"a text", TRUE, &c.any));
    EXPECT_TRUE(result == c.expected) << std::wstring(result.GetString());
  }
  // The caller's variant is neither changed nor freed.
  EXPECT_EQ(VT_BSTR, text.vt);
  // Reading the string after the calls shows that the wrapper did not take over the caller's
  // variant content.
  EXPECT_EQ(L"inside", TextOf(text.bstrVal));
  VariantClear(&text);

  // A null text travels as a null string.
  CString result;
  // The cast makes the null a pointer-sized argument, as VTS_BSTR expects. TextOf turns the null
  // BSTR into "(null)", so an empty string sent instead would be noticed.
  EXPECT_EQ(S_OK, driver.InvokeHelperHR(6, DISPATCH_METHOD, VT_BSTR, &result, parms, short(1), 2L,
                                        static_cast<LPCWSTR>(nullptr), FALSE, &empty));
  EXPECT_TRUE(result == L"1|2|(null)|0|vt0") << std::wstring(result.GetString());
}

TEST_F(StdDispatchTest, EveryByReferenceTypeComesBack) {
  VardelServicesDispatchDriver driver(HandOver(), TRUE);
  static const BYTE parms[] = VTS_PI4 VTS_PBSTR VTS_PBOOL VTS_PVARIANT;
  long number = 41;
  BSTR text = SysAllocString(L"from the caller");
  BOOL flag = TRUE;
  VARIANT any;
  VariantInit(&any);
  any.vt = VT_I2;
  any.iVal = 5;
  // The helper receives addresses, and the server's answers land in these locals. The number
  // becomes -41 - 1 = -42, and the flag goes out as -1 and comes back as FALSE.
  EXPECT_EQ(S_OK, driver.InvokeHelperHR(7, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, &number,
                                        &text, &flag, &any));
  EXPECT_EQ(L"41|from the caller|-1|vt2", gadget_.arrived);
  EXPECT_EQ(-42, number);
  EXPECT_EQ(L"from the server", TextOf(text));
  EXPECT_EQ(FALSE, flag);
  ASSERT_EQ(VT_BSTR, any.vt);
  EXPECT_EQ(L"a variant", TextOf(any.bstrVal));
  // The caller's original string was freed by Exchange; this frees the server's replacement, which
  // now belongs to the caller.
  SysFreeString(text);
  VariantClear(&any);
}

TEST_F(StdDispatchTest, AFailingMethodIsAServerExceptionWithItsDescription) {
  VardelServicesDispatchDriver driver(HandOver(), TRUE);
  // The status returned is the method's own failure code, and the text set by Fault ends up in the
  // wrapper's error description.
  EXPECT_EQ(kGadgetFault, driver.InvokeHelperHR(8, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr));
  EXPECT_TRUE(driver.GetErrorDescription() == kFaultText)
      << std::wstring(driver.GetErrorDescription().GetString());
  // A later success clears the description.
  long number = 0;
  // A successful call on the same wrapper has to drop the old text, or a later reader would take
  // it for a current error.
  EXPECT_EQ(S_OK, driver.GetLong(3, &number));
  EXPECT_TRUE(driver.GetErrorDescription().IsEmpty());
}

TEST_F(StdDispatchTest, AnUnknownMemberIsReportedAsTheSystemAnswersIt) {
  VardelServicesDispatchDriver driver(HandOver(), TRUE);
  long number = 0;
  // DISPID 55 has no row in the member table. The test asks only that some description is present,
  // not for its wording.
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND, driver.GetLong(55, &number));
  EXPECT_FALSE(driver.GetErrorDescription().IsEmpty());
}

}  // namespace
