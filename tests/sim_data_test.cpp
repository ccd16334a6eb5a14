// Data servers and data items of the simulator, driven through
// IDispDataServer and IDispDataItem: formatted and raw values, writes,
// identity, forces, the collection and its enumerator.
#include <vector>

#include "sim_support.h"

namespace sim_tests {
namespace {

// Gives each test a data server of its own, created from the controller of the freshly opened
// sample. The helpers add items to that server and read them back.
class SimDataTest : public SimSampleTest {
 protected:
  void SetUp() override {
    // The base class comes first because CreateDataServer needs the controller it opens.
    SimSampleTest::SetUp();
    IDispatch* d = nullptr;
    ASSERT_EQ(S_OK, c.CreateDataServer(&d));
    server.AttachDispatch(d, TRUE);
  }
  void TearDown() override {
    // The server's reference is given up before the base class tears down. Left to the wrapper's
    // destructor, it would be released only after TearDown had returned.
    server.ReleaseDispatch();
    SimSampleTest::TearDown();
  }
  // Adds an item for `operand`; the wrapper is empty when Add fails.
  void Add(const wchar_t* operand, IDispDataItem* item) {
    IDispatch* d = nullptr;
    // ASSERT leaves this helper but not the calling test, which goes on with an empty wrapper. The
    // 7 is the cookie that ItemsTellWhatTheyMonitor reads back.
    ASSERT_EQ(S_OK, server.Add(7, operand, 100, &d)) << N(Text(server.GetErrorDescription()));
    item->AttachDispatch(d, TRUE);
  }
  // Adds a new item on each call, so no row of a table depends on an item made for another row.
  std::wstring Value(const wchar_t* operand, long style = 0) {
    IDispDataItem item;
    Add(operand, &item);
    CString v;
    EXPECT_EQ(S_OK, item.GetFormattedValueString(style, &v)) << N(Text(item.GetErrorDescription()));
    return Text(v);
  }
  // Copies the words into a vector, which can be compared in one expression. An empty array gives
  // an empty vector.
  std::vector<DWORD> Raw(IDispDataItem& item) {
    CDWordArray words;
    EXPECT_EQ(S_OK, item.GetRawValue(&words)) << N(Text(item.GetErrorDescription()));
    return std::vector<DWORD>(words.GetData(), words.GetData() + words.GetSize());
  }

