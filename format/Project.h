// The project model: one controller project as loaded from and
// saved to a .vdx file, plus the functions that read, write, parse and format
// it. Plain data; the automation objects hold a Project and work on it.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "format/CompactName.h"
#include "format/Error.h"
#include "format/Generator.h"
#include "format/HeapOptional.h"
#include "format/NamedList.h"
#include "format/Scenario.h"
#include "format/SmallVector.h"

namespace vardel_format {

enum class DataType { Bool, Sint, Int, Dint, Real, String };
enum class Access { ReadWrite = 0, ReadOnly = 1, None = 2 };

constexpr int kStringCapacity = 82;  // characters of a STRING element
constexpr int kMaxDim = 10000;
constexpr int kMaxNameLength = 40;

// One element's value. Integers (BOOL 0/1, SINT, INT, DINT) in `i`, REAL in
// `r`, STRING in `s` (characters below U+0100, at most kStringCapacity).
struct Element {
  int32_t i = 0;
  float r = 0.0f;
  std::wstring s;
  std::wstring comment;  // array elements only

  friend bool operator==(const Element& a, const Element& b);
};

struct Tag {
  CompactName name;  // an identifier in every file the loader accepts
  DataType type = DataType::Dint;
  int dim = 0;                    // 0: scalar; otherwise the array length
  SmallVector<Element> elements;  // always max(dim, 1) entries; a scalar's inline
  std::wstring comment;
  Access access = Access::ReadWrite;
  HeapOptional<Element> force;             // scalars of number types only; seldom set
  int32_t uid = 0;                         // assigned by the loader, not saved nor compared
  HeapOptional<GeneratorList> generators;  // seldom set

  friend bool operator==(const Tag& a, const Tag& b);
};
// The generator of element `element` of `tag` (0 for a scalar), or null.
const Generator* GeneratorOf(const Tag& tag, int element);

struct Program {
  std::wstring name;
  bool pendingEdits = false;
  bool acceptedEdits = false;
  bool testing = false;  // not saved

  friend bool operator==(const Program& a, const Program& b);
};

struct BusEntry {
  std::wstring address;
  std::wstring module;
  int32_t type = 0;
  int32_t size = 1;
  int32_t major = 0;
  int32_t minor = 0;

  friend bool operator==(const BusEntry& a, const BusEntry& b);
};

enum class BusKind { Chassis, Network };

struct Bus {
  std::wstring name;
  BusKind kind = BusKind::Chassis;
  int32_t size = 10;
  std::wstring firstAddress = L"0";
  bool reservedAddress = false;
  int32_t upstreamEntry = -1;
  int32_t upstreamPort = 0;
  std::vector<BusEntry> entries;

  friend bool operator==(const Bus& a, const Bus& b);
};

// How files and properties spell Project::mode and Project::keySwitch.
inline constexpr const wchar_t* kModeNames[] = {L"Program", L"Run", L"Test"};
inline constexpr const wchar_t* kKeySwitchNames[] = {L"Run", L"Program", L"Remote"};

// Everything a .vdx file holds. Defaults are those the format documents.
struct Project {
  // VardelProject
  int formatVersion = 1;
  std::wstring revision;
  // Controller
  std::wstring name;
  std::wstring description;
  int32_t processorType = 0;
  std::wstring processorTypeString;
  std::wstring processorTypeDescription;
  std::wstring projectCommPath;
  int32_t mode = 0;       // 0 Program, 1 Run, 2 Test
  int32_t keySwitch = 2;  // 0 Run, 1 Program, 2 Remote
  std::wstring deviceName;
  int16_t productCode = 0;
  int16_t productRev = 0;
  int16_t deviceVendor = 0;
  int32_t serialNumber = 0;
  int32_t deviceType = 0;
  int32_t rootModuleUId = 0;
  int32_t systemTaskBandwidth = 20;
  std::wstring powerLossProgram;
  std::wstring majorFaultProgram;
  std::wstring errorValueString;
  bool eventsEnabled = false;
  bool autoFlushEvents = true;
  int32_t eventMask = 0;
  bool ioForcesEnabled = false;
  bool sfcForcesEnabled = false;
  bool sfcForcesExist = false;
  int32_t faultState = 0;
  int32_t deniedRights = 0;
  // Children
  NamedList<Tag> tags;
  std::vector<Program> programs;
  NamedList<Bus> buses;
  bool hasNetworkConfiguration = false;  // the element was present
  std::wstring networkConfigFile;
  std::wstring networkOnlinePath;
  HeapOptional<Scenario> scenario;

