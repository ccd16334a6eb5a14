// The simulator's XML writer (see XmlWriter.h).
#include "format/XmlWriter.h"

namespace vardel_format::xml {

void AppendAttributeValue(std::string* out, std::string_view value) {
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '&')
      *out += "&amp;";
    else if (c == '<')
      *out += "&lt;";
    else if (c == '"')
      *out += "&quot;";
    else if (u < 0x20)
      *out += {'&', '#', static_cast<char>('0' + u / 10), static_cast<char>('0' + u % 10), ';'};
    else
      *out += c;
  }
}

Writer::Writer(std::string_view declaration) : out_(declaration) { out_ += '\n'; }

void Writer::Open(std::string_view name) {
  EndStartTag();
  out_.append(2 * open_.size(), ' ');
  out_ += '<';
  out_ += name;
  open_.emplace_back(name);
  inStartTag_ = true;
}

void Writer::Attribute(std::string_view name, std::string_view value) {
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  AppendAttributeValue(&out_, value);
  out_ += '"';
}

void Writer::Close() {
  if (inStartTag_) {
    out_ += " />\n";
    inStartTag_ = false;
  } else {
    out_.append(2 * (open_.size() - 1), ' ');
    out_ += "</" + open_.back() + ">\n";
  }
  open_.pop_back();
}

std::string Writer::Finish() {
  while (!open_.empty()) Close();
  return std::move(out_);
}

void Writer::EndStartTag() {
  if (!inStartTag_) return;
  out_ += ">\n";
  inStartTag_ = false;
}

}  // namespace vardel_format::xml