  IDispDataServer server;
};

// Digits are padded to the width of the type, and negative numbers appear as their bit pattern: -4
// in eight bits is 16#FC, 2#11111100 and 8#374.
TEST_F(SimDataTest, FormatsEveryTypeInEveryStyle) {
  struct Row {
    const wchar_t* operand;
    long style;
    const wchar_t* text;
  };
  // 1200 is 0x04B0, so its 16 bits give four hex digits and, as ASCII, the two bytes $04 and $B0.
  // For a REAL the non-decimal styles show the stored bits: 21.5 is 0x41AC0000, whose first byte
  // prints as A and the others as $ codes. Arrays put each element through the style and join them
  // in brackets.
  const Row rows[] = {
      {L"Line3_ConveyorSpeed", 0, L"1200"},
      {L"Line3_ConveyorSpeed", 1, L"16#04B0"},
      {L"Line3_ConveyorSpeed", 2, L"2#0000010010110000"},
      {L"Line3_ConveyorSpeed", 3, L"8#2260"},
      {L"Line3_ConveyorSpeed", 4, L"1200.0"},
      {L"Line3_ConveyorSpeed", 5, L"'$04$B0'"},
      {L"Line3_Offsets[0]", 0, L"-4"},
      {L"Line3_Offsets[0]", 1, L"16#FC"},
      {L"Line3_Offsets[0]", 2, L"2#11111100"},
      {L"Line3_Offsets[0]", 3, L"8#374"},
      {L"Line3_Running", 1, L"16#1"},
      {L"Line3_Running", 2, L"2#1"},
      {L"Line3_BottleCount", 1, L"16#0002CFA9"},
      {L"Line3_Temperature", 0, L"21.5"},
      {L"Line3_Temperature", 3, L"8#10153000000"},
      {L"Line3_Temperature", 5, L"'A$AC$00$00'"},
      {L"Line3_Pressure", 4, L"2.75"},
      {L"Line3_Recipe", 5, L"'Lemonade 0.5L'"},
      {L"Line3_Shift", 1, L"16#53 16#68 16#69 16#66 16#74 16#20 16#42"},
      {L"Line3_ZoneTemps", 0, L"[45.5, 62.0, 71.25, 38.0]"},
      {L"Line3_ZoneTemps[3]", 4, L"38.0"},
      {L"Line3_ValveOpen", 0, L"[1, 0, 1, 1, 0, 0, 1, 0]"},
      {L"Line3_Messages", 5, L"['Ready', 'Low CO2 pressure', '']"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(r.text, Value(r.operand, r.style)) << N(r.operand) << " style " << r.style;

  IDispDataItem item;
  Add(L"Line3_Recipe", &item);
  // The text set beforehand must survive both failing calls, which shows that a failure leaves the
  // output alone. Style 6 is one past the last style, 5.
  CString v(L"kept");
  EXPECT_LT(item.GetFormattedValueString(4, &v), 0);
  EXPECT_NE(std::wstring::npos, Text(item.GetErrorDescription()).find(L"float style"));
  EXPECT_LT(item.GetFormattedValueString(6, &v), 0);
  EXPECT_NE(std::wstring::npos, Text(item.GetErrorDescription()).find(L"5 ASCII"));
  EXPECT_EQ(L"kept", Text(v));

  IDispatch* d = nullptr;
  // The 8 cuts the text to its first eight characters, so "Lemonade 0.5L" becomes "Lemonade". The
  // last check shows that AddString refuses a tag that is not a string.
  ASSERT_EQ(S_OK, server.AddString(0, L"Line3_Recipe", 0, 8, &d));
  IDispDataItem shortened(d, TRUE);
  ASSERT_EQ(S_OK, shortened.GetFormattedValueString(5, &v));
  EXPECT_EQ(L"'Lemonade'", Text(v));
  EXPECT_LT(server.AddString(0, L"Line3_Pressure", 0, 0, &d), 0);
}

TEST_F(SimDataTest, RawValuesAreThirtyTwoBitWords) {
  IDispDataItem real, offsets, shift;
  Add(L"Line3_Temperature", &real);
  Add(L"Line3_Offsets", &offsets);
  Add(L"Line3_Shift", &shift);
  // A REAL is delivered as its bit pattern, not converted to an integer: 21.5 is 1.34375 times 2
  // to the 4th, stored as 0x41AC0000.
  EXPECT_EQ(std::vector<DWORD>({0x41AC0000u}), Raw(real));
  // Each element gets a word of its own and is sign-extended: the byte 0xFC, which is -4, becomes
  // 0xFFFFFFFC.
  EXPECT_EQ(std::vector<DWORD>({0xFFFFFFFCu, 2u, 0u}), Raw(offsets));
  // A string starts with its length, 7, followed by its characters packed four to a word, lowest
  // byte first. The unused top byte of the last word is 0.
  EXPECT_EQ(std::vector<DWORD>({7u, 0x66696853u, 0x00422074u}), Raw(shift));
}

TEST_F(SimDataTest, WritesChangeTheTagOrNothingAtAll) {
  IDispDataItem speed, counts, valves, limit, scratch;
  Add(L"Line3_ConveyorSpeed", &speed);
  Add(L"Line3_StationCounts", &counts);
  Add(L"Line3_ValveOpen", &valves);
  Add(L"Line3_SpeedLimit", &limit);
  Add(L"Line3_Scratch", &scratch);

  // Bytes are taken lowest first, so 0x34, 0x12 is read back as 0x1234.
  const BYTE le[] = {0x34, 0x12};
  ASSERT_EQ(S_OK, speed.WriteRawValue(le, 2, 0)) << N(Text(speed.GetErrorDescription()));
  EXPECT_EQ(std::vector<DWORD>({0x1234u}), Raw(speed));
  const BYTE tooLong[] = {1, 2, 3};
  // Three bytes are one too many for a two-byte value. That nothing was written shows in the next
  // value, which is still built on 0x1234.
  EXPECT_LT(speed.WriteRawValue(tooLong, 3, 0), 0);
  EXPECT_NE(std::wstring::npos, Text(speed.GetErrorDescription()).find(L"do not fit"));
  ASSERT_EQ(S_OK, speed.WriteBoolValue(TRUE, 15));
  // 0x1234 with bit 15 set is 0x9234, and sign extension to 32 bits fills the upper half with
  // ones.
  EXPECT_EQ(std::vector<DWORD>({0xFFFF9234u}), Raw(speed));  // bit 15 set: a negative INT

  // Words through the variant overload, at a word offset.
  SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 0, 2);
  for (LONG i = 0; i < 2; ++i) {
    LONG w = 100 + i;
    SafeArrayPutElement(a, &i, &w);
  }
  VARIANT v;
  VariantInit(&v);
  // The variant now owns the array. VariantClear below destroys it, so a must not be destroyed
  // separately or used after that.
  v.vt = VT_ARRAY | VT_I4;
  v.parray = a;
  // The offset counts elements and not bytes: 4 replaces the fifth and sixth counts with 100 and
  // 101 and leaves the first four as they were.
  ASSERT_EQ(S_OK, counts.WriteRawValue(&v, 4)) << N(Text(counts.GetErrorDescription()));
  EXPECT_EQ(std::vector<DWORD>({612, 610, 611, 609, 100, 101}), Raw(counts));
  // A word out of range for INT changes nothing.
  LONG i0 = 0, big = 70000;
  // The array now holds 70000 and 101, written from the start. 70000 is above 32767, and the good
  // second word must not get through either: the second count stays 610.
  SafeArrayPutElement(a, &i0, &big);
  EXPECT_LT(counts.WriteRawValue(&v, 0), 0);
  EXPECT_NE(std::wstring::npos, Text(counts.GetErrorDescription()).find(L"out of range for INT"));
  EXPECT_EQ(std::vector<DWORD>({612, 610, 611, 609, 100, 101}), Raw(counts));
  VariantClear(&v);

  const BYTE notBool[] = {2};
  // A BOOL element accepts 0 or 1 as its byte, so 2 is refused instead of being taken as true.
  EXPECT_LT(valves.WriteRawValue(notBool, 1, 1), 0);
  // For a BOOL array the bit number selects the element. Setting 7 and clearing 0 turns
  // 1,0,1,1,0,0,1,0 into 0,0,1,1,0,0,1,1; 8 is past the end.
  ASSERT_EQ(S_OK, valves.WriteBoolValue(TRUE, 7));
  ASSERT_EQ(S_OK, valves.WriteBoolValue(FALSE, 0));
  EXPECT_EQ(std::vector<DWORD>({0, 0, 1, 1, 0, 0, 1, 1}), Raw(valves));
  EXPECT_LT(valves.WriteBoolValue(TRUE, 8), 0);

  // External access.
  EXPECT_EQ(static_cast<long>(E_ACCESSDENIED), limit.WriteBoolValue(TRUE, 0));
  EXPECT_NE(std::wstring::npos,
            Text(limit.GetErrorDescription()).find(L"external access ReadOnly"));
  EXPECT_EQ(std::vector<DWORD>({1500}), Raw(limit));
  CString text;
  // Line3_SpeedLimit refuses writes but can still be read, while Line3_Scratch refuses even the
  // read.
  EXPECT_EQ(static_cast<long>(E_ACCESSDENIED), scratch.GetFormattedValueString(0, &text));
}

TEST_F(SimDataTest, ItemsTellWhatTheyMonitor) {
  IDispDataItem zone, jog;
  // Operands are found regardless of case, and the item then reports the tag's own spelling.
  Add(L"line3_zonetemps[2]", &zone);
  Add(L"Line3_JogSpeed", &jog);

  CString text;
  ASSERT_EQ(S_OK, zone.GetFormattedOperandString(&text));
  EXPECT_EQ(L"Line3_ZoneTemps[2]", Text(text));
  ASSERT_EQ(S_OK, zone.GetQualifier(&text));
  EXPECT_EQ(L"REAL", Text(text));
  ASSERT_EQ(S_OK, zone.GetComment(&text));
  EXPECT_EQ(L"Zone 3, hold", Text(text));
  ASSERT_EQ(S_OK, zone.GetBaseTagComment(&text));
  EXPECT_EQ(L"Tunnel pasteurizer zone temperatures, degC", Text(text));
  long n = 0;
  // Element 2 of an array of four-byte REALs starts at byte 2 * 4 = 8.
  ASSERT_EQ(S_OK, zone.GetByteOffset(&n));
  EXPECT_EQ(8, n);
  ASSERT_EQ(S_OK, zone.GetByteLength(&n));
  EXPECT_EQ(4, n);
  BOOL flag = FALSE;
  ASSERT_EQ(S_OK, zone.IsAtomic(&flag));
  EXPECT_TRUE(flag);
  ASSERT_EQ(S_OK, zone.IsString(&flag));
  EXPECT_FALSE(flag);
  long uid = 0, expectedUid = 0;
  ASSERT_EQ(S_OK, zone.GetTagUId(&uid));
  // An element has no UId of its own and reports that of the whole tag.
  ASSERT_EQ(S_OK, c.StringToUId(L"Line3_ZoneTemps", &expectedUid));
  EXPECT_EQ(expectedUid, uid);
  ASSERT_EQ(S_OK, zone.GetCookie(&n));
  EXPECT_EQ(7, n);
  ASSERT_EQ(S_OK, zone.SetCookie(99));
  ASSERT_EQ(S_OK, zone.GetCookie(&n));
  EXPECT_EQ(99, n);

  ASSERT_EQ(S_OK, jog.GetForced(&n));
  EXPECT_EQ(1, n);
  ASSERT_EQ(S_OK, jog.GetForceValueString(1, &text));
  // The force is 50, or 0x32, padded to the four digits of a 16-bit value.
  EXPECT_EQ(L"16#0032", Text(text));
  CDWordArray mask, values;
  mask.Add(5);  // the pair is appended to
  ASSERT_EQ(S_OK, jog.GetRawForceValue(&mask, &values));
  // The mask keeps its 5 and gains one word with its 32 bits set; the values array was empty and
  // receives just the 50.
  ASSERT_EQ(2, mask.GetSize());
  EXPECT_EQ(0xFFFFFFFFu, mask[1]);
  ASSERT_EQ(1, values.GetSize());
  EXPECT_EQ(50u, values[0]);
  ASSERT_EQ(S_OK, zone.GetForced(&n));
  EXPECT_EQ(0, n);

  // The item hands back the very data server, which hands back the controller.
  IDispatch* d = nullptr;
  ASSERT_EQ(S_OK, zone.GetDataServer(&d));
  // The pointers themselves are compared, so an equal but separate object would fail. Each getter
  // adds a reference, which is why d is released each time.
  EXPECT_EQ(server.m_lpDispatch, d);
  d->Release();
  ASSERT_EQ(S_OK, server.GetController(&d));
  EXPECT_EQ(c.m_lpDispatch, d);
  d->Release();
}

TEST_F(SimDataTest, TheCollectionCountsFindsEnumeratesAndRemoves) {
  IDispDataItem a, b, codes;
  Add(L"Line3_Running", &a);
  Add(L"Line3_Pressure", &b);
  IDispatch* d = nullptr;
  long uid = 0;
  ASSERT_EQ(S_OK, c.StringToUId(L"Line3_AlarmCodes", &uid));
  // The tag is named by its UId and the 1 selects the element, so this item monitors
  // Line3_AlarmCodes[1], whose value is 2007.
  ASSERT_EQ(S_OK, server.AddData(3, uid, 1, 0, &d));
  codes.AttachDispatch(d, TRUE);
  CString text;
  ASSERT_EQ(S_OK, codes.GetFormattedValueString(0, &text));
  EXPECT_EQ(L"2007", Text(text));

  long count = 0;
  ASSERT_EQ(S_OK, server.GetCount(&count));
  EXPECT_EQ(3, count);
  // Positions start at 0 in the order of adding, so 1 is Line3_Pressure. The L suffix chooses the
  // overload that takes a position.
  ASSERT_EQ(S_OK, server.GetItem(1L, &d));
  EXPECT_EQ(b.m_lpDispatch, d) << "the same object while it lives";
  d->Release();
  VARIANT key;
  VariantInit(&key);
  key.vt = VT_BSTR;
  // An item can also be found by its operand text, regardless of case, even though this one was
  // added by UId.
  key.bstrVal = SysAllocString(L"line3_alarmcodes[1]");
  ASSERT_EQ(S_OK, server.GetItem(&key, &d));
  EXPECT_EQ(codes.m_lpDispatch, d);
  d->Release();
  VariantClear(&key);
  EXPECT_LT(server.GetItem(3L, &d), 0);

  IUnknown* unknown = nullptr;
  ASSERT_EQ(S_OK, server.Get_NewEnum(&unknown));
  IEnumVARIANT* items = nullptr;
  ASSERT_EQ(S_OK, unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&items)));
  unknown->Release();
  VARIANT got[4];
  ULONG fetched = 0;
  // Four were asked for and three exist, so Next reports S_FALSE and the count. The fourth variant
  // is not set, and the clean-up loop therefore stops at fetched.
  ASSERT_EQ(S_FALSE, items->Next(4, got, &fetched));
  ASSERT_EQ(3u, fetched);
  EXPECT_EQ(a.m_lpDispatch, got[0].pdispVal);
  EXPECT_EQ(codes.m_lpDispatch, got[2].pdispVal);
  for (ULONG k = 0; k < fetched; ++k) VariantClear(&got[k]);
  ASSERT_EQ(S_OK, items->Reset());
  ASSERT_EQ(S_OK, items->Skip(2));
  IEnumVARIANT* clone = nullptr;
  // A clone starts at the position of its source: after Skip(2) it delivers the third item next.
  // Releasing the source first shows that the clone does not depend on it.
  ASSERT_EQ(S_OK, items->Clone(&clone));
  items->Release();
  ASSERT_EQ(S_OK, clone->Next(1, got, &fetched));
  EXPECT_EQ(codes.m_lpDispatch, got[0].pdispVal);
  VariantClear(&got[0]);
  EXPECT_EQ(0u, clone->Release());

