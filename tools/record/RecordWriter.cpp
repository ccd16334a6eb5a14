// Writes a recording line by line: each line is built here as JSON text
// (numbers in their shortest exact form, keys in a fixed order) and flushed
// at once.
#include "tools/record/RecordWriter.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include "platform/utf8.h"
#include "tools/record/file_access.h"
#include "tools/record/value_codec.h"

namespace vardel_record {

namespace {

// The runs that need no escape go in whole.
void AppendString(std::string* out, std::string_view utf8) {
  out->push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out->append(utf8.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': *out += "\\\""; break;
      case '\\': *out += "\\\\"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      case '\t': *out += "\\t"; break;
      default: {
        static const char kHex[] = "0123456789abcdef";
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out->append(escape, sizeof escape);
      }
    }
  }
  out->append(utf8.data() + run, utf8.size() - run);
  out->push_back('"');
}

template <typename Integer>
void AppendNumber(std::string* out, Integer value) {
  char buf[24];
  const std::to_chars_result res = std::to_chars(buf, buf + sizeof buf, value);
  out->append(buf, res.ptr);
}

// A string of the platform's units: a JSON string of its UTF-8, or where a
// unit is no character (a lone surrogate, a value above U+10FFFF) an object
// with the text (U+FFFD there) and the units by code point index.
void AppendText(std::string* out, const std::optional<std::wstring>& text) {
  if (!text) {
    *out += "null";
    return;
  }
  std::string utf8;
  std::string raw;
  const std::wstring_view units(*text);
  if (platform_utf8::Encode(units, &utf8)) {
    utf8.clear();
    std::size_t index = 0;
    for (std::size_t i = 0; i < units.size(); ++index) {
      const char32_t cp = platform_utf8::NextCodePoint(units, &i);
      if (platform_utf8::IsScalar(cp)) {
        platform_utf8::AppendUtf8(&utf8, cp);
      } else {
        platform_utf8::AppendUtf8(&utf8, platform_utf8::kReplacement);
        raw += (raw.empty() ? "[" : ",[") + std::to_string(index) + "," +
               std::to_string(static_cast<std::uint32_t>(cp)) + "]";
      }
    }
  }
  if (raw.empty()) {
    AppendString(out, utf8);
    return;
  }
  *out += "{\"text\":";
  AppendString(out, utf8);
  *out += ",\"raw\":[" + raw + "]}";
}

void AppendValue(std::string* out, const Value& v);

// The payload of a value of type base (no flags): a number, a string, a
// value object for a variant.
void AppendPayload(std::string* out, VARTYPE base, const Value& v) {
  switch (base) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT: AppendNumber(out, v.integer); break;
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_UINT: AppendNumber(out, v.unsignedInteger); break;
    case VT_BOOL:
      if (v.integer == VARIANT_TRUE)
        *out += "true";
      else if (v.integer == VARIANT_FALSE)
        *out += "false";
      else
        AppendNumber(out, v.integer);
      break;
    case VT_ERROR:
    case VT_HRESULT:
      AppendString(out, codec::StatusText(static_cast<std::int32_t>(v.integer)));
      break;
    case VT_CY: AppendString(out, codec::CurrencyText(v.integer)); break;
    case VT_R4: *out += codec::RealJson(v.real, true); break;
    case VT_R8:
    case VT_DATE: *out += codec::RealJson(v.real, false); break;
    case VT_DECIMAL: AppendString(out, codec::DecimalText(v.decimal)); break;
    case VT_BSTR: AppendText(out, v.text); break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (v.object == kNullObject)
        *out += "null";
      else
        AppendNumber(out, v.object);
      break;
    case VT_VARIANT:
      if (v.referent.empty())
        *out += "null";
      else
        AppendValue(out, v.referent[0]);
      break;
    default: *out += "null"; break;
  }
}