  friend bool operator==(const Project& a, const Project& b);
};

// --- Files and text ---------------------------------------------------------
// Every loader either returns a complete, checked project or throws Error
// (kErrFileNotFound when the file cannot be read, kErrBadFormat for content,
// with "<source>:<line>: <what>" in the description). Tag UIds are assigned
// from 1 upwards in file order.

// Reads the file at `path` (exactly that path, no search, no expansion).
Project LoadProjectFile(const std::wstring& path);
// Parses a project document held in memory; `source` names it in messages.
Project LoadProjectText(const std::wstring& text, const std::wstring& source);
// Writes the project in the fixed layout (UTF-8, two-space indent, defaults
// left out), replacing the file only once the new one is complete (see
// WriteFileAtomic in format/FileIO.h). Throws Error kErrWriteFault when the
// file cannot be written; the old file is then as it was.
void SaveProjectFile(const Project& project, const std::wstring& path);
std::wstring ProjectToText(const Project& project);
// The same document as the UTF-8 bytes a file of it holds.
std::string ProjectToUtf8(const Project& project);

// Tags (and buses) read from an import text: a whole project document, or,
// when `allowFragment`, a bare <Tags> or <Tag> fragment. Checked as the
// loader checks them (names, types, values, duplicates within the text).
struct ImportSet {
  NamedList<Tag> tags;
  NamedList<Bus> buses;
  std::vector<int> tagLines;  // source line of each tag, for messages
};
ImportSet ParseImportText(std::wstring_view text, const std::wstring& source, bool allowFragment);
// The same for a whole project document in a file.
ImportSet ParseImportFile(const std::wstring& path);

// --- Buses ------------------------------------------------------------------
const wchar_t* BusKindName(BusKind kind);  // "Chassis", "Network"
bool ParseBusKind(const std::wstring& text, BusKind* kind);
std::vector<int32_t> ValidBusSizes(BusKind kind);
// Position of an address on the bus (0 .. size-1); false when not on it.
bool AddressIndex(const Bus& bus, const std::wstring& address, int* index);
std::wstring AddressAt(const Bus& bus, int index);
// Whether `firstAddress` has a valid form.
bool ValidFirstAddress(const std::wstring& first);
// Checks the size and the entries (on the bus, no overlap, not on a reserved
// address); false with the reason otherwise.
bool CheckBus(const Bus& bus, std::wstring* why);

// --- Values -----------------------------------------------------------------

const wchar_t* TypeName(DataType type);  // "BOOL", ...
bool ParseTypeName(const std::wstring& text, DataType* type);
const wchar_t* AccessName(Access access);  // "ReadWrite", ...
bool ParseAccessName(const std::wstring& text, Access* access);
bool IsIdentifier(const std::wstring& name);
bool IsIdentifier(std::string_view utf8);  // the same for a name's UTF-8

// Parses one element's value text for `type` into `out` (only i, r or s),
// in the one value grammar of files, properties and the vardel tool (see
// sim/README.md); the same in every locale. On failure returns false and
// sets `reason` without quoting the text ("out of range for INT", "not a
// REAL number"; for a STRING a whole sentence).
bool ParseValueText(DataType type, const std::wstring& text, Element* out, std::wstring* reason);
// The same; `why` quotes an excerpt of the text for a number ("value
// '70000' is out of range for INT").
bool ParseElementValue(DataType type, const std::wstring& text, Element* out, std::wstring* why);
// The value text as the file stores it: decimal, the shortest REAL that
// reads back to the same float (always with a '.' or an exponent), the raw
// STRING.
std::wstring ElementValueText(DataType type, const Element& e);

// Formatted value of one element in style 0..5 (see README). Throws Error
// kErrInvalidArg for an unknown style or one that does not apply.
std::wstring FormatElement(DataType type, const Element& e, int32_t style);
// Elements [first, first + count) of a tag: one element alone, or "[a, b]".
std::wstring FormatElements(const Tag& tag, int first, int count, bool asArray, int32_t style);

// Raw layouts (see README).
int ElementBytes(DataType type);  // storage image bytes of one element
std::vector<int32_t> RawWords(DataType type, const Element* elements, int count);
std::vector<uint8_t> RawBytes(DataType type, const Element* elements, int count);
// Decode an image back into elements; throws Error kErrInvalidArg when the
// image holds an impossible value (BOOL byte 2, STRING length 90, ...).
std::vector<Element> ElementsFromWords(DataType type, const std::vector<int32_t>& words, int count);
std::vector<Element> ElementsFromBytes(DataType type, const std::vector<uint8_t>& bytes, int count);

// Text helpers.
// `text` in single quotes for a message; beyond 40 characters only its start,
// "..." and its length: 'abc...' (100000 characters).
std::wstring QuotedExcerpt(std::wstring_view text);
// Whether a project file (and a file name) can hold `text`: every character
// a Unicode scalar value other than U+0000. Otherwise false, with the reason
// ("the text holds U+0000 at character 4, ...").
bool StorableText(const std::wstring& text, std::wstring* why);
// Strict UTF-8 both ways: ToUtf8 throws Error kErrInvalidArg for text that
// is not storable, FromUtf8 kErrBadFormat for bytes that are not UTF-8.
std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

}  // namespace vardel_format