  ASSERT_EQ(S_OK, server.RemoveItem(b.m_lpDispatch));
  // With the item at position 1 gone, 0 is still Line3_Running, so the one left is the alarm code.
  ASSERT_EQ(S_OK, server.RemoveItem(0L));
  ASSERT_EQ(S_OK, server.GetCount(&count));
  EXPECT_EQ(1, count);
  // A removed item still says what it was, but has no value any more.
  ASSERT_EQ(S_OK, b.GetFormattedOperandString(&text));
  EXPECT_EQ(L"Line3_Pressure", Text(text));
  BOOL valid = TRUE;
  ASSERT_EQ(S_OK, b.GetDataValid(&valid));
  EXPECT_FALSE(valid);
  EXPECT_LT(b.GetFormattedValueString(0, &text), 0);
  EXPECT_NE(std::wstring::npos, Text(b.GetErrorDescription()).find(L"was removed"));
  EXPECT_LT(server.RemoveItem(b.m_lpDispatch), 0);

  ASSERT_EQ(S_OK, server.SetMonitoring(FALSE));
  // Waiting needs monitoring to be on: the same call succeeds as soon as it is switched on again.
  EXPECT_LT(server.WaitForData(10), 0);
  ASSERT_EQ(S_OK, server.SetMonitoring(TRUE));
  EXPECT_EQ(S_OK, server.WaitForData(10));
  ASSERT_EQ(S_OK, server.RemoveAllItems());
  ASSERT_EQ(S_OK, server.GetCount(&count));
  EXPECT_EQ(0, count);
}

TEST_F(SimDataTest, DisconnectedDataServersRefuseNewItems) {
  IDispDataItem a;
  Add(L"Line3_Running", &a);
  ASSERT_EQ(S_OK, c.DisconnectAllDataServers());
  long count = -1;
  ASSERT_EQ(S_OK, server.GetCount(&count));
  // Disconnecting empties the collection although the test still holds its item.
  EXPECT_EQ(0, count);
  IDispatch* d = nullptr;
  // This operand was accepted at the start of the test, so the refusal comes from the
  // disconnection, which the error text names.
  EXPECT_LT(server.Add(0, L"Line3_Running", 0, &d), 0);
  EXPECT_NE(std::wstring::npos,
            Text(server.GetErrorDescription()).find(L"DisconnectAllDataServers"));
}

}  // namespace
}  // namespace sim_tests
