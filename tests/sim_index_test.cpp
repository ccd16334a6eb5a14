// Lookup by name after every kind of change: the name index of tags and
// buses (NamedList) on its own, and through the controller and the data
// server, where deletes, imports and new buses move things about.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "format/NamedList.h"
#include "sim_support.h"

namespace sim_tests {
namespace {

struct Named {
  std::wstring name;
  int value = 0;
};

// The value of the element found under `name`, -1 when none.
int ValueOf(const vardel_format::NamedList<Named>& list, const wchar_t* name) {
  const Named* n = list.Find(name);
  return n ? n->value : -1;
}

TEST(NamedList, FindsTheFirstMatchAcrossEveryChange) {
  vardel_format::NamedList<Named> list(
      std::vector<Named>{{L"Alpha", 1}, {L"beta", 2}, {L"GAMMA", 3}});
  const struct {
    const wchar_t* name;
    int value;
  } before[] = {{L"alpha", 1},  {L"ALPHA", 1}, {L"Beta", 2}, {L"gamma", 3},
                {L"delta", -1}, {L"Alph", -1}, {L"", -1}};
  for (const auto& c : before) EXPECT_EQ(c.value, ValueOf(list, c.name)) << N(c.name);

  list.push_back({L"Delta", 4});
  list.push_back({L"ALPHA", 5});  // a second Alpha: the first still wins
  EXPECT_EQ(4, ValueOf(list, L"DELTA"));
  EXPECT_EQ(1, ValueOf(list, L"alpha"));

  // Removing the head moves every position: each must still be found.
  ASSERT_TRUE(list.Remove(L"alpha"));
  EXPECT_EQ(2, ValueOf(list, L"beta"));
  EXPECT_EQ(3, ValueOf(list, L"gamma"));
  EXPECT_EQ(4, ValueOf(list, L"delta"));
  EXPECT_EQ(5, ValueOf(list, L"alpha")) << "the second Alpha is now the first";
  EXPECT_FALSE(list.Remove(L"epsilon"));

  vardel_format::NamedList<Named> copy = list;
  list.clear();
  EXPECT_EQ(-1, ValueOf(list, L"beta"));
  EXPECT_EQ(2, ValueOf(copy, L"BETA"));
  vardel_format::NamedList<Named> moved = std::move(copy);
  EXPECT_EQ(3, ValueOf(moved, L"Gamma"));
  list = moved;
  EXPECT_EQ(4, ValueOf(list, L"Delta"));
  list = std::vector<Named>{{L"Zeta", 6}};
  EXPECT_EQ(6, ValueOf(list, L"zeta"));
  EXPECT_EQ(-1, ValueOf(list, L"gamma"));
}

TEST(NamedList, NeverAnswersWithAnElementOfAnotherName) {
  vardel_format::NamedList<Named> list{{L"Pump", 1}, {L"Valve", 2}};
  // Renamed in place, which the index does not see: the old name must not
  // find the element that no longer bears it.
  list.Find(L"pump")->name = L"Motor";
  EXPECT_EQ(-1, ValueOf(list, L"Pump"));
  EXPECT_EQ(2, ValueOf(list, L"valve"));
}

TEST(NamedList, OnlyAsciiLettersFold) {
  // Names are ASCII identifiers, and their comparison is the same in every
  // locale: ASCII letters fold, every other character compares as it is. So
  // U+00C4 and U+00E4 are two names (towlower, which the comparison once
  // used, equated them in a UTF-8 locale), and a text outside ASCII is
  // filed in the index and found in constant time like any other.
  vardel_format::NamedList<Named> list{{L"Tank", 1}, {L"\u00C4rger", 2}, {L"caf\u00E9", 3}};
  const struct {
    const wchar_t* name;
    int value;
  } cases[] = {{L"TANK", 1},        {L"\u00C4rger", 2},  {L"\u00C4RGER", 2},
               {L"\u00E4rger", -1}, {L"\u00E4RGER", -1}, {L"CAF\u00E9", 3},
               {L"CAF\u00C9", -1},  {L"cafe", -1},       {L"\u00C4", -1}};
  for (const auto& c : cases) EXPECT_EQ(c.value, ValueOf(list, c.name)) << N(c.name);
  EXPECT_TRUE(vardel_format::SameText(L"Line3_Temp", L"LINE3_tEMP"));
  EXPECT_FALSE(vardel_format::SameText(L"\u00C4rger", L"\u00E4rger"));
  EXPECT_FALSE(vardel_format::SameText(L"I", L"\u0131")) << "no Turkish dotless i";
  EXPECT_FALSE(vardel_format::SameText(L"K", L"\u212A")) << "no Kelvin sign";
  EXPECT_FALSE(vardel_format::SameText(L"[", L"{")) << "only letters fold";
}

TEST(TextIndex, GivesEveryLiveValueOfATextAcrossGrowthAndRemovals) {
  // Values k under text "T<k % 97>", in any case; every third removed, then
  // more added into the freed slots: each text's candidates must be exactly
  // its live values (and the table grows from nothing through many sizes).
  vardel_format::TextIndex<int> index;
  std::multiset<std::pair<std::wstring, int>> live;
  auto text = [](int k, bool flip = false) {
    return (k % 2 != flip ? L"t" : L"T") + std::to_wstring(k % 97);
  };
  auto folded = [](int k) { return L"t" + std::to_wstring(k % 97); };
  for (int k = 0; k < 3000; ++k) {
    index.Add(text(k), k);
    live.insert({folded(k), k});
  }
  for (int k = 0; k < 3000; k += 3) {
    index.Remove(text(k, true), k);  // the same text in the other case
    live.erase(live.find({folded(k), k}));
  }
  index.Remove(L"T5", 123456);  // not filed: nothing happens
  for (int k = 3000; k < 4000; ++k) {
    index.Add(text(k), k);
    live.insert({folded(k), k});
  }
  for (int t = 0; t < 97; ++t) {
    const std::wstring name = L"T" + std::to_wstring(t);
    std::multiset<int> got, want;
    index.Candidates(name, [&](int v) { got.insert(v); });
    for (auto it = live.lower_bound({L"t" + std::to_wstring(t), -1});
         it != live.end() && it->first == L"t" + std::to_wstring(t); ++it)
      want.insert(it->second);
    // Candidates may hold values of another text with the same hash; the
    // live values of this text must all be there, and nothing removed.
    for (int v : want) EXPECT_EQ(1u, got.count(v)) << N(name) << " " << v;
    for (int v : got) EXPECT_TRUE(v % 3 != 0 || v >= 3000) << N(name) << " gave removed " << v;
  }
  // Outside ASCII too: filed, and found under its own spelling only.
  index.Add(L"caf\u00E9", -1);
  std::multiset<int> got;
  index.Candidates(L"CAF\u00E9", [&](int v) { got.insert(v); });
  EXPECT_EQ(1u, got.count(-1));
}

TEST(NamedList, AddNewTakesEveryNameOnceInAnyCase) {
  vardel_format::NamedList<Named> list;
  for (int k = 0; k < 1000; ++k)  // from no table through many sizes
    ASSERT_TRUE(list.AddNew({L"Tag_" + std::to_wstring(k), k}));
  for (int k = 0; k < 1000; k += 7) {
    Named again{L"TAG_" + std::to_wstring(k), -k};
    EXPECT_FALSE(list.AddNew(std::move(again)));
    EXPECT_EQ(L"TAG_" + std::to_wstring(k), again.name) << "a refused element is left as it was";
    EXPECT_EQ(k, ValueOf(list, (L"tag_" + std::to_wstring(k)).c_str()));
  }
  EXPECT_EQ(1000u, list.size());
  ASSERT_TRUE(list.Remove(L"tag_500"));
  EXPECT_TRUE(list.AddNew({L"TAG_500", 5000}));
  EXPECT_EQ(5000, ValueOf(list, L"Tag_500"));
  EXPECT_EQ(501, ValueOf(list, L"Tag_501"));
}

TEST(TextIndex, AddUnlessSeesOnlyLiveValuesAndFillsFreedSlots) {
  vardel_format::TextIndex<int> index;
  const auto candidates = [&](const wchar_t* text) {
    std::multiset<int> got;
    index.Candidates(text, [&](int v) { got.insert(v); });
    return got;
  };
  const auto is = [](int want) { return [want](int v) { return v == want; }; };
  for (int k = 0; k < 40; ++k) index.Add(L"T" + std::to_wstring(k), k);
  for (int k = 0; k < 40; k += 2) index.Remove(L"t" + std::to_wstring(k), k);
  for (int k = 0; k < 40; ++k) {
    SCOPED_TRACE(k);
    const std::wstring text = L"t" + std::to_wstring(k);
    // A removed value is no candidate; a live one refuses the addition.
    EXPECT_EQ(k % 2 == 0, index.AddUnless(text, 100 + k, is(k)));
    EXPECT_FALSE(index.AddUnless(text, 200 + k, is(k % 2 == 0 ? 100 + k : k)));
    EXPECT_EQ(std::multiset<int>{k % 2 == 0 ? 100 + k : k}, candidates(text.c_str()));
  }
}

class SimIndexTest : public SimSampleTest {
 protected:
  std::wstring Property(long scope, const wchar_t* object, const wchar_t* property) {
    CString value;
    if (c.GetProperty(scope, object, property, &value) != S_OK) return L"(refused)";
    return Text(value);
  }
  long Import(const wchar_t* xml, long mode) {
    long line = 0, imported = 0;
    EXPECT_EQ(S_OK, c.ImportRawXMLFromString(1, xml, L"", TRUE, L"test", mode, L"", FALSE, &line,
                                             &imported))
        << N(Text(c.GetErrorDescription()));
    return imported;
  }
  // ImportVDTFromFile of a project holding `tags`.
  void ImportFile(const std::string& tags, BOOL merge) {
    const std::wstring path = Temp("other.vdx");
    WriteFile(path, "<VardelProject formatVersion='1'><Controller name='Other'><Tags>" + tags +
                        "</Tags></Controller></VardelProject>");
    ASSERT_EQ(S_OK, c.ImportVDTFromFile(path.c_str(), merge)) << N(Text(c.GetErrorDescription()));
  }
};

TEST_F(SimIndexTest, TagsAreFoundAfterDeletesImportsAndReplacement) {
  // Delete the first tag: every later one moves down a place.
  ASSERT_EQ(S_OK, c.Delete(1, L"line3_running"));
  EXPECT_EQ(L"(refused)", Property(1, L"Line3_Running", L"UId"));
  EXPECT_EQ(L"BOOL", Property(1, L"LINE3_STARTPB", L"DataType"));
  EXPECT_EQ(L"21.5", Property(1, L"line3_temperature", L"Value"));
  EXPECT_EQ(L"STRING[3]", Property(1, L"Line3_Messages", L"DataType"));

  // Added anew (at the end, with a new UId), found in any case.
  EXPECT_EQ(2, Import(L"<Tags><Tag name='Line3_Running' type='DINT' value='7'/>"
                      L"<Tag name='Extra_1' type='INT' value='-3'/></Tags>",
                      0));
  EXPECT_EQ(L"7", Property(1, L"LINE3_RUNNING", L"Value"));
  EXPECT_EQ(L"-3", Property(1, L"extra_1", L"Value"));
  const std::wstring uid = Property(1, L"Extra_1", L"UId");

  // Replaced in place: same UId, new value, old spelling of the name gone.
  EXPECT_EQ(1, Import(L"<Tag name='EXTRA_1' type='INT' value='12'/>", 1));
  EXPECT_EQ(L"12", Property(1, L"Extra_1", L"Value"));
  EXPECT_EQ(uid, Property(1, L"extra_1", L"UId"));
  EXPECT_EQ(L"EXTRA_1", Property(1, L"extra_1", L"Name"));

  // The whole project replaced from a file: the old tags are gone.
  ImportFile("<Tag name='Only' type='REAL' value='1.5'/>", FALSE);
  EXPECT_EQ(L"1.5", Property(1, L"ONLY", L"Value"));
  EXPECT_EQ(L"(refused)", Property(1, L"Extra_1", L"Value"));
  EXPECT_EQ(L"(refused)", Property(1, L"Line3_StartPB", L"Value"));

  // Merged from a file: existing tags replaced, new ones appended.
  ImportFile("<Tag name='only' type='REAL' value='2.5'/><Tag name='Second' type='BOOL' value='1'/>",
             TRUE);
  EXPECT_EQ(L"2.5", Property(1, L"Only", L"Value"));
  EXPECT_EQ(L"1", Property(1, L"second", L"Value"));
  EXPECT_EQ(L"2", Property(0, L"", L"TagCount"));
}

TEST_F(SimIndexTest, BusesAreFoundAfterCreationAndDelete) {
  IDispatch* d = nullptr;
  ASSERT_EQ(S_OK, c.GetNewBus(const_cast<LPWSTR>(L"Spare"), &d));
  d->Release();
  ASSERT_EQ(S_OK, c.GetNewBus(const_cast<LPWSTR>(L"SPARE"), &d)) << "the same bus, not a second";
  d->Release();
  EXPECT_EQ(L"3", Property(0, L"", L"BusCount"));
  EXPECT_EQ(L"Spare", Property(2, L"spare", L"Name"));

  ASSERT_EQ(S_OK, c.Delete(2, L"LOCAL"));
  EXPECT_EQ(L"(refused)", Property(2, L"Local", L"Name"));
  EXPECT_EQ(L"Line3_Net", Property(2, L"line3_net", L"Name"));
  EXPECT_EQ(L"Spare", Property(2, L"Spare", L"Name"));
  ASSERT_EQ(S_OK, c.GetNewBus(const_cast<LPWSTR>(L"Local"), &d));
  d->Release();
  EXPECT_EQ(L"Local", Property(2, L"local", L"Name"));
  EXPECT_EQ(L"3", Property(0, L"", L"BusCount"));
}

TEST_F(SimIndexTest, TagsAreFoundByUIdAfterDeletesAndImports) {
  long first = 0, last = 0;
  ASSERT_EQ(S_OK, c.StringToUId(L"Line3_Running", &first));
  ASSERT_EQ(S_OK, c.StringToUId(L"Line3_Messages", &last));
  ASSERT_EQ(S_OK, c.Delete(1, L"Line3_Messages"));  // the highest UId
  EXPECT_EQ(1, Import(L"<Tag name='Fresh' type='DINT' value='99'/>", 0));
  long fresh = 0;
  ASSERT_EQ(S_OK, c.StringToUId(L"Fresh", &fresh));

  IDispatch* d = nullptr;
  ASSERT_EQ(S_OK, c.CreateDataServer(&d));
  IDispDataServer server(d, TRUE);
  const struct {
    long uid;
    const wchar_t* value;  // null: refused
  } cases[] = {{first, L"1"}, {fresh, L"99"}, {fresh + 1, nullptr}, {0, nullptr}, {-5, nullptr}};
  for (const auto& k : cases) {
    const long hr = server.AddData(0, k.uid, -1, 0, &d);
    if (!k.value) {
      EXPECT_LT(hr, 0) << k.uid;
      continue;
    }
    ASSERT_EQ(S_OK, hr) << k.uid << ": " << N(Text(server.GetErrorDescription()));
    IDispDataItem item(d, TRUE);
    CString value;
    ASSERT_EQ(S_OK, item.GetFormattedValueString(0, &value));
    EXPECT_EQ(k.value, Text(value)) << k.uid;
  }
}

TEST_F(SimIndexTest, ItemsAreFoundByOperandAndObjectAfterRemovals) {
  IDispatch* d = nullptr;
  ASSERT_EQ(S_OK, c.CreateDataServer(&d));
  IDispDataServer server(d, TRUE);
  // Two items on one operand, spelled differently, with others between.
  const wchar_t* operands[] = {L"Line3_Pressure", L"Line3_ZoneTemps[1]", L"LINE3_PRESSURE",
                               L"Line3_Shift"};
  std::vector<IDispDataItem> items(4);
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(S_OK, server.Add(k, operands[k], 0, &d));
    items[k].AttachDispatch(d, TRUE);
  }
  auto byOperand = [&](const wchar_t* operand) -> IDispatch* {
    VARIANT key;
    VariantInit(&key);
    key.vt = VT_BSTR;
    key.bstrVal = SysAllocString(operand);
    IDispatch* found = nullptr;
    const long hr = server.GetItem(&key, &found);
    VariantClear(&key);
    if (hr != S_OK) return nullptr;
    found->Release();  // the test's wrappers hold the objects
    return found;
  };
  EXPECT_EQ(items[0].m_lpDispatch, byOperand(L"line3_pressure")) << "the first of the two";
  EXPECT_EQ(items[1].m_lpDispatch, byOperand(L"LINE3_ZONETEMPS[1]"));
  EXPECT_EQ(nullptr, byOperand(L"Line3_ZoneTemps[2]"));

