// The recording reader on any bytes: they either read as a recording or are
// refused with "<file>:<line>: what is wrong" at a line of the input; a
// recording that reads writes back to lines that read to the same calls and
// write again to the same text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/record/RecordReader.h"
#include "tools/record/RecordWriter.h"

namespace {

[[noreturn]] void Broken(const char* rule, const std::string& detail = "") {
  std::fprintf(stderr, "recording reader broken: %s %s\n", rule, detail.c_str());
  std::abort();
}

std::string Written(const vardel_record::Recording& r) {
  std::string out = vardel_record::HeaderLine(r.header) + "\n";
  for (const vardel_record::Call& c : r.calls) out += vardel_record::CallLine(c) + "\n";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  vardel_record::Recording first;
  try {
    first = vardel_record::ParseRecording(text, "input");
  } catch (const vardel_record::ReadError& e) {
    std::size_t lines = 1;
    for (char c : text) lines += c == '\n';
    const std::string prefix = "input:" + std::to_string(e.Line()) + ": ";
    if (e.File() != "input" || e.Line() < 1 || e.Line() > lines || e.What().empty() ||
        std::string(e.what()).rfind(prefix, 0) != 0)
      Broken("refused without its line:", e.what());
    return 0;
  }
  const std::string once = Written(first);
  vardel_record::Recording second;
  try {
    second = vardel_record::ParseRecording(once, "written");
  } catch (const vardel_record::ReadError& e) {
    Broken("what it wrote does not read:", e.what());
  }
  if (second.calls.size() != first.calls.size()) Broken("calls lost");
  for (std::size_t i = 0; i < first.calls.size(); ++i) {
    for (std::size_t k = 0; k < first.calls[i].args.size(); ++k) {
      if (first.calls[i].args[k].in != second.calls[i].args[k].in)
        Broken("an argument changed:", vardel_record::CallLine(first.calls[i]));
    }
    if (first.calls[i].result != second.calls[i].result)
      Broken("a result changed:", vardel_record::CallLine(first.calls[i]));
  }
  if (Written(second) != once) Broken("written twice, the texts differ:", once);
  return 0;
}
