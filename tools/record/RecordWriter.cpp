// Writes a recording line by line.
#include "tools/record/RecordWriter.h"

namespace vardel_record {

std::string HeaderLine(const Header&) { return "{}"; }
std::string CallLine(const Call&) { return "{}"; }

void RecordWriter::FileCloser::operator()(FILE* f) const {
  if (f) std::fclose(f);
}

RecordWriter::RecordWriter(const std::string& path, const Header&, RedactionRules rules)
    : path_(path), temporary_(path + ".part"), rules_(std::move(rules)) {}

RecordWriter::~RecordWriter() = default;

void RecordWriter::Write(const Call&) {}
void RecordWriter::Commit() {}
void RecordWriter::Abandon() {}
void RecordWriter::WriteLine(const std::string&) {}

}  // namespace vardel_record
