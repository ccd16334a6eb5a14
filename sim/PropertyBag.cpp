#include "sim/PropertyBag.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace vardel_sim {
namespace {

using std::to_wstring;

// A tag, or one element of it, as an operand names it.
struct TagOperand {
  ProjectState& state;
  Tag& tag;
  int first;
  int count;
  bool element;
  const std::wstring& object;  // the operand as given
};

// One property of a scope: how it reads, and how it is set (null: it
// cannot be). NamedList finds a row by name (ASCII case fold) in constant
// time and keeps the rows in GetPropertyList's order.
template <typename Subject>
struct PropertyRow {
  const wchar_t* name;
  std::wstring (*read)(const Subject&);
  void (*write)(Subject&, const std::wstring& value);
};
template <typename Subject>
using PropertyTable = NamedList<PropertyRow<Subject>>;

const wchar_t kGet[] = L"GetProperty";
const wchar_t kSet[] = L"SetProperty";

// A text field of the project that SetProperty sets.
template <std::wstring Project::*field>
void SetText(ProjectState& s, const std::wstring& value) {
  s.project.*field = Storable(value, kSet);
  s.dirty = true;
}

const PropertyTable<ProjectState>& ControllerRows() {
  static const PropertyTable<ProjectState> rows = {
      {L"Name", [](const ProjectState& s) { return s.project.name; },
       [](ProjectState& s, const std::wstring& v) {
         s.project.name = Identifier(v, kSet);
         s.dirty = true;
       }},
      {L"Description", [](const ProjectState& s) { return s.project.description; },
       &SetText<&Project::description>},
      {L"FilePath", [](const ProjectState& s) { return s.filePath; }, nullptr},
      {L"ProcessorType", [](const ProjectState& s) { return to_wstring(s.project.processorType); },
       nullptr},
      {L"ProcessorTypeString", [](const ProjectState& s) { return s.project.processorTypeString; },
       nullptr},
      {L"ProcessorTypeDescription",
       [](const ProjectState& s) { return s.project.processorTypeDescription; }, nullptr},
      {L"CurrentCommPath", [](const ProjectState& s) { return s.currentCommPath; },
       [](ProjectState& s, const std::wstring& v) {
         NeedOffline(s, kSet);
         s.currentCommPath = v;
       }},
      {L"ProjectCommPath", [](const ProjectState& s) { return s.project.projectCommPath; },
       &SetText<&Project::projectCommPath>},
      {L"Mode",
       [](const ProjectState& s) {
         const int32_t mode = s.project.mode;
         return std::wstring(kModeNames[mode >= 0 && mode <= 2 ? mode : 0]);
       },
       nullptr},
      {L"KeySwitch",
       [](const ProjectState& s) {
         const int32_t key = s.project.keySwitch;
         return std::wstring(kKeySwitchNames[key >= 0 && key <= 2 ? key : 2]);
       },
       nullptr},
      {L"ConnectedState",
       [](const ProjectState& s) { return to_wstring(static_cast<int32_t>(s.connected)); },
       nullptr},
      {L"DeviceName", [](const ProjectState& s) { return s.project.deviceName; },
       &SetText<&Project::deviceName>},
      {L"SerialNumber", [](const ProjectState& s) { return to_wstring(s.project.serialNumber); },
       nullptr},
      {L"Revision", [](const ProjectState& s) { return s.project.revision; },
       &SetText<&Project::revision>},
      {L"EventsEnabled",
       [](const ProjectState& s) {
         return std::wstring(s.project.eventsEnabled ? L"true" : L"false");
       },
       nullptr},
      {L"EventMask", [](const ProjectState& s) { return to_wstring(s.project.eventMask); },
       nullptr},
      {L"ErrorValueString", [](const ProjectState& s) { return s.project.errorValueString; },
       &SetText<&Project::errorValueString>},
      {L"NetworkConfigFile", [](const ProjectState& s) { return s.project.networkConfigFile; },
       &SetText<&Project::networkConfigFile>},
      {L"TagCount", [](const ProjectState& s) { return to_wstring(s.project.tags.size()); },
       nullptr},
      {L"BusCount", [](const ProjectState& s) { return to_wstring(s.project.buses.size()); },
       nullptr},
  };
  return rows;
}

// A value of the tag's type in the file grammar, or a refusal naming the operand.
Element ParsedValue(const TagOperand& o, const std::wstring& value, const Element& start) {
  Element e = start;
  std::wstring why;
  if (!ParseElementValue(o.tag.type, value, &e, &why))
    Refuse(kErrInvalidArg, std::wstring(kSet) + L": " + o.object + L": " + why);
  return e;
}

const PropertyTable<TagOperand>& TagRows() {
  static const PropertyTable<TagOperand> rows = {
      {L"Name",
       [](const TagOperand& o) {
         return o.element ? o.tag.name + L"[" + to_wstring(o.first) + L"]" : o.tag.name.Wide();
       },
       nullptr},
      {L"DataType",
       [](const TagOperand& o) {
         const Tag& t = o.tag;
         return std::wstring(TypeName(t.type)) +
                (t.dim && !o.element ? L"[" + to_wstring(t.dim) + L"]" : L"");
       },
       nullptr},
      {L"Dimension", [](const TagOperand& o) { return to_wstring(o.element ? 0 : o.tag.dim); },
       nullptr},
      {L"Value",
       [](const TagOperand& o) {
         const Tag& t = o.tag;
         return FormatElements(t, o.first, o.count, t.dim > 0 && !o.element,
                               t.type == DataType::String ? 5 : 0);
       },
       [](TagOperand& o, const std::wstring& v) {
         Tag& t = o.tag;
         if (t.dim > 0 && !o.element)
           Refuse(kErrInvalidArg, std::wstring(kSet) + L": set the elements of array '" + t.name +
                                      L"' one by one (" + t.name + L"[0], ...)");
         Element& e = t.elements[static_cast<size_t>(o.first)];
         const Element value = ParsedValue(o, v, e);
         o.state.ValuesChanging(&t);
         e = value;
         o.state.dirty = true;
         o.state.ValuesChanged(&t);
       }},
      {L"Comment",
       [](const TagOperand& o) {
         return o.element ? o.tag.elements[static_cast<size_t>(o.first)].comment : o.tag.comment;
       },
       [](TagOperand& o, const std::wstring& v) {
         (o.element ? o.tag.elements[static_cast<size_t>(o.first)].comment : o.tag.comment) =
             Storable(v, kSet);
         o.state.dirty = true;
       }},
      {L"ExternalAccess",
       [](const TagOperand& o) { return std::wstring(AccessName(o.tag.access)); },
       [](TagOperand& o, const std::wstring& v) {
         if (!ParseAccessName(v, &o.tag.access))
           Refuse(kErrInvalidArg, std::wstring(kSet) + L": " + QuotedExcerpt(v) +
                                      L" is not ReadWrite, ReadOnly or None");
         o.state.dirty = true;
       }},
      {L"UId", [](const TagOperand& o) { return to_wstring(o.tag.uid); }, nullptr},
      {L"Forced",
       [](const TagOperand& o) { return std::wstring(o.tag.force ? L"true" : L"false"); }, nullptr},
      {L"Force",
       [](const TagOperand& o) {
         return o.tag.force ? ElementValueText(o.tag.type, *o.tag.force) : std::wstring();
       },
       [](TagOperand& o, const std::wstring& v) {
         Tag& t = o.tag;
         if (v.empty()) {
           t.force.reset();
         } else {
           if (t.dim > 0 || t.type == DataType::String)
             Refuse(kErrInvalidArg, std::wstring(kSet) +
                                        L": only a scalar BOOL, SINT, INT, DINT or REAL can be "
                                        L"forced");
           t.force = ParsedValue(o, v, Element());
         }
         o.state.dirty = true;
       }},
  };
  return rows;
}

const PropertyTable<Bus>& BusRows() {
  static const PropertyTable<Bus> rows = {
      {L"Name", [](const Bus& b) { return b.name; }, nullptr},
      {L"Kind", [](const Bus& b) { return std::wstring(BusKindName(b.kind)); }, nullptr},
      {L"Size", [](const Bus& b) { return to_wstring(b.size); }, nullptr},
      {L"FirstAddress", [](const Bus& b) { return b.firstAddress; }, nullptr},
      {L"Count", [](const Bus& b) { return to_wstring(b.entries.size()); }, nullptr},
  };
  return rows;
}

template <typename Subject>
std::vector<std::wstring> Names(const PropertyTable<Subject>& rows) {
  std::vector<std::wstring> names;
  for (const auto& r : rows) names.push_back(r.name);
  return names;
}
const std::vector<std::wstring>& ControllerProperties() {
  static const std::vector<std::wstring> names = Names(ControllerRows());
  return names;
}
const std::vector<std::wstring>& TagProperties() {
  static const std::vector<std::wstring> names = Names(TagRows());
  return names;
}
const std::vector<std::wstring>& BusProperties() {
  static const std::vector<std::wstring> names = Names(BusRows());
  return names;
}

TagOperand Operand(ProjectState& s, const std::wstring& object, const wchar_t* member) {
  int first, count;
  Tag& t = ResolveOperand(s.project, object, &first, &count, member);
  return TagOperand{s, t, first, count, object.find(L'[') != std::wstring::npos, object};
}
Bus& BusNamed(ProjectState& s, const std::wstring& name, const wchar_t* member) {
  Bus* b = FindBus(s.project, name);
  if (!b)
    Refuse(kErrNotFound,
           std::wstring(member) + L": there is no bus '" + name + L"' in " + Who(s.project));
  return *b;
}
[[noreturn]] void UnknownScope(const wchar_t* member, LONG scope) {
  Refuse(kErrInvalidArg, std::wstring(member) + L": scope " + to_wstring(scope) +
                             L" is not 0 (controller), 1 (tag) or 2 (bus)");
}

// The names GetPropertyEnum lists for one scope, by what is asked for.
template <typename Subject>
struct EnumRow {
  const wchar_t* name;
  std::vector<std::wstring> (*list)(const Subject&);
};
template <typename Subject>
using EnumTable = NamedList<EnumRow<Subject>>;

const EnumTable<Project>& ControllerEnums() {
  static const EnumTable<Project> rows = {
      {L"Tags",
       [](const Project& p) {
         std::vector<std::wstring> items;
         items.reserve(p.tags.size());
         for (const Tag& t : p.tags) items.push_back(t.name.Wide());
         return items;
       }},
      {L"Buses",
       [](const Project& p) {
         std::vector<std::wstring> items;
         for (const Bus& b : p.buses) items.push_back(b.name);
         return items;
       }},
      {L"Programs",
       [](const Project& p) {
         std::vector<std::wstring> items;
         for (const Program& g : p.programs) items.push_back(g.name);
         return items;
       }},
      {L"Properties", [](const Project&) { return ControllerProperties(); }},
  };
  return rows;
}
const EnumTable<Tag>& TagEnums() {
  static const EnumTable<Tag> rows = {
      {L"Elements",
       [](const Tag& t) {
         std::vector<std::wstring> items;
         if (t.dim == 0)
           items.push_back(t.name.Wide());
         else
           for (int k = 0; k < t.dim; ++k) items.push_back(t.name + L"[" + to_wstring(k) + L"]");
         return items;
       }},
      {L"Properties", [](const Tag&) { return TagProperties(); }},
  };
  return rows;
}
const EnumTable<Bus>& BusEnums() {
  static const EnumTable<Bus> rows = {
      {L"Entries",
       [](const Bus& b) {
         std::vector<std::wstring> items;
         for (const BusEntry& e : b.entries) items.push_back(e.address);
         return items;
       }},
      {L"Properties", [](const Bus&) { return BusProperties(); }},
  };
  return rows;
}

}  // namespace

