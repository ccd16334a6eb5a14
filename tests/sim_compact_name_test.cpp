// The tag's name type: any wide text kept exactly, inline up to its limit
// and on the heap past it, compared and indexed as the same wide text is.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "format/Project.h"

namespace {

using vardel_format::CompactName;
using vardel_format::NamedList;
using vardel_format::SameText;
using vardel_format::Tag;
using Index = vardel_format::TextIndex<size_t>;

// The cases below derive their lengths from the type's own limit, so they stay on both sides of
// the inline/heap boundary if that limit changes.
constexpr size_t kInline = CompactName::kInline;

// One text and what the name must report about it. `ascii` is the expected IsAscii(): the embedded
// NUL case expects false although its units are all below 0x80, so a zero unit takes a text off
// the ASCII path.
struct Case {
  const char* what;
  std::wstring text;
  bool ascii;
};

std::vector<Case> Cases() {
  std::vector<Case> cases = {
      {"empty", L"", true},
      {"identifier", L"Motor_Speed_7", true},
      {"at the inline limit", std::wstring(kInline, L'a'), true},
      {"past the inline limit", std::wstring(kInline + 1, L'b'), true},
      {"embedded NUL", std::wstring(L"a\0b", 3), false},
      {"beyond ASCII", L"Gr\u00FC\u00DFe_\u65E5\u672C", false},
      {"beyond the BMP", L"x\U0001F600y", false},
      {"a lone surrogate", std::wstring(1, static_cast<wchar_t>(0xD800)) + L"z", false},
      {"long beyond ASCII", std::wstring(30, static_cast<wchar_t>(0x00E9)), false},
  };
  // These values need a 32-bit wchar_t. In 16 bits the casts would cut both down to 0xFFFF, and
  // the cases would no longer test units outside Unicode.
  if (sizeof(wchar_t) == 4) {
    cases.push_back(
        {"a unit above U+10FFFF", std::wstring(1, static_cast<wchar_t>(0x7FFFFFFF)), false});
    cases.push_back({"a unit with the top bit", std::wstring(1, static_cast<wchar_t>(-1)), false});
  }
  return cases;
}

TEST(CompactName, KeepsAnyTextExactlyAndComparesAsIt) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    const CompactName n(c.text);
    EXPECT_EQ(n.Wide(), c.text);
    EXPECT_EQ(n.IsAscii(), c.ascii);
    // Only for ASCII do stored bytes and wide units agree in number. "Grüß" has 4 units but 6
    // bytes in UTF-8, so size() is not compared for the other cases.
    if (c.ascii) {
      EXPECT_EQ(n.size(), c.text.size());
    }
    EXPECT_TRUE(n == c.text);
    EXPECT_TRUE(c.text == n);
    EXPECT_TRUE(n == std::wstring_view(c.text));
    EXPECT_TRUE(SameText(n, c.text));
    EXPECT_TRUE(SameText(std::wstring_view(c.text), n));
    EXPECT_TRUE(SameText(n, CompactName(c.text)));
    // Both forms must give one key, or a list indexed by its names could not be searched with wide
    // text.
    EXPECT_EQ(Index::KeyOf(n), Index::KeyOf(std::wstring_view(c.text)));
    // One unit more or less is another text.
    const std::wstring longer = c.text + L"q";
    EXPECT_FALSE(n == longer);
    EXPECT_TRUE(n != longer);
    EXPECT_FALSE(SameText(n, longer));
    EXPECT_FALSE(SameText(n, CompactName(longer)));
    // Empty text has no shorter form: size() - 1 would wrap round, substr would return the same
    // empty text, and the inequality checks would fail.
    if (!c.text.empty()) {
      const std::wstring shorter = c.text.substr(0, c.text.size() - 1);
      EXPECT_FALSE(n == shorter);
      EXPECT_FALSE(SameText(n, shorter));
    }
  }
}

