// What the simulator's objects answer to calls that the wrappers never make:
// unknown members, wrong kinds, counts and types, puts without their named
// argument, and the exception information of a failure.
#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include "sim_support.h"

namespace sim_tests {
namespace {

// Builds one raw call; arguments in the caller's order.
struct RawCall {
  std::vector<VARIANT> args;  // caller's order
  bool put = false;
  // A marker that Invoke overwrites when it reports the position of a bad argument.
  UINT argErr = 12345;
  // Zeroed because the destructor frees its strings even if no call filled them in; SysFreeString
  // ignores null.
  EXCEPINFO info{};
  VARIANT result;

  RawCall() { VariantInit(&result); }
  // The caller of Invoke owns the exception strings, the result and the arguments. Pass a RawCall
  // by reference, since a copy would free the same strings twice.
  ~RawCall() {
    for (VARIANT& v : args) VariantClear(&v);
    VariantClear(&result);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
  }
  RawCall& I4(LONG v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    args.push_back(x);
    return *this;
  }
  RawCall& Str(const wchar_t* s) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_BSTR;
    x.bstrVal = SysAllocString(s);
    args.push_back(x);
    return *this;
  }
  // Stores the pointer itself, so the number must outlive the Invoke call. VariantClear does not
  // free what a by-reference argument points to.
  RawCall& ByRefI4(LONG* p) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_BYREF | VT_I4;
    x.plVal = p;
    args.push_back(x);
    return *this;
  }
  HRESULT Invoke(IDispatch* d, DISPID id, WORD flags, bool withInfo = true, bool named = false) {
    // DISPPARAMS holds the arguments last first: a path, a 0 and a pointer go in as pointer, 0,
    // path. The copy is shallow, and args keeps ownership of the strings.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID namedId = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), named ? &namedId : nullptr,
                      static_cast<UINT>(reversed.size()), named ? 1u : 0u};
    // Drops the result of an earlier call, so that one RawCall can be invoked repeatedly.
    VariantClear(&result);
    return d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result,
                     withInfo ? &info : nullptr, &argErr);
  }
};

class SimDispatchTest : public SimTest {
 protected:
  IDispatch* Root() { return root.m_lpDispatch; }
};

