// Project files: writing in the fixed layout.
#include <cstring>

#include "format/Declarations.h"
#include "format/FileIO.h"
#include "format/Project.h"
#include "format/ValueText.h"
#include "format/XmlWriter.h"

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

// An element's value as the file stores it.
void SetValue(xml::Writer& w, std::string_view name, DataType type, const Element& e) {
  if (type == DataType::String) return w.Attribute(name, e.s);
  w.Printed(name, kNumberTextBytes, [&](char* text) { return NumberText(type, e, text); });
}

// Whether an element holds the default value (its comment aside), which the
// file leaves out: -0.0 is not the default, its bits are not those of 0.0.
bool DefaultValue(const Element& e) {
  uint32_t bits;
  std::memcpy(&bits, &e.r, sizeof bits);
  return e.i == 0 && bits == 0 && e.s.empty();
}

void WriteTag(xml::Writer& w, const Tag& t) {
  w.Open("Tag");
  w.Attribute("name", t.name);
  w.Attribute("type", TypeName(t.type));
  if (t.dim > 0) w.Attribute("dim", t.dim);
  const Element& first = t.elements[0];
  if (t.dim == 0 && !(DefaultValue(first) && first.comment.empty()))
    SetValue(w, "value", t.type, first);
  SetIf(w, "comment", t.comment);
  if (t.access != Access::ReadWrite) w.Attribute("access", AccessName(t.access));
  if (t.force) SetValue(w, "force", t.type, *t.force);
  if (t.dim == 0 && t.generators) declarations::WriteGenerator(w, t, 0);
  if (t.dim > 0) {
    for (const Element& e : t.elements) {
      w.Open("Element");
      if (!DefaultValue(e)) SetValue(w, "value", t.type, e);
      SetIf(w, "comment", e.comment);
      if (t.generators)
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
