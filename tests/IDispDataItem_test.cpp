// IDispDataItem against the fake server: one row per member, with the
// DISPID, kind, arguments and answer that the server must see, driven on an
// attached wrapper (success and failure) and on an empty one; then the raw
// force value's own cases.
#include <functional>
#include <vector>

#include "core_test_support.h"

namespace {

using core_tests::kInvalidPointer;
using core_tests::kNullDispatch;
using core_tests::Text;
using vardel_testing::Answer;
using vardel_testing::Call;
using vardel_testing::FakeServer;
using vardel_testing::Value;

using W = IDispDataItem;

// An argument as the server must receive it: type as sent (VT_BYREF
// included) and value (the pointed-at value for a by-reference argument).
using Sent = core_tests::SentArg;

using Row = core_tests::MemberRow<W>;
using core_tests::BoolGet;
using core_tests::LongGet;

// The top bit marks this as a failure code, so drivers that receive it as the expected result take
// their failure branch. The literal does not fit a signed 32-bit HRESULT, hence the cast from
// unsigned.
constexpr HRESULT kRejected = static_cast<HRESULT>(0x80045001u);
constexpr const wchar_t* kRejectedText = L"rejected by the server";

// The lower bound is a parameter because the wrapper has to cope with arrays that do not start at
// 0; rows and tests below use 0, 1 and 3.
Value I4Array(LONG lbound, std::vector<Value> items) {
  return Value::Array(VT_I4, lbound, std::move(items));
}

// Copying into a vector lets one EXPECT_EQ compare length, order and content together.
std::vector<DWORD> Items(const CDWordArray& list) {
  std::vector<DWORD> out;
  for (INT_PTR i = 0; i < list.GetSize(); ++i) out.push_back(list[i]);
  return out;
}

// Walks the first dimension from its own lower to its upper bound, so an array with bounds 3 to 4
// yields two elements, just as one with bounds 0 to 1 does. Callers therefore compare contents
// only, not the lower bound. The result is empty when the bounds cannot be read, and the array
// remains the caller's to destroy.
std::vector<LONG> Elements(SAFEARRAY* array) {
  std::vector<LONG> out;
  LONG lower = 0;
  LONG upper = -1;
  if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)))
    return out;
  for (LONG i = lower; i <= upper; ++i) {
    LONG value = 0;
    SafeArrayGetElement(array, &i, &value);
    out.push_back(value);
  }
  return out;
}

// Non-null marker values let a check tell an output that was left alone from one that was set to
// null. They point at no object, so they may be compared but not dereferenced.
SAFEARRAY* const kUntouchedArray = reinterpret_cast<SAFEARRAY*>(0x51);
BSTR const kUntouchedString = reinterpret_cast<BSTR>(0x52);
IDispatch* const kUntouchedObject = reinterpret_cast<IDispatch*>(0x53);

// --- Row builders for the plain property members --------------------------------

Row LongPut(const char* name, DISPID dispid, long (W::*member)(long)) {
  // The value is negative so that the row also shows the sign surviving the trip into VT_I4. The
  // driver captures the member pointer by value, because the row is used after this builder has
  // returned.
  return {name,
          dispid,
          DISPATCH_PROPERTYPUT,
          false,
          {{VT_I4, Value::I4(-3)}},
          Answer::Ok(),
          [member](W& w, HRESULT expected) { EXPECT_EQ(expected, (w.*member)(-3)); },
          {}};
}

// The driver passes 5 while the server must see the VARIANT true value: a nonzero BOOL has to be
// normalised, not copied bit for bit.
Row BoolPut(const char* name, DISPID dispid, long (W::*member)(BOOL)) {
  return {name,
          dispid,
          DISPATCH_PROPERTYPUT,
          false,
          {{VT_BOOL, Value::Bool(true)}},
          Answer::Ok(),
          [member](W& w, HRESULT expected) { EXPECT_EQ(expected, (w.*member)(5)); },
          {}};
}