std::wstring ReadProperty(ProjectState& s, LONG scope, const std::wstring& object,
                          const std::wstring& property) {
  if (scope == 0) {
    if (const auto* row = ControllerRows().Find(property)) return row->read(s);
  } else if (scope == 1) {
    const TagOperand o = Operand(s, object, kGet);
    if (const auto* row = TagRows().Find(property)) return row->read(o);
  } else if (scope == 2) {
    const Bus& b = BusNamed(s, object, kGet);
    if (const auto* row = BusRows().Find(property)) return row->read(b);
  } else {
    UnknownScope(kGet, scope);
  }
  Refuse(kErrNotFound,
         L"GetProperty: there is no property '" + property + L"' (GetPropertyList lists them)");
}

void WriteProperty(ProjectState& s, LONG scope, const std::wstring& object,
                   const std::wstring& property, const std::wstring& value) {
  if (scope == 0) {
    const auto* row = ControllerRows().Find(property);
    if (row && row->write) return row->write(s, value);
  } else if (scope == 1) {
    TagOperand o = Operand(s, object, kSet);
    const auto* row = TagRows().Find(property);
    if (row && row->write) return row->write(o, value);
  } else if (scope == 2) {
    BusNamed(s, object, kSet);
  } else {
    UnknownScope(kSet, scope);
  }
  Refuse(kErrAccessDenied,
         L"SetProperty: property '" + property + L"' cannot be set (or does not exist)");
}

