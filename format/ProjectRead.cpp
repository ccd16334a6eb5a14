// Project files: reading, checked completely before anything is returned.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "platform/utf8.h"
#include "format/Declarations.h"
#include "format/FileIO.h"
#include "format/Project.h"
#include "format/Text.h"
#include "format/ValueRead.h"
#include "format/XmlDocument.h"

namespace vardel_format {

namespace {

// `text` (UTF-8) as wide characters into *out, whose room is kept: unit by
// unit while it is ASCII (one pass that copies and looks), through the
// strict decoder otherwise.
void Widen(std::string_view text, std::wstring* out) {
  out->resize(text.size());
  wchar_t* to = out->data();
  unsigned char any = 0;
  for (const char c : text) {
    any |= static_cast<unsigned char>(c);
    *to++ = static_cast<unsigned char>(c);
  }
  if (any >= 0x80) *out = FromUtf8(std::string(text));
}
// The same as a string of its own (most texts are absent, and empty).
std::wstring W(std::string_view text) {
  std::wstring out;
  if (!text.empty()) Widen(text, &out);
  return out;
}

// The names of the values of an enumeration as the printers spell them (in
// ASCII), narrowed once, so that a file's UTF-8 is read without widening it.
template <class E, size_t N>
class Spellings {
 public:
  Spellings(const E (&values)[N], const wchar_t* (*nameOf)(E)) {
    for (size_t k = 0; k < N; ++k) {
      values_[k] = values[k];
      for (const wchar_t* c = nameOf(values[k]); *c != 0; ++c) names_[k] += static_cast<char>(*c);
    }
  }
  // The value whose name the UTF-8 `text` is; false when none is.
  bool Parse(std::string_view text, E* out) const {
    for (size_t k = 0; k < N; ++k)
      if (names_[k] == text) {
        *out = values_[k];
        return true;
      }
    return false;
  }

 private:
  E values_[N];
  std::string names_[N];
};
constexpr DataType kDataTypes[] = {DataType::Bool, DataType::Sint, DataType::Int,
                                   DataType::Dint, DataType::Real, DataType::String};
const Spellings<DataType, std::size(kDataTypes)> kDataTypeNames(kDataTypes, TypeName);
constexpr Access kAccesses[] = {Access::ReadWrite, Access::ReadOnly, Access::None};
const Spellings<Access, std::size(kAccesses)> kAccessNames(kAccesses, AccessName);

// Whether the n bytes at a and b are the same: a loop for the few bytes of
// an element's name, where a call costs more.
inline bool Same(const char* a, const char* b, size_t n) {
  for (size_t k = 0; k < n; ++k)
    if (a[k] != b[k]) return false;
  return true;
}

// One attribute an element may have: its name, and its value when given.
struct Field {
  std::string_view name, value;
  bool given = false;
};

// The attribute names of one kind of element, found by a perfect hash: a
// name's length and its first and last four bytes select one slot, which
// holds the only name it can be, and the same words confirm it (with the
// bytes between them for a name longer than eight). The multiplier that
// spreads the names over the slots without a collision is searched for at
// compile time.
template <size_t N>
class NameSet {
 public:
  static_assert(N <= 64);
  constexpr NameSet(const std::string_view (&names)[N]) : names_{}, words_{} {
    for (size_t k = 0; k < N; ++k) {
      names_[k] = names[k];
      words_[k] = WordsOf(names[k]);
    }
    while (!Spread()) seed_ += 2;
  }
  std::string_view operator[](size_t k) const { return names_[k]; }
  // The index of `name` (N when it is none of the names).
  size_t Find(std::string_view name) const {
    const Words w = WordsOf(name);
    const size_t k = slots_[SlotOf(w, name.size())];
    if (k == 0) return N;
    const std::string_view candidate = names_[k - 1];
    if (candidate.size() != name.size() || words_[k - 1].head != w.head ||
        words_[k - 1].tail != w.tail)
      return N;
    for (size_t b = 4; b + 4 < name.size(); ++b)  // a long name's middle
      if (candidate[b] != name[b]) return N;
    return k - 1;
  }