TEST(CompactName, CopiesMovesAndAssignsBetweenInlineAndHeap) {
  // Every case is assigned over every case, itself included: 81 pairs with a 16-bit wchar_t, 121
  // with a 32-bit one. This covers inline over heap, heap over inline and both same-kind
  // assignments.
  const std::vector<Case> cases = Cases();
  for (const Case& from : cases)
    for (const Case& to : cases) {
      SCOPED_TRACE(std::string(from.what) + " over " + to.what);
      CompactName source(from.text), target(to.text);
      // The source is read again after the copy, so storage shared or taken by mistake would show.
      target = source;
      EXPECT_EQ(target.Wide(), from.text);
      EXPECT_EQ(source.Wide(), from.text);
      CompactName moved(to.text);
      // Reading `source` after the move is intended: a moved-from name must be empty, which is
      // more than the standard library promises for its own strings.
      moved = std::move(source);
      EXPECT_EQ(moved.Wide(), from.text);
      EXPECT_TRUE(source.empty());
      CompactName constructed(std::move(moved));
      EXPECT_EQ(constructed.Wide(), from.text);
      EXPECT_TRUE(moved.empty());
      CompactName copy(constructed);
      const CompactName& alias = copy;
      copy = alias;  // assigned to itself
      // `constructed` still holds its own text, so a self-assignment that dropped the storage
      // before reading it would show here.
      EXPECT_EQ(copy, constructed);
    }
}

TEST(CompactName, HoldsValidTextAsUtf8) {
  EXPECT_EQ(CompactName(L"Gr\u00FC\u00DF").Bytes(), "Gr\xC3\xBC\xC3\x9F");
  EXPECT_EQ(CompactName(L"\u65E5").Bytes(), "\xE6\x97\xA5");
  // With a 16-bit wchar_t this literal is two surrogate units. They must join into one four-byte
  // sequence, not become two sequences of three bytes.
  EXPECT_EQ(CompactName(L"\U0001F600").Bytes(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(CompactName::FromAscii("Tank_Level").Wide(), L"Tank_Level");
}

TEST(CompactName, FoldsAsciiLettersOnly) {
  struct Pair {
    const wchar_t *a, *b;
    bool same;
  } pairs[] = {
      {L"Motor_Speed", L"MOTOR_SPEED", true},
      {L"abcdefghijklmnopqrstuvwxyz", L"ABCDEFGHIJKLMNOPQRSTUVWXYZ", true},
      {L"Tank1", L"tank1", true},
      {L"a@", L"A`", false},  // '@' and '`' differ by the bit that folds letters
      {L"_", L"\x7F", false},
      {L"\u00E9", L"\u00C9", false},  // no folding beyond ASCII
      {L"Gr\u00FCn", L"GR\u00FCN", true},
      {L"abc", L"abd", false},
  };
  // Several refused pairs differ by exactly 0x20, the distance between ASCII cases: 0x40 and 0x60,
  // 0x5F and 0x7F, 0xC9 and 0xE9. A comparison that ignored that bit without checking for a letter
  // would accept them.
  for (const Pair& p : pairs) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(p.a) + L" / " + p.b));
    const CompactName a(p.a), b(p.b);
    EXPECT_EQ(SameText(a, std::wstring_view(p.b)), p.same);
    EXPECT_EQ(SameText(a, b), p.same);
    EXPECT_EQ(SameText(std::wstring_view(p.a), b), p.same);
    // The project's plain wide-text comparison is the reference: a name must give the same answer
    // as the two texts it came from.
    EXPECT_EQ(SameText(a, std::wstring_view(p.b)), platform_ascii::SameText(p.a, p.b));
    // Equal texts need equal keys. Nothing is asked of the keys of texts that differ.
    if (p.same) {
      EXPECT_EQ(Index::KeyOf(a), Index::KeyOf(std::wstring_view(p.b)));
    }
    EXPECT_FALSE(a == std::wstring_view(p.b));  // exact comparison: no folding
  }
}

