// The strict UTF-8 codec of the platform layer, on either width of wchar_t.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf8.h"

namespace {

using platform_utf8::Fault;

// Checks a strict UTF-8 codec with tables of boundary characters, malformed bytes and wide units
// that are no character. A conversion reports where and why it stopped, and the output must then
// hold exactly the text before that point. Some expectations depend on whether wchar_t has two or
// four bytes. Wide test strings are built from plain numbers, each cast to wchar_t, so that lone
// surrogates and values out of range can be written down.
std::wstring Units(std::initializer_list<unsigned long> units) {
  std::wstring out;
  for (unsigned long u : units) out.push_back(static_cast<wchar_t>(u));
  return out;
}

TEST(Utf8Test, BoundaryCodePointsConvertBothWays) {
  struct Case {
    char32_t code;
    const char* bytes;
  };
  // Each pair of neighbours sits on both sides of a limit: 7F and 80 between one and two bytes,
  // 7FF and 800 between two and three, FFFF and 10000 between three and four, D7FF and E000 around
  // the surrogates.
  const Case cases[] = {
      {0x01, "\x01"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD7FF, "\xED\x9F\xBF"},
      {0xE000, "\xEE\x80\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned long>(c.code));
    std::wstring wide;
    // The result is true when there was a fault, so false means success here and in the checks
    // below.
    ASSERT_FALSE(platform_utf8::Decode(c.bytes, &wide));
    std::wstring expected;
    platform_utf8::AppendWide(&expected, c.code);
    EXPECT_EQ(expected, wide);
    EXPECT_EQ(sizeof(wchar_t) == 2 && c.code > 0xFFFF ? 2u : 1u, wide.size());
    std::string bytes;
    ASSERT_FALSE(platform_utf8::Encode(wide, &bytes));
    EXPECT_EQ(c.bytes, bytes);
    std::size_t i = 0;
    // The index must move past the whole character, which is two units for U+10000 where wchar_t
    // has two bytes.
    EXPECT_EQ(c.code, platform_utf8::NextCodePoint(wide, &i));
    EXPECT_EQ(wide.size(), i);
  }
  // U+0000 is a character like any other here; callers decide about it.
  std::wstring nul;
  // The length of 3 is given because the constructor would otherwise end the string at the zero
  // byte.
  EXPECT_FALSE(platform_utf8::Decode(std::string("a\0b", 3), &nul));
  EXPECT_EQ(std::wstring(L"a\0b", 3), nul);
}

TEST(Utf8Test, DecodingRefusesEveryMalformedSequenceAndSaysWhere) {
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t at;
    Fault fault;
    std::size_t length;  // bytes of the bad sequence
  };
  // The length depends on what follows the lead byte: C0 80 is an overlong form of 2 bytes, C0
  // alone a bad byte of 1. In the Latin-1 case E9 announces three bytes but an exclamation mark
  // follows, so the sequence is cut after 1.
  const std::vector<Case> cases = {
      {"overlong NUL", "a\xC0\x80", 1, Fault::kOverlong, 2},
      {"overlong C1", "\xC1\xBF", 0, Fault::kOverlong, 2},
      {"lone C0", "\xC0", 0, Fault::kBadByte, 1},
      {"overlong three bytes", "ab\xE0\x9F\xBF", 2, Fault::kOverlong, 3},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", 0, Fault::kOverlong, 4},
      {"high surrogate", "\xED\xA0\x80", 0, Fault::kSurrogate, 3},
      {"low surrogate", "x\xED\xBF\xBF", 1, Fault::kSurrogate, 3},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0, Fault::kTooLarge, 4},
      {"F5", "\xF5\x80\x80\x80", 0, Fault::kBadByte, 1},
      {"FE", "\xFE", 0, Fault::kBadByte, 1},
      {"FF", "ok\xFF", 2, Fault::kBadByte, 1},
      {"stray continuation", "a\x80", 1, Fault::kStrayContinuation, 1},
      {"continuation after a whole sequence", "\xC3\xA9\xA9", 2, Fault::kStrayContinuation, 1},
      {"two-byte form cut at the end", "a\xC3", 1, Fault::kTruncated, 1},
      {"three-byte form cut at the end", "\xE2\x82", 0, Fault::kTruncated, 2},
      {"four-byte form cut by ASCII", "\xF0\x9F\x98z", 0, Fault::kTruncated, 3},
      {"Latin-1", "caf\xE9!", 3, Fault::kTruncated, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const platform_utf8::Stop v = platform_utf8::Validate(c.bytes);
    ASSERT_TRUE(v);
    EXPECT_EQ(c.at, v.at);
    EXPECT_EQ(c.fault, v.fault);
    EXPECT_EQ(c.length, platform_utf8::DecodeAt(c.bytes, c.at).length);
    std::wstring wide;
    const platform_utf8::Stop d = platform_utf8::Decode(c.bytes, &wide);
    EXPECT_EQ(c.at, d.at);
    EXPECT_EQ(c.fault, d.fault);
    std::wstring before;
    // The part before the fault must decode cleanly by itself, and the stopped conversion must
    // have left just that. For the overlong three bytes at offset 2, that is ab.
    EXPECT_FALSE(platform_utf8::Decode(c.bytes.substr(0, c.at), &before));
    EXPECT_EQ(before, wide) << "the text before the fault";
  }
  EXPECT_FALSE(platform_utf8::Validate(""));
  EXPECT_FALSE(platform_utf8::Validate("plain \xE2\x82\xAC \xF0\x9F\x98\x80"));
}

TEST(Utf8Test, EncodingJoinsPairsAndRefusesUnitsThatAreNoCharacter) {
  struct Case {
    const char* what;
    std::wstring units;
    std::size_t at;  // kNone: encodes
    unsigned long unit;
  };
  std::vector<Case> cases = {
      {"lone high surrogate", Units({'a', 0xD800, 'b'}), 1, 0xD800},
      {"lone low surrogate", Units({0xDC00}), 0, 0xDC00},
      {"high surrogate at the end", Units({'a', 'b', 0xDBFF}), 2, 0xDBFF},
      {"pair the wrong way round", Units({0xDC00, 0xD800}), 0, 0xDC00},
  };
  // Two-byte units join D83D and DE00 into one character. With four-byte units each character is a
  // single unit, so the same two values are refused at the first.
  if (sizeof(wchar_t) == 2) {
    cases.push_back({"a pair", Units({'a', 0xD83D, 0xDE00}), platform_utf8::kNone, 0});
  } else {
    cases.push_back({"a pair's units, which are no pair here", Units({0xD83D, 0xDE00}), 0, 0xD83D});
    cases.push_back({"above U+10FFFF", Units({'x', 0x110000}), 1, 0x110000});
    cases.push_back({"negative", Units({0xFFFFFFFFul}), 0, 0xFFFFFFFFul});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes;
    const platform_utf8::Stop s = platform_utf8::Encode(c.units, &bytes);
    EXPECT_EQ(c.at, s.at);
    if (c.at == platform_utf8::kNone) {
      EXPECT_EQ("a\xF0\x9F\x98\x80", bytes);
      // Nothing was refused in this case, so there is no unit and no prefix to compare.
      continue;
    }
    EXPECT_EQ(c.unit, static_cast<unsigned long>(s.unit));
    std::string before;
    EXPECT_FALSE(platform_utf8::Encode(c.units.substr(0, c.at), &before));
    EXPECT_EQ(before, bytes) << "the text before the unit";
    // For showing, the unit becomes U+FFFD and the rest stays.
    const std::string shown = platform_utf8::EncodeForDisplay(c.units);
    // Position 0 means that the shown text begins with the good prefix followed by U+FFFD; what
    // comes after it is not compared.
    EXPECT_EQ(0u, shown.find(before + "\xEF\xBF\xBD")) << shown;
  }
}

// ASCII goes through the codec a block of units at a time: a character beyond it,
// a bad byte or a unit that is no character is found and converted at every
// place in and around such a block, and the ASCII on either side, 0x00 and
// 0x7F included, stays as it is.
TEST(Utf8Test, AsciiRunsOfEveryLengthMeetOtherCharactersWhereTheyAre) {
  const auto ascii = [](std::size_t n, std::size_t seed) {
    std::string out;
    for (std::size_t k = 0; k < n; ++k) out.push_back(static_cast<char>((seed + k * 37) % 128));
    return out;
  };
  const auto widened = [](const std::string& a) { return std::wstring(a.begin(), a.end()); };
  for (std::size_t before = 0; before <= 33; ++before)
    for (std::size_t after : {0, 1, 7, 8, 9, 15, 16, 17}) {
      SCOPED_TRACE(testing::Message() << before << " before, " << after << " after");
      const std::string head = ascii(before, 1), tail = ascii(after, before);
      const std::string bytes = head + "\xC3\xA9" + tail;
      const std::wstring wide = widened(head) + L'\xE9' + widened(tail);
      std::wstring decoded;
      EXPECT_FALSE(platform_utf8::Decode(bytes, &decoded));
      EXPECT_EQ(wide, decoded);
      std::string encoded;
      EXPECT_FALSE(platform_utf8::Encode(wide, &encoded));
      EXPECT_EQ(bytes, encoded);
      EXPECT_EQ(bytes, platform_utf8::EncodeForDisplay(wide));

      const platform_utf8::Stop bad = platform_utf8::Decode(head + "\x80" + tail, &decoded);
      EXPECT_EQ(before, bad.at);
      EXPECT_EQ(Fault::kStrayContinuation, bad.fault);
      EXPECT_EQ(widened(head), decoded);
      const std::wstring lone = widened(head) + Units({0xDC00}) + widened(tail);
      EXPECT_EQ(before, platform_utf8::Encode(lone, &encoded).at);
      EXPECT_EQ(head, encoded);
      EXPECT_EQ(head + "\xEF\xBF\xBD" + tail, platform_utf8::EncodeForDisplay(lone));
    }
}

// Decoding into a buffer of fixed room (a BSTR's) gives what decoding into
// a std::wstring gives, in the room WideLength counts, and never goes
// beyond it, also for bytes that are not UTF-8.
TEST(Utf8Test, DecodingIntoFixedRoomGivesTheSameUnits) {
  const std::string texts[] = {
      "",
      "plain ASCII that runs past a block or two of units",
      "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 and \xF4\x8F\xBF\xBF at the end",
      "a stray \x80 continuation",
      "cut off \xF0\x9F\x98",
      "overlong \xC0\x80 and more",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::wstring wide;
    const platform_utf8::Stop expected = platform_utf8::Decode(text, &wide);
    const std::size_t room = platform_utf8::WideLength(text);
    if (!expected) {
      EXPECT_EQ(wide.size(), room);
    }
    ASSERT_GE(room, wide.size());
    std::vector<wchar_t> buffer(room + 1, L'#');
    platform_utf8::WideUnits units(buffer.data(), room);
    const platform_utf8::Stop got = platform_utf8::Decode(text, &units);
    EXPECT_EQ(expected.at, got.at);
    EXPECT_EQ(expected.fault, got.fault);
    EXPECT_EQ(wide, std::wstring(buffer.data(), units.size()));
    EXPECT_EQ(L'#', buffer[room]) << "nothing past the room";
  }
  wchar_t two[2];
  platform_utf8::WideUnits units(two, 2);
  EXPECT_THROW(platform_utf8::Decode("abc", &units), std::length_error);
}

}  // namespace
