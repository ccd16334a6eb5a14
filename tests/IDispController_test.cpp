// The controller wrapper, member by member: what reaches the server for each
// member and what comes back into its out-parameter, then the same members
// against a failing server, without an attached object and with null
// pointers.
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "core_test_support.h"
#include "ole_counters.h"

namespace controller_tests {
namespace {

using core_tests::Answer;
using core_tests::FakeServer;
using core_tests::kInvalidPointer;
using core_tests::kNullDispatch;
using core_tests::Text;
using core_tests::Value;
using C = IDispController;

// One argument as the server must receive it: its variant type (VT_BYREF
// included) and its value (the pointed-at value for a by-reference one).
using Arg = core_tests::SentArg;

// These helpers build the entries of a row's argument list. The plain ones stand for arguments
// sent by value, each with the variant type that the wrapper must choose for it.
Arg ArgI4(LONG v) { return {VT_I4, Value::I4(v)}; }
Arg ArgStr(const wchar_t* s) { return {VT_BSTR, Value::Str(s)}; }
Arg ArgBool(bool b) { return {VT_BOOL, Value::Bool(b)}; }
// For the by-reference helpers the number is what the caller's variable holds when the call
// starts, so it has to equal the start value in the row's driver. What the server writes back is
// stated in the answer.
Arg ArgRefI4(LONG v) { return {VT_BYREF | VT_I4, Value::I4(v)}; }
Arg ArgRefBool(bool b) { return {VT_BYREF | VT_BOOL, Value::Bool(b)}; }

// Who refuses the member's null pointer: the member itself (before the test
// for an attached object) or InvokeHelperHR (after it).
enum class NullTest { None, Own, Helper };

// Calls the member; `ok` says whether the call is expected to succeed, and the
// lambda checks its out-parameters accordingly (scripted values on success,
// the caller's values on failure). Returns the member's status.
using Drive = std::function<long(C&, bool ok)>;
using DriveNull = std::function<long(C&)>;

// One row serves four tests, so it holds no state of a run. The first six fields are filled by
// braces, and the builders assign the rest afterwards. Where nullTest is not None, driveNull must
// be set, as calling an empty std::function throws.
struct Row {
  std::string name;
  DISPID dispid;
  WORD kind;
  bool result;  // whether the server is asked for a result
  // In parameter order. Output pointers that receive the call's result have no entry here, because
  // they are not sent.
  std::vector<Arg> args;
  // The scripted success. The failure test puts an exception in its place and the other two tests
  // do not use it.
  Answer answer;
  // Runs with ok true and with ok false, so it has to start from fresh variables on every call and
  // judge them by that flag.
  Drive drive{};
  NullTest nullTest = NullTest::None;
  DriveNull driveNull{};  // the member with one of its pointers null
};

constexpr WORD kMethod = DISPATCH_METHOD;
constexpr WORD kGet = DISPATCH_PROPERTYGET;
constexpr WORD kPut = DISPATCH_PROPERTYPUT;

// Values the caller's variables hold before a call; a failed call must leave
// them so.
BSTR const kUntouchedBstr = const_cast<BSTR>(L"untouched");
// Made-up addresses that must not be dereferenced, released or destroyed. The check functions
// compare against them before they touch a pointer. A failed call that stored null would be
// caught, which a null start value could not show.
SAFEARRAY* const kUntouchedArray = reinterpret_cast<SAFEARRAY*>(std::uintptr_t{0x40});
IDispatch* const kUntouchedDispatch = reinterpret_cast<IDispatch*>(std::uintptr_t{0x50});
IUnknown* const kUntouchedUnknown = reinterpret_cast<IUnknown*>(std::uintptr_t{0x60});
// The start text of the string objects. CheckString expects it back after a failure, so a driver
// that uses that function must start from this constant.
constexpr const wchar_t* kBefore = L"before";

// All three values share one type T, so literals need the matching suffix, as in 4242L, or the
// caller names the type, as in ExpectOut<short>. The values for expected and before must differ,
// otherwise a member that writes nothing would pass.
template <class T>
void ExpectOut(bool ok, const T& actual, const T& expected, const T& before) {
  if (ok)
    EXPECT_EQ(expected, actual);
  else
    EXPECT_EQ(before, actual);
}

// Checks a BSTR out-parameter and frees what the caller received.
void CheckBstr(bool ok, BSTR b, const wchar_t* expected) {
  // Returns before any string function sees the pointer: the marker is a plain wide literal
  // without the length field of a BSTR, so it can be neither measured nor freed.
  if (!ok) {
    EXPECT_EQ(kUntouchedBstr, b);
    return;
  }
  // The two assertions leave this function if the member reported success without storing a
  // string. The length and free calls below then do not run on the marker or on null.
  ASSERT_NE(kUntouchedBstr, b);
  ASSERT_NE(nullptr, b);
  // The text is taken by its stored length, so characters after an embedded null would be compared
  // as well.
  EXPECT_EQ(std::wstring(expected), std::wstring(b, SysStringLen(b)));
  SysFreeString(b);
}

// A by-reference BOOL holds the automation boolean that the server stored: its
// low 16 bits say true or false.
bool Says(BOOL flag) { return (static_cast<unsigned>(flag) & 0xFFFFu) != 0; }

// Compares truth and not numbers, because a by-reference flag may hold 0xFFFF where another holds
// 1. The raw number is added to the message, since the comparison itself hides it.
void ExpectFlag(bool ok, BOOL actual, bool expected, bool before) {
  EXPECT_EQ(ok ? expected : before, Says(actual)) << "the variable holds " << actual;
}

// On failure it expects kBefore and not an empty string: a member that clears its string object
// before a failing call would not pass.
void CheckString(bool ok, const CString& s, const wchar_t* expected) {
  EXPECT_EQ(std::wstring(ok ? expected : kBefore), Text(s));
}

// Checks an object out-parameter and releases the reference that came with it.
template <class T>
void CheckObject(bool ok, T* p, IUnknown* expected, T* before) {
  // After a failure the variable still holds the marker, so the function returns without a
  // release.
  if (!ok) {
    EXPECT_EQ(before, p);
    return;
  }
  EXPECT_EQ(expected, static_cast<IUnknown*>(p));
  // EXPECT_EQ does not stop the function. If a member reported success but stored nothing, p would
  // still be the marker, and a release through that address would crash the run in place of a
  // plain failure.
  if (p && p != before) p->Release();
}

// Compares a raw array with a scripted Value by wrapping it in a VARIANT first, because
// ReadVariant turns a VARIANT into a Value.
void CheckArray(bool ok, SAFEARRAY* a, const Value& expected) {
  if (!ok) {
    EXPECT_EQ(kUntouchedArray, a);
    return;
  }
  ASSERT_NE(kUntouchedArray, a);
  VARIANT v;
  VariantInit(&v);
  // A SAFEARRAY* is passed without a type tag, so the tag is set by hand. This fits arrays of
  // strings only; another element type would need its own tag.
  v.vt = VT_ARRAY | VT_BSTR;
  v.parray = a;
  EXPECT_EQ(expected, vardel_testing::ReadVariant(v));
  // The variant took over the array two steps earlier, so clearing it destroys the array and its
  // strings. A separate SafeArrayDestroy would free them twice.
  VariantClear(&v);
}

// The expected list is taken by value so that it can be cleared here. This is the exception to the
// rule that a failure keeps the caller's data: the list must be empty then, and not hold its old
// entry.
void CheckList(bool ok, const CStringArray& list, std::vector<std::wstring> expected) {
  if (!ok) expected.clear();  // the list is emptied before the call
  std::vector<std::wstring> actual;
  for (INT_PTR i = 0; i < list.GetSize(); ++i) actual.push_back(Text(list.GetAt(i)));
  EXPECT_EQ(expected, actual);
}

// --- Row builders for the plain property members ------------------------------

Row GetLongRow(const char* name, DISPID id, long (C::*member)(long*)) {
  // The answer depends on the DISPID: 8 gives -70008 and 47 gives -70047, so each long property
  // has its own number. All of them lie outside the 16-bit range, so a value cut to a short would
  // show.
  Row r{name, id, kGet, true, {}, Answer::Ok(Value::I4(-70000 - id))};
  r.drive = [member, id](C& c, bool ok) {
    // The positive start value differs from every scripted answer, which are all negative. It must
    // still be there after a failed call.
    long v = 4242;
    const long hr = (c.*member)(&v);
    ExpectOut(ok, v, -70000L - id, 4242L);  // sign-extended into long
    return hr;
  };
  r.nullTest = NullTest::Helper;
  r.driveNull = [member](C& c) { return (c.*member)(nullptr); };
  return r;
}

// For members that take a short*. The scripted -2 also checks that the sign is kept in 16 bits.
Row GetShortRow(const char* name, DISPID id, long (C::*member)(short*)) {
  Row r{name, id, kGet, true, {}, Answer::Ok(Value::I2(-2))};
  r.drive = [member](C& c, bool ok) {
    // The second field is a guard placed behind the output. A member that stored 32 bits through
    // the short* would change the 1234 even if the 16-bit value looked right.
    struct {
      short value;
      short next;
    } slot = {77, 1234};
    const long hr = (c.*member)(&slot.value);
    // The type is named because -2 and 77 are ints while the field is a short, and T could not be
    // deduced from both.
    ExpectOut<short>(ok, slot.value, -2, 77);
    EXPECT_EQ(1234, slot.next) << "wrote more than 16 bits";
    return hr;
  };
  r.nullTest = NullTest::Helper;
  r.driveNull = [member](C& c) { return (c.*member)(nullptr); };
  return r;
}

// The result has to be converted: automation's true is -1 in 16 bits, and the caller must see
// exactly TRUE in a 32-bit BOOL. The start value 55 is neither of the two answers.
Row GetBoolRow(const char* name, DISPID id, long (C::*member)(BOOL*)) {
  Row r{name, id, kGet, true, {}, Answer::Ok(Value::Bool(true))};
  r.drive = [member](C& c, bool ok) {
    BOOL v = 55;
    const long hr = (c.*member)(&v);
    ExpectOut<BOOL>(ok, v, TRUE, 55);
    return hr;
  };
  r.nullTest = NullTest::Helper;
  r.driveNull = [member](C& c) { return (c.*member)(nullptr); };
  return r;
}

// The type of the parameter `member` picks the BSTR* overload when a caller writes just
// &C::GetName. The null pointer belongs to NullTest::Own, so it is refused even before the missing
// object is noticed.
Row GetBstrRow(const char* name, DISPID id, long (C::*member)(BSTR*)) {
  Row r{name, id, kGet, true, {}, Answer::Ok(Value::Str(L"text of the property"))};
  r.drive = [member](C& c, bool ok) {
    BSTR b = kUntouchedBstr;
    const long hr = (c.*member)(&b);
    CheckBstr(ok, b, L"text of the property");
    return hr;
  };
  r.nullTest = NullTest::Own;
  r.driveNull = [member](C& c) { return (c.*member)(nullptr); };
  return r;
}

// The same DISPID and answer as the BSTR* form, but the text is copied into a string object, so
// nothing is left to free. Its null pointer is refused later, after the test for an attached
// object, hence NullTest::Helper.
Row GetStringRow(const char* name, DISPID id, long (C::*member)(CString*)) {
  Row r{name, id, kGet, true, {}, Answer::Ok(Value::Str(L"text of the property"))};
  r.drive = [member](C& c, bool ok) {
    CString s(kBefore);
    const long hr = (c.*member)(&s);
    CheckString(ok, s, L"text of the property");
    return hr;
  };
  r.nullTest = NullTest::Helper;
  r.driveNull = [member](C& c) { return (c.*member)(nullptr); };
  return r;
}

// A put has no outputs, so the driver ignores its flag and just returns the status, and no null
// case is set. The value -123456 does not fit in 16 bits and would reveal a wrong argument type.
Row PutLongRow(const char* name, DISPID id, long (C::*member)(long)) {
  Row r{name, id, kPut, false, {ArgI4(-123456)}, Answer::Ok()};
  r.drive = [member](C& c, bool) { return (c.*member)(-123456); };
  return r;
}

// The TRUE has to arrive as VT_BOOL; sent as a plain number it would have the type VT_I4 and not
// match the row.
Row PutBoolRow(const char* name, DISPID id, long (C::*member)(BOOL)) {
  Row r{name, id, kPut, false, {ArgBool(true)}, Answer::Ok()};
  r.drive = [member](C& c, bool) { return (c.*member)(TRUE); };
  return r;
}

// Sends the text as a single VT_BSTR argument and asks for no result. The server's view is
// compared by content, so the driver and the argument list must name the same text.
Row PutStringRow(const char* name, DISPID id, long (C::*member)(LPCWSTR)) {
  Row r{name, id, kPut, false, {ArgStr(L"new value")}, Answer::Ok()};
  r.drive = [member](C& c, bool) { return (c.*member)(L"new value"); };
  return r;
}

// A call without arguments, result or out-parameters.
Row PlainRow(const char* name, DISPID id, long (C::*member)()) {
  // With no arguments and no result, just the DISPID and the call kind tell such members apart, so
  // these two are what the row really checks.
  Row r{name, id, kMethod, false, {}, Answer::Ok()};
  r.drive = [member](C& c, bool) { return (c.*member)(); };
  return r;
}

// A method with one long and nothing back.
Row LongMethodRow(const char* name, DISPID id, long (C::*member)(long)) {
  // The members that use this builder all send 31337, so a mixed-up pair among them is recognised
  // by its DISPID alone.
  Row r{name, id, kMethod, false, {ArgI4(31337)}, Answer::Ok()};
  r.drive = [member](C& c, bool) { return (c.*member)(31337); };
  return r;
}

// A method with (long, string) and nothing back: the program-edit members.
Row EditRow(const char* name, DISPID id, long (C::*member)(long, LPCWSTR)) {
  // The driver's 64 and L"MainRoutine" are repeated in the argument list, and the two places must
  // change together.
  Row r{name, id, kMethod, false, {ArgI4(64), ArgStr(L"MainRoutine")}, Answer::Ok()};
  r.drive = [member](C& c, bool) { return (c.*member)(64, L"MainRoutine"); };
  return r;
}

Row EditFlagRow(const char* name, DISPID id, long (C::*member)(long, LPCWSTR, BOOL)) {
  Row r{name, id, kMethod, false, {ArgI4(65), ArgStr(L"MainTask"), ArgBool(true)}, Answer::Ok()};
  r.drive = [member](C& c, bool) {
    // Passing 9 while the row expects a true VT_BOOL shows that the member tests for nonzero and
    // does not compare with TRUE.
    return (c.*member)(65, L"MainTask", 9);
  };  // any nonzero is true
  return r;
}

// The four import members: inputs, a by-reference long* sent last, and a
// second long* that receives the VT_I4 result and is never sent.
template <class Call>
Row ImportRow(const char* name, DISPID id, std::vector<Arg> inputs, Call call) {
  // The inputs come without the by-reference long, which is added here as the last argument. Its
  // 12 is the start value of inOut in the driver below.
  inputs.push_back(ArgRefI4(12));
  // Must be worked out before the list is moved into the row. Six inputs plus the added one make
  // seven arguments, so the answer then writes to position 6.
  const std::size_t byRefIndex = inputs.size() - 1;
  Row r{name,
        id,
        kMethod,
        true,
        std::move(inputs),
        Answer::Ok(Value::I4(77)).Write(byRefIndex, Value::I4(-5))};
  r.drive = [call](C& c, bool ok) {
    // The 12 is sent and returns as -5, while result starts at 4242, is not sent and receives 77.
    // Different numbers on both paths would show the two pointers being exchanged.
    long inOut = 12;
    long result = 4242;
    const long hr = call(c, &inOut, &result);
    ExpectOut(ok, inOut, -5L, 12L);
    ExpectOut(ok, result, 77L, 4242L);
    return hr;
  };
  r.nullTest = NullTest::Helper;
  // Only the by-reference pointer is null. The result pointer stays valid, so the refusal must
  // come from the test of the sent arguments.
  r.driveNull = [call](C& c) {
    long result = 0;
    return call(c, nullptr, &result);
  };
  return r;
}

// --- The table: one row per server member --------------------------------------

std::vector<Row> ControllerRows(FakeServer& object) {
  // The IUnknown view of the object that the answers hand out. The row lambdas copy this pointer,
  // so the object has to outlive the rows; the tests pass the fixture's own object.
  IUnknown* const obj = static_cast<IUnknown*>(&object);
  std::vector<Row> rows;

  // Properties: identity and project file.
  rows.push_back(GetBstrRow("GetName(BSTR*)", 1, &C::GetName));
  // The BSTR* and CString* forms share one DISPID, so the server cannot tell them apart. They have
  // separate rows because their null tests and ownership of the text differ.
  rows.push_back(GetStringRow("GetName(CString*)", 1, &C::GetName));
  rows.push_back(PutStringRow("SetName", 1, &C::SetName));
  rows.push_back(GetBstrRow("GetDescription(BSTR*)", 2, &C::GetDescription));
  rows.push_back(GetStringRow("GetDescription(CString*)", 2, &C::GetDescription));
  rows.push_back(PutStringRow("SetDescription", 2, &C::SetDescription));
  rows.push_back(GetBstrRow("GetFilePath(BSTR*)", 3, &C::GetFilePath));
  rows.push_back(GetStringRow("GetFilePath(CString*)", 3, &C::GetFilePath));
  rows.push_back(GetBoolRow("GetProjectIsDirty", 4, &C::GetProjectIsDirty));
  rows.push_back(GetBoolRow("GetProjectIsDirtyFromAnotherWorkstation", 5,
                            &C::GetProjectIsDirtyFromAnotherWorkstation));
  {
    Row r{"GetApplication", 20, kGet, true, {}, Answer::Ok(Value::Dispatch(&object))};
    // A successful call gives the caller a reference to the object. CheckObject releases it, and
    // the fixture's TearDown would notice one that was left over or released too often.
    r.drive = [obj](C& c, bool ok) {
      IDispatch* p = kUntouchedDispatch;
      const long hr = c.GetApplication(&p);
      CheckObject(ok, p, obj, kUntouchedDispatch);
      return hr;
    };
    r.nullTest = NullTest::Helper;
    r.driveNull = [](C& c) { return c.GetApplication(nullptr); };
    rows.push_back(r);
  }
  rows.push_back(GetLongRow("GetUId", 21, &C::GetUId));

  // Properties: communication paths.
  rows.push_back(GetBstrRow("GetCurrentCommPath(BSTR*)", 6, &C::GetCurrentCommPath));
  rows.push_back(GetStringRow("GetCurrentCommPath(CString*)", 6, &C::GetCurrentCommPath));
  rows.push_back(PutStringRow("SetCurrentCommPath", 6, &C::SetCurrentCommPath));
  rows.push_back(GetBstrRow("GetProjectCommPath(BSTR*)", 7, &C::GetProjectCommPath));
  rows.push_back(GetStringRow("GetProjectCommPath(CString*)", 7, &C::GetProjectCommPath));
  rows.push_back(PutStringRow("SetProjectCommPath", 7, &C::SetProjectCommPath));

  // Properties: mode, status, edits and forces.
  rows.push_back(GetLongRow("GetMode", 8, &C::GetMode));
  // Reading and writing a property use the same DISPID, here 8; the call kind is what separates
  // the two rows.
  rows.push_back(PutLongRow("SetMode", 8, &C::SetMode));
  rows.push_back(GetLongRow("GetKeySwitchPosition", 9, &C::GetKeySwitchPosition));
  rows.push_back(GetLongRow("GetConnectedState", 10, &C::GetConnectedState));
  rows.push_back(GetLongRow("GetSystemTaskBandwidth", 24, &C::GetSystemTaskBandwidth));
  // Declared with a short*, so it goes through the builder that has the guard field; the members
  // with a long* use GetLongRow.
  rows.push_back(GetShortRow("GetDeviceStatus", 25, &C::GetDeviceStatus));
  rows.push_back(GetLongRow("GetFaultState", 26, &C::GetFaultState));
  rows.push_back(GetLongRow("GetGeneralStatus", 27, &C::GetGeneralStatus));
  rows.push_back(GetBoolRow("GetPendingEditsExist", 28, &C::GetPendingEditsExist));
  rows.push_back(GetBoolRow("GetControllerEditsExist", 29, &C::GetControllerEditsExist));
  rows.push_back(GetLongRow("GetIOMapLEDStatus", 30, &C::GetIOMapLEDStatus));
  rows.push_back(GetBoolRow("GetIOForcesEnabled", 31, &C::GetIOForcesEnabled));
  rows.push_back(GetBoolRow("GetIOForcesExist", 32, &C::GetIOForcesExist));
  rows.push_back(GetBoolRow("GetIsExecuting", 33, &C::GetIsExecuting));
  rows.push_back(GetBoolRow("GetSFCForcesEnabled", 34, &C::GetSFCForcesEnabled));
  rows.push_back(GetBoolRow("GetSFCForcesExist", 35, &C::GetSFCForcesExist));
  rows.push_back(GetLongRow("GetControllerLockState", 44, &C::GetControllerLockState));

  // Properties: processor and device identity.
  rows.push_back(GetLongRow("GetProcessorType", 11, &C::GetProcessorType));
  rows.push_back(GetBstrRow("GetProcessorTypeString(BSTR*)", 12, &C::GetProcessorTypeString));
  rows.push_back(GetStringRow("GetProcessorTypeString(CString*)", 12, &C::GetProcessorTypeString));
  rows.push_back(
      GetBstrRow("GetProcessorTypeDescription(BSTR*)", 13, &C::GetProcessorTypeDescription));
  rows.push_back(
      GetStringRow("GetProcessorTypeDescription(CString*)", 13, &C::GetProcessorTypeDescription));
  rows.push_back(GetBstrRow("GetDeviceName(BSTR*)", 36, &C::GetDeviceName));
  rows.push_back(GetStringRow("GetDeviceName(CString*)", 36, &C::GetDeviceName));
  rows.push_back(GetShortRow("GetProductCode", 37, &C::GetProductCode));
  rows.push_back(GetShortRow("GetProductRev", 38, &C::GetProductRev));
  rows.push_back(GetLongRow("GetSerialNumber", 39, &C::GetSerialNumber));
  rows.push_back(GetLongRow("GetDeviceType", 40, &C::GetDeviceType));
  rows.push_back(GetShortRow("GetDeviceVendor", 41, &C::GetDeviceVendor));
  rows.push_back(GetLongRow("GetRootModuleUId", 42, &C::GetRootModuleUId));
  // Not the last long property in the table: the one that reads the error position follows under
  // its own heading and uses the same builder.
  rows.push_back(GetLongRow("GetImageID", 46, &C::GetImageID));

  // Properties: events.
  rows.push_back(GetBoolRow("GetEventsEnabled", 14, &C::GetEventsEnabled));
  rows.push_back(PutBoolRow("SetEventsEnabled", 14, &C::SetEventsEnabled));
  rows.push_back(GetLongRow("GetEventMask", 15, &C::GetEventMask));
  rows.push_back(PutLongRow("SetEventMask", 15, &C::SetEventMask));
  rows.push_back(GetBoolRow("GetAutoFlushEvents", 45, &C::GetAutoFlushEvents));
  rows.push_back(PutBoolRow("SetAutoFlushEvents", 45, &C::SetAutoFlushEvents));

  // Properties: program names.
  rows.push_back(GetBstrRow("GetPowerLossProgramName(BSTR*)", 22, &C::GetPowerLossProgramName));
  rows.push_back(
      GetStringRow("GetPowerLossProgramName(CString*)", 22, &C::GetPowerLossProgramName));
  rows.push_back(GetBstrRow("GetMajorFaultProgramName(BSTR*)", 23, &C::GetMajorFaultProgramName));
  rows.push_back(
      GetStringRow("GetMajorFaultProgramName(CString*)", 23, &C::GetMajorFaultProgramName));

  // Properties: error values.
  rows.push_back(GetBstrRow("GetErrorValueString(BSTR*)", 43, &C::GetErrorValueString));
  rows.push_back(GetStringRow("GetErrorValueString(CString*)", 43, &C::GetErrorValueString));
  rows.push_back(PutStringRow("SetErrorValueString", 43, &C::SetErrorValueString));
  rows.push_back(GetLongRow("GetLastXPathErrorPosition", 47, &C::GetLastXPathErrorPosition));

  // Properties: module profiles, gets with one argument.
  for (const auto& [name, id, member] : {std::tuple{"ModuleProfile", 400, &C::ModuleProfile},
                                         std::tuple{"ModuleType", 401, &C::ModuleType}}) {
    // Although an argument is passed, the call kind stays a property get. The 6 is sent and the
    // pointer behind it receives the result.
    Row r{name, id, kGet, true, {ArgI4(6)}, Answer::Ok(Value::Unknown(obj))};
    // The init-capture copies the member pointer under a new name, because a structured binding
    // could not be captured directly before C++20. The copy is also needed since the loop variable
    // is gone by the time the driver runs.
    r.drive = [obj, m = member](C& c, bool ok) {
      IUnknown* p = kUntouchedUnknown;
      const long hr = (c.*m)(6, &p);
      CheckObject(ok, p, obj, kUntouchedUnknown);
      return hr;
    };
    r.nullTest = NullTest::Helper;
    r.driveNull = [m = member](C& c) { return (c.*m)(6, nullptr); };
    rows.push_back(r);
  }

  // Operations: project file.
  {
    Row r{"ExportVDTToFile", 100, kMethod, false, {ArgStr(L"c:\\p.vdt"), ArgBool(true)},
          Answer::Ok()};
    // The path and the flag are repeated from the argument list. The import row below sends FALSE,
    // so both values of such a flag are covered by the pair.
    r.drive = [](C& c, bool) { return c.ExportVDTToFile(L"c:\\p.vdt", TRUE); };
    rows.push_back(r);
  }
  {
    Row r{"ImportVDTFromFile", 101, kMethod, false, {ArgStr(L"c:\\q.vdt"), ArgBool(false)},
          Answer::Ok()};
    r.drive = [](C& c, bool) { return c.ImportVDTFromFile(L"c:\\q.vdt", FALSE); };
    rows.push_back(r);
  }
  rows.push_back(PlainRow("Save", 102, &C::Save));
  {
    Row r{"SaveAs", 129, kMethod, false, {ArgStr(L"c:\\r.vdx")}, Answer::Ok()};
    r.drive = [](C& c, bool) { return c.SaveAs(L"c:\\r.vdx"); };
    rows.push_back(r);
  }
  {
    Row r{"ChangeProcessorType",        130, kMethod, true, {ArgI4(93), ArgStr(L"rev 20")},
          Answer::Ok(Value::Bool(true))};
    r.drive = [](C& c, bool ok) {
      // 55 is the usual start value for a flag that is delivered as a result; it is not sent and
      // therefore missing from the argument list.
      BOOL changed = 55;
      const long hr = c.ChangeProcessorType(93, L"rev 20", &changed);
      ExpectOut<BOOL>(ok, changed, TRUE, 55);  // a result, converted to a 32-bit BOOL
      return hr;
    };
    r.nullTest = NullTest::Helper;
    r.driveNull = [](C& c) { return c.ChangeProcessorType(93, L"rev 20", nullptr); };
    rows.push_back(r);
  }
  {
    Row r{"ApplyPortChanges", 131, kMethod, false, {ArgBool(true), ArgI4(2)}, Answer::Ok()};
    // A flag followed by a number: with the two exchanged, the types VT_BOOL and VT_I4 would come
    // in the wrong order.
    r.drive = [](C& c, bool) { return c.ApplyPortChanges(TRUE, 2); };
    rows.push_back(r);
  }

  // Operations: controller transfer, state and access.
  {
    Row r{
        "Download",  103, kMethod, false, {ArgBool(true), ArgBool(false), ArgI4(3), ArgBool(true)},
        Answer::Ok()};
    // The first two flags differ on purpose of the check: exchanged, they would arrive as FALSE,
    // TRUE and no longer match the row.
    r.drive = [](C& c, bool) { return c.Download(TRUE, FALSE, 3, TRUE); };
    rows.push_back(r);
  }
  {
    Row r{"ObsoleteUpload", 104, kMethod, false, {ArgBool(false)}, Answer::Ok()};
    r.drive = [](C& c, bool) { return c.ObsoleteUpload(FALSE); };
    rows.push_back(r);
  }
  {
    Row r{"Upload", 142, kMethod, false, {ArgBool(true), ArgI4(-1)}, Answer::Ok()};
    // The -1 must arrive as a signed VT_I4 next to a true flag, which automation also stores as -1
    // but under the type VT_BOOL.
    r.drive = [](C& c, bool) { return c.Upload(TRUE, -1); };
    rows.push_back(r);
  }
  rows.push_back(PlainRow("UploadTagData", 105, &C::UploadTagData));
  rows.push_back(PlainRow("GoConnected", 106, &C::GoConnected));
  rows.push_back(PlainRow("GoOnline", 107, &C::GoOnline));
  rows.push_back(PlainRow("GoOffline", 108, &C::GoOffline));
  {
    // Three by-reference arguments; the fourth parameter receives the result.
    Row r{"CanCorrelate",
          162,
          kMethod,
          true,
          {ArgRefBool(true), ArgRefBool(false), ArgRefI4(31)},
          Answer::Ok(Value::Bool(true))
              .Write(0, Value::Bool(false))
              .Write(1, Value::Bool(true))
              .Write(2, Value::I4(-9))};
    // The by-reference flags go through ExpectFlag and the result through ExpectOut, because the
    // first kind holds the server's 16-bit boolean while the second is converted to exactly TRUE.
    r.drive = [](C& c, bool ok) {
      BOOL first = 0xFFFF;  // the automation boolean true in the low 16 bits
      BOOL second = 0;
      long number = 31;
      BOOL result = 55;
      const long hr = c.CanCorrelate(&first, &second, &number, &result);
      // The two flags change in opposite directions, true to false and false to true, so exchanged
      // positions would fail one of the checks.
      ExpectFlag(ok, first, false, true);
      ExpectFlag(ok, second, true, false);
      ExpectOut(ok, number, -9L, 31L);
      ExpectOut<BOOL>(ok, result, TRUE, 55);
      return hr;
    };
    r.nullTest = NullTest::Helper;
    // One null among three by-reference pointers is enough for the refusal; the others and the
    // result pointer are valid, so none of them can be the cause.
    r.driveNull = [](C& c) {
      BOOL second = 0, result = 0;
      long number = 0;
      return c.CanCorrelate(nullptr, &second, &number, &result);
    };
    rows.push_back(r);
  }
  rows.push_back(PlainRow("ClearMemory", 132, &C::ClearMemory));
  rows.push_back(PlainRow("LockController", 133, &C::LockController));
  rows.push_back(PlainRow("UnlockController", 134, &C::UnlockController));
  rows.push_back(LongMethodRow("CheckAccessRights", 135, &C::CheckAccessRights));

  // Operations: XML import and export.
  {
    // Four arguments, the flag fourth; no by-reference argument.
    Row r{"ExportXMLToString(BSTR*)",
          121,
          kMethod,
          true,
          {ArgI4(5), ArgStr(L"opts"), ArgI4(6), ArgBool(true)},
          Answer::Ok(Value::Str(L"<Tag/>"))};
    // The result pointer is the fifth parameter but is not sent, so the server sees four
    // arguments. CheckBstr frees the text that the caller receives.
    r.drive = [](C& c, bool ok) {
      BSTR xml = kUntouchedBstr;
      const long hr = c.ExportXMLToString(5, L"opts", 6, TRUE, &xml);
      CheckBstr(ok, xml, L"<Tag/>");
      return hr;
    };
    r.nullTest = NullTest::Own;
    // A bare nullptr is enough here: the CString* overload takes six parameters, so the number of
    // arguments already picks the BSTR* form.
    r.driveNull = [](C& c) { return c.ExportXMLToString(5, L"opts", 6, TRUE, nullptr); };
    rows.push_back(r);
  }
  {
    // Five arguments: the long* by reference fifth.
    Row r{"ExportXMLToString(CString*)",
          121,
          kMethod,
          true,
          {ArgI4(5), ArgStr(L"opts"), ArgI4(6), ArgBool(false), ArgRefI4(8)},
          Answer::Ok(Value::Str(L"<Tag/>")).Write(4, Value::I4(-3))};
    // The count is sent as the fifth argument and changes from 8 to -3. The text arrives as the
    // result and replaces kBefore.
    r.drive = [](C& c, bool ok) {
      long count = 8;
      CString xml(kBefore);
      const long hr = c.ExportXMLToString(5, L"opts", 6, FALSE, &count, &xml);
      ExpectOut(ok, count, -3L, 8L);
      CheckString(ok, xml, L"<Tag/>");
      return hr;
    };
    r.nullTest = NullTest::Helper;
    // Here the null pointer is the one for the result, while the by-reference count is valid. The
    // refusal still comes after the test for an attached object.
    r.driveNull = [](C& c) {
      long count = 8;
      return c.ExportXMLToString(5, L"opts", 6, FALSE, &count, nullptr);
    };
    rows.push_back(r);
  }
  {
    Row r{"ExportAOIsPublicXmlString",
          175,
          kMethod,
          true,
          {ArgI4(15), ArgStr(L"aoi"), ArgI4(16), ArgRefI4(17)},
          Answer::Ok(Value::Str(L"<AOI/>")).Write(3, Value::I4(18))};
    // Both ways back are used: position 3 turns 17 into 18 and the result fills the string object.
    r.drive = [](C& c, bool ok) {
      long count = 17;
      CString xml(kBefore);
      const long hr = c.ExportAOIsPublicXmlString(15, L"aoi", 16, &count, &xml);
      ExpectOut(ok, count, 18L, 17L);
      CheckString(ok, xml, L"<AOI/>");
      return hr;
    };
    r.nullTest = NullTest::Helper;
    // In contrast to the row above, the sent pointer is null and the string object is valid, so
    // the table covers both places where a null can stand.
    r.driveNull = [](C& c) {
      CString xml;
      return c.ExportAOIsPublicXmlString(15, L"aoi", 16, nullptr, &xml);
    };
    rows.push_back(r);
  }
  {
    Row r{"ExportXMLToFile",
          122,
          kMethod,
          false,
          {ArgI4(25), ArgStr(L"x"), ArgI4(26), ArgBool(true), ArgStr(L"c:\\out.xml"), ArgRefI4(27)},
          Answer::Ok().Write(5, Value::I4(28))};
    // No result is asked for; the count at position 5, behind the file path, is the one output and
    // goes from 27 to 28.
    r.drive = [](C& c, bool ok) {
      long count = 27;
      const long hr = c.ExportXMLToFile(25, L"x", 26, TRUE, L"c:\\out.xml", &count);
      ExpectOut(ok, count, 28L, 27L);
      return hr;
    };
    r.nullTest = NullTest::Helper;
    r.driveNull = [](C& c) {
      return c.ExportXMLToFile(25, L"x", 26, TRUE, L"c:\\out.xml", nullptr);
    };
    rows.push_back(r);
  }
  rows.push_back(
      ImportRow("ImportXMLFromString", 123,
                {ArgI4(1), ArgStr(L"a"), ArgStr(L"<x/>"), ArgI4(2), ArgStr(L"b"), ArgBool(true)},
                [](C& c, long* inOut, long* result) {
                  // The inputs are the same six values as in the argument list above, in the same
                  // order. ImportRow supplies the two pointers, which is why they are parameters
                  // of the lambda.
                  return c.ImportXMLFromString(1, L"a", L"<x/>", 2, L"b", TRUE, inOut, result);
                }));
  rows.push_back(ImportRow(
      "ImportXMLFromFile", 124,
      {ArgI4(3), ArgStr(L"c"), ArgStr(L"c:\\in.xml"), ArgI4(4), ArgStr(L"d"), ArgBool(false)},
      [](C& c, long* inOut, long* result) {
        return c.ImportXMLFromFile(3, L"c", L"c:\\in.xml", 4, L"d", FALSE, inOut, result);
      }));
  // Eight inputs, so the by-reference long is the ninth argument and the answer writes to position
  // 8. The two flags differ, so exchanging them would show.
  rows.push_back(ImportRow("ImportRawXMLFromString", 160,
                           {ArgI4(5), ArgStr(L"e"), ArgStr(L"<y/>"), ArgBool(true), ArgStr(L"f"),
                            ArgI4(6), ArgStr(L"g"), ArgBool(false)},
                           [](C& c, long* inOut, long* result) {
                             return c.ImportRawXMLFromString(5, L"e", L"<y/>", TRUE, L"f", 6, L"g",
                                                             FALSE, inOut, result);
                           }));
  rows.push_back(ImportRow("PartialImportFromVDXFile", 163,
                           {ArgI4(7), ArgStr(L"h"), ArgStr(L"i"), ArgStr(L"c:\\p.vdx"), ArgI4(8),
                            ArgStr(L"j"), ArgStr(L"k"), ArgBool(true)},
                           [](C& c, long* inOut, long* result) {
                             // The neighbouring strings all differ, h, i and the path, then j and
                             // k, because a swap between arguments of one type can be seen only in
                             // their values.
                             return c.PartialImportFromVDXFile(7, L"h", L"i", L"c:\\p.vdx", 8, L"j",
                                                               L"k", TRUE, inOut, result);
                           }));

  // Operations: program edits.
  rows.push_back(EditFlagRow("AcceptPendingProgramEdits", 164, &C::AcceptPendingProgramEdits));
  // This row and the four after it send identical arguments; the DISPIDs 165 to 169 are all that
  // tells these members apart.
  rows.push_back(EditRow("CancelPendingProgramEdits", 165, &C::CancelPendingProgramEdits));
  rows.push_back(EditRow("AssembleAcceptedProgramEdits", 166, &C::AssembleAcceptedProgramEdits));
  rows.push_back(EditRow("CancelAcceptedProgramEdits", 167, &C::CancelAcceptedProgramEdits));
  rows.push_back(EditRow("TestAcceptedProgramEdits", 168, &C::TestAcceptedProgramEdits));
  rows.push_back(EditRow("UntestAcceptedProgramEdits", 169, &C::UntestAcceptedProgramEdits));
  {
    // The answer comes back through the by-reference BOOL*, not as a result.
    Row r{"IsTestingAcceptedProgramEdits",
          170,
          kMethod,
          false,
          {ArgI4(66), ArgStr(L"Sub"), ArgRefBool(false)},
          Answer::Ok().Write(2, Value::Bool(true))};
    // The start value 0 has to match ArgRefBool(false). ExpectFlag judges the low 16 bits, as the
    // server writes its own boolean into the variable.
    r.drive = [](C& c, bool ok) {
      BOOL testing = 0;
      const long hr = c.IsTestingAcceptedProgramEdits(66, L"Sub", &testing);
      ExpectFlag(ok, testing, true, false);
      return hr;
    };
    r.nullTest = NullTest::Helper;
    r.driveNull = [](C& c) { return c.IsTestingAcceptedProgramEdits(66, L"Sub", nullptr); };
    rows.push_back(r);
  }
  rows.push_back(EditFlagRow("FinalizeAllProgramEdits", 171, &C::FinalizeAllProgramEdits));

  // Operations: properties by name and identifiers.
  {
    Row r{
        "StringToUId", 120, kMethod, true, {ArgStr(L"Program:Main")}, Answer::Ok(Value::I4(-808))};
    // The negative identifier shows that the result reaches the long with its sign.
    r.drive = [](C& c, bool ok) {
      long uid = 4242;
      const long hr = c.StringToUId(L"Program:Main", &uid);
      ExpectOut(ok, uid, -808L, 4242L);
      return hr;
    };
    r.nullTest = NullTest::Helper;
    r.driveNull = [](C& c) { return c.StringToUId(L"Program:Main", nullptr); };
    rows.push_back(r);
  }
  {
    Row r{"Delete", 125, kMethod, false, {ArgI4(71), ArgStr(L"Tag1")}, Answer::Ok()};
    // Takes a number and a name like the edit members, but is written out here with values of its
    // own.
    r.drive = [](C& c, bool) { return c.Delete(71, L"Tag1"); };
    rows.push_back(r);
  }
  {
    Row r{"GetProperty(BSTR*)",
          126,
          kMethod,
          true,
          {ArgI4(72), ArgStr(L"path"), ArgStr(L"Name")},
          Answer::Ok(Value::Str(L"value"))};
    // The marker start value and CheckBstr work as in the property rows, although this is a method
    // call with three arguments of its own.
    r.drive = [](C& c, bool ok) {
      BSTR value = kUntouchedBstr;
      const long hr = c.GetProperty(72, L"path", L"Name", &value);
      CheckBstr(ok, value, L"value");
      return hr;
    };
    r.nullTest = NullTest::Own;
    r.driveNull = [](C& c) {
      // The cast is needed because both overloads have four parameters and nullptr would fit
      // either pointer type.
      return c.GetProperty(72, L"path", L"Name", static_cast<BSTR*>(nullptr));
    };
    rows.push_back(r);
  }
  {
    Row r{"GetProperty(CString*)",
          126,
          kMethod,
          true,
          {ArgI4(72), ArgStr(L"path"), ArgStr(L"Name")},
          Answer::Ok(Value::Str(L"value"))};
    r.drive = [](C& c, bool ok) {
      CString value(kBefore);
      const long hr = c.GetProperty(72, L"path", L"Name", &value);
      CheckString(ok, value, L"value");
      return hr;
    };
    r.nullTest = NullTest::Helper;
    // Casts to the other pointer type and so reaches the other null test: this overload is refused
    // only after an attached object has been found.
    r.driveNull = [](C& c) {
      return c.GetProperty(72, L"path", L"Name", static_cast<CString*>(nullptr));
    };
    rows.push_back(r);
  }
  {
    Row r{"SetProperty",
          127,
          kMethod,
          false,
          {ArgI4(73), ArgStr(L"path"), ArgStr(L"Name"), ArgStr(L"new")},
          Answer::Ok()};
    // Called as a method and not as a property put, although it sets a value. The three
    // neighbouring strings differ, so exchanging path, name and value would be noticed.
    r.drive = [](C& c, bool) { return c.SetProperty(73, L"path", L"Name", L"new"); };
    rows.push_back(r);
  }
  {
    Row r{"GetPropertyList(BSTR*)",      128, kMethod, true, {ArgStr(L"Tag")},
          Answer::Ok(Value::Str(L"A;B"))};
    // The list comes back as a single string, "A;B", which must be passed on unsplit.
    r.drive = [](C& c, bool ok) {
      BSTR list = kUntouchedBstr;
      const long hr = c.GetPropertyList(L"Tag", &list);
      CheckBstr(ok, list, L"A;B");
      return hr;
    };
    r.nullTest = NullTest::Own;
    r.driveNull = [](C& c) { return c.GetPropertyList(L"Tag", static_cast<BSTR*>(nullptr)); };
    rows.push_back(r);
  }
  {
    Row r{"GetPropertyList(CString*)",   128, kMethod, true, {ArgStr(L"Tag")},
          Answer::Ok(Value::Str(L"A;B"))};
    // The string object starts from kBefore, since CheckString looks for that text when the call
    // fails.
    r.drive = [](C& c, bool ok) {
      CString list(kBefore);
      const long hr = c.GetPropertyList(L"Tag", &list);
      CheckString(ok, list, L"A;B");
      return hr;
    };
    r.nullTest = NullTest::Helper;
    r.driveNull = [](C& c) { return c.GetPropertyList(L"Tag", static_cast<CString*>(nullptr)); };
    rows.push_back(r);
  }
  // Shared by both GetPropertyEnum rows, which differ only in how the result is delivered: as a
  // raw array or as a filled list.
  const std::vector<Arg> enumArgs = {ArgI4(74), ArgStr(L"path"), ArgStr(L"Radix"), ArgI4(75),
                                     ArgBool(true)};
  const Value enumArray = Value::Array(VT_BSTR, 0, {Value::Str(L"Decimal"), Value::Str(L"Hex")});
  {
    Row r{"GetPropertyEnum(SAFEARRAY**)", 173, kMethod, true, enumArgs, Answer::Ok(enumArray)};
    // The expected array is captured by copy, because the driver runs after this function has
    // returned and a reference to the local would dangle.
    r.drive = [enumArray](C& c, bool ok) {
      SAFEARRAY* values = kUntouchedArray;
      const long hr = c.GetPropertyEnum(74, L"path", L"Radix", 75, TRUE, &values);
      CheckArray(ok, values, enumArray);
      return hr;
    };
    r.nullTest = NullTest::Own;
    // Both overloads of this member test their pointer themselves, so, unlike the BSTR* and
    // CString* pairs, both rows are marked Own.
    r.driveNull = [](C& c) {
      return c.GetPropertyEnum(74, L"path", L"Radix", 75, TRUE, static_cast<SAFEARRAY**>(nullptr));
    };
    rows.push_back(r);
  }
  {
    Row r{"GetPropertyEnum(CStringArray*)", 173, kMethod, true, enumArgs, Answer::Ok(enumArray)};
    r.drive = [](C& c, bool ok) {
      CStringArray values;
      // The old entry must be gone afterwards in either case: replaced by the two names on
      // success, and simply removed after a failure.
      values.Add(L"old");
      const long hr = c.GetPropertyEnum(74, L"path", L"Radix", 75, TRUE, &values);
      CheckList(ok, values, {L"Decimal", L"Hex"});
      return hr;
    };
    r.nullTest = NullTest::Own;
    r.driveNull = [](C& c) {
      return c.GetPropertyEnum(74, L"path", L"Radix", 75, TRUE,
                               static_cast<CStringArray*>(nullptr));
    };
    rows.push_back(r);
  }
  {
    Row r{"GetTagExternalAccess",  172, kMethod, true, {ArgStr(L"Program:Main"), ArgStr(L"Tag2")},
          Answer::Ok(Value::I4(2))};
    // A plain long result, 2 in place of 4242. The tag name follows its scope in the call, and the
    // two strings differ so that their order is checked.
    r.drive = [](C& c, bool ok) {
      long access = 4242;
      const long hr = c.GetTagExternalAccess(L"Program:Main", L"Tag2", &access);
      ExpectOut(ok, access, 2L, 4242L);
      return hr;
    };
    r.nullTest = NullTest::Helper;
    r.driveNull = [](C& c) { return c.GetTagExternalAccess(L"Program:Main", L"Tag2", nullptr); };
    rows.push_back(r);
  }

  // Operations: components and events.
  {
    Row r{"RegisterComponent", 136, kMethod, false, {ArgI4(81), ArgI4(82), ArgI4(83)},
          Answer::Ok()};
    // Three numbers of the same type; the different values are what makes an exchanged order
    // visible.
    r.drive = [](C& c, bool) { return c.RegisterComponent(81, 82, 83); };
    rows.push_back(r);
  }
  rows.push_back(LongMethodRow("UnregisterComponent", 137, &C::UnregisterComponent));
  rows.push_back(PlainRow("UnregisterAllComponents", 138, &C::UnregisterAllComponents));
  rows.push_back(PlainRow("FlushPendingEvents", 139, &C::FlushPendingEvents));

  // Operations: network configuration.
  {
    Row r{"SaveNetworkConnectionInfoToTopolis", 140,         kMethod, false,
          {ArgBool(false), ArgBool(true)},      Answer::Ok()};
    // The flags are sent as FALSE, TRUE, since two equal flags would hide an exchange.
    r.drive = [](C& c, bool) { return c.SaveNetworkConnectionInfoToTopolis(FALSE, TRUE); };
    rows.push_back(r);
  }
  {
    Row r{"UpdateNetworkConnectionInfoFromTopolis",
          141,
          kMethod,
          false,
          {ArgBool(true)},
          Answer::Ok()};
    r.drive = [](C& c, bool) { return c.UpdateNetworkConnectionInfoFromTopolis(TRUE); };
    rows.push_back(r);
  }
  {
    Row r{"GetTopolisSrv", 174, kMethod, true, {ArgI4(91)}, Answer::Ok(Value::Dispatch(&object))};
    // The 91 is sent, the object comes back as the result. The driver owns one reference after
    // success, which CheckObject gives back.
    r.drive = [obj](C& c, bool ok) {
      IDispatch* p = kUntouchedDispatch;
      const long hr = c.GetTopolisSrv(91, &p);
      CheckObject(ok, p, obj, kUntouchedDispatch);
      return hr;
    };
    r.nullTest = NullTest::Helper;
    r.driveNull = [](C& c) { return c.GetTopolisSrv(91, nullptr); };
    rows.push_back(r);
  }

  // Operations: data servers and recovery.
  {
    Row r{"CreateDataServer", 150, kMethod, true, {}, Answer::Ok(Value::Dispatch(&object))};
    // The result is the same test object as in the other object rows, so a reference lost here
    // shows up in the count that TearDown checks.
    r.drive = [obj](C& c, bool ok) {
      IDispatch* p = kUntouchedDispatch;
      const long hr = c.CreateDataServer(&p);
      CheckObject(ok, p, obj, kUntouchedDispatch);
      return hr;
    };
    r.nullTest = NullTest::Helper;
    r.driveNull = [](C& c) { return c.CreateDataServer(nullptr); };
    rows.push_back(r);
  }
  rows.push_back(PlainRow("DisconnectAllDataServers", 151, &C::DisconnectAllDataServers));
  rows.push_back(PlainRow("CreateRecoveryFile", 161, &C::CreateRecoveryFile));

  // Operations: buses, modules and messaging.
  {
    Row r{"GetBus",
          410,
          kMethod,
          true,
          {ArgI4(1), ArgI4(2), ArgI4(3)},
          Answer::Ok(Value::Dispatch(&object))};
    r.drive = [obj](C& c, bool ok) {
      // The marker address lets CheckObject tell a failed call, which must not store anything,
      // from one that stored null.
      IDispatch* p = kUntouchedDispatch;
      const long hr = c.GetBus(1, 2, 3, &p);
      CheckObject(ok, p, obj, kUntouchedDispatch);
      return hr;
    };
    r.nullTest = NullTest::Helper;
    r.driveNull = [](C& c) { return c.GetBus(1, 2, 3, nullptr); };
    rows.push_back(r);
  }
  {
    Row r{"GetNewBus",
          411,
          kMethod,
          true,
          {ArgStr(L"PointIO")},
          Answer::Ok(Value::Dispatch(&object))};
    r.drive = [obj](C& c, bool ok) {
      // A local array and not a literal, so that the text is writable and the check after the call
      // can prove that the member left it as it was.
      wchar_t text[] = L"PointIO";
      IDispatch* p = kUntouchedDispatch;
      const long hr = c.GetNewBus(text, &p);
      CheckObject(ok, p, obj, kUntouchedDispatch);
      EXPECT_EQ(std::wstring(L"PointIO"), text);
      return hr;
    };
    r.nullTest = NullTest::Helper;
    r.driveNull = [](C& c) {
      wchar_t text[] = L"PointIO";
      return c.GetNewBus(text, nullptr);
    };
    rows.push_back(r);
  }
  // The two members have the same parameters and answer, so one body builds both rows; name,
  // DISPID and member pointer come from the tuple.
  for (const auto& [name, id, member] :
       {std::tuple{"CreateConnectedMessagingInterface", 420, &C::CreateConnectedMessagingInterface},
        std::tuple{"CreateUnconnectedMessagingInterface", 421,
                   &C::CreateUnconnectedMessagingInterface}}) {
    Row r{name,
          id,
          kMethod,
          true,
          {ArgI4(11), ArgStr(L"1,0"), ArgI4(12)},
          Answer::Ok(Value::Unknown(obj))};
    r.drive = [obj, m = member](C& c, bool ok) {
      // The path is again passed as a writable local array, created anew in each run of the
      // driver.
      wchar_t path[] = L"1,0";
      IUnknown* p = kUntouchedUnknown;
      const long hr = (c.*m)(11, path, 12, &p);
      CheckObject(ok, p, obj, kUntouchedUnknown);
      return hr;
    };
    r.nullTest = NullTest::Helper;
    r.driveNull = [m = member](C& c) {
      wchar_t path[] = L"1,0";
      return (c.*m)(11, path, 12, nullptr);
    };
    rows.push_back(r);
  }
  // These three module members send one number and get nothing back, so the shared builder covers
  // them, and their DISPIDs 422 to 424 tell them apart.
  rows.push_back(LongMethodRow("ReconfigureModule", 422, &C::ReconfigureModule));
  rows.push_back(LongMethodRow("ForceReconnectModule", 423, &C::ForceReconnectModule));
  rows.push_back(LongMethodRow("DiagnosticResetConnection", 424, &C::DiagnosticResetConnection));

  return rows;
}

// --- Fixture ---------------------------------------------------------------------

constexpr HRESULT kServerFailure = static_cast<HRESULT>(0x80041234);
// Has to differ from the wrapper's own two messages, so that the checks can tell the server's text
// from a refusal inside the wrapper.
constexpr const wchar_t* kServerText = L"the controller refused the request";

// Adds a second fake object to the server that the base class supplies. Keeping them separate lets
// the reference count of a returned object be checked without the wrapper's own reference mixed
// in.
class ControllerTest : public core_tests::CoreTest {
 protected:
  // After each test the object must be back at its starting count of 1: a higher count means a
  // result was not released, a lower one that it was released too often. The check runs before the
  // base class cleans up.
  void TearDown() override {
    EXPECT_EQ(1, object.RefCount()) << "references of returned objects out of balance";
    CoreTest::TearDown();
  }