Row StringPut(const char* name, DISPID dispid, long (W::*member)(LPCWSTR)) {
  return {name,
          dispid,
          DISPATCH_PROPERTYPUT,
          false,
          {{VT_BSTR, Value::Str(L"new text")}},
          Answer::Ok(),
          [member](W& w, HRESULT expected) { EXPECT_EQ(expected, (w.*member)(L"new text")); },
          {}};
}

// Raw-string gets test their BSTR* themselves, before anything else.
Row RawGet(const char* name, DISPID dispid, long (W::*member)(BSTR*)) {
  // The parameter's exact type picks the overload: &W::GetComment names both a BSTR* and a
  // CString* version, and passing it here selects the first. The flag in the null case at the end
  // is true where the member refuses the pointer itself, and false where the refusal is left to
  // the shared call helper.
  return {name,
          dispid,
          DISPATCH_PROPERTYGET,
          true,
          {},
          Answer::Ok(Value::Str(L"from server")),
          [member](W& w, HRESULT expected) {
            BSTR value = kUntouchedString;
            EXPECT_EQ(expected, (w.*member)(&value));
            if (SUCCEEDED(expected)) {
              EXPECT_STREQ(L"from server", value);
              // On success the string belongs to the caller, so the driver frees it. On failure
              // the variable still holds the marker, which must not be freed.
              SysFreeString(value);
            } else {
              EXPECT_EQ(kUntouchedString, value);
            }
          },
          {{"null BSTR*", true, [member](W& w) { return (w.*member)(nullptr); }}}};
}

// Like RawGet, but the member takes a number before the output pointer. The 4 given by the driver
// must arrive as the single VT_I4 argument, and the output pointer must not appear among the
// arguments.
Row RawGetWith(const char* name, DISPID dispid, long (W::*member)(long, BSTR*)) {
  return {name,
          dispid,
          DISPATCH_PROPERTYGET,
          true,
          {{VT_I4, Value::I4(4)}},
          Answer::Ok(Value::Str(L"from server")),
          [member](W& w, HRESULT expected) {
            BSTR value = kUntouchedString;
            EXPECT_EQ(expected, (w.*member)(4, &value));
            if (SUCCEEDED(expected)) {
              EXPECT_STREQ(L"from server", value);
              SysFreeString(value);
            } else {
              EXPECT_EQ(kUntouchedString, value);
            }
          },
          {{"null BSTR*", true, [member](W& w) { return (w.*member)(4, nullptr); }}}};
}

// String-object gets: a null CString* is InvokeHelperHR's to refuse.
Row TextGet(const char* name, DISPID dispid, long (W::*member)(CString*)) {
  return {name,
          dispid,
          DISPATCH_PROPERTYGET,
          true,
          {},
          Answer::Ok(Value::Str(L"from server")),
          [member](W& w, HRESULT expected) {
            // The old text makes a failed call visible: it must still be there afterwards, whereas
            // a wrapper that cleared the string first would leave it empty.
            CString value(L"old");
            EXPECT_EQ(expected, (w.*member)(&value));
            EXPECT_EQ(SUCCEEDED(expected) ? L"from server" : L"old", Text(value));
          },
          {{"null CString*", false, [member](W& w) { return (w.*member)(nullptr); }}}};
}

Row TextGetWith(const char* name, DISPID dispid, long (W::*member)(long, CString*)) {
  return {name,
          dispid,
          DISPATCH_PROPERTYGET,
          true,
          {{VT_I4, Value::I4(4)}},
          Answer::Ok(Value::Str(L"from server")),
          [member](W& w, HRESULT expected) {
            CString value(L"old");
            EXPECT_EQ(expected, (w.*member)(4, &value));
            EXPECT_EQ(SUCCEEDED(expected) ? L"from server" : L"old", Text(value));
          },
          {{"null CString*", false, [member](W& w) { return (w.*member)(4, nullptr); }}}};
}

