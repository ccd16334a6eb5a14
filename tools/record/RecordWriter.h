// Writes a recording (tools/record/README.md), one line a call, each line
// flushed as soon as it is written, so that a crash keeps every call
// recorded until then.
//
// The target file is never written in place: the lines go to a temporary
// file beside it, "<path>.part", which Commit syncs and renames over the
// target. After a crash the .part file holds what was recorded.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "tools/record/RedactionRules.h"
#include "tools/record/Recording.h"

namespace vardel_record {

// A recording that cannot be written: the file, or a secret pattern that
// still appears in a line (the recording is then abandoned).
class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The line of the header and of a call, without the line end.
std::string HeaderLine(const Header& header);
std::string CallLine(const Call& call);

class RecordWriter {
 public:
  // Creates "<path>.part" and writes the header line. The rules are applied
  // to every call written. Throws WriteError.
  RecordWriter(const std::string& path, const Header& header,
               RedactionRules rules = RedactionRules());
  // Commits unless Commit or Abandon ran (errors are then dropped).
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // Applies the rules to a copy of the call, checks it for secrets, writes
  // its line and flushes it. Throws WriteError; after a secret the recording
  // is abandoned (the .part file removed) and every later call throws.
  // Calls from several threads are written one whole line at a time.
  void Write(const Call& call);

  // Syncs the file and renames it over the target. Throws WriteError.
  void Commit();
  // Removes the temporary file; the target stays as it was.
  void Abandon();

  const std::string& Path() const { return path_; }
  const std::string& TemporaryPath() const { return temporary_; }
  const RedactionRules& Rules() const { return rules_; }

 private:
  struct FileCloser {
    void operator()(FILE* f) const;
  };
  void WriteLine(const std::string& line);

  std::mutex mutex_;
  std::string path_;
  std::string temporary_;
  RedactionRules rules_;
  std::unique_ptr<FILE, FileCloser> file_;
  bool done_ = false;
};

}  // namespace vardel_record
