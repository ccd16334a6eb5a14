// The session with the services server and the commands of the tool. Every
// server object is reached through the wrapper classes, as an application
// reaches it; each member's status goes through Session::Check.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include "format/FileIO.h"
#include "format/FileStamp.h"
#include "format/ValueText.h"
#include "platform/ascii.h"
#include "platform/ole/scoped.h"
#include "platform/utf8.h"
#include "sim/VardelSimulator.h"
#include "tools/vardel/Cli.h"
#include "tools/vardel/Json.h"

namespace vardel_cli {

namespace {

std::string Hex(long status) {
  return platform_ascii::StatusHex(static_cast<std::uint32_t>(status));
}

// A failed write to stdout, with errno's text (in English on either system:
// the Windows C runtime's texts are; SystemReason there reads Win32 codes).
[[noreturn]] void OutputFailed(int error) {
#ifdef _WIN32
  const std::string reason = std::strerror(error);
#else
  const std::string reason = vardel_format::SystemReason(error);
#endif
  throw Failure("vardel: cannot write to standard output: " + reason, kExitFailed);
}

// Goes through Output, so each line is flushed and a write error ends the command at once.
void Print(const std::string& line) { Output(line + "\n"); }

// Style codes of GetFormattedValueString.
const struct {
  const char* name;
  const char* longName;
  // The number handed to GetFormattedValueString; it is also accepted as text on the command line.
  long code;
} kStyles[] = {{"dec", "decimal", 0}, {"hex", "hexadecimal", 1}, {"bin", "binary", 2},
               {"oct", "octal", 3},   {"float", "float", 4},     {"ascii", "ascii", 5}};
// These must agree with the codes in kStyles: StyleCode, Read and Write pass them straight to the
// server, and Read turns the chosen one back into a name with StyleName.
constexpr long kDecimal = 0, kFloat = 4, kAscii = 5;

// Gives the short name, so JSON output says "hex" even when the user typed "hexadecimal" or "1".
const char* StyleName(long code) {
  for (const auto& s : kStyles)
    if (code == s.code) return s.name;
  return "unknown";
}

// Accepts the short name, the long name or the code as a number: "hex", "hexadecimal" and "1" all
// give 1. The match is exact, so "HEX" and "01" are refused with the usage exit code. An empty
// style means decimal; Read decides separately whether a string value overrides that default.
long StyleCode(const std::string& style) {
  if (style.empty()) return kDecimal;
  for (const auto& s : kStyles)
    if (style == s.name || style == s.longName || style == std::to_string(s.code)) return s.code;
  throw Failure("vardel: unknown style '" + style +
                    "' (dec, hex, bin, oct, float or ascii)\n"
                    "Try 'vardel read --help'.",
                kExitUsage);
}

const char* ModeName(long mode) {
  switch (mode) {
    case 0: return "Program";
    case 1: return "Run";
    case 2: return "Test";
    // Info prints the number beside the name, so a mode outside this list can still be told apart.
    default: return "unknown";
  }
}

const char* ConnectedName(long state) {
  switch (state) {
    case 0: return "offline";
    case 1: return "connected";
    case 2: return "online";
    default: return "unknown";
  }
}

// Every name that GetPropertyEnum gives for a controller list ("Tags",
// "Buses", ...).
std::vector<std::string> List(Session& s, IDispController& ctl, const wchar_t* what) {
  // The order of the server's list is kept. Bus relies on it, because it uses a name's position in
  // the list as the index for GetBus.
  CStringArray names;
  s.Check("IDispController::GetPropertyEnum", ctl.GetPropertyEnum(0, L"", what, 0, FALSE, &names),
          ctl);
  std::vector<std::string> out;
  for (INT_PTR i = 0; i < names.GetSize(); ++i) out.push_back(Narrow(names[i]));
  return out;
}

// One property of one object, as one checked member call. The calls in Tags pass scope 1 with a
// tag name as the object.
std::string Property(Session& s, IDispController& ctl, long scope, const std::string& object,
                     const wchar_t* property) {
  CString value;
  s.Check("IDispController::GetProperty",
          ctl.GetProperty(scope, Wide(object).c_str(), property, &value), ctl);
  return Narrow(value);
}

// A count that a controller property gives (TagCount, BusCount): one
// number, where listing the names only to count them would carry them all.
std::size_t Count(Session& s, IDispController& ctl, const wchar_t* property) {
  const std::string text = Property(s, ctl, 0, "", property);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    throw Failure("vardel: the server's " + Narrow(property) + " '" + text + "' is no count",
                  kExitFailed);
  return static_cast<std::size_t>(std::stoull(text));
}

// The qualifier of a data item's value: its type and element count.
std::string Qualifier(Session& s, IDispDataItem& item) {
  CString qualifier;
  s.Check("IDispDataItem::GetQualifier", item.GetQualifier(&qualifier), item);
  return Narrow(qualifier);
}

// The elements of a data item's value, from its raw words (GetRawValue).
void ReadElements(Session& s, IDispDataItem& item, TypedValue* value) {
  CDWordArray raw;
  s.Check("IDispDataItem::GetRawValue", item.GetRawValue(&raw), item);
  std::vector<std::int32_t> words;
  for (INT_PTR i = 0; i < raw.GetSize(); ++i) words.push_back(static_cast<std::int32_t>(raw[i]));
  try {
    value->elements = vardel_format::ElementsFromWords(value->type, words,
                                                       static_cast<int>(value->elements.size()));
  } catch (const vardel_format::Error& e) {
    throw Failure("vardel: the server's raw value cannot be read: " + Narrow(e.text().c_str()),
                  kExitFailed);
  }
}

// What read prints for a data item's value, and the value itself: without
// a style a STRING's text as it is, a STRING array in the ascii style, any
// other value in the dec style. The value's elements are read only where
// the text needs them or withValue asks for them.
struct Reading {
  TypedValue typed;        // the type always when no style was given or withValue
  long style = kDecimal;   // the style used
  bool plainText = false;  // a STRING's own text, no style
  std::string text;
};
Reading ReadValue(Session& s, IDispDataItem& item, const std::string& style,
                  const std::string& qualifier, bool withValue) {
  Reading r;
  const long asked = StyleCode(style);
  const bool byType = style.empty() || withValue;
  if (byType) r.typed = ParseQualifier(qualifier);
  const bool isString = byType && r.typed.type == vardel_format::DataType::String;
  r.plainText = style.empty() && isString && !r.typed.array;
  r.style = style.empty() && isString ? kAscii : asked;
  if (r.plainText || withValue) ReadElements(s, item, &r.typed);
  if (r.plainText) {
    r.text = Narrow(r.typed.elements[0].s.c_str());
  } else {
    CString value;
    s.Check("IDispDataItem::GetFormattedValueString", item.GetFormattedValueString(r.style, &value),
            item);
    r.text = Narrow(value);
  }
  return r;
}

// The text of an export of the given scope (ExportXMLToString, with values
// or without): one call for what would otherwise take several per tag or
// bus entry. The member's raw-string form: the server's string itself, not
// a copy of a large project's text in a string object.
platform_ole::ScopedBstr ExportText(Session& s, IDispController& ctl, long scope, BOOL withValues) {
  platform_ole::ScopedBstr xml;
  s.Check("IDispController::ExportXMLToString",
          ctl.ExportXMLToString(scope, L"", 0, withValues, xml.Out()), ctl);
  return xml;
}

// What an export holds, read with the simulator's own reader of project
// documents, straight from the server's string.
vardel_format::ImportSet ReadExport(const platform_ole::ScopedBstr& text, const char* what) {
  try {
    return vardel_format::ParseImportText(std::wstring_view(text.Get(), SysStringLen(text.Get())),
                                          L"the project export", false);
  } catch (const vardel_format::Error& e) {
    throw Failure(std::string("vardel: ") + what + " cannot be read: " + Narrow(e.text().c_str()),
                  kExitFailed);
  }
}

// Module names of the bus entries by bus name and entry address. No member
// gives them; the project export holds them.
using ModuleMap = std::map<std::pair<std::string, std::string>, std::string>;
ModuleMap ModuleNames(Session& s, IDispController& ctl) {
  const vardel_format::ImportSet set = ReadExport(ExportText(s, ctl, 0, FALSE), "the module names");
  ModuleMap out;
  for (const vardel_format::Bus& bus : set.buses)
    for (const vardel_format::BusEntry& entry : bus.entries)
      out[{Narrow(bus.name.c_str()), Narrow(entry.address.c_str())}] = Narrow(entry.module.c_str());
  return out;
}

// A data item for one operand: controller CreateDataServer (unless ds already
// holds a data server), data server Add.
void AddItem(Session& s, IDispController& ctl, const std::string& operand, IDispDataServer& ds,
             IDispDataItem& item) {
  // A caller that adds several items passes the same ds each time: the first call creates the data
  // server and later ones reuse it. If a member call fails, Check throws before the attach that
  // follows it, so no wrapper takes a pointer from a failed call.
  IDispatch* p = nullptr;
  if (!ds.GetDispatch()) {
    s.Check("IDispController::CreateDataServer", ctl.CreateDataServer(&p), ctl);
    ds.AttachDispatch(p, TRUE);
    // The reference now belongs to ds, which releases it. Clearing p lets the pointer for the item
    // start from null instead of still naming the data server.
    p = nullptr;
  }
  // Cookie 0, update rate 0: one item, read on request.
  s.Check("IDispDataServer::Add", ds.Add(0, Wide(operand).c_str(), 0, &p), ds);
  // TRUE makes item the owner of the reference, released when item goes.
  item.AttachDispatch(p, TRUE);
}

// Whether EscapeCell may have to escape the byte c (C2 begins U+0080 to
// U+00FF in UTF-8, of which U+0080 to U+009F are escaped).
bool MayEscape(unsigned char c) { return c < 0x20 || c == 0x7F || c == 0xC2; }

// The bytes at the start of a cell that EscapeCell keeps as they are: up to
// the first that might need escaping.
std::size_t PlainBytes(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && !MayEscape(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

// A cell's width in characters, not bytes; *plain tells whether EscapeCell
// keeps the cell as it is.
std::size_t CellWidth(std::string_view text, bool* plain) {
  // Eight bytes at a time while they are printable ASCII (20 to 7E): eight
  // characters, none to escape. Then byte by byte.
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = kOnes * 0x80;
  std::size_t k = 0;
  for (; k + 8 <= text.size(); k += 8) {
    std::uint64_t x;
    std::memcpy(&x, text.data() + k, sizeof x);
    const std::uint64_t del = x ^ (kOnes * 0x7F);  // a zero byte where x has 7F
    if ((x & kHigh) != 0 || ((x + kOnes * 0x60) & kHigh) != kHigh ||
        ((del - kOnes) & ~del & kHigh) != 0)
      break;
  }
  std::size_t n = k;
  bool any = false;
  for (; k < text.size(); ++k) {
    const unsigned char b = static_cast<unsigned char>(text[k]);
    n += (b & 0xC0) != 0x80;
    any |= MayEscape(b);
  }
  *plain = !any;
  return n;
}

// Left-aligned columns, each as wide as its widest cell; one row, one line.
// The cells are kept in one buffer, row after row, each escaped and measured
// as it is ended: a table of many tags costs no string per cell.
class Table {
 public:
  // Appends to the cell being made; printable ASCII, the common case, is
  // measured as it is copied.
  void Append(std::string_view bytes) {
    char* to = Room(bytes.size());
    bool printable = true;
    for (const char c : bytes) {
      const unsigned char b = static_cast<unsigned char>(c);
      printable &= b >= 0x20 && b < 0x7F;
      *to++ = c;
    }
    Measured(printable, bytes.size());
  }
  // Wide text as Narrow shows it: printable ASCII unit by unit, the rest
  // through the codec.
  void AppendWide(std::wstring_view text) {
    char* to = Room(text.size());
    bool printable = true;
    for (const wchar_t c : text) {
      const std::uint32_t u = static_cast<std::uint32_t>(c);
      printable &= u >= 0x20 && u < 0x7F;
      *to++ = static_cast<char>(c);
    }
    if (printable) return Measured(true, text.size());
    used_ -= text.size();
    Append(platform_utf8::EncodeForDisplay(text));
  }
  // Ends the cell made of the bytes appended since the last one: a cell of
  // anything but printable ASCII is measured again, and escaped if need be.
  void End() {
    const std::size_t start = cells_.empty() ? 0 : cells_.back().end;
    std::size_t width = width_;
    if (!printable_) {
      bool plain = true;
      width = CellWidth(std::string_view(bytes_.data() + start, used_ - start), &plain);
      if (!plain) {
        const std::string escaped = EscapeCell(std::string(bytes_.data() + start, used_ - start));
        used_ = start;
        std::copy(escaped.begin(), escaped.end(), Room(escaped.size()));
        width = CellWidth(escaped, &plain);
      }
    }
    width_ = 0;
    printable_ = true;
    cells_.push_back(Cell{used_, width});
    if (widths_.size() <= column_) widths_.push_back(0);
    widths_[column_] = std::max(widths_[column_], width);
    ++column_;
  }
  void Add(std::string_view cell) {
    Append(cell);
    End();
  }
  void AddWide(std::wstring_view cell) {
    AppendWide(cell);
    End();
  }
  // A name: printable ASCII bytes are what AppendWide makes of the same
  // characters; other text goes through it.
  void AddName(const vardel_format::CompactName& name) {
    const std::string_view bytes = name.Bytes();
    if (name.IsAscii() &&
        std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
      return Add(bytes);
    AddWide(name.Wide());
  }
  void EndRow() {
    rows_.push_back(cells_.size());
    column_ = 0;
  }
  void Reserve(std::size_t rows, std::size_t columns) {
    cells_.reserve(rows * columns);
    rows_.reserve(rows);
  }

  // One write for the whole table: a flush per line costs more than the
  // lookups behind a table of many tags.
  void Print() const {
    std::size_t padding = rows_.size();
    for (std::size_t w : widths_) padding += rows_.size() * (w + 2);
    // The lines are written into room for the most they can take, cut to
    // size at the end.
    // The room is spaces already: padding only moves on.
    std::string text(used_ + padding, ' ');
    char* out = &text[0];
    std::size_t cell = 0;
    const char* from = bytes_.data();
    for (const std::size_t rowEnd : rows_) {
      char* const start = out;
      for (std::size_t c = 0; cell < rowEnd; ++c, ++cell) {
        const Cell& at = cells_[cell];
        // Byte by byte: cells are short, and a call for each costs more.
        for (const char* const end = bytes_.data() + at.end; from != end;) *out++ = *from++;
        if (cell + 1 < rowEnd) out += widths_[c] - at.width + 2;
      }
      while (out > start && out[-1] == ' ') --out;  // no spaces at the end of a line
      *out++ = '\n';
    }
    text.resize(static_cast<std::size_t>(out - text.data()));
    Output(text);
  }

 private:
  struct Cell {
    std::size_t end;    // of its bytes in bytes_
    std::size_t width;  // in characters
  };
  // n bytes appended, all printable ASCII or not.
  void Measured(bool printable, std::size_t n) {
    if (printable)
      width_ += n;
    else
      printable_ = false;
  }
  // Room for n more bytes of the cell being made, grown by doubling.
  char* Room(std::size_t n) {
    if (used_ + n > bytes_.size()) bytes_.resize(std::max(bytes_.size() * 2, used_ + n + 4096));
    char* const at = &bytes_[0] + used_;
    used_ += n;
    return at;
  }

  std::string bytes_;  // the cells' bytes are its first used_
  std::size_t used_ = 0;
  std::vector<Cell> cells_;
  std::vector<std::size_t> rows_;    // the end of each row in cells_
  std::vector<std::size_t> widths_;  // of the columns
  std::size_t column_ = 0;           // of the next cell in its row
  // The cell being made: its width while all of it is printable ASCII.
  std::size_t width_ = 0;
  bool printable_ = true;
};

void PrintTable(const std::vector<std::vector<std::string>>& rows) {
  Table table;
  for (const auto& row : rows) {
    for (const std::string& cell : row) table.Add(cell);
    table.EndRow();
  }
  table.Print();
}

// Refuses an --output file that exists (unless force) or that is the project
// file itself, reached by whatever path or link (always).
void CheckOutputFile(const std::string& output, const std::string& project, bool force) {
  if (!PathExists(output)) return;
  if (IsFolder(output))
    throw Failure("vardel: '" + output + "' is a folder; --output names the file to write",
                  kExitFailed);
  if (project != kStdin && SameFile(output, project)) {
    throw Failure("vardel: '" + output + "' is the open project file" +
                      (output == project ? "" : " '" + project + "'") +
                      "; export to another file (--force does not write over the project)",
                  kExitFailed);
  }
  if (!force)
    throw Failure("vardel: '" + output + "' already exists; add --force to write over it",
                  kExitFailed);
}

}  // namespace

void Output(const std::string& text) {
  // Flushed at once, so that the output keeps its place among the trace
  // lines on stderr.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) == EOF)
    OutputFailed(errno);
}

// The error flag is read before fclose because the stream may not be used afterwards. In the
// condition below fclose comes first, so the stream is closed whether or not an earlier write had
// failed.
void CloseOutput() {
  // fclose flushes what is left; a write error seen before also counts.
  const bool failedBefore = std::ferror(stdout) != 0;
  // Gives the message a reason when only an earlier write failed: fclose may then succeed without
  // setting errno. If fclose itself fails, its own errno replaces this one.
  errno = EIO;
  if (std::fclose(stdout) == EOF || failedBefore) OutputFailed(errno);
}

int ExitCodeOf(long status) {
  switch (static_cast<std::uint32_t>(status)) {
    case 0x80070490u:  // ERROR_NOT_FOUND, as HRESULT: the simulator's "there is no ..."
    case static_cast<std::uint32_t>(DISP_E_UNKNOWNNAME): return kExitNotFound;
    case static_cast<std::uint32_t>(E_ACCESSDENIED): return kExitAccess;
    default: return kExitFailed;
  }
}

std::string StatusName(long status) {
  // The simulator's statuses from system error codes, then the others the
  // trace names.
  switch (static_cast<std::uint32_t>(status)) {
    case 0x80070002u: return "ERROR_FILE_NOT_FOUND";
    case 0x8007000Du: return "ERROR_INVALID_DATA";
    case 0x8007001Du: return "ERROR_WRITE_FAULT";
    case 0x80070490u: return "ERROR_NOT_FOUND";
    default: break;
  }
  const std::string text = vardel_trace::DescribeStatus(status);
  const std::size_t space = text.find(" (");
  return space == std::string::npos ? std::string() : text.substr(0, space);
}

// The system's text of a status, without its line end; empty when the
// system has none.
std::string SystemText(long status) {
  wchar_t text[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(status), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                           text, 512, nullptr);
  while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' ')) --n;
  return Narrow(std::wstring(text, n).c_str());
}

std::string CallFailure(const std::string& member, long status, const std::string& description) {
  // Out of memory, the wrappers give their fixed text for an unexpected
  // exception, which names E_UNEXPECTED; the status says what happened.
  // Without a description from the server, the system's text of the status.
  std::string why = status == E_OUTOFMEMORY ? "out of memory" : description;
  if (why.empty()) why = SystemText(status);
  if (why.empty()) why = "(no description)";
  return "vardel: " + member + " failed with status " + Hex(status) + ": " + why;
}

std::string EscapeCell(const std::string& text) {
  // Most cells hold nothing to escape: up to the first byte that might need
  // it, the text is copied as it is.
  std::size_t i = PlainBytes(text);
  if (i == text.size()) return text;
  std::string out(text, 0, i);
  for (; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x" + platform_ascii::Hex(c, 2);
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080 to U+009F in UTF-8
      out += "\\u00" + platform_ascii::Hex(next, 2);
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// --- Session -------------------------------------------------------------------

Session::Session(bool trace, const std::string& server) : Session(trace, server, "", "") {}

Session::Session(bool trace, const std::string& server, const std::string& record,
                 const std::string& recordRules) {
  if (trace) log_ = std::make_shared<vardel_trace::TraceLog>(stderr);
  std::shared_ptr<vardel_trace::TraceLog> chain = log_;
  if (!record.empty()) {
    // Begun before the server is made, so that nothing is left to release
    // when the file cannot be written.
    try {
      vardel_record::RedactionRules rules;
      if (!recordRules.empty()) rules = vardel_record::RedactionRules::Load(recordRules);
      const std::wstring name = server.empty() ? vardel_sim::kServicesProgId : Wide(server);
      const bool byClsid = name[0] == L'{';
      recording_ = std::make_shared<vardel_record::RecordWriter>(
          record,
          vardel_record::HeaderForNow(byClsid ? "" : Narrow(name.c_str()),
                                      byClsid ? Narrow(name.c_str()) : ""),
          std::move(rules));
    } catch (const std::exception& e) {
      throw Failure(std::string("vardel: ") + e.what(), kExitFailed);
    }
    recorder_ = std::make_shared<vardel_record::Recorder>(recording_);
    // Recording alone writes no trace lines.
    if (!chain)
      chain = std::make_shared<vardel_trace::TraceLog>(std::function<void(const std::string&)>());
    chain->SetObserver(recorder_);
  }
  IDispatch* root = server.empty() ? vardel_sim::CreateServices() : CreateServer(server);
  if (!root) throw Failure("vardel: the simulator handed out no services object", kExitFailed);
  if (chain) root = vardel_trace::WrapDispatch(root, TRUE, chain);
  services_.AttachDispatch(root, TRUE);
}

void Session::EndRecording() {
  if (!recording_) return;
  const std::exception_ptr failure = recorder_->Failure();
  try {
    if (failure) {
      recording_->Abandon();
      std::rethrow_exception(failure);
    }
    recording_->Commit();
  } catch (const std::exception& e) {
    throw Failure(std::string("vardel: ") + e.what(), kExitFailed);
  }
}

IDispatch* Session::CreateServer(const std::string& server) {
  CheckServerName(server, "");
  const std::wstring name = Wide(server);
  CLSID clsid{};
  const bool byClsid = name[0] == L'{';
  if (byClsid) CLSIDFromString(name.c_str(), &clsid);
  com_ = std::make_unique<platform_ole::ScopedComInit>(COINIT_APARTMENTTHREADED);
  if (FAILED(com_->Status()) && com_->Status() != RPC_E_CHANGED_MODE) {
    throw Failure(
        "vardel: COM cannot be initialised: " + vardel_trace::DescribeStatus(com_->Status()),
        kExitFailed);
  }
#if !defined(_WIN32)
  registration_ = std::make_unique<vardel_sim::ProcessRegistration>();
  if (FAILED(registration_->status())) {
    throw Failure("vardel: the simulator cannot be registered: " +
                      vardel_trace::DescribeStatus(registration_->status()),
                  kExitFailed);
  }
#else
  inProcess_ = false;  // a registered server, in its own module or process
#endif
  COleDispatchDriver driver;
  COleException error;
  const BOOL created =
      byClsid ? driver.CreateDispatch(clsid, &error) : driver.CreateDispatch(name.c_str(), &error);
  if (!created) {
    // What the registry names for the class tells more than the status: a
    // registered server whose file has moved fails as a class that is not.
    bool present = false;
    const std::string registered = RegisteredServers(server, &present);
    std::string why = error.m_sc == CO_E_CLASSSTRING ? ": no class is registered under this ProgID"
                      : error.m_sc == E_NOINTERFACE  ? ": the server's object has no IDispatch"
                                                     : "";
    if (error.m_sc == REGDB_E_CLASSNOTREG) {
      why = registered.empty() ? ": the class is not registered" : "";
      if (present) {
        why =
            "; under Wine this follows a local server that was killed: its RpcSs service "
            "still holds the dead server's class until 'wine net stop RpcSs' (Windows "
            "drops a dead server's classes and starts the server again)";
      }
    }
    if (!registered.empty()) why = ": " + registered + why;
    throw Failure("vardel: cannot create the server '" + server +
                      "': " + vardel_trace::DescribeStatus(error.m_sc) + why,
                  kExitFailed);
  }
  return driver.DetachDispatch();
}

IDispatch* Session::NewClock() {
  if (inProcess_) return vardel_sim::CreateClockControl();
  COleDispatchDriver driver;
  COleException error;
  if (!driver.CreateDispatch(vardel_sim::kClockProgId, &error))
    throw Failure("vardel: cannot create the server's clock 'VardelSim.Clock': " +
                      vardel_trace::DescribeStatus(error.m_sc),
                  kExitFailed);
  return driver.DetachDispatch();
}

// The order matters for the count in the log: the root and the class factory are released first,
// so that what is still alive afterwards was kept by something else. The COM initialisation ends
// later still, when the members are destroyed.
Session::~Session() {
  services_.ReleaseDispatch();
  registration_.reset();  // the registered class factory goes too
  if (log_ && inProcess_)
    log_->Line("simulator objects still alive: " + std::to_string(vardel_sim::LiveObjects()));
}

void Session::Check(const char* member, long status, VardelServicesDispatchDriver& wrapper) {
  const std::string description = Narrow(wrapper.GetErrorDescription());
  if (log_) {
    log_->Line(std::string("= ") + member + " -> " + Hex(status) +
               (description.empty() ? "" : " \"" + description + "\""));
  }
  if (status < 0)
    throw Failure(CallFailure(member, status, description), ExitCodeOf(status), status,
                  description);
}

void Session::Open(const std::string& path, IDispController& controller) {
  if (path == kStdin && !stdin_) stdin_ = std::make_unique<StdinFile>();
  const std::string& file = path == kStdin ? stdin_->path() : path;
  IDispatch* p = nullptr;
  Check("IDispVardelServices::Open", services_.Open(Wide(file).c_str(), &p), services_);
  controller.AttachDispatch(p, TRUE);
}

// --- Commands ------------------------------------------------------------------

void Info(Session& s, const Options& o) {
  IDispController ctl;
  s.Open(o.args[0], ctl);
  auto text = [&](const char* member, long (IDispController::*get)(CString*)) {
    CString value;
    s.Check(member, (ctl.*get)(&value), ctl);
    return Narrow(value);
  };
  auto number = [&](const char* member, long (IDispController::*get)(long*)) {
    long value = 0;
    s.Check(member, (ctl.*get)(&value), ctl);
    return value;
  };
  const std::string name = text("IDispController::GetName", &IDispController::GetName);
  const std::string description =
      text("IDispController::GetDescription", &IDispController::GetDescription);
  const std::string file = text("IDispController::GetFilePath", &IDispController::GetFilePath);
  const long type = number("IDispController::GetProcessorType", &IDispController::GetProcessorType);
  const std::string typeText =
      text("IDispController::GetProcessorTypeString", &IDispController::GetProcessorTypeString);
  const std::string typeDescription = text("IDispController::GetProcessorTypeDescription",
                                           &IDispController::GetProcessorTypeDescription);
  const std::string commPath =
      text("IDispController::GetProjectCommPath", &IDispController::GetProjectCommPath);
  const long mode = number("IDispController::GetMode", &IDispController::GetMode);
  const long connected =
      number("IDispController::GetConnectedState", &IDispController::GetConnectedState);
  const std::size_t tags = Count(s, ctl, L"TagCount");
  const std::size_t buses = Count(s, ctl, L"BusCount");

  IDispatch* p = nullptr;
  s.Check("IDispController::GetTopolisSrv", ctl.GetTopolisSrv(0, &p), ctl);
  IDispTopolisSrv bridge(p, TRUE);
  CString network;
  s.Check("IDispTopolisSrv::GetTopolisProjectFilename", bridge.GetTopolisProjectFilename(&network),
          bridge);

  if (o.json) {
    return OutputJson(Json{{"name", name},
                           {"description", description},
                           {"file", file},
                           {"processorType", type},
                           {"processorTypeString", typeText},
                           {"processorTypeDescription", typeDescription},
                           {"commPath", commPath},
                           {"mode", mode},
                           {"modeName", ModeName(mode)},
                           {"connectedState", connected},
                           {"connectedStateName", ConnectedName(connected)},
                           {"tagCount", tags},
                           {"busCount", buses},
                           {"networkFile", Narrow(network)}});
  }
  PrintTable({{"Name:", name},
              {"Description:", description},
              {"File:", file},
              {"Processor:", std::to_string(type) + " " + typeText +
                                 (typeDescription.empty() ? "" : " (" + typeDescription + ")")},
              {"Comm path:", commPath},
              {"Mode:", std::string(ModeName(mode)) + " (" + std::to_string(mode) + ")"},
              {"Connected:",
               std::string(ConnectedName(connected)) + " (" + std::to_string(connected) + ")"},
              {"Tags:", std::to_string(tags)},
              {"Buses:", std::to_string(buses)},
              {"Network file:", Narrow(network)}});
}

namespace {
// The value text of `e` (ElementValueText) appended to the cell being made
// in `out`: a number's without a wide string.
void AppendValueText(vardel_format::DataType type, const vardel_format::Element& e, Table* out) {
  if (type == vardel_format::DataType::String) return out->AppendWide(e.s);
  char buf[vardel_format::kNumberTextBytes];
  out->Append(std::string_view(
      buf, static_cast<std::size_t>(vardel_format::NumberText(type, e, buf) - buf)));
}
}  // namespace

void Tags(Session& s, const Options& o) {
  IDispController ctl;
  s.Open(o.args[0], ctl);
  // Every tag with its values from one export. Each cell is what the
  // controller's properties give for the tag (DataType, Value, Force,
  // ExternalAccess, Comment); the Value of a STRING is its ascii style, as
  // a data item formats it.
  platform_ole::ScopedBstr text = ExportText(s, ctl, 1, TRUE);
  ctl.ReleaseDispatch();  // the server's copy of the project is not needed any more
  const vardel_format::ImportSet set = ReadExport(text, "the tags");
  text.Reset();
  Table table;
  if (!o.json) {
    table.Reserve(set.tags.size() + 1, 6);
    for (const char* title : {"NAME", "TYPE", "VALUE", "FORCED", "ACCESS", "COMMENT"})
      table.Add(title);
    table.EndRow();
  }
  Json list = Json::array();
  for (const vardel_format::Tag& t : set.tags) {
    const bool readable = t.access != vardel_format::Access::None;
    if (o.json) {
      const std::string type = Narrow(vardel_format::TypeName(t.type)) +
                               (t.dim ? "[" + std::to_string(t.dim) + "]" : "");
      TypedValue typed;
      typed.type = t.type;
      typed.array = t.dim > 0;
      typed.elements = t.elements;
      list.push_back(Json{{"name", Narrow(t.name.Wide().c_str())},
                          {"type", type},
                          {"value", readable ? ValueJson(typed) : Json()},
                          {"force", t.force ? ElementJson(t.type, *t.force) : Json()},
                          {"access", Narrow(vardel_format::AccessName(t.access))},
                          {"comment", Narrow(t.comment.c_str())}});
      continue;
    }
    // The cells straight into the table's buffer: what Narrow would make of
    // the formatted texts, without a string of each.
    table.AddName(t.name);
    table.AppendWide(vardel_format::TypeName(t.type));
    if (t.dim) table.Append("[" + std::to_string(t.dim) + "]");
    table.End();
    if (!readable) {
      table.Add("(no access)");  // read refuses it, so the table shows none either
    } else if (t.dim == 0 && t.type != vardel_format::DataType::String) {
      AppendValueText(t.type, t.elements[0], &table);  // the decimal style
      table.End();
    } else {
      const int32_t style = t.type == vardel_format::DataType::String ? kAscii : kDecimal;
      table.AddWide(vardel_format::FormatElements(t, 0, static_cast<int>(t.elements.size()),
                                                  t.dim > 0, style));
    }
    if (t.force) AppendValueText(t.type, *t.force, &table);
    table.End();
    table.AddWide(vardel_format::AccessName(t.access));
    table.AddWide(t.comment);
    table.EndRow();
  }
  if (o.json) return OutputJson(Json{{"tags", std::move(list)}});
  table.Print();
}

void Read(Session& s, const Options& o) {
  StyleCode(o.style);  // a wrong style is refused before the project opens
  IDispController ctl;
  s.Open(o.args[0], ctl);
  IDispDataServer ds;
  IDispDataItem item;
  AddItem(s, ctl, o.args[1], ds, item);
  const std::string qualifier = o.style.empty() || o.json ? Qualifier(s, item) : std::string();
  const Reading r = ReadValue(s, item, o.style, qualifier, o.json);
  if (!o.json) return Print(r.text);
  OutputJson(Json{{"operand", o.args[1]},
                  {"type", qualifier},
                  {"style", r.plainText ? "text" : StyleName(r.style)},
                  {"value", ValueJson(r.typed)},
                  {"text", r.text}});
}

void Write(Session& s, const Options& o) {
  const std::string& operand = o.args[1];
  const std::string& text = o.args[2];
  // With --save, other runs that save the same file wait here until this
  // one has saved, so that each builds on the one before.
  std::optional<vardel_format::FileLock> lock;
  if (o.save) lock.emplace(Wide(o.args[0]));
  IDispController ctl;
  s.Open(o.args[0], ctl);
  IDispDataServer ds;
  IDispDataItem item;
  AddItem(s, ctl, operand, ds, item);

  const std::string type = Qualifier(s, item);
  if (type.find('[') != std::string::npos) {
    throw Failure("vardel: " + operand + " is an array (" + type +
                      "); write one element at a time, e.g. " + operand + "[0]",
                  kExitFailed);
  }
  const std::vector<BYTE> bytes = EncodeValue(type, text);
  if (type == "BOOL") {
    s.Check("IDispDataItem::WriteBoolValue", item.WriteBoolValue(bytes[0] ? TRUE : FALSE, 0), item);
  } else {
    s.Check("IDispDataItem::WriteRawValue",
            item.WriteRawValue(bytes.data(), static_cast<long>(bytes.size()), 0), item);
  }

  // The value read back as read prints it.
  const Reading r = ReadValue(s, item, "", type, o.json);
  if (!o.json) Print(operand + " = " + r.text);
  std::string saved;
  if (o.save) {
    s.Check("IDispController::Save", ctl.Save(), ctl);
    CString file;
    s.Check("IDispController::GetFilePath", ctl.GetFilePath(&file), ctl);
    saved = Narrow(file);
    // On stderr, as the note without --save: stdout holds the value alone.
    std::fprintf(stderr, "vardel: saved to %s\n", saved.c_str());
  } else {
    std::fprintf(stderr, "vardel: not saved; add --save to write the project file\n");
  }
  if (o.json) {
    OutputJson(Json{{"operand", operand},
                    {"type", type},
                    {"value", ValueJson(r.typed)},
                    {"text", r.text},
                    {"savedTo", o.save ? Json(saved) : Json()}});
  }
}

void Export(Session& s, const Options& o) {
  if (o.project && !o.tag.empty())
    throw Failure("vardel: --project and --tag exclude each other\nTry 'vardel export --help'.",
                  kExitUsage);
  const bool toFile = !o.output.empty() && o.output != "-";  // "-": standard output
  if (toFile) CheckOutputFile(o.output, o.args[0], o.force);
  IDispController ctl;
  s.Open(o.args[0], ctl);
  // Scope 0 is the whole project, scope 1 the tags (all, or one by name).
  const long scope = o.project ? 0 : 1;
  const std::wstring name = Wide(o.tag);
  long count = 0;
  if (toFile) {
    s.Check("IDispController::ExportXMLToFile",
            ctl.ExportXMLToFile(scope, name.c_str(), 0, TRUE, Wide(o.output).c_str(), &count), ctl);
    if (o.json) return OutputJson(Json{{"count", count}, {"output", o.output}});
    Print("exported " + std::to_string(count) + (count == 1 ? " tag" : " tags") + " to " +
          o.output);
    return;
  }
  CString xml;
  s.Check("IDispController::ExportXMLToString",
          ctl.ExportXMLToString(scope, name.c_str(), 0, TRUE, &count, &xml), ctl);
  std::string out = Narrow(xml);
  if (o.json) return OutputJson(Json{{"count", count}, {"xml", out}});
  if (out.empty() || out.back() != '\n') out += '\n';
  Output(out);
}

void Bus(Session& s, const Options& o) {
  IDispController ctl;
  s.Open(o.args[0], ctl);
  const std::vector<std::string> names = List(s, ctl, L"Buses");
  const ModuleMap modules = names.empty() ? ModuleMap() : ModuleNames(s, ctl);
  Json list = Json::array();
  if (names.empty() && !o.json) Print("no buses");
  for (std::size_t index = 0; index < names.size(); ++index) {
    IDispatch* p = nullptr;
    s.Check("IDispController::GetBus", ctl.GetBus(static_cast<long>(index), 0, 0, &p), ctl);
    IDispBus bus(p, TRUE);

    BOOL chassis = FALSE, reserved = FALSE;
    long size = 0, count = 0;
    CString first;
    s.Check("IDispBus::IsChassis", bus.IsChassis(&chassis), bus);
    s.Check("IDispBus::GetBusSize", bus.GetBusSize(&size), bus);
    s.Check("IDispBus::GetFirstAddress", bus.GetFirstAddress(&first), bus);
    s.Check("IDispBus::HasReservedAddress", bus.HasReservedAddress(&reserved), bus);
    s.Check("IDispBus::GetCount", bus.GetCount(&count), bus);

    std::vector<std::vector<std::string>> rows = {{"  ADDRESS", "TYPE", "SIZE", "MODULE"}};
    Json entries = Json::array();
    for (long i = 0; i < count; ++i) {
      long type = 0, entrySize = 0;
      CString address;
      s.Check("IDispBus::Item", bus.Item(i, &type, &address, &entrySize), bus);
      const auto found = modules.find({names[index], Narrow(address)});
      const std::string module = found == modules.end() ? std::string() : found->second;
      rows.push_back(
          {"  " + Narrow(address), std::to_string(type), std::to_string(entrySize), module});
      entries.push_back(Json{
          {"address", Narrow(address)}, {"type", type}, {"size", entrySize}, {"module", module}});
    }

    CStringArray free;
    s.Check("IDispBus::EnumerateAvailableAddresses",
            bus.EnumerateAvailableAddresses(L"", 1, 0, &free), bus);
    CDWordArray sizes;
    s.Check("IDispBus::EnumerateValidBusSizes", bus.EnumerateValidBusSizes(&sizes), bus);
    if (o.json) {
      Json freeList = Json::array(), sizeList = Json::array();
      for (INT_PTR i = 0; i < free.GetSize(); ++i) freeList.push_back(Narrow(free[i]));
      for (INT_PTR i = 0; i < sizes.GetSize(); ++i) sizeList.push_back(sizes.GetAt(i));
      list.push_back(Json{{"index", index},
                          {"name", names[index]},
                          {"kind", chassis ? "Chassis" : "Network"},
                          {"size", size},
                          {"firstAddress", Narrow(first)},
                          {"firstAddressReserved", reserved != FALSE},
                          {"entries", std::move(entries)},
                          {"freeAddresses", std::move(freeList)},
                          {"validSizes", std::move(sizeList)}});
      continue;
    }

    if (index) Print("");
    Print("Bus " + std::to_string(index) + ": " + names[index] + " (" +
          (chassis ? "chassis" : "network") + "), " + std::to_string(size) + " addresses from " +
          Narrow(first) + (reserved ? ", first address reserved" : "") + ", " +
          std::to_string(count) + (count == 1 ? " entry" : " entries"));
    if (count) PrintTable(std::move(rows));
    std::string line = "  free addresses (" + std::to_string(free.GetSize()) + "):";
    for (INT_PTR i = 0; i < free.GetSize(); ++i) line += " " + Narrow(free[i]);
    Print(line);
    line = "  valid sizes:";
    for (INT_PTR i = 0; i < sizes.GetSize(); ++i) line += " " + std::to_string(sizes.GetAt(i));
    Print(line);
  }
  if (o.json) OutputJson(Json{{"buses", std::move(list)}});
}

// --- Clock and watch ------------------------------------------------------------

namespace {

// One call of the clock control object (VardelSim.Clock): `arg` the one
// argument or null, the result into *result when given; Failure naming
// the member when it fails.
// A call of a simulator member that the wrappers have no function for (the
// clock's, an item's SampleTime); member is the name its failure shows.
void SimCall(IDispatch* object, DISPID id, WORD kind, const char* member, VARIANT* arg,
             VARIANT* result) {
  DISPPARAMS params{arg, nullptr, arg ? 1u : 0u, 0};
  EXCEPINFO info{};
  const HRESULT hr =
      object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &params, result, &info, nullptr);
  const std::string why = info.bstrDescription ? Narrow(info.bstrDescription) : std::string();
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  if (FAILED(hr)) {
    const long status = hr == DISP_E_EXCEPTION && info.scode ? info.scode : hr;
    throw Failure(CallFailure(member, status, why), ExitCodeOf(status), status, why);
  }
}

// The clock's time in milliseconds (Now).
int64_t ClockNow(IDispatch* clock) {
  platform_ole::ScopedVariant now;
  SimCall(clock, 1, DISPATCH_PROPERTYGET, "VardelSim.Clock::Now", nullptr, now.Get());
  return now->vt == VT_R8 ? static_cast<int64_t>(now->dblVal) : 0;
}

// The time on the simulator's clock of the sample an item shows.
int64_t SampleTime(IDispDataItem& item) {
  platform_ole::ScopedVariant at;
  SimCall(item.m_lpDispatch, 32, DISPATCH_PROPERTYGET, "IDispDataItem::SampleTime", nullptr,
          at.Get());
  return at->vt == VT_R8 ? static_cast<int64_t>(at->dblVal) : 0;
}

}  // namespace

void UseClock(Session& s, const Options& o) {
  if (o.clock.empty()) return;
  auto clock = platform_ole::ComRef<IDispatch>::Adopt(s.NewClock());
  if (o.clock == "virtual")
    SimCall(clock.Get(), 102, DISPATCH_METHOD, "VardelSim.Clock::UseVirtual", nullptr, nullptr);
  else
    SimCall(clock.Get(), 100, DISPATCH_METHOD, "VardelSim.Clock::UseReal", nullptr, nullptr);
}

void Watch(Session& s, const Options& o) {
  IDispController ctl;
  s.Open(o.args[0], ctl);
  IDispatch* p = nullptr;
  s.Check("IDispController::CreateDataServer", ctl.CreateDataServer(&p), ctl);
  IDispDataServer ds(p, TRUE);
  struct Watched {
    std::string tag;
    IDispDataItem item;
    std::string qualifier;
    std::optional<std::string> last;  // the text last printed
  };
  std::vector<Watched> watched(o.args.size() - 1);
  for (size_t k = 0; k < watched.size(); ++k) {
    Watched& w = watched[k];
    w.tag = o.args[k + 1];
    p = nullptr;
    s.Check("IDispDataServer::Add", ds.Add(0, Wide(w.tag).c_str(), o.rateMs, &p), ds);
    w.item.AttachDispatch(p, TRUE);
    w.qualifier = Qualifier(s, w.item);
  }
  auto clock = platform_ole::ComRef<IDispatch>::Adopt(s.NewClock());
  const int64_t end = o.forMs < 0 ? -1 : ClockNow(clock.Get()) + o.forMs;
  for (;;) {
    for (Watched& w : watched) {
      const Reading r = ReadValue(s, w.item, "", w.qualifier, o.json);
      if (w.last && *w.last == r.text) continue;
      w.last = r.text;
      const int64_t at = SampleTime(w.item);
      if (o.json)
        Output(Json{{"time_ms", at}, {"tag", w.tag}, {"value", ValueJson(r.typed)}}.dump(
                   -1, ' ', false, nlohmann::json::error_handler_t::replace) +
               "\n");
      else
        Print(std::to_string(at) + " " + w.tag + " " + r.text);
    }
    const int64_t left = end < 0 ? 0x7FFFFFFF : end - ClockNow(clock.Get());
    if (left < 0) return;
    const long status = ds.WaitForData(static_cast<long>(std::min<int64_t>(left, 0x7FFFFFFF)));
    if (status == vardel_sim::kWaitTimedOut) {
      if (end >= 0 && ClockNow(clock.Get()) >= end) return;
      continue;
    }
    s.Check("IDispDataServer::WaitForData", status, ds);
  }
}

}  // namespace vardel_cli