// Adds a second fake server that plays the object handed out by GetDataServer, so that references
// to it can be counted apart from those to the server under the wrapper.
class IDispDataItemTest : public core_tests::CoreTest {
 protected:
  // The count must be back at the 1 the fixture starts with. A driver that forgets its Release, or
  // a wrapper that adds one reference too many, is caught here even if the row's own checks
  // passed.
  void TearDown() override {
    EXPECT_EQ(1, dataServer.RefCount()) << "data server references out of balance";
    CoreTest::TearDown();
  }

  // A member function because the GetDataServer row uses the fixture's dataServer and captures
  // this; the rows must not outlive the fixture.
  std::vector<Row> Rows();

  FakeServer dataServer;  // handed out by GetDataServer
};

std::vector<Row> IDispDataItemTest::Rows() {
  // The values cover a plain byte, all bits set and the sign bit alone. The row that sends them
  // captures the array by copy, since this local is gone by the time the driver runs.
  const BYTE bytes[] = {0x01, 0xFF, 0x80};
  // The same three bytes read as signed elements: 0xFF becomes -1 and 0x80 becomes -128.
  Value byteArray = Value::Array(VT_I1, 0, {Value::I1(1), Value::I1(-1), Value::I1(-128)});
  byteArray.vt = VT_ARRAY;  // the array flag alone, no element type

  // Several rows share a DISPID. A getter and its setter, such as GetCookie and SetCookie on 9,
  // differ by the kind of call, while overloads such as the two GetRawValue rows send the same
  // request and differ only in how they deliver the answer.
  return {
      // Identity, place and ownership.
      LongGet("GetBaseTagUId", 1, &W::GetBaseTagUId),
      LongGet("GetBitLength", 3, &W::GetBitLength),
      LongGet("GetBitOffset", 4, &W::GetBitOffset),
      LongGet("GetByteLength", 6, &W::GetByteLength),
      LongGet("GetByteOffset", 7, &W::GetByteOffset),
      LongGet("GetCookie", 9, &W::GetCookie),
      LongPut("SetCookie", 9, &W::SetCookie),
      {"GetDataServer",
       10,
       DISPATCH_PROPERTYGET,
       true,
       {},
       Answer::Ok(Value::Dispatch(&dataServer)),
       [this](W& w, HRESULT expected) {
         IDispatch* object = kUntouchedObject;
         EXPECT_EQ(expected, w.GetDataServer(&object));
         if (SUCCEEDED(expected)) {
           EXPECT_EQ(static_cast<IDispatch*>(&dataServer), object);
           // The fixture's own reference plus the one handed out make 2. The Release below brings
           // it back to 1, which TearDown requires.
           EXPECT_EQ(2, dataServer.RefCount()) << "one reference for the caller";
           object->Release();
         } else {
           EXPECT_EQ(kUntouchedObject, object);
         }
       },
       {{"null IDispatch**", false, [](W& w) { return w.GetDataServer(nullptr); }}}},
      LongGet("GetTagUId", 25, &W::GetTagUId),
      LongGet("GetDataUId", 30, &W::GetDataUId),

      // State and kind.
      BoolGet("GetBoolValue", 5, &W::GetBoolValue),
      BoolGet("GetDataValid", 11, &W::GetDataValid),
      LongGet("GetErrorStatus", 12, &W::GetErrorStatus),
      LongGet("GetForced", 13, &W::GetForced),
      BoolGet("IsAtomic", 17, &W::IsAtomic),
      BoolGet("IsCommentable", 18, &W::IsCommentable),
      BoolGet("IsIndirect", 19, &W::IsIndirect),
      BoolGet("IsString", 20, &W::IsString),
      BoolGet("GetMonitoring", 21, &W::GetMonitoring),
      BoolPut("SetMonitoring", 21, &W::SetMonitoring),

      // Text.
      RawGet("GetBaseTagComment(BSTR*)", 2, &W::GetBaseTagComment),
      TextGet("GetBaseTagComment(CString*)", 2, &W::GetBaseTagComment),
      StringPut("SetBaseTagComment", 2, &W::SetBaseTagComment),
      RawGet("GetComment(BSTR*)", 8, &W::GetComment),
      TextGet("GetComment(CString*)", 8, &W::GetComment),
      StringPut("SetComment", 8, &W::SetComment),
      RawGetWith("GetForceValueString(long, BSTR*)", 14, &W::GetForceValueString),
      TextGetWith("GetForceValueString(long, CString*)", 14, &W::GetForceValueString),
      RawGet("GetFormattedOperandString(BSTR*)", 15, &W::GetFormattedOperandString),
      TextGet("GetFormattedOperandString(CString*)", 15, &W::GetFormattedOperandString),
      RawGetWith("GetFormattedValueString(long, BSTR*)", 16, &W::GetFormattedValueString),
      TextGetWith("GetFormattedValueString(long, CString*)", 16, &W::GetFormattedValueString),
      RawGet("GetQualifier(BSTR*)", 22, &W::GetQualifier),
      TextGet("GetQualifier(CString*)", 22, &W::GetQualifier),

      // Raw values and writes.
      {"GetRawForceValue(SAFEARRAY**, SAFEARRAY**)",
       23,
       DISPATCH_PROPERTYGET,
       true,
       {{VT_BYREF | VT_VARIANT, Value::Empty()}},
       Answer::Ok(I4Array(0, {Value::I4(3), Value::I4(4)}))
           .Write(0, I4Array(0, {Value::I4(1), Value::I4(2)})),
       [](W& w, HRESULT expected) {
         // The server returns two arrays by different routes: {1, 2} through the by-reference
         // argument and {3, 4} as the result. Distinct contents make a swap of the two outputs
         // show up.
         SAFEARRAY* first = kUntouchedArray;
         SAFEARRAY* second = kUntouchedArray;
         EXPECT_EQ(expected, w.GetRawForceValue(&first, &second));
         if (SUCCEEDED(expected)) {
           EXPECT_EQ((std::vector<LONG>{1, 2}), Elements(first))
               << "the by-reference argument's array";
           EXPECT_EQ((std::vector<LONG>{3, 4}), Elements(second)) << "the result's array";
           // Both arrays pass to the caller on success, so each must be destroyed separately.
           SafeArrayDestroy(first);
           SafeArrayDestroy(second);
         } else {
           EXPECT_EQ(kUntouchedArray, first);
           EXPECT_EQ(kUntouchedArray, second);
         }
       },
       {{"null first", true,
         [](W& w) {
           // The valid pointer starts with the marker to show that both pointers are tested before
           // either output is written. The next case checks the same with the roles exchanged.
           SAFEARRAY* second = kUntouchedArray;
           const HRESULT hr = w.GetRawForceValue(nullptr, &second);
           EXPECT_EQ(kUntouchedArray, second);
           return hr;
         }},
        {"null second", true,
         [](W& w) {
           SAFEARRAY* first = kUntouchedArray;
           const HRESULT hr = w.GetRawForceValue(&first, nullptr);
           EXPECT_EQ(kUntouchedArray, first);
           return hr;
         }}}},
      {"GetRawForceValue(CDWordArray*, CDWordArray*)",
       23,
       DISPATCH_PROPERTYGET,
       true,
       {{VT_BYREF | VT_VARIANT, Value::Empty()}},
       Answer::Ok(I4Array(0, {Value::I4(3), Value::I4(4)}))
           .Write(0, I4Array(0, {Value::I4(1), Value::I4(2)})),
       [](W& w, HRESULT expected) {
         CDWordArray first;
         CDWordArray second;
         // Each list starts with a different element, so the checks can tell appending from
         // replacing and also notice mixed-up lists.
         first.Add(99);
         second.Add(98);
         EXPECT_EQ(expected, w.GetRawForceValue(&first, &second));
         if (SUCCEEDED(expected)) {
           // Appended after what the lists held.
           EXPECT_EQ((std::vector<DWORD>{99, 1, 2}), Items(first));
           EXPECT_EQ((std::vector<DWORD>{98, 3, 4}), Items(second));
         } else {
           EXPECT_EQ((std::vector<DWORD>{99}), Items(first));
           EXPECT_EQ((std::vector<DWORD>{98}), Items(second));
         }
       },
       {{"null first", true,
         [](W& w) {
           // The refusal must also leave the other list's element in place, so nothing may be
           // emptied or added before the null test.
           CDWordArray second;
           second.Add(98);
           const HRESULT hr = w.GetRawForceValue(nullptr, &second);
           EXPECT_EQ((std::vector<DWORD>{98}), Items(second));
           return hr;
         }},
        {"null second", true,
         [](W& w) {
           CDWordArray first;
           first.Add(99);
           const HRESULT hr = w.GetRawForceValue(&first, nullptr);
           EXPECT_EQ((std::vector<DWORD>{99}), Items(first));
           return hr;
         }}}},
      {"GetRawValue(SAFEARRAY**)",
       24,
       DISPATCH_PROPERTYGET,
       true,
       {},
       Answer::Ok(I4Array(0, {Value::I4(5), Value::I4(-6)})),
       [](W& w, HRESULT expected) {
         SAFEARRAY* array = kUntouchedArray;
         EXPECT_EQ(expected, w.GetRawValue(&array));
         if (SUCCEEDED(expected)) {
           EXPECT_EQ((std::vector<LONG>{5, -6}), Elements(array));
           SafeArrayDestroy(array);
         } else {
           EXPECT_EQ(kUntouchedArray, array);
         }
       },
       {{"null SAFEARRAY**", true,
         [](W& w) { return w.GetRawValue(static_cast<SAFEARRAY**>(nullptr)); }}}},
      {"GetRawValue(CDWordArray*)",
       24,
       DISPATCH_PROPERTYGET,
       true,
       {},
       Answer::Ok(I4Array(3, {Value::I4(5), Value::I4(-6)})),
       [](W& w, HRESULT expected) {
         CDWordArray list;
         // Unlike the force value lists, this one is replaced: 99 must be gone after success. The
         // source array starts at index 3, yet the list starts at 0, and -6 is stored as its
         // unsigned 32-bit pattern 0xFFFFFFFA.
         list.Add(99);
         EXPECT_EQ(expected, w.GetRawValue(&list));
         // Emptied before the call, so empty after any failure.
         EXPECT_EQ(
             SUCCEEDED(expected) ? (std::vector<DWORD>{5, 0xFFFFFFFAu}) : std::vector<DWORD>{},
             Items(list));
       },
       {{"null CDWordArray*", true,
         [](W& w) { return w.GetRawValue(static_cast<CDWordArray*>(nullptr)); }}}},
      {"CoerceChange",
       50,
       DISPATCH_METHOD,
       false,
       {},
       Answer::Ok(),
       [](W& w, HRESULT expected) { EXPECT_EQ(expected, w.CoerceChange()); },
       {}},
      {"WriteRawValue(VARIANT*, long)",
       51,
       DISPATCH_METHOD,
       false,
       {{VT_BSTR, Value::Str(L"raw")}, {VT_I4, Value::I4(-2)}},
       Answer::Ok(),
       [](W& w, HRESULT expected) {
         VARIANT value;
         VariantInit(&value);
         value.vt = VT_BSTR;
         value.bstrVal = SysAllocString(L"raw");
         // Keeping the original pointer lets the check below prove that the variant still holds
         // the very same string, not an equal copy.
         const BSTR sent = value.bstrVal;
         EXPECT_EQ(expected, w.WriteRawValue(&value, -2));
         // The caller's variant is neither changed nor cleared.
         EXPECT_EQ(VT_BSTR, value.vt);
         EXPECT_EQ(sent, value.bstrVal);
         // The caller still owns the string after the call, whether it succeeded or failed, so the
         // driver releases it here.
         VariantClear(&value);
       },
       {{"null VARIANT*", false,
         [](W& w) { return w.WriteRawValue(static_cast<VARIANT*>(nullptr), 1); }}}},
      {"WriteRawValue(const BYTE*, long, long)",
       51,
       DISPATCH_METHOD,
       false,
       {{VT_ARRAY, byteArray}, {VT_I4, Value::I4(9)}},
       Answer::Ok(),
       [bytes](W& w, HRESULT expected) { EXPECT_EQ(expected, w.WriteRawValue(bytes, 3, 9)); },
       {{"null buffer with a count", true,
         [](W& w) { return w.WriteRawValue(static_cast<const BYTE*>(nullptr), 2, 9); }}}},
      {"WriteBoolValue",
       52,
       DISPATCH_METHOD,
       false,
       {{VT_BOOL, Value::Bool(true)}, {VT_I4, Value::I4(-1)}},
       Answer::Ok(),
       [](W& w, HRESULT expected) { EXPECT_EQ(expected, w.WriteBoolValue(7, -1)); },
       {}},
  };
}

