// IDispBus against the fake server: one row per member, with the DISPID,
// kind, arguments and answer that the server must see, driven on an attached
// wrapper (success and failure) and on an empty one; then the order of the
// pointer tests of the conversion members.
#include <functional>
#include <string>
#include <vector>

#include "core_test_support.h"

namespace {

using core_tests::kInvalidPointer;
using core_tests::kNullDispatch;
using core_tests::Text;
using vardel_testing::Answer;
using vardel_testing::Call;
using vardel_testing::Value;

using W = IDispBus;

// An argument as the server must receive it: type as sent (VT_BYREF
// included) and value (the pointed-at value for a by-reference argument).
using Sent = core_tests::SentArg;

using Row = core_tests::MemberRow<W>;
using core_tests::BoolGet;
using core_tests::LongGet;

// The high bit is set, so SUCCEEDED is false for this code. A driver that gets it as its expected
// status takes the failure branch, where the variables must still hold what they held before the
// call.
constexpr HRESULT kRejected = static_cast<HRESULT>(0x80045002u);
constexpr const wchar_t* kRejectedText = L"rejected by the server";

// The addresses are made up and serve only for comparison. A failed call must leave them in the
// caller's variable, and a null start value could not tell "left alone" from "set to null". They
// must not be freed or read, so the drivers release an array or string in the success branch only.
SAFEARRAY* const kUntouchedArray = reinterpret_cast<SAFEARRAY*>(0x61);
BSTR const kUntouchedString = reinterpret_cast<BSTR>(0x62);

// Copies the MFC list into a vector, so that a single EXPECT_EQ compares length, order and text
// and prints both sides on a mismatch. An empty list gives an empty vector.
std::vector<std::wstring> Items(const CStringArray& list) {
  std::vector<std::wstring> out;
  for (INT_PTR i = 0; i < list.GetSize(); ++i) out.emplace_back(list[i].GetString());
  return out;
}

// The same copy for numbers. The elements are unsigned DWORDs although the server sends VT_I4, so
// expected values are written as std::vector<DWORD>.
std::vector<DWORD> Items(const CDWordArray& list) {
  std::vector<DWORD> out;
  for (INT_PTR i = 0; i < list.GetSize(); ++i) out.push_back(list[i]);
  return out;
}

// Builds the table anew on each call. Argument lists and answers that two overloads share are
// built once at the top. The positions given to Write count from zero through the sent arguments,
// so they must be adjusted when an argument is added in front of them.
std::vector<Row> Rows() {
  // Item and GetPortProperties: the BSTR* and CString* overloads send the
  // same call and receive the same answer.
  const std::vector<Sent> itemArgs = {{VT_I4, Value::I4(2)},
                                      {VT_BYREF | VT_I4, Value::I4(10)},
                                      {VT_BYREF | VT_BSTR, Value::Str(nullptr)}};
  // Three ways back in one answer: the result 77 goes to the last parameter, which is not among
  // the sent arguments; position 1 turns the caller's 10 into 11; position 2 replaces the null
  // string with "1/4".
  const Answer itemAnswer =
      Answer::Ok(Value::I4(77)).Write(1, Value::I4(11)).Write(2, Value::Str(L"1/4"));
  // The by-reference entries state what the pointers hold before the call, so both drivers must
  // start with FALSE, 5 and 6. The strings are expected null even from the CString* overload,
  // whose caller holds old text at that moment: that text does not travel to the server.
  const std::vector<Sent> portArgs = {{VT_I4, Value::I4(1)},
                                      {VT_I4, Value::I4(-2)},
                                      {VT_BYREF | VT_BSTR, Value::Str(nullptr)},
                                      {VT_BYREF | VT_BSTR, Value::Str(nullptr)},
                                      {VT_BYREF | VT_BOOL, Value::Bool(false)},
                                      {VT_BYREF | VT_I4, Value::I4(5)},
                                      {VT_BYREF | VT_I4, Value::I4(6)}};
  // No result value is set, because everything comes back through positions 2 to 6; positions 0
  // and 1 are the plain inputs 1 and -2. The values differ from each other and from the start
  // values, so two swapped outputs would show.
  const Answer portAnswer = Answer::Ok()
                                .Write(2, Value::Str(L"port A"))
                                .Write(3, Value::Str(L"backplane"))
                                .Write(4, Value::Bool(true))
                                .Write(5, Value::I4(7))
                                .Write(6, Value::I4(-8));
  // Shared by the EnumerateAvailableAddresses and GetFirstAvailableAddress rows. The output
  // pointer has no entry here because it receives the call's result instead of being sent.
  const std::vector<Sent> addressArgs = {
      {VT_BSTR, Value::Str(L"module")}, {VT_I4, Value::I4(3)}, {VT_I4, Value::I4(-4)}};

  // The order within a row is name, DISPID, call kind, whether a result is asked for, sent
  // arguments, scripted answer, driver and null-pointer cases. The flag of a null-pointer case
  // agrees with the order test further down: true where the member itself refuses the pointer,
  // even without an object, and false where the test for an attached object comes first.
  return {
      // Properties.
      {"GetFirstAddress(BSTR*)",
       1,
       DISPATCH_PROPERTYGET,
       true,
       {},
       Answer::Ok(Value::Str(L"0")),
       [](W& w, HRESULT expected) {
         // Starts with the marker address, so the failure branch can prove that the member wrote
         // nothing, not even null.
         BSTR address = kUntouchedString;
         EXPECT_EQ(expected, w.GetFirstAddress(&address));
         if (SUCCEEDED(expected)) {
           EXPECT_STREQ(L"0", address);
           // On success the string belongs to the caller and has to be freed here. In the failure
           // branch the variable still holds the marker, which must not reach SysFreeString.
           SysFreeString(address);
         } else {
           EXPECT_EQ(kUntouchedString, address);
         }
       },
       {{"null BSTR*", true, [](W& w) { return w.GetFirstAddress(static_cast<BSTR*>(nullptr)); }}}},
      {"GetFirstAddress(CString*)",
       1,
       DISPATCH_PROPERTYGET,
       true,
       {},
       Answer::Ok(Value::Str(L"0")),
       [](W& w, HRESULT expected) {
         // The old text shows whether a failed call clears or overwrites the string object. Unlike
         // the BSTR* overload above, this one has its null pointer refused only after the test for
         // an attached object, hence the false in its null case.
         CString address(L"old");
         EXPECT_EQ(expected, w.GetFirstAddress(&address));
         EXPECT_EQ(SUCCEEDED(expected) ? L"0" : L"old", Text(address));
       },
       {{"null CString*", false,
         [](W& w) { return w.GetFirstAddress(static_cast<CString*>(nullptr)); }}}},
      LongGet("GetBusSize", 2, &W::GetBusSize),
      {"SetBusSize",
       2,
       DISPATCH_PROPERTYPUT,
       false,
       {{VT_I4, Value::I4(17)}},
       Answer::Ok(),
       [](W& w, HRESULT expected) { EXPECT_EQ(expected, w.SetBusSize(17)); },
       {}},
      BoolGet("IsChassis", 3, &W::IsChassis),
      BoolGet("HasReservedAddress", 4, &W::HasReservedAddress),
      LongGet("GetCount", 5, &W::GetCount),

      // Methods.
      {"Add",
       30,
       DISPATCH_METHOD,
       false,
       {{VT_I4, Value::I4(1)},
        {VT_I4, Value::I4(2)},
        {VT_BOOL, Value::Bool(true)},
        {VT_BSTR, Value::Str(L"1/3")},
        {VT_I4, Value::I4(-4)},
        {VT_I4, Value::I4(5)}},
       Answer::Ok(),
       [](W& w, HRESULT expected) { EXPECT_EQ(expected, w.Add(1, 2, TRUE, L"1/3", -4, 5)); },
       {}},
      {"Remove",
       31,
       DISPATCH_METHOD,
       false,
       {{VT_BSTR, Value::Str(L"1/3")}},
       Answer::Ok(),
       [](W& w, HRESULT expected) { EXPECT_EQ(expected, w.Remove(L"1/3")); },
       {}},
      {"Item(long, long*, BSTR*, long*)",
       32,
       DISPATCH_METHOD,
       true,
       itemArgs,
       itemAnswer,
       [](W& w, HRESULT expected) {
         // Has to be 10, the value that itemArgs lists for the by-reference long; another start
         // value would fail the argument check and not the output check.
         long value = 10;
         // Null to match the null string in itemArgs. The marker address used for results does not
         // fit here, because this pointer is passed by reference and its content is part of the
         // call.
         BSTR address = nullptr;
         // The 55 appears nowhere in itemArgs, since the result pointer is not sent. It becomes 77
         // on success and stays 55 otherwise.
         long result = 55;
         EXPECT_EQ(expected, w.Item(2, &value, &address, &result));
         if (SUCCEEDED(expected)) {
           EXPECT_EQ(11, value);
           EXPECT_STREQ(L"1/4", address);
           EXPECT_EQ(77, result);
           // Position 2 of the answer gave the caller a string of its own, which is freed here;
           // after a failure the pointer is still null and there is nothing to free.
           SysFreeString(address);
         } else {
           EXPECT_EQ(10, value);
           EXPECT_EQ(nullptr, address);
           EXPECT_EQ(55, result);
         }
       },
       {{"null long*", false,
         [](W& w) {
           BSTR address = nullptr;
           long result = 0;
           return w.Item(2, nullptr, &address, &result);
         }},
        {"null BSTR*", false,
         [](W& w) {
           long value = 0;
           long result = 0;
           return w.Item(2, &value, static_cast<BSTR*>(nullptr), &result);
         }},
        {"null result", false,
         [](W& w) {
           long value = 0;
           BSTR address = nullptr;
           return w.Item(2, &value, &address, nullptr);
         }}}},
      {"Item(long, long*, CString*, long*)",
       32,
       DISPATCH_METHOD,
       true,
       itemArgs,
       itemAnswer,
       [](W& w, HRESULT expected) {
         long value = 10;
         // The server must still see a null string at position 2, as in the BSTR* row. The old
         // text is replaced only after a successful call, so it has to survive a rejected one.
         CString address(L"old");
         long result = 55;
         EXPECT_EQ(expected, w.Item(2, &value, &address, &result));
         EXPECT_EQ(SUCCEEDED(expected) ? 11 : 10, value);
         EXPECT_EQ(SUCCEEDED(expected) ? L"1/4" : L"old", Text(address));
         EXPECT_EQ(SUCCEEDED(expected) ? 77 : 55, result);
       },
       {{"null CString*", true,
         [](W& w) {
           // Both numbers are valid here, so the null string object alone causes the refusal. The
           // member tests that pointer itself, before it looks for an attached object.
           long value = 0;
           long result = 0;
           return w.Item(2, &value, static_cast<CString*>(nullptr), &result);
         }},
        {"null long*", false,
         [](W& w) {
           // The string object passes the member's own test and the call is refused later, at the
           // null long*. The check after the call makes sure that this late refusal does not empty
           // the text on the way out.
           CString address(L"old");
           long result = 0;
           const HRESULT hr = w.Item(2, nullptr, &address, &result);
           EXPECT_EQ(L"old", Text(address));
           return hr;
         }},
        {"null result", false,
         [](W& w) {
           long value = 0;
           // The same check with the null pointer in the result's place: the caller's text must
           // outlast this refusal too.
           CString address(L"old");
           const HRESULT hr = w.Item(2, &value, &address, nullptr);
           EXPECT_EQ(L"old", Text(address));
           return hr;
         }}}},
      {"ItemByAddress",
       33,
       DISPATCH_METHOD,
       true,
       {{VT_BSTR, Value::Str(L"1/2")}, {VT_BYREF | VT_I4, Value::I4(10)}},
       Answer::Ok(Value::I4(3)).Write(1, Value::I4(-12)),
       [](W& w, HRESULT expected) {
         // The 10 is sent by reference and comes back as -12, while the result goes from 55 to 3.
         // The two different numbers show that the by-reference value and the result are not
         // exchanged, and the negative one that the sign is kept.
         long value = 10;
         long result = 55;
         EXPECT_EQ(expected, w.ItemByAddress(L"1/2", &value, &result));
         EXPECT_EQ(SUCCEEDED(expected) ? -12 : 10, value);
         EXPECT_EQ(SUCCEEDED(expected) ? 3 : 55, result);
       },
       {{"null long*", false,
         [](W& w) {
           long result = 0;
           return w.ItemByAddress(L"1/2", nullptr, &result);
         }},
        {"null result", false,
         [](W& w) {
           long value = 0;
           return w.ItemByAddress(L"1/2", &value, nullptr);
         }}}},
      {"EnumerateAvailableAddresses(..., SAFEARRAY**)",
       34,
       DISPATCH_METHOD,
       true,
       addressArgs,
       Answer::Ok(Value::Array(VT_BSTR, 0, {Value::Str(L"1/5"), Value::Str(L"1/6")})),
       [](W& w, HRESULT expected) {
         // Seeded with the marker address, so a failed call that stored null would be noticed as
         // well.
         SAFEARRAY* addresses = kUntouchedArray;
         EXPECT_EQ(expected, w.EnumerateAvailableAddresses(L"module", 3, -4, &addresses));
         if (SUCCEEDED(expected)) {
           // ASSERT_NE leaves the lambda on failure, so the element access below does not run on a
           // null array. It compiles here because the driver returns void.
           ASSERT_NE(nullptr, addresses);
           // The array starts at index 0, so index 1 is its second element, "1/6". Reading the
           // second one shows that more than the first entry came through.
           LONG index = 1;
           BSTR element = nullptr;
           EXPECT_EQ(S_OK, SafeArrayGetElement(addresses, &index, &element));
           EXPECT_STREQ(L"1/6", element);
           // SafeArrayGetElement hands out a copy of the string, so the copy is freed here and the
           // array, with its own strings, is destroyed separately.
           SysFreeString(element);
           SafeArrayDestroy(addresses);
         } else {
           EXPECT_EQ(kUntouchedArray, addresses);
         }
       },
       {{"null SAFEARRAY**", true,
         [](W& w) {
           return w.EnumerateAvailableAddresses(L"module", 3, -4,
                                                static_cast<SAFEARRAY**>(nullptr));
         }}}},
      {"EnumerateAvailableAddresses(..., CStringArray*)",
       34,
       DISPATCH_METHOD,
       true,
       addressArgs,
       Answer::Ok(Value::Array(VT_BSTR, 0, {Value::Str(L"1/5"), Value::Str(L"1/6")})),
       [](W& w, HRESULT expected) {
         CStringArray addresses;
         // The stale entry makes both outcomes visible: after success the list must be exactly
         // {"1/5", "1/6"} and not have "old" in front, and after a failure it must be empty.
         addresses.Add(L"old");
         EXPECT_EQ(expected, w.EnumerateAvailableAddresses(L"module", 3, -4, &addresses));
         // Emptied before the call, so empty after any failure.
         EXPECT_EQ(SUCCEEDED(expected) ? (std::vector<std::wstring>{L"1/5", L"1/6"})
                                       : std::vector<std::wstring>{},
                   Items(addresses));
       },
       {{"null CStringArray*", true,
         [](W& w) {
           return w.EnumerateAvailableAddresses(L"module", 3, -4,
                                                static_cast<CStringArray*>(nullptr));
         }}}},
      {"EnumerateValidBusSizes(SAFEARRAY**)",
       35,
       DISPATCH_METHOD,
       true,
       {},
       Answer::Ok(Value::Array(VT_I4, 0, {Value::I4(4), Value::I4(13)})),
       [](W& w, HRESULT expected) {
         // As with the address array, the marker proves that a rejected call stores nothing. After
         // success the caller owns the array and destroys it once its second element has been
         // checked to be 13.
         SAFEARRAY* sizes = kUntouchedArray;
         EXPECT_EQ(expected, w.EnumerateValidBusSizes(&sizes));
         if (SUCCEEDED(expected)) {
           ASSERT_NE(nullptr, sizes);
           LONG index = 1;
           LONG element = 0;
           EXPECT_EQ(S_OK, SafeArrayGetElement(sizes, &index, &element));
           EXPECT_EQ(13, element);
           SafeArrayDestroy(sizes);
         } else {
           EXPECT_EQ(kUntouchedArray, sizes);
         }
       },
       {{"null SAFEARRAY**", true,
         [](W& w) { return w.EnumerateValidBusSizes(static_cast<SAFEARRAY**>(nullptr)); }}}},
      {"EnumerateValidBusSizes(CDWordArray*)",
       35,
       DISPATCH_METHOD,
       true,
       {},
       Answer::Ok(Value::Array(VT_I4, 1, {Value::I4(4), Value::I4(13)})),
       [](W& w, HRESULT expected) {
         CDWordArray sizes;
         // The 99 must be gone after success and after failure alike. The answer's array is built
         // with 1 where the SAFEARRAY** row has 0, and the list must still come out as {4, 13},
         // without a gap or a lost element.
         sizes.Add(99);
         EXPECT_EQ(expected, w.EnumerateValidBusSizes(&sizes));
         EXPECT_EQ(SUCCEEDED(expected) ? (std::vector<DWORD>{4, 13}) : std::vector<DWORD>{},
                   Items(sizes));
       },
       {{"null CDWordArray*", true,
         [](W& w) { return w.EnumerateValidBusSizes(static_cast<CDWordArray*>(nullptr)); }}}},
      {"GetFirstAvailableAddress(..., BSTR*)",
       36,
       DISPATCH_METHOD,
       true,
       addressArgs,
       Answer::Ok(Value::Str(L"1/7")),
       [](W& w, HRESULT expected) {
         // The result is handed over as a raw string that the caller frees after success. Here too
         // the marker must still be in place after a failure.
         BSTR address = kUntouchedString;
         EXPECT_EQ(expected, w.GetFirstAvailableAddress(L"module", 3, -4, &address));
         if (SUCCEEDED(expected)) {
           EXPECT_STREQ(L"1/7", address);
           SysFreeString(address);
         } else {
           EXPECT_EQ(kUntouchedString, address);
         }
       },
       {{"null BSTR*", true,
         [](W& w) {
           return w.GetFirstAvailableAddress(L"module", 3, -4, static_cast<BSTR*>(nullptr));
         }}}},
      {"GetFirstAvailableAddress(..., CString*)",
       36,
       DISPATCH_METHOD,
       true,
       addressArgs,
       Answer::Ok(Value::Str(L"1/7")),
       [](W& w, HRESULT expected) {
         // Becomes "1/7" on success and stays "old" otherwise. In contrast to the list overload of
         // EnumerateAvailableAddresses, the string object is not emptied before the call.
         CString address(L"old");
         EXPECT_EQ(expected, w.GetFirstAvailableAddress(L"module", 3, -4, &address));
         EXPECT_EQ(SUCCEEDED(expected) ? L"1/7" : L"old", Text(address));
       },
       {{"null CString*", false,
         [](W& w) {
           return w.GetFirstAvailableAddress(L"module", 3, -4, static_cast<CString*>(nullptr));
         }}}},
      {"IsAddressAvailable",
       37,
       DISPATCH_METHOD,
       true,
       {{VT_BSTR, Value::Str(L"entry")},
        {VT_BSTR, Value::Str(L"module")},
        {VT_I4, Value::I4(3)},
        {VT_I4, Value::I4(-4)}},
       Answer::Ok(Value::Bool(true)),
       [](W& w, HRESULT expected) {
         // 7 is neither TRUE nor FALSE, so a variable left alone differs from either answer. After
         // success the comparison asks for exactly TRUE, which is 1, and not for the -1 that
         // automation uses for true.
         BOOL available = 7;
         EXPECT_EQ(expected, w.IsAddressAvailable(L"entry", L"module", 3, -4, &available));
         EXPECT_EQ(SUCCEEDED(expected) ? TRUE : 7, available);
       },
       {{"null BOOL*", false,
         [](W& w) { return w.IsAddressAvailable(L"entry", L"module", 3, -4, nullptr); }}}},
      {"IsCompatible",
       38,
       DISPATCH_METHOD,
       true,
       {{VT_BSTR, Value::Str(L"catalog")}},
       Answer::Ok(Value::Bool(true)),
       [](W& w, HRESULT expected) {
         // Again 7, so that a member that stored FALSE on failure would be caught.
         BOOL compatible = 7;
         EXPECT_EQ(expected, w.IsCompatible(L"catalog", &compatible));
         EXPECT_EQ(SUCCEEDED(expected) ? TRUE : 7, compatible);
       },
       {{"null BOOL*", false, [](W& w) { return w.IsCompatible(L"catalog", nullptr); }}}},
      {"IsValidBusSize",
       39,
       DISPATCH_METHOD,
       true,
       {{VT_I4, Value::I4(13)}},
       Answer::Ok(Value::Bool(true)),
       [](W& w, HRESULT expected) {
         // The size 13 is sent by value and the answer arrives as the call's result, so the start
         // value 7 does not appear among the row's arguments.
         BOOL valid = 7;
         EXPECT_EQ(expected, w.IsValidBusSize(13, &valid));
         EXPECT_EQ(SUCCEEDED(expected) ? TRUE : 7, valid);
       },
       {{"null BOOL*", false, [](W& w) { return w.IsValidBusSize(13, nullptr); }}}},
      {"GetUpstreamPort",
       40,
       DISPATCH_METHOD,
       false,
       {{VT_BYREF | VT_I4, Value::I4(1)}, {VT_BYREF | VT_I4, Value::I4(2)}},
       Answer::Ok().Write(0, Value::I4(21)).Write(1, Value::I4(-22)),
       [](W& w, HRESULT expected) {
         // Both start values are part of the expected call, as both pointers travel by reference
         // and no result is asked for. The server turns 1 into 21 and 2 into -22; unequal values
         // would reveal exchanged pointers.
         long first = 1;
         long second = 2;
         EXPECT_EQ(expected, w.GetUpstreamPort(&first, &second));
         EXPECT_EQ(SUCCEEDED(expected) ? 21 : 1, first);
         EXPECT_EQ(SUCCEEDED(expected) ? -22 : 2, second);
       },
       {{"null first", false,
         [](W& w) {
           long second = 0;
           return w.GetUpstreamPort(nullptr, &second);
         }},
        {"null second", false,
         [](W& w) {
           long first = 0;
           return w.GetUpstreamPort(&first, nullptr);
         }}}},
      {"GetPortProperties(..., BSTR*, BSTR*, ...)",
       41,
       DISPATCH_METHOD,
       false,
       portArgs,
       portAnswer,
       [](W& w, HRESULT expected) {
         // The start values repeat portArgs: null strings, FALSE, 5 and 6. Whoever changes one of
         // them has to change the list of expected arguments too.
         BSTR name = nullptr;
         BSTR type = nullptr;
         BOOL flag = FALSE;
         long value1 = 5;
         long value2 = 6;
         EXPECT_EQ(expected, w.GetPortProperties(1, -2, &name, &type, &flag, &value1, &value2));
         if (SUCCEEDED(expected)) {
           EXPECT_STREQ(L"port A", name);
           EXPECT_STREQ(L"backplane", type);
           // Compared with TRUE itself, so the by-reference flag has to reach the caller as 1 and
           // not as a raw automation boolean.
           EXPECT_EQ(TRUE, flag);
           EXPECT_EQ(7, value1);
           EXPECT_EQ(-8, value2);
           // Both strings came in through by-reference arguments and belong to the caller, so each
           // is freed separately.
           SysFreeString(name);
           SysFreeString(type);
         } else {
           EXPECT_EQ(nullptr, name);
           EXPECT_EQ(nullptr, type);
           EXPECT_EQ(FALSE, flag);
           EXPECT_EQ(5, value1);
           EXPECT_EQ(6, value2);
         }
       },
       {{"null BOOL*", true,
         [](W& w) {
           // The other pointers are valid, which leaves the flag as the reason for the refusal.
           // The member tests it itself, so this case is marked true while the string and number
           // cases below are marked false.
           BSTR name = nullptr;
           BSTR type = nullptr;
           long value1 = 0;
           long value2 = 0;
           return w.GetPortProperties(1, -2, &name, &type, nullptr, &value1, &value2);
         }},
        {"null first BSTR*", false,
         [](W& w) {
           BSTR type = nullptr;
           BOOL flag = FALSE;
           long value1 = 0;
           long value2 = 0;
           return w.GetPortProperties(1, -2, static_cast<BSTR*>(nullptr), &type, &flag, &value1,
                                      &value2);
         }},
        {"null second BSTR*", false,
         [](W& w) {
           BSTR name = nullptr;
           BOOL flag = FALSE;
           long value1 = 0;
           long value2 = 0;
           return w.GetPortProperties(1, -2, &name, static_cast<BSTR*>(nullptr), &flag, &value1,
                                      &value2);
         }},
        {"null last long*", false,
         [](W& w) {
           // The null pointer stands last in the argument list, so this case also shows that the
           // pointer test reaches the end of the list.
           BSTR name = nullptr;
           BSTR type = nullptr;
           BOOL flag = FALSE;
           long value1 = 0;
           return w.GetPortProperties(1, -2, &name, &type, &flag, &value1, nullptr);
         }}}},
      {"GetPortProperties(..., CString*, CString*, ...)",
       41,
       DISPATCH_METHOD,
       false,
       portArgs,
       portAnswer,
       [](W& w, HRESULT expected) {
         // Two different old texts, so that strings put into the wrong object would show. After
         // success they must be "port A" and "backplane", after a failure the old ones.
         CString name(L"old name");
         CString type(L"old type");
         BOOL flag = FALSE;
         long value1 = 5;
         long value2 = 6;
         EXPECT_EQ(expected, w.GetPortProperties(1, -2, &name, &type, &flag, &value1, &value2));
         EXPECT_EQ(SUCCEEDED(expected) ? L"port A" : L"old name", Text(name));
         EXPECT_EQ(SUCCEEDED(expected) ? L"backplane" : L"old type", Text(type));
         EXPECT_EQ(SUCCEEDED(expected) ? TRUE : FALSE, flag);
         EXPECT_EQ(SUCCEEDED(expected) ? 7 : 5, value1);
         EXPECT_EQ(SUCCEEDED(expected) ? -8 : 6, value2);
       },
       {{"null first CString*", true,
         [](W& w) {
           // One null string object must stop the whole call: the other, valid object keeps its
           // text and is not filled or emptied halfway.
           CString type(L"old type");
           BOOL flag = FALSE;
           long value1 = 0;
           long value2 = 0;
           const HRESULT hr = w.GetPortProperties(1, -2, static_cast<CString*>(nullptr), &type,
                                                  &flag, &value1, &value2);
           EXPECT_EQ(L"old type", Text(type));
           return hr;
         }},
        {"null second CString*", true,
         [](W& w) {
           // The mirror image of the case above, so neither of the two string objects can be left
           // out of the member's own test.
           CString name(L"old name");
           BOOL flag = FALSE;
           long value1 = 0;
           long value2 = 0;
           const HRESULT hr = w.GetPortProperties(1, -2, &name, static_cast<CString*>(nullptr),
                                                  &flag, &value1, &value2);
           EXPECT_EQ(L"old name", Text(name));
           return hr;
         }},
        {"null BOOL*", true,
         [](W& w) {
           // Both string objects pass their test and the null flag is refused next; neither text
           // may have been touched by then.
           CString name(L"old name");
           CString type(L"old type");
           long value1 = 0;
           long value2 = 0;
           const HRESULT hr = w.GetPortProperties(1, -2, &name, &type, nullptr, &value1, &value2);
           EXPECT_EQ(L"old name", Text(name));
           EXPECT_EQ(L"old type", Text(type));
           return hr;
         }},
        {"null first long*", false,
         [](W& w) {
           // The string objects and the flag are valid here, so the refusal comes from the
           // by-reference test of the call itself, after the member has finished its own tests.
           CString name(L"old name");
           CString type(L"old type");
           BOOL flag = FALSE;
           long value2 = 0;
           const HRESULT hr = w.GetPortProperties(1, -2, &name, &type, &flag, nullptr, &value2);
           EXPECT_EQ(L"old name", Text(name));
           return hr;
         }}}},
  };
}

// Adds nothing of its own; it gives the tests their suite name and takes the fake server from
// CoreTest.
class IDispBusTest : public core_tests::CoreTest {};

// CheckRow gets the rejecting status and its text together with each row, because a driver has to
// run for success and for failure and judge its variables by the status it is given.
TEST_F(IDispBusTest, EveryMemberMakesTheCallOfItsRow) {
  const std::vector<Row> rows = Rows();
  // An exact count, with each overload as a row of its own, so that a row dropped by accident is
  // noticed. Adding a row means raising this number.
  EXPECT_EQ(24u, rows.size());
  for (const Row& row : rows) core_tests::CheckRow(server, row, kRejected, kRejectedText);
}

// Which test decides when several pointers are null at once: the member's
// own tests (string objects, then the flag) come before the test for an
// attached object, the by-reference tests of the call after it.
TEST_F(IDispBusTest, GetPortPropertiesTestsItsPointersInOrder) {
  // The variables are shared by all the cases below, whose lambdas capture them by reference. A
  // write in any one of them would therefore still be visible in the checks after the loop.
  CString name(L"old name");
  CString type(L"old type");
  BSTR rawName = nullptr;
  BSTR rawType = nullptr;
  BOOL flag = FALSE;
  long value = 0;
  // Holds the expected text and not a status, as every case returns E_POINTER. Only the error
  // description tells which test refused the call.
  const struct {
    const char* name;
    bool attached;
    std::function<HRESULT(IDispBus&)> call;
    const wchar_t* message;
  } cases[] = {
      {"null CString* and null BOOL*, no object", false,
       [&](IDispBus& b) {
         return b.GetPortProperties(1, 2, &name, static_cast<CString*>(nullptr), nullptr, &value,
                                    &value);
       },
       kInvalidPointer},
      {"null BOOL* and null long*, no object", false,
       [&](IDispBus& b) {
         return b.GetPortProperties(1, 2, &name, &type, nullptr, nullptr, nullptr);
       },
       kInvalidPointer},
      {"null BOOL* and null BSTR*, no object", false,
       [&](IDispBus& b) {
         // Two pointers are null and there is no object. The next case shows that a null BSTR*
         // alone gives the null-dispatch text here, so the invalid-pointer text must come from the
         // flag's test.
         return b.GetPortProperties(1, 2, static_cast<BSTR*>(nullptr), &rawType, nullptr, &value,
                                    &value);
       },
       kInvalidPointer},
      {"valid BOOL*, null BSTR*, no object", false,
       [&](IDispBus& b) {
         // With a valid flag the member's own tests pass. The missing object is then noticed
         // before the null BSTR*, so the null-dispatch text wins.
         return b.GetPortProperties(1, 2, static_cast<BSTR*>(nullptr), &rawType, &flag, &value,
                                    &value);
       },
       kNullDispatch},
      {"valid string objects and BOOL*, null long*, no object", false,
       [&](IDispBus& b) { return b.GetPortProperties(1, 2, &name, &type, &flag, &value, nullptr); },
       kNullDispatch},
      {"valid BOOL*, null BSTR*, attached", true,
       [&](IDispBus& b) {
         // Once an object is attached, the by-reference test is reached and the null BSTR* yields
         // the invalid-pointer text.
         return b.GetPortProperties(1, 2, &rawName, static_cast<BSTR*>(nullptr), &flag, &value,
                                    &value);
       },
       kInvalidPointer},
      {"Item with a null CString* and a null result, no object", false,
       [&](IDispBus& b) { return b.Item(1, &value, static_cast<CString*>(nullptr), nullptr); },
       kInvalidPointer},
      {"Item with a null result, no object", false,
       [&](IDispBus& b) { return b.Item(1, &value, &name, nullptr); }, kNullDispatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new wrapper for each case, so an error text or an attached object from the case before
    // cannot influence this one.
    IDispBus bus;
    if (c.attached) bus.AttachDispatch(&server, FALSE);
    EXPECT_EQ(E_POINTER, c.call(bus));
    EXPECT_EQ(c.message, Text(bus.GetErrorDescription()));
  }
  // Refused calls must stop in the wrapper, including the case that runs with the server attached.
  EXPECT_EQ(0u, server.CallCount());
  EXPECT_EQ(L"old name", Text(name));
  EXPECT_EQ(L"old type", Text(type));
  EXPECT_EQ(nullptr, rawName);
  EXPECT_EQ(nullptr, rawType);
}

// The server's strings are freed when the string objects have taken them,
// also when one of them is null.
TEST_F(IDispBusTest, GetPortPropertiesCopiesANullStringAsEmpty) {
  IDispBus bus(&server, FALSE);
  // Position 3, the second string, is written; position 2 is left alone, so the first string stays
  // null as it was sent. The call still succeeds.
  server.Push(Answer::Ok().Write(3, Value::Str(L"backplane")));
  CString name(L"old name");
  CString type;
  BOOL flag = FALSE;
  long value1 = 0;
  long value2 = 0;
  EXPECT_EQ(S_OK, bus.GetPortProperties(1, 2, &name, &type, &flag, &value1, &value2));
  // A null string from a successful call empties the object; keeping "old name" would mean that
  // the null was mistaken for "no answer".
  EXPECT_TRUE(name.IsEmpty());
  EXPECT_EQ(L"backplane", Text(type));
}

// The server starts with one reference. Three wrappers hold it in the inner block, which makes 1 +
// 3 = 4, and when the block ends their destructors bring the count back to 1.
TEST_F(IDispBusTest, LifecycleKeepsOneReference) {
  {
    IDispBus bus(&server, FALSE);
    IDispBus copy(bus);
    IDispBus assigned;
    assigned = copy;
    EXPECT_EQ(4, server.RefCount());
    EXPECT_EQ(static_cast<IDispatch*>(&server), assigned.GetDispatch());
  }
  EXPECT_EQ(1, server.RefCount());
  // Raises the count to 2 by hand. The wrapper built with TRUE takes over that reference without
  // adding one and releases it on destruction, so the count returns to 1; with FALSE, one
  // reference would be left over.
  server.AddRef();
  { IDispBus handedOver(&server, TRUE); }
  EXPECT_EQ(1, server.RefCount());
}

TEST_F(IDispBusTest, SupportsErrorInfoMakesNoCall) {
  // An empty wrapper is enough: the member must answer true without an attached object and must
  // not leave an error text behind.
  IDispBus empty;
  EXPECT_TRUE(empty.SupportsErrorInfo());
  EXPECT_TRUE(empty.GetErrorDescription().IsEmpty());
}

}  // namespace