 private:
  static constexpr unsigned kBits = 7;
  struct Words {
    uint32_t head = 0, tail = 0;  // the first and last four bytes (all of a shorter name)
  };
  static constexpr uint32_t Byte(const char* at, size_t k) {
    return uint32_t{static_cast<unsigned char>(at[k])} << (8 * k);
  }
  // Four bytes, spelt so that the compiler makes one load of them.
  static constexpr uint32_t Word(const char* at) {
    return Byte(at, 0) | Byte(at, 1) | Byte(at, 2) | Byte(at, 3);
  }
  static constexpr Words WordsOf(std::string_view name) {
    if (name.size() < 4) {
      uint32_t w = 0;
      for (size_t k = 0; k < name.size(); ++k) w |= Byte(name.data(), k);
      return Words{w, w};
    }
    return Words{Word(name.data()), Word(name.data() + name.size() - 4)};
  }
  constexpr size_t SlotOf(const Words& w, size_t n) const {
    const uint32_t key = w.head ^ (w.tail << 13 | w.tail >> 19) ^ static_cast<uint32_t>(n);
    return static_cast<uint32_t>(key * seed_) >> (32 - kBits);
  }
  // Files every name under the current multiplier; false on a collision.
  constexpr bool Spread() {
    for (uint8_t& slot : slots_) slot = 0;
    for (size_t k = 0; k < N; ++k) {
      if (names_[k].empty()) continue;  // a set that matches no name
      uint8_t& slot = slots_[SlotOf(words_[k], names_[k].size())];
      if (slot != 0) return false;
      slot = static_cast<uint8_t>(k + 1);
    }
    return true;
  }

  std::string_view names_[N];
  Words words_[N];
  uint32_t seed_ = 1;
  uint8_t slots_[size_t{1} << kBits] = {};  // 1 + the index of the name there, or 0
};
template <size_t N>
NameSet(const std::string_view (&)[N]) -> NameSet<N>;

// The attributes an element of one kind may have, by the index of their
// names in its list (the enumerations below).
template <size_t N>
class Fields {
 public:
  explicit Fields(const NameSet<N>& names) : names_(names) {}
  Field operator[](size_t k) const {
    return Field{names_[k], values_[k], ((given_ >> k) & 1) != 0};
  }
  void Set(size_t k, std::string_view value) {
    values_[k] = value;
    given_ |= uint64_t{1} << k;
  }

 private:
  const NameSet<N>& names_;
  std::string_view values_[N];
  uint64_t given_ = 0;
};

constexpr std::string_view kRootNames[] = {"formatVersion", "revision"};
constexpr NameSet kRootAttributes(kRootNames);
enum { kFormatVersion, kRevision };
constexpr std::string_view kControllerNames[] = {"name",
                                                 "description",
                                                 "processorType",
                                                 "processorTypeString",
                                                 "processorTypeDescription",
                                                 "projectCommPath",
                                                 "mode",
                                                 "keySwitch",
                                                 "deviceName",
                                                 "productCode",
                                                 "productRev",
                                                 "deviceVendor",
                                                 "serialNumber",
                                                 "deviceType",
                                                 "rootModuleUId",
                                                 "systemTaskBandwidth",
                                                 "powerLossProgram",
                                                 "majorFaultProgram",
                                                 "errorValueString",
                                                 "eventsEnabled",
                                                 "autoFlushEvents",
                                                 "eventMask",
                                                 "ioForcesEnabled",
                                                 "sfcForcesEnabled",
                                                 "sfcForcesExist",
                                                 "faultState",
                                                 "deniedRights"};
constexpr NameSet kControllerAttributes(kControllerNames);
enum {
  kCtlName,
  kDescription,
  kProcessorType,
  kProcessorTypeString,
  kProcessorTypeDescription,
  kProjectCommPath,
  kMode,
  kKeySwitch,
  kDeviceName,
  kProductCode,
  kProductRev,
  kDeviceVendor,
  kSerialNumber,
  kDeviceType,
  kRootModuleUId,
  kSystemTaskBandwidth,
  kPowerLossProgram,
  kMajorFaultProgram,
  kErrorValueString,
  kEventsEnabled,
  kAutoFlushEvents,
  kEventMask,
  kIoForcesEnabled,
  kSfcForcesEnabled,
  kSfcForcesExist,
  kFaultState,
  kDeniedRights
};
constexpr std::string_view kNoNames[] = {""};
constexpr NameSet kNoAttributes(kNoNames);  // matches no attribute name
constexpr std::string_view kTagNames[] = {"name",    "type",   "dim",  "value",
                                          "comment", "access", "force"};
constexpr NameSet kTagAttributes(kTagNames);
enum { kTagName, kTagType, kTagDim, kTagValue, kTagComment, kTagAccess, kTagForce };
constexpr std::string_view kElementNames[] = {"value", "comment"};
constexpr NameSet kElementAttributes(kElementNames);
enum { kElementValue, kElementComment };
constexpr std::string_view kProgramNames[] = {"name", "pendingEdits", "acceptedEdits"};
constexpr NameSet kProgramAttributes(kProgramNames);
enum { kProgramName, kPendingEdits, kAcceptedEdits };
constexpr std::string_view kBusNames[] = {
    "name", "kind", "size", "firstAddress", "reservedAddress", "upstreamEntry", "upstreamPort"};
constexpr NameSet kBusAttributes(kBusNames);
enum { kBusName, kKind, kBusSize, kFirstAddress, kReservedAddress, kUpstreamEntry, kUpstreamPort };
constexpr std::string_view kEntryNames[] = {"address", "module", "type", "size", "major", "minor"};
constexpr NameSet kEntryAttributes(kEntryNames);
enum { kAddress, kModule, kEntryType, kEntrySize, kMajor, kMinor };
constexpr std::string_view kNetworkNames[] = {"file", "onlinePath"};
constexpr NameSet kNetworkAttributes(kNetworkNames);
enum { kFile, kOnlinePath };

class Reader final : public declarations::Site {
 public:
  // `folder`: where the files that the project names are read from.
  Reader(std::string buffer, const std::wstring& source, const std::wstring& folder = {})
      : buf_(std::move(buffer)), source_(source), folder_(folder) {}

