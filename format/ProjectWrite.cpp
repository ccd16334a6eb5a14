// Project files: writing in the fixed layout.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "format/Declarations.h"
#include "format/FileIO.h"
#include "format/Project.h"
#include "format/ValueText.h"
#include "format/XmlWriter.h"
#include "platform/attributes.h"

namespace vardel_format {

namespace {

// Text attributes go straight from the wide text into the document (see
// xml::AppendAttributeValue), numbers through std::to_chars.
void SetIf(xml::Writer& w, std::string_view name, const std::wstring& v) {
  if (!v.empty()) w.Attribute(name, v);
}
void SetIf(xml::Writer& w, std::string_view name, long long v, long long dflt) {
  if (v != dflt) w.Attribute(name, v);
}
void SetFlag(xml::Writer& w, std::string_view name, bool v, bool dflt) {
  if (v != dflt) w.Attribute(name, v ? "true" : "false");
}

// A tag's and an element's attributes go into the document at once
// (xml::Writer::Attributes and Leaf), in room made for all of them.
using Run = xml::Writer::Run;

// The room of a text attribute; of a value (a STRING's text, or a number)
// as the file stores it.
std::size_t Room(std::string_view name, std::wstring_view text) {
  return xml::Writer::RoomFor(name, xml::detail::MostBytes(text.size()));
}
std::size_t ValueRoom(std::string_view name, DataType type, const Element& e) {
  return type == DataType::String ? Room(name, e.s) : xml::Writer::RoomFor(name, kNumberTextBytes);
}

// An element's value as the file stores it.
VARDEL_ALWAYS_INLINE void SetValue(Run& r, std::string_view name, DataType type, const Element& e) {
  if (type == DataType::String) return r.Attribute(name, e.s);
  r.Printed(name, [&](char* text) { return NumberText(type, e, text); });
}

// Whether an element holds the default value (its comment aside), which the
// file leaves out: -0.0 is not the default, its bits are not those of 0.0.
bool DefaultValue(const Element& e) {
  uint32_t bits;
  std::memcpy(&bits, &e.r, sizeof bits);
  return e.i == 0 && bits == 0 && e.s.empty();
}

// An element of an array: its value unless the default, its comment.
struct ElementAttributes {
  const Tag& t;
  const Element& e;
  const bool value = !DefaultValue(e);

  std::size_t Most() const {
    return (value ? ValueRoom("value", t.type, e) : 0) + Room("comment", e.comment);
  }
  VARDEL_ALWAYS_INLINE void operator()(Run& r) const {
    if (value) SetValue(r, "value", t.type, e);
    if (!e.comment.empty()) r.Attribute("comment", e.comment);
  }
};

// A type's name as the document holds it (ASCII, at most 8 letters), made
// once from TypeName (with its "?" for a value beyond the types): put as one
// 8-byte copy.
struct TypeWord {
  char text[8];
  std::size_t size;
};
const TypeWord& TypeWordOf(DataType type) {
  constexpr std::size_t kTypes = static_cast<std::size_t>(DataType::String) + 1;
  static const std::array<TypeWord, kTypes + 1> words = [] {
    std::array<TypeWord, kTypes + 1> made{};
    for (std::size_t k = 0; k <= kTypes; ++k) {
      const std::string word = ToUtf8(TypeName(static_cast<DataType>(k)));
      made[k].size = std::min(word.size(), sizeof made[k].text);
      std::memcpy(made[k].text, word.data(), made[k].size);
    }
    return made;
  }();
  return words[std::min(static_cast<std::size_t>(type), kTypes)];
}

// A tag's own attributes.
struct TagAttributes {
  const Tag& t;
  const TypeWord& type = TypeWordOf(t.type);
  const std::wstring_view access =
      t.access != Access::ReadWrite ? AccessName(t.access) : std::wstring_view();
  // A scalar's value unless the default with no element comment.
  const bool value = t.dim == 0 && !(DefaultValue(t.elements[0]) && t.elements[0].comment.empty());