TEST_F(SimDispatchTest, RefusesWhatARealServerRefuses) {
  const std::wstring sample = SamplePath();
  struct Case {
    const char* what;
    DISPID id;
    WORD flags;
    std::function<void(RawCall&)> args;
    HRESULT status;
    // The position counts in the reversed order that Invoke receives: 0 is the last argument, and
    // the second of three is 1.
    UINT argErr;  // 12345: not written
  };
  const std::vector<Case> cases = {
      {"unknown DISPID", 999, DISPATCH_METHOD, [](RawCall&) {}, DISP_E_MEMBERNOTFOUND, 12345},
      {"a method read as a property", 100, DISPATCH_PROPERTYGET,
       [&](RawCall& c) { c.Str(sample.c_str()); }, DISP_E_MEMBERNOTFOUND, 12345},
      {"a method put", 100, DISPATCH_PROPERTYPUT, [&](RawCall& c) { c.Str(sample.c_str()); },
       DISP_E_MEMBERNOTFOUND, 12345},
      {"too few arguments", 100, DISPATCH_METHOD, [](RawCall&) {}, DISP_E_BADPARAMCOUNT, 12345},
      {"too many arguments", 100, DISPATCH_METHOD, [&](RawCall& c) { c.Str(sample.c_str()).I4(1); },
       DISP_E_BADPARAMCOUNT, 12345},
      {"text where a number goes", 101, DISPATCH_METHOD,
       [](RawCall& c) { c.Str(L"x.vdx").Str(L"many"); }, DISP_E_TYPEMISMATCH, 0},
      {"by value where by reference goes", 120, DISPATCH_METHOD,
       [&](RawCall& c) { c.Str(sample.c_str()).I4(0).I4(0); }, DISP_E_TYPEMISMATCH, 0},
      {"second of three arguments wrong", 120, DISPATCH_METHOD,
       [&](RawCall& c) {
         // Static, because the call is invoked after this lambda has returned and still holds the
         // pointer.
         static LONG v = 0;
         c.Str(sample.c_str()).Str(L"zero").ByRefI4(&v);
       },
       DISP_E_TYPEMISMATCH, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    RawCall call;
    k.args(call);
    EXPECT_EQ(k.status, call.Invoke(Root(), k.id, k.flags));
    EXPECT_EQ(k.argErr, call.argErr);
    EXPECT_EQ(VT_EMPTY, call.result.vt);
  }
  // The root object is the single one alive, so no refused call left an object behind.
  EXPECT_EQ(1, vardel_sim::LiveObjects());
}

TEST_F(SimDispatchTest, NumbersConvertAmongIntegerTypesOnly) {
  {
    // The text "12" is not parsed as a number, and below a VT_BOOL is not taken for one either.
    // Both are the last argument.
    RawCall text;
    text.Str(Temp("n.vdx").c_str()).Str(L"12");
    EXPECT_EQ(DISP_E_TYPEMISMATCH, text.Invoke(Root(), 101, DISPATCH_METHOD));
    EXPECT_EQ(0u, text.argErr);
  }
  {
    RawCall flag;
    flag.Str(Temp("n.vdx").c_str());
    VARIANT b;
    VariantInit(&b);
    b.vt = VT_BOOL;
    b.boolVal = VARIANT_TRUE;
    flag.args.push_back(b);
    EXPECT_EQ(DISP_E_TYPEMISMATCH, flag.Invoke(Root(), 101, DISPATCH_METHOD));
  }
  RawCall call;
  call.Str(Temp("n.vdx").c_str());
  VARIANT small;
  VariantInit(&small);
  // A one-byte integer is widened to the type the member expects, and its 12 arrives as the
  // processor type of the new controller.
  small.vt = VT_UI1;
  small.bVal = 12;
  call.args.push_back(small);
  ASSERT_EQ(S_OK, call.Invoke(Root(), 101, DISPATCH_METHOD));
  ASSERT_EQ(VT_DISPATCH, call.result.vt);
  // FALSE because call.result owns the reference and releases it. The wrapper is declared later
  // and so is destroyed first.
  IDispController c(call.result.pdispVal, FALSE);
  long type = 0;
  ASSERT_EQ(S_OK, c.GetProcessorType(&type));
  EXPECT_EQ(12, type);
}

TEST_F(SimDispatchTest, PutsNeedTheirNamedArgumentAndNothingElseTakesOne) {
  IDispController c;
  Open(SamplePath(), &c);
  IDispatch* d = c.m_lpDispatch;
  {
    RawCall put;
    put.Str(L"Renamed");
    // The same argument is refused without the DISPID_PROPERTYPUT name and accepted with it.
    EXPECT_EQ(DISP_E_PARAMNOTFOUND, put.Invoke(d, 1, DISPATCH_PROPERTYPUT));
    EXPECT_EQ(S_OK, put.Invoke(d, 1, DISPATCH_PROPERTYPUT, true, true));
  }
  {
    RawCall method;
    // A method refuses the put name, even with no arguments in the list.
    EXPECT_EQ(DISP_E_NONAMEDARGS, method.Invoke(d, 102, DISPATCH_METHOD, true, true));
  }
  {
    // A get and a method call flagged together find the get.
    RawCall get;
    // Reading the name also confirms that the accepted put above took effect.
    ASSERT_EQ(S_OK, get.Invoke(d, 1, DISPATCH_METHOD | DISPATCH_PROPERTYGET));
    ASSERT_EQ(VT_BSTR, get.result.vt);
    EXPECT_EQ(std::wstring(L"Renamed"), get.result.bstrVal);
  }
}

TEST_F(SimDispatchTest, FailuresCarryExceptionInformationOrTheirStatus) {
  const std::wstring missing = Temp("missing.vdx");
  RawCall call;
  call.Str(missing.c_str());
  // With room for exception information, the call returns the general DISP_E_EXCEPTION and the
  // actual status, file not found, is in scode.
  ASSERT_EQ(DISP_E_EXCEPTION, call.Invoke(Root(), 100, DISPATCH_METHOD));
  EXPECT_EQ(static_cast<HRESULT>(0x80070002u), call.info.scode);
  EXPECT_EQ(std::wstring(L"VardelSim"), call.info.bstrSource);
  EXPECT_EQ(L"cannot open '" + missing + L"': " + NoSuchFileReason(),
            std::wstring(call.info.bstrDescription));
  EXPECT_EQ(nullptr, call.info.pfnDeferredFillIn);
  EXPECT_EQ(VT_EMPTY, call.result.vt);

  RawCall bare;
  bare.Str(missing.c_str());
  // Without an EXCEPINFO to fill, the actual status is the return value itself.
  EXPECT_EQ(static_cast<HRESULT>(0x80070002u), bare.Invoke(Root(), 100, DISPATCH_METHOD, false));
}

TEST_F(SimDispatchTest, NamesInterfacesAndReferences) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(L"openex")};
  DISPID id = 0;
  // The lookup ignores case, and 120 is the same ID that the refusal cases call directly.
  ASSERT_EQ(S_OK, Root()->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
  EXPECT_EQ(120, id);
  LPOLESTR unknown[] = {const_cast<LPOLESTR>(L"Frobnicate")};
  EXPECT_EQ(DISP_E_UNKNOWNNAME,
            Root()->GetIDsOfNames(IID_NULL, unknown, 1, LOCALE_USER_DEFAULT, &id));
  // The failed lookup overwrites the 120 left by the successful one.
  EXPECT_EQ(DISPID_UNKNOWN, id);

  void* p = nullptr;
  ASSERT_EQ(S_OK, Root()->QueryInterface(IID_IUnknown, &p));
  // QueryInterface added the second reference, and Release returns the count that remains.
  EXPECT_EQ(1u, Root()->Release());
  EXPECT_EQ(E_NOINTERFACE, Root()->QueryInterface(IID_IEnumVARIANT, &p));
  // The refused QueryInterface must clear p, which still held the pointer from the successful one.
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(2u, Root()->AddRef());
  EXPECT_EQ(1u, Root()->Release());
  UINT count = 9;
  EXPECT_EQ(S_OK, Root()->GetTypeInfoCount(&count));
  EXPECT_EQ(0u, count);
}

}  // namespace
}  // namespace sim_tests