  // The root element; the bytes are parsed in place and the document lives
  // as long as the reader.
  xml::Node Parse() {
    xml::ParseError error;
    if (!doc_.Parse(&buf_, true, &error)) {
      const std::wstring what = W(error.message);
      if (error.line == 0) throw Error(kErrBadFormat, source_ + L": " + what, 1);
      throw Error(kErrBadFormat, Where(error.line) + what, error.line);
    }
    parsed_ = true;
    return doc_.Root();
  }

  // `tagLines`, when given, receives the source line of each tag.
  Project ReadProject(const xml::Node& root, std::vector<int>* tagLines = nullptr) {
    if (root.Name() != "VardelProject")
      Fail(root, L"the root element is <" + W(root.Name()) + L">, not <VardelProject>");
    const auto a = Attributes(root, kRootAttributes);
    Project p;
    if (!a[kFormatVersion].given) Fail(root, L"<VardelProject> has no formatVersion");
    p.formatVersion = Int(root, a[kFormatVersion], 1);
    if (p.formatVersion != 1)
      Fail(root,
           L"format version " + std::to_wstring(p.formatVersion) + L" is not supported (only 1)");
    p.revision = Text(a[kRevision]);
    xml::Node controller;
    ForChildren(root, {"Controller"}, [&](const xml::Node& n) {
      if (controller) Fail(n, L"a second <Controller>");
      controller = n;
    });
    if (!controller) Fail(root, L"<VardelProject> has no <Controller>");
    ReadController(controller, &p, tagLines);
    return p;
  }

  NamedList<Tag> ReadTags(const xml::Node& tags, std::vector<int>* lines) {
    Attributes(tags, kNoAttributes);
    NamedList<Tag> out;
    out.reserve(tags.Marked().children);
    if (lines) lines->reserve(lines->size() + tags.Marked().children);
    // Each tag is read in its place in the list, and the tags are filed in
    // its index a batch at a time, the slots of a batch asked for first: in
    // a large index each would otherwise wait for memory in turn. A refusal
    // of a tag files the tags before it first, so that a name declared twice
    // before it is the refusal, as it is in file order.
    constexpr size_t kBatch = 16;
    struct Pending {
      xml::Node node;
      size_t index = 0;
      uint32_t key = 0;
    } pending[kBatch];
    size_t waiting = 0;
    const auto file = [&] {
      for (size_t k = 0; k < waiting; ++k) out.Prefetch(pending[k].key);
      for (size_t k = 0; k < waiting; ++k) {
        const Pending& w = pending[k];
        if (!out.File(w.index, w.key))
          Fail(w.node, L"tag '" + out[w.index].name + L"' is declared twice");
      }
      waiting = 0;
    };
    ForChildren(tags, {"Tag"}, [&](const xml::Node& n) {
      Pending& w = pending[waiting];
      w.node = n;
      w.index = out.size();
      Tag& t = out.Open();
      try {
        ReadTag(n, &t);
      } catch (...) {
        file();
        throw;
      }
      t.uid = static_cast<int32_t>(out.size());
      w.key = NamedList<Tag>::KeyOf(t.name);
      if (++waiting == kBatch) file();
      if (lines) lines->push_back(Line(n));
    });
    file();
    return out;
  }