TEST_F(IDispDataItemTest, EveryMemberMakesTheCallOfItsRow) {
  const std::vector<Row> rows = Rows();
  // Guards against a row being dropped by accident; adding or removing a row means changing this
  // number. EXPECT is enough, since the remaining rows are still worth running after a mismatch.
  EXPECT_EQ(42u, rows.size());
  for (const Row& row : rows) core_tests::CheckRow(server, row, kRejected, kRejectedText);
}

// The server leaves the by-reference variant empty: no first array.
TEST_F(IDispDataItemTest, RawForceValueWithoutAFirstArray) {
  IDispDataItem item(&server, FALSE);
  // No Write accompanies this answer, so only the result carries an array.
  server.Push(Answer::Ok(I4Array(0, {Value::I4(3)})));
  SAFEARRAY* first = kUntouchedArray;
  SAFEARRAY* second = nullptr;
  EXPECT_EQ(S_OK, item.GetRawForceValue(&first, &second));
  // The output must become null rather than keep its marker: success sets both pointers, even when
  // there is nothing to hand out for one of them.
  EXPECT_EQ(nullptr, first);
  EXPECT_EQ((std::vector<LONG>{3}), Elements(second));
  SafeArrayDestroy(second);

  CDWordArray firstList;
  CDWordArray secondList;
  firstList.Add(10);
  secondList.Add(20);
  // The array starts at index 1 to show that appending follows the array's bounds: 20 is followed
  // by 3 and 4. The first list gets nothing and keeps its 10.
  server.Push(Answer::Ok(I4Array(1, {Value::I4(3), Value::I4(4)})));
  EXPECT_EQ(S_OK, item.GetRawForceValue(&firstList, &secondList));
  EXPECT_EQ((std::vector<DWORD>{10}), Items(firstList));
  EXPECT_EQ((std::vector<DWORD>{20, 3, 4}), Items(secondList));
  // A missing first array counts as an ordinary success, so no error text may be left behind.
  EXPECT_TRUE(item.GetErrorDescription().IsEmpty());
}