TEST(CompactName, TagListFindsByWideTextAndByName) {
  NamedList<Tag> tags;
  const std::wstring longName(kInline + 5, L'Z');
  // The three names take different routes: short ASCII, ASCII past the inline limit, and text
  // beyond ASCII. Their positions 0, 1 and 2 are what the lookups below expect.
  for (const std::wstring& name : {std::wstring(L"Pump"), longName, std::wstring(L"\u00C4rger")}) {
    Tag t;
    t.name = name;
    tags.push_back(std::move(t));
  }
  ASSERT_NE(tags.Find(L"PUMP"), nullptr);
  EXPECT_EQ(tags.Find(L"pump")->name, L"Pump");
  EXPECT_EQ(tags.Find(CompactName(L"pUmP")), &tags[0]);
  EXPECT_EQ(tags.Find(std::wstring(kInline + 5, L'z')), &tags[1]);
  EXPECT_EQ(tags.Find(L"\u00C4RGER"), &tags[2]);
  EXPECT_EQ(tags.Find(L"\u00E4rger"), nullptr);
  EXPECT_EQ(tags.Find(L"Pum"), nullptr);
  Tag again;
  again.name = L"PUMP";
  // AddNew refuses a name that differs from a listed one only in ASCII case, here "PUMP" against
  // "Pump".
  EXPECT_FALSE(tags.AddNew(std::move(again)));
  EXPECT_TRUE(tags.Remove(CompactName(L"pump").Wide()));
  EXPECT_EQ(tags.Find(L"Pump"), nullptr);
  // Removing the first tag moves the long name from position 1 to 0, and the lookup must follow it
  // there.
  EXPECT_EQ(tags.Find(longName), &tags[0]);
}

TEST(CompactName, PrintsItsBytesForTestFailures) {
  EXPECT_EQ(testing::PrintToString(CompactName(L"Tank_1")), "\"Tank_1\"");
  // The explicit length 4 keeps the text from ending at its NUL. The quote, the NUL and the two
  // UTF-8 bytes of ü each print as a hex escape, so the output stays unambiguous.
  EXPECT_EQ(testing::PrintToString(CompactName(std::wstring(L"a\"\0\u00FC", 4))),
            "\"a\\x22\\x00\\xC3\\xBC\"");
}

}  // namespace

namespace {

// The value of the first name="..." after `element` in `text`.
std::wstring NameAfter(const std::wstring& text, const std::wstring& element) {
  // The value is returned as it stands in the file, escapes included, so the comparison covers how
  // characters were escaped as well as which ones were written.
  const size_t at = text.find(element + L" name=\"");
  if (at == std::wstring::npos) return L"<none>";
  // The 7 is the length of ` name="`. For `<Tag name="Tank_1"` found at 0, the value starts at 0 +
  // 4 + 7 = 11.
  const size_t from = at + element.size() + 7;
  return text.substr(from, text.find(L'"', from) - from);
}

// A tag's name is written from its bytes, a controller's from wide text:
// the same text gives the same attribute, or the same refusal.
TEST(CompactName, IsSavedAsTheSameWideTextWouldBe) {
  const std::wstring texts[] = {L"Tank_1",
                                L"a\"b&c<d>",
                                std::wstring(L"n\0l", 3),
                                L"tab\there",
                                L"\u00FC\u65E5\U0001F600",
                                std::wstring(1, static_cast<wchar_t>(0xDC00))};
  for (const std::wstring& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    vardel_format::Project p;
    p.name = text;
    Tag t;
    t.name = text;
    t.elements.emplace_back();  // a scalar's one element, as every tag has
    p.tags.push_back(std::move(t));
    std::wstring saved;
    bool refused = false;
    try {
      saved = vardel_format::ProjectToText(p);
    } catch (const vardel_format::Error&) {
      // Only the format's own error counts as a refusal; any other exception escapes and fails the
      // test.
      refused = true;
    }
    if (refused) {  // then because of the controller's name as much as the tag's
      // A project holding both names stops at whichever is refused first, which says nothing of
      // the other. Each name is therefore saved again in a project of its own.
      vardel_format::Project tagOnly;
      tagOnly.tags.push_back(p.tags[0]);
      EXPECT_THROW(vardel_format::ProjectToText(tagOnly), vardel_format::Error);
      vardel_format::Project controllerOnly;
      controllerOnly.name = text;
      EXPECT_THROW(vardel_format::ProjectToText(controllerOnly), vardel_format::Error);
      // After a refusal `saved` is still empty, so there are no attributes to compare.
      continue;
    }
    EXPECT_EQ(NameAfter(saved, L"<Tag"), NameAfter(saved, L"<Controller"));
  }
}

}  // namespace