// The fields of a value after its type, each with its leading comma.
void AppendFields(std::string* out, const Value& v) {
  if (v.nullReference) {
    *out += ",\"nullref\":true";
  } else if ((v.vt & VT_ARRAY) && codec::HasPayload(v.vt)) {
    if (!v.array) {
      *out += ",\"v\":null";
    } else {
      const Array& a = *v.array;
      *out += ",\"element\":";
      AppendString(out, codec::TypeText(a.element));
      *out += ",\"bounds\":[";
      for (std::size_t i = 0; i < a.bounds.size(); ++i) {
        *out += (i ? ",[" : "[") + std::to_string(a.bounds[i].lLbound) + "," +
                std::to_string(a.bounds[i].cElements) + "]";
      }
      *out += "]";
      if (!a.hasData) {
        *out += ",\"data\":false,\"v\":null";
      } else {
        *out += ",\"v\":[";
        for (std::size_t i = 0; i < a.elements.size(); ++i) {
          if (i) out->push_back(',');
          if (a.element == VT_VARIANT)
            AppendValue(out, a.elements[i]);
          else
            AppendPayload(out, a.element, a.elements[i]);
        }
        *out += "]";
      }
    }
  } else if (codec::HasPayload(v.vt)) {
    *out += ",\"v\":";
    AppendPayload(out, codec::BaseType(v.vt), v);
  }
  if (!v.redacted.empty()) {
    *out += ",\"redacted\":";
    AppendString(out, v.redacted);
  }
}

void AppendValue(std::string* out, const Value& v) {
  *out += "{\"vt\":";
  AppendString(out, codec::TypeText(v.vt));
  AppendFields(out, v);
  out->push_back('}');
}

// ,"key": before a field.
template <std::size_t N>
void AppendKey(std::string* out, const char (&key)[N]) {
  const std::size_t at = out->size();
  out->resize(at + N + 3);
  char* p = &(*out)[at];
  *p++ = ',';
  *p++ = '"';
  for (std::size_t i = 0; i + 1 < N; ++i) *p++ = key[i];
  *p++ = '"';
  *p = ':';
}

}  // namespace

std::string HeaderLine(const Header& h) {
  std::string out = "{\"format\":\"vardel-recording\",\"version\":" + std::to_string(h.version);
  AppendKey(&out, "library");
  AppendString(&out, h.library);
  if (!h.progId.empty()) {
    AppendKey(&out, "progid");
    AppendString(&out, h.progId);
  }
  if (!h.clsid.empty()) {
    AppendKey(&out, "clsid");
    AppendString(&out, h.clsid);
  }
  AppendKey(&out, "system");
  AppendString(&out, h.system);
  AppendKey(&out, "started");
  AppendString(&out, h.started);
  AppendKey(&out, "clock");
  AppendString(&out, h.clock);
  if (h.seed) {
    AppendKey(&out, "seed");
    AppendNumber(&out, *h.seed);
  }
  out.push_back('}');
  return out;
}

std::string CallLine(const Call& c) {
  std::string out;
  out.reserve(256);
  out += "{\"seq\":";
  AppendNumber(&out, c.sequence);
  AppendKey(&out, "thread");
  AppendNumber(&out, c.thread);
  AppendKey(&out, "object");
  AppendNumber(&out, c.object);
  AppendKey(&out, "call");
  AppendString(&out, CallKindName(c.kind));
  switch (c.kind) {
    case CallKind::kInvoke:
      AppendKey(&out, "dispid");
      AppendNumber(&out, c.dispid);
      AppendKey(&out, "kind");
      AppendString(&out, codec::FlagsText(c.flags));
      AppendKey(&out, "lcid");
      AppendNumber(&out, c.lcid);
      AppendKey(&out, "args");
      out.push_back('[');
      for (std::size_t i = 0; i < c.args.size(); ++i) {
        const Argument& a = c.args[i];
        if (i) out.push_back(',');
        out += "{\"vt\":";
        AppendString(&out, codec::TypeText(a.in.vt));
        AppendFields(&out, a.in);
        if (a.out) {
          AppendKey(&out, "out");
          AppendValue(&out, *a.out);
        }
        if (a.name) {
          AppendKey(&out, "named");
          AppendNumber(&out, *a.name);
        }
        out.push_back('}');
      }
      out.push_back(']');
      break;
    case CallKind::kGetIDsOfNames:
      AppendKey(&out, "lcid");
      AppendNumber(&out, c.lcid);
      AppendKey(&out, "names");
      out.push_back('[');
      for (std::size_t i = 0; i < c.names.size(); ++i) {
        if (i) out.push_back(',');
        AppendText(&out, c.names[i]);
      }
      out.push_back(']');
      AppendKey(&out, "dispids");
      out.push_back('[');
      for (std::size_t i = 0; i < c.dispids.size(); ++i)
        out += (i ? "," : "") + std::to_string(c.dispids[i]);
      out.push_back(']');
      break;
    case CallKind::kNext:
      AppendKey(&out, "count");
      AppendNumber(&out, c.count);
      AppendKey(&out, "items");
      out.push_back('[');
      for (std::size_t i = 0; i < c.items.size(); ++i) {
        if (i) out.push_back(',');
        AppendValue(&out, c.items[i]);
      }
      out.push_back(']');
      break;
    case CallKind::kSkip:
      AppendKey(&out, "count");
      AppendNumber(&out, c.count);
      break;
    case CallKind::kReset:
    case CallKind::kClone: break;
  }
  AppendKey(&out, "status");
  AppendString(&out, codec::StatusText(c.status));
  if (c.hasResult) {
    AppendKey(&out, "result");
    AppendValue(&out, c.result);
  }
  if (c.exception) {
    const ExceptionInfo& e = *c.exception;
    AppendKey(&out, "exception");
    out += "{\"code\":" + std::to_string(e.code);
    AppendKey(&out, "scode");
    AppendString(&out, codec::StatusText(e.scode));
    AppendKey(&out, "source");
    AppendText(&out, e.source);
    AppendKey(&out, "description");
    AppendText(&out, e.description);
    AppendKey(&out, "helpfile");
    AppendText(&out, e.helpFile);
    AppendKey(&out, "helpcontext");
    out += std::to_string(e.helpContext) + "}";
  }
  if (c.argErr) {
    AppendKey(&out, "argerr");
    AppendNumber(&out, *c.argErr);
  }
  AppendKey(&out, "time");
  AppendNumber(&out, c.time);
  AppendKey(&out, "duration");
  AppendNumber(&out, c.duration);
  out.push_back('}');
  return out;
}

