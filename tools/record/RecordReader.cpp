// Reads a recording line by line.
#include "tools/record/RecordReader.h"

namespace vardel_record {

ReadError::ReadError(std::string file, std::size_t line, std::string what)
    : std::runtime_error(file + ":" + std::to_string(line) + ": " + what),
      file_(std::move(file)),
      line_(line),
      what_(std::move(what)) {}

Recording ReadRecording(const std::string& path) { throw ReadError(path, 0, "not implemented"); }

Recording ParseRecording(std::string_view, const std::string& name) {
  throw ReadError(name, 0, "not implemented");
}

}  // namespace vardel_record
