// InvokeHelperHR has two forms: the typed one, which every call with
// arguments compiled against the header chooses, and the va_list one in the
// export table, which callers built earlier (or through a member pointer)
// reach. Both must make the same call and report the same outcome.
#include <functional>
#include <string>
#include <vector>

#include "core_test_support.h"

namespace core_tests {
namespace {

using Driver = VardelServicesDispatchDriver;
using VarargsForm = long (Driver::*)(long, unsigned short, unsigned short, void*, const BYTE*, ...);
constexpr VarargsForm kVarargs = &Driver::InvokeHelperHR;

// The caller's variables of one call, set afresh before each form runs.
struct Locals {
  long number = 0;
  long result = 0;
  BOOL flag = FALSE;
  BSTR text = nullptr;
  VARIANT inOut;
  VARIANT byValue;
  Locals() {
    VariantInit(&inOut);
    VariantInit(&byValue);
    byValue.vt = VT_I4;
    byValue.lVal = 77;
  }
  Locals(const Locals&) = delete;
  Locals& operator=(const Locals&) = delete;
  ~Locals() {
    SysFreeString(text);
    VariantClear(&inOut);
  }
};

// Calls through the typed form, or through the va_list one with the very
// same arguments.
template <class... Args>
long Invoke(Driver& d, bool varargs, long dispid, WORD flags, VARTYPE vt, void* ret,
            const BYTE* codes, Args... args) {
  return varargs ? (d.*kVarargs)(dispid, flags, vt, ret, codes, args...)
                 : d.InvokeHelperHR(dispid, flags, vt, ret, codes, args...);
}

const BYTE* Codes(const char* codes) { return reinterpret_cast<const BYTE*>(codes); }

struct FormCase {
  const char* name;
  Answer answer;
  HRESULT status;
  std::function<long(Driver&, bool varargs, Locals&)> call;
};

// What one form left: status, description, what arrived, the variables.
struct Seen {
  long status = 0;
  std::wstring description;
  std::vector<Call> calls;
  long number = 0;
  long result = 0;
  BOOL flag = FALSE;
  std::wstring text;
  bool textNull = true;
  VARTYPE inOutType = VT_EMPTY;
  long allocations = 0;  // through the platform layer's gate, during the call
};

// A number that does not fit in 32 bits where long is wider (0 elsewhere).
constexpr long kWide = sizeof(long) > 4 ? static_cast<long>(INT32_MAX) + 1 : 0;

TEST_F(CoreTest, BothFormsOfTheCallMakeTheSameCallAndOutcome) {
  const FormCase cases[] = {
    {"every by-value code", Answer::Ok(Value::I4(3)), S_OK,
     [](Driver& d, bool v, Locals& l) {
       return Invoke(d, v, 10, DISPATCH_METHOD, VT_I4, &l.result,
                     Codes(VTS_I2 VTS_I4 VTS_BSTR VTS_BOOL VTS_VARIANT VTS_BSTR),
                     static_cast<short>(-2), -5L, L"text", TRUE, &l.byValue,
                     static_cast<LPCWSTR>(nullptr));
     }},
    {"by-reference codes written back",
     Answer::Ok()
         .Write(0, Value::I4(-9))
         .Write(1, Value::Str(L"back"))
         .Write(2, Value::Bool(true))
         .Write(3, Value::Str(L"variant")),
     S_OK,
     [](Driver& d, bool v, Locals& l) {
       l.number = 4;
       return Invoke(d, v, 11, DISPATCH_METHOD, VT_EMPTY, nullptr,
                     Codes(VTS_PI4 VTS_PBSTR VTS_PBOOL VTS_PVARIANT), &l.number, &l.text, &l.flag,
                     &l.inOut);
     }},
    {"put names its value", Answer::Ok(), S_OK,
     [](Driver& d, bool v, Locals&) {
       return Invoke(d, v, 12, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, Codes(VTS_BSTR), L"put");
     }},
    {"result converted", Answer::Ok(Value::Str(L"42")), S_OK,
     [](Driver& d, bool v, Locals& l) {
       return Invoke(d, v, 13, DISPATCH_PROPERTYGET, VT_I4, &l.result, Codes(VTS_I4), 1L);
     }},
    {"server exception",
     Answer::Exception(static_cast<SCODE>(0x80045001u), L"refused", 0, L"source"),
     static_cast<HRESULT>(0x80045001u),
     [](Driver& d, bool v, Locals&) {
       return Invoke(d, v, 14, DISPATCH_METHOD, VT_EMPTY, nullptr, Codes(VTS_BOOL), FALSE);
     }},
    {"null pointer refused before the call", Answer::Ok(), E_POINTER,
     [](Driver& d, bool v, Locals&) {
       return Invoke(d, v, 15, DISPATCH_METHOD, VT_EMPTY, nullptr, Codes(VTS_BSTR VTS_PI4), L"x",
                     static_cast<long*>(nullptr));
     }},
    {"number outside 32 bits", Answer::Ok(), kWide != 0 ? DISP_E_OVERFLOW : S_OK,
     [](Driver& d, bool v, Locals&) {
       return Invoke(d, v, 16, DISPATCH_METHOD, VT_EMPTY, nullptr, Codes(VTS_BSTR VTS_I4), L"x",
                     kWide);
     }},
    {"unknown code", Answer::Ok(), DISP_E_BADVARTYPE,
     [](Driver& d, bool v, Locals&) {
       return Invoke(d, v, 17, DISPATCH_METHOD, VT_EMPTY, nullptr, Codes("\x05"), 1);
     }},
    // The first refusal in code order is answered, and only the strings
    // before it are made.
    {"number outside 32 bits between two strings", Answer::Ok(),
     kWide != 0 ? DISP_E_OVERFLOW : S_OK,
     [](Driver& d, bool v, Locals&) {
       return Invoke(d, v, 19, DISPATCH_METHOD, VT_EMPTY, nullptr, Codes(VTS_BSTR VTS_I4 VTS_BSTR),
                     L"a", kWide, L"b");
     }},
    {"number outside 32 bits before a string", Answer::Ok(), kWide != 0 ? DISP_E_OVERFLOW : S_OK,
     [](Driver& d, bool v, Locals&) {
       return Invoke(d, v, 20, DISPATCH_METHOD, VT_EMPTY, nullptr, Codes(VTS_I4 VTS_BSTR), kWide,
                     L"a");
     }},
    {"unknown code after a string", Answer::Ok(), DISP_E_BADVARTYPE,
     [](Driver& d, bool v, Locals&) {
       return Invoke(d, v, 21, DISPATCH_METHOD, VT_EMPTY, nullptr, Codes("\x08\x05"), L"a", 1);
     }},
#if !defined(_WIN32)  // the allocation switch covers the layer's own strings only
    {"string argument that cannot be made", Answer::Ok(), E_UNEXPECTED,
     [](Driver& d, bool v, Locals&) {
       platform_alloc::FailNth(1);
       const long status =
           Invoke(d, v, 18, DISPATCH_METHOD, VT_EMPTY, nullptr, Codes(VTS_BSTR), L"x");
       platform_alloc::FailNth(0);
       return status;
     }},
    {"string that cannot be made before a number outside 32 bits", Answer::Ok(), E_UNEXPECTED,
     [](Driver& d, bool v, Locals&) {
       platform_alloc::FailNth(1);
       const long status = Invoke(d, v, 22, DISPATCH_METHOD, VT_EMPTY, nullptr,
                                  Codes(VTS_BSTR VTS_I4), L"x", kWide);
       platform_alloc::FailNth(0);
       return status;
     }},
#endif
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    Seen seen[2];
    for (int form = 0; form < 2; ++form) {
      Driver driver(&server, FALSE);
      driver.ReportBadPointerError();  // an earlier description, for the call to replace or clear
      server.ClearCalls();
      server.SetDefault(c.answer);
      Locals locals;
      Seen& s = seen[form];
      const long before = platform_alloc::AllocationCount();
      s.status = c.call(driver, form == 1, locals);
      s.allocations = platform_alloc::AllocationCount() - before;
      s.description = Text(driver.GetErrorDescription());
      s.calls = server.Calls();
      s.number = locals.number;
      s.result = locals.result;
      s.flag = locals.flag;
      s.textNull = locals.text == nullptr;
      if (locals.text) s.text = locals.text;
      s.inOutType = locals.inOut.vt;
    }
    const Seen& typed = seen[0];
    const Seen& varargs = seen[1];
    EXPECT_EQ(c.status, typed.status);
    EXPECT_EQ(typed.status, varargs.status);
    EXPECT_EQ(typed.description, varargs.description);
    EXPECT_EQ(typed.number, varargs.number);
    EXPECT_EQ(typed.result, varargs.result);
    EXPECT_EQ(typed.flag, varargs.flag);
    EXPECT_EQ(typed.textNull, varargs.textNull);
    EXPECT_EQ(typed.text, varargs.text);
    EXPECT_EQ(typed.inOutType, varargs.inOutType);
    EXPECT_EQ(typed.allocations, varargs.allocations);
    ASSERT_EQ(typed.calls.size(), varargs.calls.size());
    for (size_t k = 0; k < typed.calls.size(); ++k) {
      const Call& a = typed.calls[k];
      const Call& b = varargs.calls[k];
      EXPECT_EQ(a.dispid, b.dispid);
      EXPECT_EQ(a.flags, b.flags);
      EXPECT_EQ(a.named, b.named);
      EXPECT_EQ(a.hadResult, b.hadResult);
      ASSERT_EQ(a.args.size(), b.args.size());
      // By-reference temporaries sit at different addresses; type and value
      // must agree.
      for (size_t i = 0; i < a.args.size(); ++i) {
        EXPECT_EQ(a.args[i].vt, b.args[i].vt) << "argument " << i;
        EXPECT_EQ(a.args[i].value, b.args[i].value) << "argument " << i;
      }
    }
  }
  server.SetDefault(Answer::Ok());
}

}  // namespace
}  // namespace core_tests
