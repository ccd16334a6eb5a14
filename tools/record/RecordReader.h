// Reads a recording (tools/record/README.md). Every line is checked whole:
// its JSON, every key and type, the sequence numbers rising from line to
// line; a file whose last line has no line end was cut off while it was
// written and is refused at that line.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tools/record/Recording.h"

namespace vardel_record {

// What is wrong with a recording, and where: what() is "file:line: what".
class ReadError : public std::runtime_error {
 public:
  ReadError(std::string file, std::size_t line, std::string what);

  const std::string& File() const { return file_; }
  std::size_t Line() const { return line_; }  // 1 for the header line
  const std::string& What() const { return what_; }

 private:
  std::string file_;
  std::size_t line_;
  std::string what_;
};

// The recording in the file at path (UTF-8). Throws ReadError (line 0 when
// the file cannot be read).
Recording ReadRecording(const std::string& path);

// The bytes of the file at path (UTF-8); ReadError (line 0) when it cannot
// be read.
std::string ReadWholeText(const std::string& path);

// The recording in text; name stands for the file in errors.
Recording ParseRecording(std::string_view text, const std::string& name);

}  // namespace vardel_record