  Tag ReadTag(const xml::Node& n) {
    Tag t;
    ReadTag(n, &t);
    return t;
  }
  // Reads the tag `n` into the default tag *out.
  void ReadTag(const xml::Node& n, Tag* out) {
    const auto a = Attributes(n, kTagAttributes);
    Tag& t = *out;
    t.name = Name(n, a[kTagName], L"Tag");
    // What a refusal of this tag begins with.
    const auto what = [&] { return L"Tag '" + t.name + L"': "; };
    if (!a[kTagType].given) Fail(n, what() + L"no type");
    if (!kDataTypeNames.Parse(a[kTagType].value, &t.type))
      Fail(n, what() + L"unknown data type " + QuotedExcerpt(Scratch(a[kTagType])) +
                  L" (BOOL, SINT, INT, DINT, REAL or STRING)");
    if (a[kTagDim].given) {
      t.dim = Int(n, a[kTagDim], 0);
      if (t.dim < 1 || t.dim > kMaxDim)
        Fail(n, what() + L"dim " + std::to_wstring(t.dim) + L" is not between 1 and 10000");
    }
    t.comment = Text(a[kTagComment]);
    if (a[kTagAccess].given && !kAccessNames.Parse(a[kTagAccess].value, &t.access))
      Fail(n, what() + L"access " + QuotedExcerpt(Scratch(a[kTagAccess])) +
                  L" is not ReadWrite, ReadOnly or None");
    if (t.dim == 0) {
      Element& e = t.elements.emplace_back();
      if (a[kTagValue].given) Value(n, what, t.type, a[kTagValue], &e);
      Generators(n, 0, &t);
      if (a[kTagForce].given) {
        if (t.type == DataType::String) Fail(n, what() + L"a STRING cannot be forced");
        Element f;
        Value(n, what, t.type, a[kTagForce], &f);
        t.force = f;
      }
    } else {
      if (a[kTagValue].given)
        Fail(n, what() + L"an array takes its values from <Element> children");
      if (a[kTagForce].given) Fail(n, what() + L"an array cannot be forced");
      t.elements.reserve(static_cast<size_t>(t.dim));
      ForChildren(n, {"Element"}, [&](const xml::Node& c) {
        const auto ea = Attributes(c, kElementAttributes);
        if (static_cast<int>(t.elements.size()) == t.dim)
          Fail(c, what() + L"more than dim=" + std::to_wstring(t.dim) + L" elements");
        Element& e = t.elements.emplace_back();
        if (ea[kElementValue].given) Value(c, what, t.type, ea[kElementValue], &e);
        e.comment = Text(ea[kElementComment]);
        Generators(c, static_cast<int>(t.elements.size()) - 1, &t);
      });
      if (static_cast<int>(t.elements.size()) != t.dim)
        Fail(n, what() + L"dim=" + std::to_wstring(t.dim) + L" but " +
                    std::to_wstring(t.elements.size()) + L" <Element> children");
    }
  }