  std::size_t Most() const {
    return xml::Writer::RoomFor("name", xml::detail::MostBytes(t.name.size())) +
           xml::Writer::RoomFor("type", sizeof type.text) +
           xml::Writer::RoomFor("dim", xml::Writer::kDecimalBytes) +
           (value ? ValueRoom("value", t.type, t.elements[0]) : 0) + Room("comment", t.comment) +
           Room("access", access) + (t.force ? ValueRoom("force", t.type, *t.force) : 0);
  }
  VARDEL_ALWAYS_INLINE void operator()(Run& r) const {
    // An identifier's bytes as they are; other text as wide text, which
    // the writer encodes (and refuses where a file cannot hold it).
    if (t.name.IsAscii())
      r.Attribute("name", t.name.Bytes());
    else
      r.Attribute("name", t.name.Wide());
    r.Printed("type", [&](char* p) {
      std::memcpy(p, type.text, sizeof type.text);
      return p + type.size;
    });
    if (t.dim > 0) r.Attribute("dim", t.dim);
    if (value) SetValue(r, "value", t.type, t.elements[0]);
    if (!t.comment.empty()) r.Attribute("comment", t.comment);
    if (!access.empty()) r.Attribute("access", access);
    if (t.force) SetValue(r, "force", t.type, *t.force);
  }
};

// A tag: a scalar without generators (the common shape) and an element
// without them each as one element without children; otherwise the
// elements or the generator inside.
void WriteTag(xml::Writer& w, const Tag& t) {
  // The model's rule that everything below reads by: a scalar holds one
  // element, an array one per index. A tag built otherwise is refused, not
  // read past its elements.
  const size_t expected = t.dim > 0 ? static_cast<size_t>(t.dim) : 1;
  if (t.dim < 0 || t.elements.size() != expected)
    throw Error(kErrInvalidArg, L"tag " + t.name.Wide() + L" holds " +
                                    std::to_wstring(t.elements.size()) + L" elements; " +
                                    (t.dim > 0 ? L"an array of " + std::to_wstring(t.dim) +
                                                     L" holds " + std::to_wstring(t.dim)
                                               : std::wstring(L"a scalar holds one")));
  const TagAttributes tag{t};
  if (t.dim == 0 && !t.generators) return w.Leaf("Tag", tag.Most(), tag);
  w.Open("Tag");
  w.Attributes(tag.Most(), tag);
  if (t.dim == 0) {
    declarations::WriteGenerator(w, t, 0);
  } else {
    for (const Element& e : t.elements) {
      const ElementAttributes element{t, e};
      if (!t.generators) {
        w.Leaf("Element", element.Most(), element);
        continue;
      }
      w.Open("Element");
      w.Attributes(element.Most(), element);
      declarations::WriteGenerator(w, t, static_cast<int>(&e - t.elements.data()));
      w.Close();
    }
  }
  w.Close();
}

// Enough room for most documents without copying them as they grow: a tag
// takes about 100 bytes in the usual files. Only reserved, not touched.
size_t SizeEstimate(const Project& p) { return 4096 + p.tags.size() * 160; }

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

void Write(const Project& p, xml::Writer& w) {
  w.Open("VardelProject");
  w.Attribute("formatVersion", p.formatVersion);
  SetIf(w, "revision", p.revision);
  w.Open("Controller");
  w.Attribute("name", p.name);
  SetIf(w, "description", p.description);
  SetIf(w, "processorType", p.processorType, 0);
  SetIf(w, "processorTypeString", p.processorTypeString);
  SetIf(w, "processorTypeDescription", p.processorTypeDescription);
  SetIf(w, "projectCommPath", p.projectCommPath);
  if (p.mode != 0 && p.mode >= 0 && p.mode <= 2) w.Attribute("mode", kModeNames[p.mode]);
  if (p.keySwitch != 2 && p.keySwitch >= 0 && p.keySwitch <= 2)
    w.Attribute("keySwitch", kKeySwitchNames[p.keySwitch]);
  SetIf(w, "deviceName", p.deviceName);
  SetIf(w, "productCode", p.productCode, 0);
  SetIf(w, "productRev", p.productRev, 0);
  SetIf(w, "deviceVendor", p.deviceVendor, 0);
  SetIf(w, "serialNumber", p.serialNumber, 0);
  SetIf(w, "deviceType", p.deviceType, 0);
  SetIf(w, "rootModuleUId", p.rootModuleUId, 0);
  SetIf(w, "systemTaskBandwidth", p.systemTaskBandwidth, 20);
  SetIf(w, "powerLossProgram", p.powerLossProgram);
  SetIf(w, "majorFaultProgram", p.majorFaultProgram);
  SetIf(w, "errorValueString", p.errorValueString);
  SetFlag(w, "eventsEnabled", p.eventsEnabled, false);
  SetFlag(w, "autoFlushEvents", p.autoFlushEvents, true);
  SetIf(w, "eventMask", p.eventMask, 0);
  SetFlag(w, "ioForcesEnabled", p.ioForcesEnabled, false);
  SetFlag(w, "sfcForcesEnabled", p.sfcForcesEnabled, false);
  SetFlag(w, "sfcForcesExist", p.sfcForcesExist, false);
  SetIf(w, "faultState", p.faultState, 0);
  SetIf(w, "deniedRights", p.deniedRights, 0);
  if (!p.tags.empty()) {
    w.Open("Tags");
    for (const Tag& t : p.tags) WriteTag(w, t);
    w.Close();
  }
  if (!p.programs.empty()) {
    w.Open("Programs");
    for (const Program& g : p.programs) {
      w.Open("Program");
      w.Attribute("name", g.name);
      SetFlag(w, "pendingEdits", g.pendingEdits, false);
      SetFlag(w, "acceptedEdits", g.acceptedEdits, false);
      w.Close();
    }
    w.Close();
  }
  if (!p.buses.empty()) {
    w.Open("Buses");
    for (const Bus& b : p.buses) {
      w.Open("Bus");
      w.Attribute("name", b.name);
      w.Attribute("kind", BusKindName(b.kind));
      w.Attribute("size", b.size);
      if (b.firstAddress != L"0") w.Attribute("firstAddress", b.firstAddress);
      SetFlag(w, "reservedAddress", b.reservedAddress, false);
      SetIf(w, "upstreamEntry", b.upstreamEntry, -1);
      SetIf(w, "upstreamPort", b.upstreamPort, 0);
      for (const BusEntry& e : b.entries) {
        w.Open("Entry");
        w.Attribute("address", e.address);
        w.Attribute("module", e.module);
        SetIf(w, "type", e.type, 0);
        SetIf(w, "size", e.size, 1);
        SetIf(w, "major", e.major, 0);
        SetIf(w, "minor", e.minor, 0);
        w.Close();
      }
      w.Close();
    }
    w.Close();
  }
  if (p.hasNetworkConfiguration || !p.networkConfigFile.empty() || !p.networkOnlinePath.empty()) {
    w.Open("NetworkConfiguration");
    SetIf(w, "file", p.networkConfigFile);
    SetIf(w, "onlinePath", p.networkOnlinePath);
    w.Close();
  }
  if (p.scenario) declarations::WriteScenario(w, *p.scenario, p.tags);
}

std::string Serialize(const Project& p) {
  xml::Writer w(kDeclaration);
  w.Reserve(SizeEstimate(p));
  Write(p, w);
  return w.Finish();
}

// A save hands the document to the file in pieces that stay in the caches,
// instead of a buffer of the whole file that is fresh memory every time.
constexpr std::size_t kSaveChunk = std::size_t{1} << 20;

}  // namespace

std::string ProjectToUtf8(const Project& project) { return Serialize(project); }

std::wstring ProjectToText(const Project& project) { return FromUtf8(Serialize(project)); }

void SaveProjectFile(const Project& project, const std::wstring& path) {
  if (path.empty()) throw Error(kErrInvalidArg, L"no file name given");
  WriteFileAtomic(path, [&](ByteSink& sink) {
    xml::Writer w(
        kDeclaration, [&](std::string_view bytes) { sink.Put(bytes); }, kSaveChunk);
    Write(project, w);
    w.Finish();
  });
}

}  // namespace vardel_format