// --- The file -------------------------------------------------------------------

namespace {
std::string Reason() { return files::Reason(errno); }
}  // namespace

void RecordWriter::FileCloser::operator()(FILE* f) const {
  if (f) std::fclose(f);
}

RecordWriter::RecordWriter(const std::string& path, const Header& header, RedactionRules rules)
    : path_(path), temporary_(path + ".part"), rules_(std::move(rules)) {
  std::string line = HeaderLine(header);
  if (const RedactionRules::Rule* secret = rules_.FindSecret(std::string_view(line)))
    throw WriteError("cannot record to '" + path_ +
                     "': the header holds text that the secret rule of line " +
                     std::to_string(secret->line) + " names");
  file_.reset(files::Open(temporary_, "wb"));
  if (!file_) throw WriteError("cannot record to '" + temporary_ + "': " + Reason());
  try {
    WriteLine(line);
  } catch (...) {
    Abandon();
    throw;
  }
}

RecordWriter::~RecordWriter() {
  try {
    Commit();
  } catch (const std::exception&) {  // a destructor reports nothing: Commit is for that
  }
}

void RecordWriter::WriteLine(const std::string& line) {
  FILE* f = file_.get();
  if (std::fwrite(line.data(), 1, line.size(), f) != line.size() || std::fputc('\n', f) == EOF ||
      std::fflush(f) != 0)
    throw WriteError("cannot write to '" + temporary_ + "': " + Reason());
}

void RecordWriter::Write(const Call& call) {
  std::string line;
  const RedactionRules::Rule* secret = nullptr;
  if (rules_.Empty()) {
    line = CallLine(call);
  } else {
    // Checked twice: in the strings as the call holds them, and in the line
    // as written (its escapes, its numbers).
    Call copy = call;
    rules_.Apply(&copy);
    line = CallLine(copy);
    secret = rules_.FindSecret(copy);
    if (!secret) secret = rules_.FindSecret(std::string_view(line));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (done_ || !file_) throw WriteError("the recording to '" + path_ + "' is closed");
  if (secret) {
    file_.reset();
    files::Remove(temporary_);
    done_ = true;
    throw WriteError("refused to record to '" + path_ + "': call " + std::to_string(call.sequence) +
                     " still holds text that the secret rule of line " +
                     std::to_string(secret->line) + " names");
  }
  WriteLine(line);
}

void RecordWriter::Commit() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (done_) return;
  done_ = true;
  const bool synced = files::Sync(file_.get());
  const std::string reason = synced ? std::string() : Reason();
  const bool closed = std::fclose(file_.release()) == 0;
  if (!synced || !closed) {
    files::Remove(temporary_);
    throw WriteError("cannot write to '" + temporary_ + "': " + (synced ? Reason() : reason));
  }
  std::string why;
  if (!files::Rename(temporary_, path_, &why))
    throw WriteError("cannot rename '" + temporary_ + "' to '" + path_ + "': " + why);
}

void RecordWriter::Abandon() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (done_) return;
  done_ = true;
  file_.reset();
  files::Remove(temporary_);
}

}  // namespace vardel_record