std::wstring PropertyList(const std::wstring& cls) {
  struct ClassRow {
    const wchar_t* name;
    const std::vector<std::wstring>& (*names)();
  };
  static const NamedList<ClassRow> classes = {
      {L"", &ControllerProperties},
      {L"Controller", &ControllerProperties},
      {L"Tag", &TagProperties},
      {L"Bus", &BusProperties},
  };
  const ClassRow* row = classes.Find(cls);
  if (!row)
    Refuse(kErrInvalidArg, L"GetPropertyList: '" + cls + L"' is not Controller, Tag or Bus");
  std::wstring out;
  for (const auto& n : row->names()) out += n + L"\n";
  return out;
}

std::vector<std::wstring> PropertyEnum(ProjectState& s, LONG scope, const std::wstring& object,
                                       const std::wstring& property, LONG max, bool sorted) {
  if (max < 0)
    Refuse(kErrInvalidArg, L"GetPropertyEnum: the maximum count must be 0 (all) or more");
  const wchar_t* m = L"GetPropertyEnum";
  std::optional<std::vector<std::wstring>> items;
  if (scope == 0) {
    if (const auto* row = ControllerEnums().Find(property)) items = row->list(s.project);
  } else if (scope == 1) {
    const TagOperand o = Operand(s, object, m);
    if (const auto* row = TagEnums().Find(property)) items = row->list(o.tag);
  } else if (scope == 2) {
    const Bus& b = BusNamed(s, object, m);
    if (const auto* row = BusEnums().Find(property)) items = row->list(b);
  } else {
    Refuse(kErrInvalidArg, L"GetPropertyEnum: scope " + to_wstring(scope) + L" is not 0, 1 or 2");
  }
  if (!items)
    Refuse(kErrNotFound, L"GetPropertyEnum: '" + property + L"' cannot be enumerated for scope " +
                             to_wstring(scope));
  if (sorted)
    std::sort(items->begin(), items->end(), [](const std::wstring& a, const std::wstring& b) {
      return std::lexicographical_compare(
          a.begin(), a.end(), b.begin(), b.end(), [](wchar_t x, wchar_t y) {
            return platform_ascii::FoldCase(x) < platform_ascii::FoldCase(y);
          });
    });
  if (max > 0 && items->size() > static_cast<size_t>(max)) items->resize(static_cast<size_t>(max));
  return std::move(*items);
}

}  // namespace vardel_sim