  Bus ReadBus(const xml::Node& n) {
    const auto a = Attributes(n, kBusAttributes);
    Bus b;
    b.name = Name(n, a[kBusName], L"Bus");
    const std::wstring what = L"Bus '" + b.name + L"': ";
    if (!a[kKind].given || !ParseBusKind(Scratch(a[kKind]), &b.kind))
      Fail(n, what + L"kind must be Chassis or Network");
    if (!a[kBusSize].given) Fail(n, what + L"no size");
    b.size = Int(n, a[kBusSize], 0);
    if (a[kFirstAddress].given) b.firstAddress = Text(a[kFirstAddress]);
    b.reservedAddress = Bool(n, a[kReservedAddress], false);
    b.upstreamEntry = Int(n, a[kUpstreamEntry], -1);
    b.upstreamPort = Int(n, a[kUpstreamPort], 0);
    b.entries.reserve(n.Marked().children);
    ForChildren(n, {"Entry"}, [&](const xml::Node& c) {
      const auto ea = Attributes(c, kEntryAttributes);
      CheckChildren(c, {});
      BusEntry e;
      if (!ea[kAddress].given) Fail(c, what + L"an <Entry> has no address");
      if (!ea[kModule].given) Fail(c, what + L"an <Entry> has no module");
      e.address = Text(ea[kAddress]);
      e.module = Text(ea[kModule]);
      e.type = Int(c, ea[kEntryType], 0);
      e.size = Int(c, ea[kEntrySize], 1);
      e.major = Int(c, ea[kMajor], 0);
      e.minor = Int(c, ea[kMinor], 0);
      b.entries.push_back(e);
      std::wstring why;
      if (!CheckBus(b, &why) && why.find(L"size ") != 0 && why.find(L"first address") != 0)
        Fail(c, what + why);
    });
    std::wstring why;
    if (!CheckBus(b, &why)) Fail(n, what + why);
    return b;
  }

  int Line(const xml::Node& n) const override { return LineAt(static_cast<ptrdiff_t>(n.Offset())); }

  [[noreturn]] void Fail(const xml::Node& n, const std::wstring& what) override {
    FailAt(static_cast<ptrdiff_t>(n.Offset()), what);
  }
  [[noreturn]] void FailLine(int line, const std::wstring& what) override {
    throw Error(kErrBadFormat, Where(line) + what, line);
  }
  const std::wstring& Folder() const override { return folder_; }
  [[noreturn]] void FailAt(ptrdiff_t offset, const std::wstring& what) {
    const int line = LineAt(offset);
    throw Error(kErrBadFormat, Where(line) + what, line);
  }