// Lists that already hold elements keep them across several reads.
TEST_F(IDispDataItemTest, RawForceValueKeepsAppending) {
  IDispDataItem item(&server, FALSE);
  CDWordArray first;
  CDWordArray second;
  // Each round delivers one element per list, round for the first and 100 + round for the second,
  // so after three rounds the order shows that nothing was overwritten or dropped.
  for (LONG round = 1; round <= 3; ++round) {
    server.Push(
        Answer::Ok(I4Array(0, {Value::I4(100 + round)})).Write(0, I4Array(0, {Value::I4(round)})));
    EXPECT_EQ(S_OK, item.GetRawForceValue(&first, &second));
  }
  EXPECT_EQ((std::vector<DWORD>{1, 2, 3}), Items(first));
  EXPECT_EQ((std::vector<DWORD>{101, 102, 103}), Items(second));
}

// A server that fills the by-reference variant and then fails: nothing
// reaches the caller, nothing leaks.
TEST_F(IDispDataItemTest, RawForceValueFailureAfterTheServerFilledTheArgument) {
  IDispDataItem item(&server, FALSE);
  server.Push(Answer::Exception(kRejected, kRejectedText).Write(0, I4Array(0, {Value::I4(1)})));
  CDWordArray first;
  CDWordArray second;
  // One list starts with an element and the other empty, so the checks cover both an unchanged
  // content and a list that must not gain its first element.
  first.Add(5);
  EXPECT_EQ(kRejected, item.GetRawForceValue(&first, &second));
  EXPECT_EQ((std::vector<DWORD>{5}), Items(first));
  EXPECT_EQ(0, second.GetSize());
  EXPECT_EQ(kRejectedText, Text(item.GetErrorDescription()));
}

