// Text a project file can hold: strict UTF-8 both ways, and the reasons given
// for text that is not storable or bytes that are not UTF-8.
#include "format/Text.h"

#include <cwchar>

#include "format/Project.h"
#include "platform/ascii.h"

namespace vardel_format {

namespace {

std::wstring Hex(char32_t code, int digits) {
  return platform_ascii::Hex<wchar_t>(static_cast<uint32_t>(code), digits);
}

}  // namespace

// Why the unit at `stop` cannot be encoded ("a lone surrogate U+D800 at
// character 3").
std::wstring Unencodable(const platform_utf8::Stop& stop) {
  const std::wstring where = L" at character " + std::to_wstring(stop.at + 1);
  if (platform_utf8::IsSurrogate(stop.unit))
    return L"a lone surrogate U+" + Hex(stop.unit, 4) + where;
  return L"the value 0x" + Hex(stop.unit, 4) + L", which is no character," + where;
}

// Why the bytes at `stop` are not UTF-8 ("an overlong form (C0 80) at byte
// offset 12").
std::wstring NotUtf8(std::string_view text, const platform_utf8::Stop& stop) {
  std::wstring bytes;
  const platform_utf8::Sequence s = platform_utf8::DecodeAt(text, stop.at);
  for (size_t k = 0; k < s.length; ++k)
    bytes += (k ? L" " : L"") + Hex(static_cast<unsigned char>(text[stop.at + k]), 2);
  return L"the text is not UTF-8: " + FromUtf8(platform_utf8::Describe(stop.fault)) + L" (" +
         bytes + L") at byte offset " + std::to_wstring(stop.at);
}

namespace {

// The UTF-8 of `text` when a project file can hold it; otherwise false with
// the reason.
bool EncodeStorable(const std::wstring& text, std::string* bytes, std::wstring* why) {
  const platform_utf8::Stop stop = platform_utf8::Encode(text, bytes);
  const size_t nul = text.find(L'\0');
  if (!stop && nul == std::wstring::npos) return true;
  *why = L"the text holds " +
         (nul < stop.at ? L"U+0000 at character " + std::to_wstring(nul + 1) : Unencodable(stop)) +
         L", which a project file cannot hold";
  return false;
}

}  // namespace

bool StorableText(const std::wstring& text, std::wstring* why) {
  std::string bytes;
  return EncodeStorable(text, &bytes, why);
}

std::string ToUtf8(const std::wstring& text) {
  std::string out;
  std::wstring why;
  if (!EncodeStorable(text, &out, &why)) throw Error(kErrInvalidArg, why);
  return out;
}

std::wstring FromUtf8(const std::string& text) {
  std::wstring out;
  const platform_utf8::Stop stop = platform_utf8::Decode(text, &out);
  if (stop) throw Error(kErrBadFormat, NotUtf8(text, stop));
  return out;
}

}  // namespace vardel_format
