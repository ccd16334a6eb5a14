// The round trip of a project file: any bytes either load or are refused
// with "<file>:<line>: what is wrong"; a project that loads saves to a text
// that loads to the same project and saves again to the same text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <string>

#include <unistd.h>

#include "platform/utf8.h"
#include "format/Project.h"

namespace {

[[noreturn]] void Broken(const char* rule, const std::wstring& detail = L"") {
  std::fprintf(stderr, "round trip broken: %s %ls\n", rule, detail.c_str());
  std::abort();
}

// A refusal must be a format error that names the source and a line, or
// a file the project names (a replayed CSV, a scenario file) and its line.
void CheckRefusal(const vardel_format::Error& e, const std::wstring& source) {
  if (e.scode() != vardel_format::kErrBadFormat) Broken("refused with another code:", e.text());
  const std::wstring& text = e.text();
  size_t k =
      text.compare(0, source.size() + 1, source + L":") == 0 ? source.size() : text.find(L':');
  if (k == std::wstring::npos) Broken("no source in:", text);
  ++k;
  const size_t digits = k;
  while (k < text.size() && std::iswdigit(text[k])) ++k;
  if (k == digits || text.compare(k, 2, L": ") != 0 || e.line() < 1) Broken("no line in:", text);
}

// Bytes that are not UTF-8 reach the loader only through a file.
std::wstring FilePath() {
  static const std::wstring path = [] {
    const std::string narrow = "/tmp/fuzz_roundtrip_" + std::to_string(getpid()) + ".vdx";
    return std::wstring(narrow.begin(), narrow.end());
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::wstring wide;
  const bool utf8 = !platform_utf8::Decode(bytes, &wide);
  const std::wstring source = utf8 ? L"input" : FilePath();
  vardel_format::Project first;
  try {
    if (utf8) {
      first = vardel_format::LoadProjectText(wide, source);
    } else {
      struct Scratch {
        std::string path;
        ~Scratch() { std::remove(path.c_str()); }
      } file{std::string(source.begin(), source.end())};
      FILE* f = std::fopen(file.path.c_str(), "wb");
      if (!f) Broken("cannot write the input file");
      const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
      if (std::fclose(f) != 0 || !written) Broken("cannot write the input file");
      first = vardel_format::LoadProjectFile(source);
      Broken("bytes that are not UTF-8 loaded");
    }
  } catch (const vardel_format::Error& e) {
    CheckRefusal(e, source);
    return 0;
  }
  std::wstring once, twice;
  vardel_format::Project second;
  try {
    once = vardel_format::ProjectToText(first);
    second = vardel_format::LoadProjectText(once, L"saved");
    twice = vardel_format::ProjectToText(second);
  } catch (const vardel_format::Error& e) {
    Broken("the saved project does not load again:", e.text());
  }
  if (!(first == second)) Broken("the reloaded project differs from the loaded one");
  if (once != twice) Broken("the second save differs from the first");
  return 0;
}