 private:
  void ReadController(const xml::Node& n, Project* p, std::vector<int>* tagLines) {
    const auto a = Attributes(n, kControllerAttributes);
    p->name = Name(n, a[kCtlName], L"Controller");
    p->description = Text(a[kDescription]);
    p->processorType = Int(n, a[kProcessorType], 0);
    p->processorTypeString = Text(a[kProcessorTypeString]);
    p->processorTypeDescription = Text(a[kProcessorTypeDescription]);
    p->projectCommPath = Text(a[kProjectCommPath]);
    p->mode = Choice(n, a[kMode], kModeNames, 0);
    p->keySwitch = Choice(n, a[kKeySwitch], kKeySwitchNames, 2);
    p->deviceName = Text(a[kDeviceName]);
    p->productCode = Short(n, a[kProductCode]);
    p->productRev = Short(n, a[kProductRev]);
    p->deviceVendor = Short(n, a[kDeviceVendor]);
    p->serialNumber = Int(n, a[kSerialNumber], 0);
    p->deviceType = Int(n, a[kDeviceType], 0);
    p->rootModuleUId = Int(n, a[kRootModuleUId], 0);
    p->systemTaskBandwidth = Int(n, a[kSystemTaskBandwidth], 20);
    p->powerLossProgram = Text(a[kPowerLossProgram]);
    p->majorFaultProgram = Text(a[kMajorFaultProgram]);
    p->errorValueString = Text(a[kErrorValueString]);
    p->eventsEnabled = Bool(n, a[kEventsEnabled], false);
    p->autoFlushEvents = Bool(n, a[kAutoFlushEvents], true);
    p->eventMask = Int(n, a[kEventMask], 0);
    p->ioForcesEnabled = Bool(n, a[kIoForcesEnabled], false);
    p->sfcForcesEnabled = Bool(n, a[kSfcForcesEnabled], false);
    p->sfcForcesExist = Bool(n, a[kSfcForcesExist], false);
    p->faultState = Int(n, a[kFaultState], 0);
    p->deniedRights = Int(n, a[kDeniedRights], 0);

    static const char* order[] = {"Tags", "Programs", "Buses", "NetworkConfiguration", "Scenario"};
    int last = -1;
    const Allowed children = {"Tags", "Programs", "Buses", "NetworkConfiguration", "Scenario"};
    ForChildren(n, children, [&](const xml::Node& c) {
      int k = 0;
      while (c.Name() != order[k]) ++k;
      if (k == last) Fail(c, L"a second <" + W(c.Name()) + L">");
      if (k < last) Fail(c, L"<" + W(c.Name()) + L"> must come before <" + W(order[last]) + L">");
      last = k;
      if (k == 0) {
        p->tags = ReadTags(c, tagLines);
      } else if (k == 1) {
        Attributes(c, kNoAttributes);
        NamedList<Program> programs;
        programs.reserve(c.Marked().children);
        ForChildren(c, {"Program"}, [&](const xml::Node& g) {
          const auto ga = Attributes(g, kProgramAttributes);
          CheckChildren(g, {});
          Program pr;
          pr.name = Name(g, ga[kProgramName], L"Program");
          if (programs.Find(pr.name)) Fail(g, L"program '" + pr.name + L"' is declared twice");
          pr.pendingEdits = Bool(g, ga[kPendingEdits], false);
          pr.acceptedEdits = Bool(g, ga[kAcceptedEdits], false);
          programs.push_back(std::move(pr));
        });
        p->programs.assign(std::make_move_iterator(programs.begin()),
                           std::make_move_iterator(programs.end()));
      } else if (k == 2) {
        Attributes(c, kNoAttributes);
        NamedList<Bus> buses;
        std::vector<xml::Node> nodes;
        ForChildren(c, {"Bus"}, [&](const xml::Node& g) {
          nodes.push_back(g);
          Bus b = ReadBus(g);
          if (!buses.AddNew(std::move(b))) Fail(g, L"bus '" + b.name + L"' is declared twice");
        });
        p->buses = std::move(buses);
        // upstreamEntry counts entries over all buses in file order.
        size_t total = 0;
        for (const Bus& bus : p->buses) total += bus.entries.size();
        size_t first = 0;
        for (size_t k = 0; k < p->buses.size(); ++k) {
          const Bus& bus = p->buses[k];
          const xml::Node& at = nodes[k];
          const long long up = bus.upstreamEntry;
          if (up < -1 || up >= static_cast<long long>(total))
            Fail(at, L"Bus '" + bus.name + L"': upstreamEntry " + std::to_wstring(up) +
                         L" is not -1 nor one of the " + std::to_wstring(total) + L" entries");
          if (up >= static_cast<long long>(first) &&
              up < static_cast<long long>(first + bus.entries.size()))
            Fail(at, L"Bus '" + bus.name + L"': it cannot hang off one of its own entries");
          if (up >= 0 && bus.upstreamPort < 2)
            Fail(at, L"Bus '" + bus.name +
                         L"': upstreamPort must be 2 or more (port 1 is an entry's own bus)");
          first += bus.entries.size();
        }
      } else if (k == 4) {
        p->scenario = declarations::ReadScenario(*this, c, p->tags);
      } else {
        const auto na = Attributes(c, kNetworkAttributes);
        CheckChildren(c, {});
        p->hasNetworkConfiguration = true;
        p->networkConfigFile = Text(na[kFile]);
        p->networkOnlinePath = Text(na[kOnlinePath]);
      }
    });
    if (declared_) declarations::CheckReferences(*this, *p);
  }

  // The children of a scalar tag or of element `element` of an array: none,
  // or the one <Generator>.
  void Generators(const xml::Node& n, int element, Tag* t) {
    const xml::Mark& m = n.Marked();
    if (m.children == 0 && !m.hasText) return;  // nearly every tag: nothing to check
    CheckChildren(n, {"Generator"});
    if (!m.children) return;
    declarations::ReadGenerator(*this, n, element, t);
    declared_ = true;
  }

  // Parses the value `f` of the element `n` of a tag; `what` begins a refusal.
  template <class What>
  void Value(const xml::Node& n, const What& what, DataType type, const Field& f, Element* e) {
    std::wstring why;
    if (!ParseElementValue(type, f.value, e, &why)) Fail(n, what() + why);
  }

  // The name `f` of an element of kind `element` (its text made only for a
  // refusal).
  std::wstring Name(const xml::Node& n, const Field& f, const wchar_t* element) {
    if (!f.given) Fail(n, L"<" + std::wstring(element) + L"> has no name");
    if (!IsIdentifier(f.value))
      Fail(n, element + (L" name " + QuotedExcerpt(Text(f))) +
                  L" is not an identifier (letters, digits and _, not starting with a digit, "
                  L"at most 40 characters)");
    return std::wstring(f.value.begin(), f.value.end());  // ASCII, as identifiers are
  }

