// Numbers meeting text: the one value grammar that project files, the
// Value property and the vardel tool share, the shortest REAL text, short
// excerpts in refusals, and all of it under a locale with a decimal comma.
#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "format/Project.h"
#include "format/ValueRead.h"
#include "sim_support.h"
#include "tools/trace/TraceDispatch.h"
#include "tools/vardel/Cli.h"

namespace sim_tests {
namespace {

using vardel_format::DataType;
using vardel_format::Element;

// Switches the whole process to de_DE.UTF-8 (decimal comma) for a scope and
// back to the locale it had before.
class GermanLocale {
 public:
  // The name is copied into a string because setlocale may reuse the storage its result points to,
  // and the switch below is such a call.
  GermanLocale() : old_(std::setlocale(LC_ALL, nullptr)) {
    active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  // Restoring here covers an early return too, such as a failed ASSERT or a skip, so later tests
  // in the process don't inherit the decimal comma.
  ~GermanLocale() { std::setlocale(LC_ALL, old_.c_str()); }
  // A copy would restore the old locale when it died, while the first object's scope was still
  // running.
  GermanLocale(const GermanLocale&) = delete;
  GermanLocale& operator=(const GermanLocale&) = delete;
  // False where the locale isn't installed; a failed setlocale changes nothing, so the process
  // then still runs in its old locale.
  bool active() const { return active_; }

 private:
  std::string old_;
  bool active_ = false;
};

// A macro and not a function, since GTEST_SKIP returns from the function it stands in and the
// guard object must live until the end of the test. Use it as a statement of its own in the test
// body, before anything that should run under the comma locale.
#define ENTER_GERMAN_LOCALE(name)                                         \
  GermanLocale name;                                                      \
  if (!name.active())                                                     \
  GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/test.sh " \
                  "generates it)"

// Comparing bits tells -0.0 from 0.0, which == on floats takes as equal. The memcpy is the
// well-defined way to read a float's representation.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}
float FromBits(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// A project holding one scalar tag of `type` with value `text`.
std::wstring OneTagProject(const wchar_t* type, const std::wstring& text) {
  // The text goes into the attribute as it is, without escaping, so a caller must not pass quotes,
  // ampersands or angle brackets; the document would then break instead of the value being judged.
  return L"<VardelProject formatVersion=\"1\"><Controller name=\"C\"><Tags><Tag name=\"T\" "
         L"type=\"" +
         std::wstring(type) + L"\" value=\"" + text + L"\"/></Tags></Controller></VardelProject>";
}

// What the file loader makes of the text: the element, or the refusal.
bool LoadValue(const wchar_t* type, const std::wstring& text, Element* e, std::wstring* why) {
  // On success only *e is written, on refusal only *why. The at(0) calls throw a different
  // exception type if the tag or its element is absent, so such a result escapes the catch and
  // fails the test instead of passing as a refusal.
  try {
    *e = vardel_format::LoadProjectText(OneTagProject(type, text), L"t.vdx")
             .tags.at(0)
             .elements.at(0);
    return true;
  } catch (const vardel_format::Error& err) {
    *why = err.text();
    return false;
  }
}

// What the tool makes of it: the raw image decoded back, or the refusal.
bool EncodeValue(const wchar_t* type, const std::wstring& text, Element* e, std::string* why) {
  DataType t;
  EXPECT_TRUE(vardel_format::ParseTypeName(type, &t));
  try {
    // The tool returns bytes, not an element. Decoding them as one element of the same type lets
    // CheckGrammar hold both paths against the same expected value.
    const std::vector<BYTE> raw = vardel_cli::EncodeValue(N(type), vardel_format::ToUtf8(text));
    *e = vardel_format::ElementsFromBytes(t, std::vector<uint8_t>(raw.begin(), raw.end()), 1).at(0);
    return true;
  } catch (const vardel_cli::Failure& f) {
    *why = f.what();
    return false;
  }
}

// For a refused row neither number is looked at; for an accepted one, real counts if the type is
// REAL and integer otherwise.
struct GrammarCase {
  const wchar_t* type;
  const wchar_t* text;
  bool accepted;
  int32_t integer;  // the value of an accepted integer
  uint32_t real;    // the float bits of an accepted REAL
};

constexpr bool kOk = true, kNo = false;
// The largest finite float: the highest exponent below infinity's, with all 23 fraction bits set.
constexpr uint32_t kMaxFloat = 0x7F7FFFFFu;

// Based numbers give the bit pattern at the type's width, decimal ones the value. For SINT, 16#FF
// is 255 and reads as 255 - 256 = -1, and 2#10000001 is 129 and reads as -127, while decimal 128
// is refused and 16#100 needs a ninth bit. For REAL the two ends differ: too large is refused, too
// small becomes a zero that keeps its sign.
const GrammarCase kGrammar[] = {
    {L"BOOL", L"0", kOk, 0, 0},
    {L"BOOL", L"1", kOk, 1, 0},
    {L"BOOL", L"true", kOk, 1, 0},
    {L"BOOL", L"false", kOk, 0, 0},
    {L"BOOL", L"16#1", kOk, 1, 0},
    {L"BOOL", L"TRUE", kNo, 0, 0},
    {L"BOOL", L"2", kNo, 0, 0},
    {L"BOOL", L" 1", kNo, 0, 0},
    {L"SINT", L"-128", kOk, -128, 0},
    {L"SINT", L"+127", kOk, 127, 0},
    {L"SINT", L"16#FF", kOk, -1, 0},
    {L"SINT", L"16#80", kOk, -128, 0},
    {L"SINT", L"16#7f", kOk, 127, 0},
    {L"SINT", L"8#377", kOk, -1, 0},
    {L"SINT", L"2#10000001", kOk, -127, 0},
    {L"SINT", L"128", kNo, 0, 0},
    {L"SINT", L"16#100", kNo, 0, 0},
    {L"INT", L"-32768", kOk, -32768, 0},
    {L"INT", L"16#FFFF", kOk, -1, 0},
    {L"INT", L"0007", kOk, 7, 0},
    {L"INT", L"70000", kNo, 0, 0},
    {L"INT", L" 5", kNo, 0, 0},
    {L"INT", L"5 ", kNo, 0, 0},
    {L"INT", L"1_2", kNo, 0, 0},
    {L"INT", L"16#0x10", kNo, 0, 0},
    {L"INT", L"16# -5", kNo, 0, 0},
    {L"INT", L"16#-5", kNo, 0, 0},
    {L"INT", L"0x10", kNo, 0, 0},
    {L"INT", L"16#", kNo, 0, 0},
    {L"INT", L"-", kNo, 0, 0},
    {L"INT", L"", kNo, 0, 0},
    {L"INT", L"5.0", kNo, 0, 0},
    {L"INT", L"\x0661", kNo, 0, 0},  // an Arabic-Indic digit one
    {L"DINT", L"-2147483648", kOk, INT32_MIN, 0},
    {L"DINT", L"16#FFFFFFFF", kOk, -1, 0},
    {L"DINT", L"2147483648", kNo, 0, 0},
    {L"DINT", L"99999999999999999999", kNo, 0, 0},
    {L"REAL", L"21.5", kOk, 0, 0x41AC0000u},
    {L"REAL", L"-0.0", kOk, 0, 0x80000000u},
    {L"REAL", L"+5", kOk, 0, 0x40A00000u},
    {L"REAL", L".5", kOk, 0, 0x3F000000u},
    {L"REAL", L"5.", kOk, 0, 0x40A00000u},
    {L"REAL", L"-2.5E+2", kOk, 0, 0xC37A0000u},
    {L"REAL", L"0.1", kOk, 0, 0x3DCCCCCDu},
    {L"REAL", L"1e-40", kOk, 0, 0x000116C2u},   // a subnormal
    {L"REAL", L"1e-45", kOk, 0, 0x00000001u},   // the smallest subnormal
    {L"REAL", L"1e-50", kOk, 0, 0x00000000u},   // below it: zero
    {L"REAL", L"-1e-50", kOk, 0, 0x80000000u},  // with its sign
    {L"REAL", L"1e-99999999999999999999", kOk, 0, 0},
    {L"REAL", L"3.4028235e38", kOk, 0, kMaxFloat},
    {L"REAL", L"3.40282356e38", kOk, 0, kMaxFloat},  // rounds down to the largest
    {L"REAL", L"3.4028236e38", kNo, 0, 0},           // rounds up to infinity
    {L"REAL", L"1e39", kNo, 0, 0},
    {L"REAL", L"-1e39", kNo, 0, 0},
    {L"REAL", L"1e99999999999999999999", kNo, 0, 0},
    {L"REAL", L"0x1p3", kNo, 0, 0},
    {L"REAL", L"inf", kNo, 0, 0},
    {L"REAL", L"nan", kNo, 0, 0},
    {L"REAL", L"1_2", kNo, 0, 0},
    {L"REAL", L" 5", kNo, 0, 0},
    {L"REAL", L"21,5", kNo, 0, 0},
    {L"REAL", L".", kNo, 0, 0},
    {L"REAL", L"1e", kNo, 0, 0},
    {L"REAL", L"e5", kNo, 0, 0},
    {L"REAL", L"1e+-5", kNo, 0, 0},
    {L"REAL", L"--5", kNo, 0, 0},
    {L"REAL", L"", kNo, 0, 0},
    {L"REAL", L"16#41AC0000", kNo, 0, 0},
};

// Kept outside a TEST so that it can run once in the process's own locale and once under the
// decimal comma. The checks on the rows are EXPECTs, so one wrong row doesn't hide the rest.
void CheckGrammar() {
  for (const GrammarCase& c : kGrammar) {
    const std::string what = N(c.type) + " '" + N(c.text) + "'";
    Element file, tool;
    std::wstring fileWhy;
    std::string toolWhy;
    const bool byFile = LoadValue(c.type, c.text, &file, &fileWhy);
    const bool byTool = EncodeValue(c.type, c.text, &tool, &toolWhy);
    EXPECT_EQ(c.accepted, byFile) << what << ": " << N(fileWhy);
    EXPECT_EQ(c.accepted, byTool) << what << ": " << toolWhy;
    // After a refusal file and tool hold no parsed value, so there is nothing to compare.
    if (!c.accepted) continue;
    if (std::wstring(c.type) == L"REAL") {
      EXPECT_EQ(c.real, Bits(file.r)) << what;
      EXPECT_EQ(c.real, Bits(tool.r)) << what;
    } else {
      EXPECT_EQ(c.integer, file.i) << what;
      EXPECT_EQ(c.integer, tool.i) << what;
    }
  }
}

TEST(SimNumbers, TheFileAndTheToolShareOneGrammar) { CheckGrammar(); }

// The loader reads a value from the file's UTF-8, properties and the tool
// from wide text: both give the same element or the same refusal. STRINGs
// count characters, not bytes, and a character beyond ASCII within a number
// stops it where it stands.
TEST(SimNumbers, UtfEightAndWideTextReadAlike) {
  const std::wstring longest(82, L'\xE9'), tooLong(83, L'a');
  // Where a digit follows \xE9 the literal is split in two, since a hex escape takes every hex
  // digit after it: \xE91 would be a single character.
  const struct {
    DataType type;
    std::wstring text;
  } kExtra[] = {
      {DataType::String, L""},
      {DataType::String, L"h\xE9llo $'"},
      {DataType::String, longest},  // 164 bytes, 82 characters
      {DataType::String, tooLong},
      {DataType::String, L"\x100"},
      {DataType::String, L"a\x20AC"},
      {DataType::Dint, L"1\xE9"},
      {DataType::Dint,
       L"\xE9"
       L"1"},
      {DataType::Dint, L"99999999999\xE9"},
      {DataType::Dint, L"16#F\xE9"},
      {DataType::Real, L"1.5\xE9"},
      {DataType::Real, L"1e5\xE9"},
      {DataType::Bool, L"tru\xE9"},
      {DataType::Int, std::wstring(60, L'7')},
  };
  // The grammar rows and the extra ones go through the same loop. The accepted column is left
  // behind, because this test asks only whether the two readers agree; CheckGrammar holds them to
  // the expected results.
  std::vector<std::pair<DataType, std::wstring>> cases;
  for (const GrammarCase& c : kGrammar) {
    DataType t;
    ASSERT_TRUE(vardel_format::ParseTypeName(c.type, &t));
    cases.emplace_back(t, c.text);
  }
  for (const auto& c : kExtra) cases.emplace_back(c.type, c.text);
  for (const auto& [type, text] : cases) {
    const std::string what = N(vardel_format::TypeName(type)) + " '" + N(text) + "'";
    Element wide, bytes;
    std::wstring wideWhy, bytesWhy;
    const bool byWide = vardel_format::ParseElementValue(type, text, &wide, &wideWhy);
    // The string_view picks the UTF-8 overload. It looks into a temporary string that lives until
    // the end of this statement, so don't move the view into a variable of its own.
    const bool byBytes = vardel_format::ParseElementValue(
        type, std::string_view(vardel_format::ToUtf8(text)), &bytes, &bytesWhy);
    EXPECT_EQ(byWide, byBytes) << what;
    // Compared for accepted values as well: neither reader may leave a message that the other
    // doesn't.
    EXPECT_EQ(wideWhy, bytesWhy) << what;
    if (byWide && byBytes) {
      EXPECT_TRUE(wide == bytes) << what;
    }
  }
}

TEST(SimNumbers, TheGrammarIsTheSameUnderADecimalCommaLocale) {
  ENTER_GERMAN_LOCALE(german);
  CheckGrammar();
}

TEST(SimNumbers, RealTextIsTheShortestThatReadsBack) {
  struct Row {
    float value;
    const wchar_t* text;
  };
  // The shorter of the fixed and scientific forms wins: 100000 takes six characters and 1e+05
  // five, while 16777216 is shorter than 1.6777216e+07. The ".0" is added only to a plain integer,
  // so 1e+20 stays as it is.
  const Row rows[] = {
      {30.0f, L"30.0"},
      {1200.0f, L"1200.0"},
      {1e20f, L"1e+20"},
      {21.5f, L"21.5"},
      {0.1f, L"0.1"},
      {-2.5f, L"-2.5"},
      {0.0f, L"0.0"},
      {-0.0f, L"-0.0"},
      {16777216.0f, L"16777216.0"},
      {100000.0f, L"1e+05"},
      {std::numeric_limits<float>::max(), L"3.4028235e+38"},
      {std::numeric_limits<float>::min(), L"1.1754944e-38"},
      {std::numeric_limits<float>::denorm_min(), L"1e-45"},
  };
  for (const Row& r : rows) {
    Element e;
    e.r = r.value;
    EXPECT_EQ(r.text, vardel_format::ElementValueText(DataType::Real, e)) << N(r.text);
    // The last argument makes no difference to a REAL: 0 and 4 must both give the text that
    // ElementValueText gives.
    EXPECT_EQ(r.text, vardel_format::FormatElement(DataType::Real, e, 0)) << N(r.text);
    EXPECT_EQ(r.text, vardel_format::FormatElement(DataType::Real, e, 4)) << N(r.text);
  }
}

// A REAL's text is std::to_chars's shortest form (with ".0" after a plain
// integer), also where the printer finds it without to_chars: around the
// ends of that shortcut (0.001, 2^24, three decimals), at powers of two,
// where the fixed and the scientific forms are as long, and over a dense
// sweep of the floats between.
TEST(SimNumbers, RealTextIsWhatToCharsWrites) {
  std::vector<float> values = {
      0.001f,      0.0009999999f, 0.0010000001f, 0.002f,     0.0625f,    0.125f,      0.5f,
      0.999f,      1.0f,          1.001f,        1.0001f,    2.0f,       9.999f,      10.0f,
      99.5f,       0.3f,          123.456f,      8388607.5f, 8388608.0f, 16777215.0f, 16777216.0f,
      16777218.0f, 1000.0f,       10000.0f,      100000.0f,  1000000.0f, 1200000.0f,  1234567.0f,
      0.0105f,     2.675f,        1.0005f,       4097.125f,  0.007f,     0.0625f,     3.0e-3f};
  // From 2^-11 to 2^25, so both ends of the shortcut lie inside the sweep. The odd step of 1009
  // keeps changing the low fraction bits; it gives about 299,000 values.
  for (uint32_t bits = 0x3A000000u; bits <= 0x4C000000u; bits += 1009)
    values.push_back(FromBits(bits));
  // Adding 0x00800000 raises the exponent by one, so this visits each power of two from 2^-10 to
  // 2^24 with the float just below and just above it. The spacing of floats changes at these
  // points, and with it the digits needed.
  for (uint32_t bits = 0x3A800000u; bits <= 0x4B800000u; bits += 0x00800000u)
    for (uint32_t around : {bits - 1, bits, bits + 1}) values.push_back(FromBits(around));
  for (const float v : values)
    for (const float r : {v, -v}) {
      // to_chars writes no terminating null, so the text is the range up to end. The buffer is far
      // longer than any shortest float text, which leaves room for the two characters appended
      // below.
      char expected[64];
      char* end = std::to_chars(expected, expected + sizeof expected, r).ptr;
      if (std::find_if(expected, end, [](char c) { return c == '.' || c == 'e'; }) == end) {
        *end++ = '.';
        *end++ = '0';
      }
      Element e;
      e.r = r;
      // An ASSERT, so that a broken printer stops at its first wrong value and doesn't report up
      // to some 600,000 of them.
      ASSERT_EQ(std::wstring(expected, end), vardel_format::ElementValueText(DataType::Real, e))
          << std::string(expected, end);
    }
}

// Every finite float of a spread sample (and the edges) reads back from its
// text bit for bit, and the text always reads as a REAL.
void CheckRoundTrip() {
  // Both zeros, the smallest subnormal of each sign, the largest subnormal, the smallest normal,
  // the largest finite value of each sign, 1.0 and 2^24.
  std::vector<uint32_t> patterns = {0x00000000u, 0x80000000u, 0x00000001u, 0x80000001u,
                                    0x007FFFFFu, 0x00800000u, 0x7F7FFFFFu, 0xFF7FFFFFu,
                                    0x3F800000u, 0x4B800000u};
  // The counter has 64 bits because a 32-bit one would wrap before it could pass the limit, and
  // the loop would not end. The step is 2^20 - 3, which gives 4096 patterns whose low bits differ
  // from one to the next.
  for (uint64_t u = 12345; u <= 0xFFFFFFFFull; u += 1048573)
    patterns.push_back(static_cast<uint32_t>(u));
  for (uint32_t bits : patterns) {
    Element e;
    e.r = FromBits(bits);
    // Infinities and NaNs have no text in the grammar, which refuses "inf" and "nan".
    if (!std::isfinite(e.r)) continue;
    const std::wstring text = vardel_format::ElementValueText(DataType::Real, e);
    // Without a dot or an exponent the text would look like an integer's.
    EXPECT_NE(std::wstring::npos, text.find_first_of(L".e")) << N(text);
    Element back;
    std::wstring why;
    ASSERT_TRUE(vardel_format::ParseElementValue(DataType::Real, text, &back, &why))
        << N(text) << ": " << N(why);
    EXPECT_EQ(bits, Bits(back.r)) << N(text);
  }
}

TEST(SimNumbers, EveryFloatReadsBackFromItsText) { CheckRoundTrip(); }

TEST(SimNumbers, EveryFloatReadsBackFromItsTextUnderADecimalCommaLocale) {
  ENTER_GERMAN_LOCALE(german);
  CheckRoundTrip();
}

TEST(SimNumbers, ExtremeRealsSurviveASave) {
  // Each text must already be in the shortest form, as the saved project is searched for it letter
  // by letter: 1e-50 would load as zero and be saved as 0.0.
  for (const wchar_t* text : {L"-0.0", L"1e-45", L"-3.4028235e+38", L"0.1"}) {
    const vardel_format::Project first =
        vardel_format::LoadProjectText(OneTagProject(L"REAL", text), L"t.vdx");
    const vardel_format::Project again =
        vardel_format::LoadProjectText(vardel_format::ProjectToText(first), L"saved.vdx");
    EXPECT_EQ(Bits(first.tags.at(0).elements.at(0).r), Bits(again.tags.at(0).elements.at(0).r))
        << N(text);
    EXPECT_NE(std::wstring::npos,
              vardel_format::ProjectToText(first).find(std::wstring(L"value=\"") + text + L"\""))
        << N(text);
  }
}

TEST(SimNumbers, RefusalsQuoteOnlyAnExcerptOfALongValue) {
  const std::wstring digits(100000, L'7');
  const std::wstring excerpt = L"'" + std::wstring(40, L'7') + L"...' (100000 characters)";
  EXPECT_EQ(L"'short'", vardel_format::QuotedExcerpt(L"short"));
  EXPECT_EQ(excerpt, vardel_format::QuotedExcerpt(digits));

  Element e;
  std::wstring why;
  ASSERT_FALSE(LoadValue(L"INT", digits, &e, &why));
  EXPECT_NE(std::wstring::npos, why.find(L"value " + excerpt + L" is out of range for INT"))
      << N(why);
  // The x makes the text malformed and not merely out of range, so another refusal has to shorten
  // its quote as well.
  ASSERT_FALSE(LoadValue(L"REAL", digits + L"x", &e, &why));
  EXPECT_LT(why.size(), 200u) << N(why);
  ASSERT_FALSE(LoadValue(L"STRING", digits, &e, &why));
  EXPECT_LT(why.size(), 200u) << N(why);

  // An attribute refusal likewise.
  std::wstring doc = OneTagProject(L"INT", L"1");
  // The search includes the space before value, so the new attribute lands between two others with
  // a space on either side.
  doc.insert(doc.find(L" value="), L" dim=\"" + digits + L"\"");
  try {
    vardel_format::LoadProjectText(doc, L"t.vdx");
    ADD_FAILURE() << "a dim of 100000 digits was taken";
  } catch (const vardel_format::Error& err) {
    EXPECT_NE(std::wstring::npos, err.text().find(L"dim=" + excerpt)) << N(err.text());
  }

  std::string toolWhy;
  ASSERT_FALSE(EncodeValue(L"REAL", digits + L"x", &e, &toolWhy));
  // The count is of the whole text, 100000 digits and the x, though only the first 40 characters
  // are quoted.
  EXPECT_EQ("vardel: '" + std::string(40, '7') + "...' (100001 characters) is not a REAL number",
            toolWhy);
}

// The sample opened, read, written, saved and read again with the process in
// a decimal-comma locale.
class SimNumbersSampleTest : public SimSampleTest {};

TEST_F(SimNumbersSampleTest, PropertyRefusalsQuoteOnlyAnExcerptOfALongValue) {
  const std::wstring digits(100000, L'7');
  const std::wstring excerpt = L"'" + std::wstring(40, L'7') + L"...' (100000 characters)";
  // Pairs of tag and property. Each property refuses the digits in its own way, and each message
  // must carry the same excerpt.
  const wchar_t* const cases[][2] = {{L"Line3_ConveyorSpeed", L"Value"},
                                     {L"Line3_EStop", L"Force"},
                                     {L"Line3_ConveyorSpeed", L"ExternalAccess"}};
  for (const auto& k : cases) {
    EXPECT_LT(c.SetProperty(1, k[0], k[1], digits.c_str()), 0) << N(k[1]);
    const std::wstring why = Text(c.GetErrorDescription());
    EXPECT_NE(std::wstring::npos, why.find(excerpt)) << N(k[1]) << ": " << N(why.substr(0, 200));
    EXPECT_LT(why.size(), 300u) << N(k[1]);
  }
  EXPECT_LT(c.SetProperty(0, L"", L"Name", digits.c_str()), 0);
  EXPECT_LT(Text(c.GetErrorDescription()).size(), 300u);
}

TEST_F(SimNumbersSampleTest, ReadsWritesAndSavesRealsUnderADecimalCommaLocale) {
  ENTER_GERMAN_LOCALE(german);
  // The fixture opened c before the locale was switched, so a second controller is opened here to
  // have the file parsed under the decimal comma.
  IDispController fresh;
  Open(SamplePath(), &fresh);
  CString text;
  ASSERT_EQ(S_OK, fresh.GetProperty(1, L"Line3_Temperature", L"Value", &text));
  EXPECT_EQ(L"21.5", Text(text));
  fresh.ReleaseDispatch();

  ASSERT_EQ(S_OK, c.SetProperty(1, L"Line3_Temperature", L"Value", L"1200"))
      << N(Text(c.GetErrorDescription()));
  ASSERT_EQ(S_OK, c.GetProperty(1, L"Line3_Temperature", L"Value", &text));
  EXPECT_EQ(L"1200.0", Text(text));
  // -0.25e1 is -2.5. The refused 21,5 after it must leave that value alone, which the formatted
  // read and the saved file then show.
  EXPECT_EQ(S_OK, c.SetProperty(1, L"Line3_Temperature", L"Value", L"-0.25e1"));
  EXPECT_LT(c.SetProperty(1, L"Line3_Temperature", L"Value", L"21,5"), 0);
  IDispatch* d = nullptr;
  ASSERT_EQ(S_OK, c.CreateDataServer(&d));
  IDispDataServer server(d, TRUE);
  ASSERT_EQ(S_OK, server.Add(0, L"Line3_Temperature", 0, &d));
  IDispDataItem item(d, TRUE);
  ASSERT_EQ(S_OK, item.GetFormattedValueString(4, &text));
  EXPECT_EQ(L"-2.5", Text(text));
  item.ReleaseDispatch();
  server.ReleaseDispatch();
  ASSERT_EQ(S_OK, c.Save()) << N(Text(c.GetErrorDescription()));
  EXPECT_NE(std::string::npos,
            ReadFile(path).find("name=\"Line3_Temperature\" type=\"REAL\" value=\"-2.5\""));
  // Releasing and opening again makes the last read come from the saved file and not from the
  // controller's memory.
  c.ReleaseDispatch();
  Open(path, &c);
  ASSERT_EQ(S_OK, c.GetProperty(1, L"Line3_Temperature", L"Value", &text));
  EXPECT_EQ(L"-2.5", Text(text));
}

TEST(SimNumbers, TheTraceShowsFloatsWithADotUnderADecimalCommaLocale) {
  ENTER_GERMAN_LOCALE(german);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R4;
  v.fltVal = 0.1f;
  // The float has to be printed as a float: widened to a double first, 0.1f would show as
  // 0.10000000149011612.
  EXPECT_EQ("R4 0.1", vardel_trace::DescribeVariant(v));
  // vt says which member of the union is valid, so it changes together with the member written.
  v.vt = VT_R8;
  v.dblVal = -21.5;
  EXPECT_EQ("R8 -21.5", vardel_trace::DescribeVariant(v));
  // 1e300 is beyond a float's range, so this passes only if the value stays a double all the way
  // to its text.
  v.dblVal = 1e300;
  EXPECT_EQ("R8 1e+300", vardel_trace::DescribeVariant(v));
}

}  // namespace
}  // namespace sim_tests