  // Removing the first by operand leaves the second of the two.
  VARIANT key;
  VariantInit(&key);
  key.vt = VT_BSTR;
  key.bstrVal = SysAllocString(L"Line3_Pressure");
  ASSERT_EQ(S_OK, server.RemoveItem(&key));
  VariantClear(&key);
  EXPECT_EQ(items[2].m_lpDispatch, byOperand(L"Line3_Pressure"));

  // Removing by object moves the later items down: number and object agree.
  ASSERT_EQ(S_OK, server.RemoveItem(items[1].m_lpDispatch));
  EXPECT_LT(server.RemoveItem(items[1].m_lpDispatch), 0) << "removed already";
  EXPECT_EQ(nullptr, byOperand(L"Line3_ZoneTemps[1]"));
  ASSERT_EQ(S_OK, server.GetItem(1L, &d));
  EXPECT_EQ(items[3].m_lpDispatch, d);
  d->Release();
  ASSERT_EQ(S_OK, server.RemoveItem(items[3].m_lpDispatch));
  EXPECT_EQ(items[2].m_lpDispatch, byOperand(L"Line3_Pressure"));

  // An item object that has gone, and the new one made for the same item.
  items[2].ReleaseDispatch();
  ASSERT_EQ(S_OK, server.GetItem(0L, &d));
  items[2].AttachDispatch(d, TRUE);
  ASSERT_EQ(S_OK, server.RemoveItem(items[2].m_lpDispatch));
  long count = -1;
  ASSERT_EQ(S_OK, server.GetCount(&count));
  EXPECT_EQ(0, count);
  EXPECT_EQ(nullptr, byOperand(L"Line3_Pressure"));
}

TEST_F(SimIndexTest, ImportErrorsNameTheLineOfTheTag) {
  long line = 0, imported = 0;
  const wchar_t* xml =
      L"<Tags>\n"
      L"  <Tag name='New_1' type='DINT'/>\n"
      L"\n"
      L"  <Tag name='line3_pressure' type='REAL'/>\n"
      L"</Tags>\n";
  EXPECT_LT(c.ImportRawXMLFromString(1, xml, L"", TRUE, L"frag", 0, L"", FALSE, &line, &imported),
            0);
  EXPECT_EQ(4, line);
  EXPECT_NE(std::wstring::npos, Text(c.GetErrorDescription()).find(L"frag:4:"));
}

}  // namespace
}  // namespace sim_tests