TEST_F(IDispDataItemTest, WriteRawValueWithoutBytesSendsAnEmptyArray) {
  IDispDataItem item(&server, FALSE);
  // A null buffer is acceptable when the count is 0; the table's row with a count of 2 shows the
  // refused combination. The 4 is passed on as the second argument.
  EXPECT_EQ(S_OK, item.WriteRawValue(static_cast<const BYTE*>(nullptr), 0, 4));
  const Call& call = server.LastCall();
  EXPECT_EQ(51, call.dispid);
  // ASSERT stops the test here if the count is wrong, because the lines below index into the
  // arguments. The same holds for the bounds check further down.
  ASSERT_EQ(2u, call.args.size());
  EXPECT_EQ(VT_ARRAY, call.args[0].vt);
  ASSERT_EQ(1u, call.args[0].value.bounds.size());
  // The array still has one dimension, with zero elements and lower bound 0, so the server
  // receives a real but empty array instead of no array.
  EXPECT_EQ(0u, call.args[0].value.bounds[0].cElements);
  EXPECT_EQ(0, call.args[0].value.bounds[0].lLbound);
  EXPECT_EQ(Value::I4(4), call.args[1].value);
}

TEST_F(IDispDataItemTest, LifecycleKeepsOneReference) {
  {
    // FALSE makes the wrapper take its own reference, so the count goes from the fixture's 1 to 2.
    // The copy and the assignment each add one more, giving 3 and then 4.
    IDispDataItem item(&server, FALSE);
    EXPECT_EQ(2, server.RefCount());
    IDispDataItem copy(item);
    EXPECT_EQ(3, server.RefCount());
    IDispDataItem assigned;
    assigned = copy;
    EXPECT_EQ(4, server.RefCount());
    EXPECT_EQ(static_cast<IDispatch*>(&server), assigned.GetDispatch());
  }
  // All three wrappers have been destroyed, and each gave back exactly one reference: 4 - 3 = 1.
  EXPECT_EQ(1, server.RefCount());
  // TRUE hands an existing reference over. The count is 2 after this AddRef, the wrapper adds
  // none, and its destructor releases the one it was given. Without the AddRef the destructor
  // would use up the fixture's own reference.
  server.AddRef();
  { IDispDataItem handedOver(&server, TRUE); }
  EXPECT_EQ(1, server.RefCount());
}

TEST_F(IDispDataItemTest, SupportsErrorInfoMakesNoCall) {
  IDispDataItem empty;
  // The answer is TRUE even without an attached interface, and asking must not leave a
  // null-interface error in the description.
  EXPECT_TRUE(empty.SupportsErrorInfo());
  EXPECT_TRUE(empty.GetErrorDescription().IsEmpty());
  IDispDataItem item(&server, FALSE);
  EXPECT_TRUE(item.SupportsErrorInfo());
  EXPECT_EQ(0u, server.CallCount());
}

}  // namespace