  static std::wstring Text(const Field& f) { return W(f.value); }
  // The value of `f` in a buffer of the reader's, valid until the next call.
  const std::wstring& Scratch(const Field& f) {
    Widen(f.value, &scratch_);
    return scratch_;
  }

  // An integer attribute of ASCII digits, decimal, "0x" hexadecimal or
  // negative, between lo and hi (hexadecimal may spell the bit pattern).
  long long Number(const xml::Node& n, const Field& f, long long lo, long long hi) {
    const std::string_view text = f.value;
    long long v = 0;
    bool ok = !text.empty();
    size_t k = 0;
    bool negative = false;
    unsigned base = 10;
    if (ok && text[0] == '-') {
      negative = true;
      k = 1;
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
      base = 16;
      k = 2;
    }
    if (k >= text.size()) ok = false;
    for (; ok && k < text.size(); ++k) {
      // ASCII digits only (a byte of a character beyond ASCII is none).
      const char c = text[k];
      unsigned d = c >= '0' && c <= '9'   ? static_cast<unsigned>(c - '0')
                   : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                   : c >= 'A' && c <= 'F' ? static_cast<unsigned>(c - 'A' + 10)
                                          : 99;
      if (d >= base || v > 0xFFFFFFFFll)
        ok = false;
      else
        v = v * base + d;
    }
    if (ok && base == 16 && hi == INT32_MAX && v > hi && v <= 0xFFFFFFFFll) v -= 0x100000000ll;
    if (ok && base == 16 && hi == INT16_MAX && v > hi && v <= 0xFFFFll) v -= 0x10000ll;
    if (negative) v = -v;
    if (!ok || v < lo || v > hi)
      Fail(n, L"attribute " + W(f.name) + L"=" + QuotedExcerpt(W(text)) +
                  L" is not a number between " + std::to_wstring(lo) + L" and " +
                  std::to_wstring(hi));
    return v;
  }
  int32_t Int(const xml::Node& n, const Field& f, int32_t dflt) {
    if (!f.given) return dflt;
    return static_cast<int32_t>(Number(n, f, INT32_MIN, INT32_MAX));
  }
  int16_t Short(const xml::Node& n, const Field& f) {
    if (!f.given) return 0;
    return static_cast<int16_t>(Number(n, f, INT16_MIN, INT16_MAX));
  }
  bool Bool(const xml::Node& n, const Field& f, bool dflt) {
    if (!f.given) return dflt;
    if (f.value == "true" || f.value == "1") return true;
    if (f.value == "false" || f.value == "0") return false;
    Fail(n,
         L"attribute " + W(f.name) + L"=" + QuotedExcerpt(W(f.value)) + L" is not true or false");
  }
  template <size_t N>
  int32_t Choice(const xml::Node& n, const Field& f, const wchar_t* const (&names)[N],
                 int32_t dflt) {
    if (!f.given) return dflt;
    const std::wstring& t = Scratch(f);
    int32_t k = 0;
    std::wstring all;
    for (const wchar_t* name : names) {
      if (t == name) return k;
      all += (k ? L", " : L"") + std::wstring(name);
      ++k;
    }
    Fail(n, L"attribute " + W(f.name) + L"=" + QuotedExcerpt(t) + L" is not one of " + all);
  }

  // The attributes of `n` by their index in `names`, refusing any other (a
  // repeated one the XML scanner refused already).
  template <size_t N>
  Fields<N> Attributes(const xml::Node& n, const NameSet<N>& names) {
    Fields<N> out(names);
    for (xml::Attr a = n.FirstAttribute(); a; a = a.Next()) {
      const std::string_view name = a.Name();
      const size_t k = names.Find(name);
      if (k == N) Fail(n, L"<" + W(n.Name()) + L"> has an unknown attribute '" + W(name) + L"'");
      out.Set(k, a.Value());
    }
    return out;
  }

  using Allowed = std::initializer_list<std::string_view>;