  // Checks the one call that the server received for a row.
  void ExpectCall(const Row& row) {
    // The assertion leaves the function if the count is wrong, so LastCall is not asked for when
    // nothing was recorded, and a second, unexpected call is reported.
    ASSERT_EQ(1u, server.CallCount());
    core_tests::ExpectRowCall(server.LastCall(), row.dispid, row.kind, row.result, row.args);
  }

  FakeServer object;  // the object that members with an object result hand out
};

TEST_F(ControllerTest, EveryMemberMakesItsCallAndDeliversItsResult) {
  // The rows are built anew for each test. The temporary vector lives until the loop ends, so the
  // references to its rows stay valid.
  for (const Row& row : ControllerRows(object)) {
    SCOPED_TRACE(row.name);
    // Both counts are taken before the wrapper exists and compared after it is destroyed. Any
    // string or array that the call left behind, in the member or in the driver, makes the
    // difference.
    const long bstrs = platform_alloc::LiveBstrs();
    const long arrays = platform_alloc::LiveSafeArrays();
    {
      // The inner block ends the wrapper's life before the second count, so text that the wrapper
      // itself holds is not taken for a leak.
      C controller(&server, FALSE);
      server.ClearCalls();
      server.SetDefault(row.answer);  // nothing stays queued for the next row
      EXPECT_EQ(S_OK, row.drive(controller, true));
      // A successful call must leave the description empty; a text here would look like an error
      // to a caller.
      EXPECT_TRUE(controller.GetErrorDescription().IsEmpty());
      ExpectCall(row);
    }
    EXPECT_EQ(bstrs, platform_alloc::LiveBstrs());
    EXPECT_EQ(arrays, platform_alloc::LiveSafeArrays());
  }
}

TEST_F(ControllerTest, EveryMemberReturnsTheServersFailureAndKeepsItsOutputs) {
  for (const Row& row : ControllerRows(object)) {
    SCOPED_TRACE(row.name);
    // A new wrapper for each row, so the error text checked below must come from this row's call.
    C controller(&server, FALSE);
    server.ClearCalls();
    server.SetDefault(Answer::Exception(kServerFailure, kServerText));
    // With ok false the driver also checks that its variables kept their start values, so this one
    // statement covers status and outputs.
    EXPECT_EQ(kServerFailure, row.drive(controller, false));
    EXPECT_EQ(std::wstring(kServerText), Text(controller.GetErrorDescription()));
    // The failing call must still have reached the server once: no refusal beforehand and no
    // second attempt afterwards.
    EXPECT_EQ(1u, server.CallCount());
  }
}

TEST_F(ControllerTest, WithoutAnObjectEveryMemberAnswersTheNullDispatchMessage) {
  for (const Row& row : ControllerRows(object)) {
    SCOPED_TRACE(row.name);
    C controller;
    // The drivers use valid pointers, so the missing object is the sole reason for E_POINTER.
    // Lists have to be empty here too, because they are emptied even when no call can be made.
    EXPECT_EQ(E_POINTER, row.drive(controller, false));
    EXPECT_EQ(std::wstring(kNullDispatch), Text(controller.GetErrorDescription()));
  }
  EXPECT_EQ(0u, server.CallCount());
}

TEST_F(ControllerTest, NullPointersAreRefusedWithoutACall) {
  for (const Row& row : ControllerRows(object)) {
    // Rows without a null case have an empty driveNull, and calling it would throw.
    if (row.nullTest == NullTest::None) continue;
    SCOPED_TRACE(row.name);
    C attached(&server, FALSE);
    // With an object attached, both kinds of row give the same message; the place of the test
    // shows only in the second half, with the empty wrapper.
    EXPECT_EQ(E_POINTER, row.driveNull(attached));
    EXPECT_EQ(std::wstring(kInvalidPointer), Text(attached.GetErrorDescription()));

    // Without an object, only the members that test their own pointer answer
    // with the invalid-pointer message.
    C empty;
    EXPECT_EQ(E_POINTER, row.driveNull(empty));
    EXPECT_EQ(std::wstring(row.nullTest == NullTest::Own ? kInvalidPointer : kNullDispatch),
              Text(empty.GetErrorDescription()));
  }
  // Checked after the loop, because none of the refused calls, attached or not, may have reached
  // the server.
  EXPECT_EQ(0u, server.CallCount());
}

// --- Edge cases that the table does not show -----------------------------------------

TEST_F(ControllerTest, ExportXMLToStringOverloadsDifferOnlyInTheTrailingByReferenceLong) {
  C controller(&server, FALSE);
  BSTR raw = nullptr;
  // No answer is scripted here, as this test looks at the arguments and not at the text. A null
  // string would do no harm, since SysFreeString accepts null.
  ASSERT_EQ(S_OK, controller.ExportXMLToString(5, L"opts", 6, TRUE, &raw));
  SysFreeString(raw);
  long count = 8;
  CString xml;
  ASSERT_EQ(S_OK, controller.ExportXMLToString(5, L"opts", 6, TRUE, &count, &xml));

  // The count is asserted before the two calls are indexed; with fewer recorded calls the element
  // access below would run past the end.
  ASSERT_EQ(2u, server.CallCount());
  const auto& four = server.Calls()[0].args;
  const auto& five = server.Calls()[1].args;
  ASSERT_EQ(4u, four.size());
  ASSERT_EQ(5u, five.size());
  // The first four arguments must be equal in type and value, which requires the same inputs in
  // both calls above. The fifth exists only in the longer overload.
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(four[k], five[k]);
  EXPECT_EQ(VT_BOOL, four[3].vt);
  EXPECT_EQ(VT_BYREF | VT_I4, five[4].vt);
}

TEST_F(ControllerTest, IsTestingAcceptedProgramEditsAnswersThroughItsByReferenceBool) {
  C controller(&server, FALSE);
  BOOL testing = FALSE;
  // The server sees the caller's value and answers through the reference;
  // a result it also sends is not asked for and changes nothing.
  server.Push(Answer::Ok(Value::Bool(false)).Write(2, Value::Bool(true)));
  ASSERT_EQ(S_OK, controller.IsTestingAcceptedProgramEdits(1, L"Sub", &testing));
  // The scripted result, false, contradicts the value written by reference, true. A member that
  // read the result would give the wrong answer, and one that asked for it would fail here.
  EXPECT_FALSE(server.LastCall().hadResult);
  EXPECT_EQ(VT_BYREF | VT_BOOL, server.LastCall().args[2].vt);
  EXPECT_EQ(Value::Bool(false), server.LastCall().args[2].value);
  EXPECT_TRUE(Says(testing));

  // The opposite pair, with the variable still true from the first call. The server must therefore
  // receive true this time, and the answer false must overwrite it.
  server.Push(Answer::Ok(Value::Bool(true)).Write(2, Value::Bool(false)));
  ASSERT_EQ(S_OK, controller.IsTestingAcceptedProgramEdits(1, L"Sub", &testing));
  EXPECT_EQ(Value::Bool(true), server.LastCall().args[2].value);
  EXPECT_FALSE(Says(testing));
}

TEST_F(ControllerTest, SuccessiveRawStringGetsHandOutIndependentStrings) {
  // The test depends on the count of live strings, so it is skipped where the counters are not
  // available.
  VARDEL_SKIP_WITHOUT_OLE_COUNTERS();
  C controller(&server, FALSE);
  // Two answers are queued and used in order, one for each of the gets below, so a text kept from
  // the first get would show up in the second.
  server.Push(Answer::Ok(Value::Str(L"first")));
  server.Push(Answer::Ok(Value::Str(L"second")));
  BSTR a = nullptr;
  BSTR b = nullptr;
  // Taken after the answers were queued and just before the first get, so the difference of 2
  // comes from the two strings that are handed out.
  const long before = platform_alloc::LiveBstrs();
  ASSERT_EQ(S_OK, controller.GetDescription(&a));
  ASSERT_EQ(S_OK, controller.GetDescription(&b));
  EXPECT_EQ(before + 2, platform_alloc::LiveBstrs()) << "both strings belong to the caller";
  EXPECT_EQ(std::wstring(L"first"), a);
  EXPECT_EQ(std::wstring(L"second"), b);
  SysFreeString(a);
  // Read again after the first string has been freed; if the two shared their storage, this text
  // would be gone.
  EXPECT_EQ(std::wstring(L"second"), b);
  SysFreeString(b);
}

TEST_F(ControllerTest, SupportsErrorInfoAnswersTrueAndLeavesTheDescription) {
  C controller;
  long mode = 0;
  // This refused call fills the description on purpose: the check further down needs a text that
  // the next member could have cleared.
  ASSERT_EQ(E_POINTER, controller.GetMode(&mode));
  EXPECT_TRUE(controller.SupportsErrorInfo());
  EXPECT_EQ(std::wstring(kNullDispatch), Text(controller.GetErrorDescription()));
  // Calling through a const reference makes the compiler prove that the member can be used on a
  // constant wrapper.
  const C& constant = controller;
  EXPECT_TRUE(constant.SupportsErrorInfo());
}

TEST_F(ControllerTest, LifecycleMembersKeepOneReferenceEach) {
  {
    // Built with FALSE, the wrapper adds a reference of its own, 1 + 1 = 2, and gives it back at
    // the end of the block.
    C borrowed(&server, FALSE);
    EXPECT_EQ(2, server.RefCount());
    EXPECT_EQ(static_cast<IDispatch*>(&server), borrowed.GetDispatch());
  }
  EXPECT_EQ(1, server.RefCount());
  // Stands for a reference that the caller passes on. Built with TRUE, the wrapper adds none and
  // releases this one, so the count goes from 2 to 1.
  server.AddRef();
  { C handedOver(&server, TRUE); }
  EXPECT_EQ(1, server.RefCount());

  // An empty wrapper must be destructible and report null and no text, without touching the
  // server's count.
  C empty;
  EXPECT_EQ(nullptr, empty.GetDispatch());
  EXPECT_TRUE(empty.GetErrorDescription().IsEmpty());
}

TEST_F(ControllerTest, CopyAndAssignmentShareTheObjectAndCopyTheDescription) {
  C original(&server, FALSE);
  server.Push(Answer::Exception(kServerFailure, kServerText));
  // The failure is provoked so that the original carries an error text; with an empty one, the
  // copies below could not show that it was copied.
  ASSERT_EQ(kServerFailure, original.Save());
  {
    C copy(original);
    // One reference from the fixture's server itself, one from the original and one from the copy.
    EXPECT_EQ(3, server.RefCount());
    EXPECT_EQ(original.GetDispatch(), copy.GetDispatch());
    EXPECT_EQ(std::wstring(kServerText), Text(copy.GetErrorDescription()));

    C assigned;
    // The assignment must return the wrapper that was assigned to, which comparing the two
    // addresses confirms. The target was empty before, so the count rises by one to 4.
    C& self = (assigned = original);
    EXPECT_EQ(&assigned, &self);
    EXPECT_EQ(4, server.RefCount());
    EXPECT_EQ(std::wstring(kServerText), Text(assigned.GetErrorDescription()));
    server.Push(Answer::Ok());
    // The assigned wrapper has to work and not just hold a pointer: its call must reach the same
    // server under DISPID 107.
    EXPECT_EQ(S_OK, assigned.GoOnline());
    EXPECT_EQ(107, server.LastCall().dispid);
  }
  // The copy and the assigned wrapper are gone, so the server's own reference and the original's
  // remain, 1 + 1 = 2.
  EXPECT_EQ(2, server.RefCount());
}

}  // namespace
}  // namespace controller_tests