  // Refuses text and unknown element children of `n` (with none allowed,
  // every child), whichever comes first.
  void CheckChildren(const xml::Node& n, Allowed allowed) {
    const xml::Mark& m = n.Marked();
    if (m.children == 0 && !m.hasText) return;
    size_t k = 0;
    for (xml::Node c = n.FirstChild();; c = c.Next(), ++k) {
      CheckChild(n, allowed, c, k);
      if (!c) break;
    }
  }
  // Refuses text before the child `c` of `n` (null past the last), the k-th
  // one, and `c` itself when it is not allowed.
  void CheckChild(const xml::Node& n, Allowed allowed, const xml::Node& c, size_t k) {
    const xml::Mark& m = n.Marked();
    if (m.hasText && m.textAfter == k)
      Fail(n, L"<" + W(n.Name()) + L"> holds text, which the format does not use");
    if (!c) return;
    const std::string_view name = c.Name();
    for (const std::string_view a : allowed)
      if (a.size() == name.size() && Same(a.data(), name.data(), a.size())) return;
    Fail(c, L"unknown element <" + W(name) + L"> in <" + W(n.Name()) + L">");
  }
  // Calls each(c) for the element children `c` of `n` in order, after
  // CheckChildren would have: the children are checked as they come, and all
  // of them before anything `each` throws goes on.
  template <class Each>
  void ForChildren(const xml::Node& n, Allowed allowed, Each each) {
    try {
      size_t k = 0;
      for (xml::Node c = n.FirstChild();; c = c.Next(), ++k) {
        CheckChild(n, allowed, c, k);
        if (!c) break;
        each(c);
      }
    } catch (...) {
      CheckChildren(n, allowed);
      throw;
    }
  }

  // The line of `offset`: from the document once parsed (the bytes are
  // changed then), otherwise from an index made on the first call.
  int LineAt(ptrdiff_t offset) const {
    const size_t at = std::min(buf_.size(), static_cast<size_t>(std::max<ptrdiff_t>(offset, 0)));
    if (parsed_) return doc_.Line(at);
    if (!lines_) lines_.emplace(buf_);
    return lines_->LineAt(at);
  }
  std::wstring Where(int line) const { return source_ + L":" + std::to_wstring(line) + L": "; }

  std::string buf_;
  std::wstring source_;
  xml::Document doc_;
  bool parsed_ = false;
  mutable std::optional<xml::LineIndex> lines_;
  std::wstring scratch_;
  std::wstring folder_;
  bool declared_ = false;  // a generator was read
};

Project Load(std::string data, const std::wstring& source, const std::wstring& folder = {}) {
  Reader reader(std::move(data), source, folder);
  return reader.ReadProject(reader.Parse());
}

}  // namespace

Project LoadProjectFile(const std::wstring& path) {
  return Load(ReadWholeFile(path), path, declarations::FolderOf(path));
}

namespace {
// The UTF-8 of a document given as wide text; a unit that UTF-8 cannot carry
// is refused at its line, as a bad byte in a file is.
std::string DocumentBytes(std::wstring_view text, const std::wstring& source) {
  std::string bytes;
  const platform_utf8::Stop stop = platform_utf8::Encode(text, &bytes);
  if (stop) Reader(bytes, source).FailAt(static_cast<ptrdiff_t>(bytes.size()), Unencodable(stop));
  return bytes;
}
}  // namespace

Project LoadProjectText(const std::wstring& text, const std::wstring& source) {
  return Load(DocumentBytes(text, source), source);
}

namespace {
ImportSet ParseImport(std::string data, const std::wstring& source, bool allowFragment,
                      const std::wstring& folder = {}) {
  Reader reader(std::move(data), source, folder);
  const xml::Node root = reader.Parse();
  ImportSet set;
  if (root.Name() == "VardelProject") {
    Project p = reader.ReadProject(root, &set.tagLines);
    set.tags = std::move(p.tags);
    set.buses = std::move(p.buses);
    return set;
  }
  if (allowFragment && root.Name() == "Tags") {
    set.tags = reader.ReadTags(root, &set.tagLines);
    return set;
  }
  if (allowFragment && root.Name() == "Tag") {
    set.tags.push_back(reader.ReadTag(root));
    set.tags.back().uid = 1;
    set.tagLines.push_back(reader.Line(root));
    return set;
  }
  reader.Fail(root, L"the root element is <" + W(root.Name()) + L">, not <VardelProject>" +
                        (allowFragment ? L", <Tags> or <Tag>" : L""));
}
}  // namespace

ImportSet ParseImportText(std::wstring_view text, const std::wstring& source, bool allowFragment) {
  return ParseImport(DocumentBytes(text, source), source, allowFragment);
}

ImportSet ParseImportFile(const std::wstring& path) {
  return ParseImport(ReadWholeFile(path), path, false, declarations::FolderOf(path));
}

}  // namespace vardel_format
