// Project files: reading, checked completely before anything is returned.
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <optional>
#include <set>

#include "platform/utf8.h"
#include "format/FileIO.h"
#include "format/Project.h"
#include "format/Text.h"
#include "format/XmlDocument.h"

namespace vardel_format {

namespace {

std::wstring W(const char* s) { return FromUtf8(s ? s : ""); }
std::wstring W(const std::string& s) { return FromUtf8(s); }

// The first attribute `name` of `n`, null when there is none.
const xml::Attribute* Find(const xml::Element& n, const char* name) {
  for (const xml::Attribute& a : n.attributes)
    if (a.name == name) return &a;
  return nullptr;
}

// A numeric character reference at text[at] ("&#65;", "&#x41;", the forms
// pugixml expands) that stands for something a project cannot hold: U+0000,
// a surrogate, a value above U+10FFFF. False when there is none at `at`.
bool BadReference(std::string_view text, size_t at, std::wstring* what) {
  char32_t code = 0;
  size_t length = 0;
  if (!xml::NumericReferenceAt(text, at, &code, &length)) return false;
  if (platform_utf8::IsScalar(code) && code != 0) return false;
  std::string ref(text.substr(at, length));
  if (ref.size() > 24) ref = ref.substr(0, 20) + "...";
  *what = L"the character reference '" + FromUtf8(ref) + L"' stands for " +
          (code == 0                          ? L"U+0000, which a project file cannot hold"
           : platform_utf8::IsSurrogate(code) ? L"a surrogate, which is no character"
                                              : L"a value above U+10FFFF, which is no character");
  return true;
}

// The offset of the first character reference that BadReference refuses,
// outside comments, CDATA sections and processing instructions (where "&#"
// is plain text); npos when there is none.
size_t FindBadReference(std::string_view text, std::wstring* what) {
  const auto past = [&](size_t from, const char* end) {
    const size_t e = text.find(end, from);
    return e == std::string_view::npos ? text.size() : e + std::strlen(end);
  };
  bool inTag = false;        // inside <...>, where quotes hold attribute values
  bool declaration = false;  // that tag began with "<!" (DOCTYPE, ENTITY, ...)
  int subset = 0;            // depth of [ ] of a DOCTYPE's internal subset
  char quote = 0;
  for (size_t k = 0; k < text.size();) {
    const char c = text[k];
    if (c == '&' && BadReference(text, k, what)) return k;
    if (quote) {
      if (c == quote) quote = 0;
    } else if (inTag) {
      if (c == '"' || c == '\'')
        quote = c;
      else if (c == '>')
        inTag = false;
      else if (c == '[' && declaration)
        inTag = false, ++subset;
    } else if (c == '<') {
      if (text.compare(k, 4, "<!--") == 0) {
        k = past(k + 4, "-->");
        continue;
      }
      if (text.compare(k, 9, "<![CDATA[") == 0) {
        k = past(k + 9, "]]>");
        continue;
      }
      if (text.compare(k, 2, "<?") == 0) {
        k = past(k + 2, "?>");
        continue;
      }
      inTag = true;
      declaration = text.compare(k, 2, "<!") == 0;
    } else if (c == ']' && subset > 0) {
      --subset;
      inTag = declaration = true;
    }
    ++k;
  }
  return std::string_view::npos;
}

class Reader {
 public:
  Reader(const std::string& buffer, const std::wstring& source) : buf_(buffer), source_(source) {}

  xml::Element Parse() {
    CheckText();
    xml::Element root;
    xml::ParseError error;
    if (!xml::ParseDocument(buf_, &root, &error)) {
      const std::wstring what = W(error.message);
      if (error.line == 0) throw Error(kErrBadFormat, source_ + L": " + what, 1);
      throw Error(kErrBadFormat, Where(error.line) + what, error.line);
    }
    return root;
  }

  // `tagLines`, when given, receives the source line of each tag.
  Project ReadProject(const xml::Element& root, std::vector<int>* tagLines = nullptr) {
    if (root.name != "VardelProject")
      Fail(root, L"the root element is <" + W(root.name) + L">, not <VardelProject>");
    Attributes(root, {"formatVersion", "revision"});
    Project p;
    if (!Find(root, "formatVersion")) Fail(root, L"<VardelProject> has no formatVersion");
    p.formatVersion = Int(root, "formatVersion", 1);
    if (p.formatVersion != 1)
      Fail(root,
           L"format version " + std::to_wstring(p.formatVersion) + L" is not supported (only 1)");
    p.revision = Text(root, "revision");
    const xml::Element* controller = nullptr;
    for (const xml::Element* n : Children(root, {"Controller"})) {
      if (controller) Fail(*n, L"a second <Controller>");
      controller = n;
    }
    if (!controller) Fail(root, L"<VardelProject> has no <Controller>");
    ReadController(*controller, &p, tagLines);
    return p;
  }

  std::vector<Tag> ReadTags(const xml::Element& tags, std::vector<int>* lines) {
    Attributes(tags, {});
    std::vector<Tag> out;
    std::set<std::wstring> names;
    for (const xml::Element* n : Children(tags, {"Tag"})) {
      Tag t = ReadTag(*n);
      if (!names.insert(Lower(t.name)).second) Fail(*n, L"tag '" + t.name + L"' is declared twice");
      t.uid = static_cast<int32_t>(out.size() + 1);
      out.push_back(std::move(t));
      if (lines) lines->push_back(Line(*n));
    }
    return out;
  }

  Tag ReadTag(const xml::Element& n) {
    Attributes(n, {"name", "type", "dim", "value", "comment", "access", "force"});
    Tag t;
    t.name = Name(n, L"Tag");
    const std::wstring what = L"Tag '" + t.name + L"': ";
    if (!Find(n, "type")) Fail(n, what + L"no type");
    if (!ParseTypeName(Text(n, "type"), &t.type))
      Fail(n, what + L"unknown data type " + QuotedExcerpt(Text(n, "type")) +
                  L" (BOOL, SINT, INT, DINT, REAL or STRING)");
    if (Find(n, "dim")) {
      t.dim = Int(n, "dim", 0);
      if (t.dim < 1 || t.dim > kMaxDim)
        Fail(n, what + L"dim " + std::to_wstring(t.dim) + L" is not between 1 and 10000");
    }
    t.comment = Text(n, "comment");
    if (Find(n, "access") && !ParseAccessName(Text(n, "access"), &t.access))
      Fail(n, what + L"access " + QuotedExcerpt(Text(n, "access")) +
                  L" is not ReadWrite, ReadOnly or None");
    if (t.dim == 0) {
      Element e;
      if (Find(n, "value")) Value(n, what, t.type, Text(n, "value"), &e);
      t.elements.push_back(e);
      Children(n, {});
      if (Find(n, "force")) {
        if (t.type == DataType::String) Fail(n, what + L"a STRING cannot be forced");
        Element f;
        Value(n, what, t.type, Text(n, "force"), &f);
        t.force = f;
      }
    } else {
      if (Find(n, "value")) Fail(n, what + L"an array takes its values from <Element> children");
      if (Find(n, "force")) Fail(n, what + L"an array cannot be forced");
      for (const xml::Element* at : Children(n, {"Element"})) {
        const xml::Element& c = *at;
        Attributes(c, {"value", "comment"});
        Children(c, {});
        if (static_cast<int>(t.elements.size()) == t.dim)
          Fail(c, what + L"more than dim=" + std::to_wstring(t.dim) + L" elements");
        Element e;
        if (Find(c, "value")) Value(c, what, t.type, Text(c, "value"), &e);
        e.comment = Text(c, "comment");
        t.elements.push_back(e);
      }
      if (static_cast<int>(t.elements.size()) != t.dim)
        Fail(n, what + L"dim=" + std::to_wstring(t.dim) + L" but " +
                    std::to_wstring(t.elements.size()) + L" <Element> children");
    }
    return t;
  }

  Bus ReadBus(const xml::Element& n) {
    Attributes(n, {"name", "kind", "size", "firstAddress", "reservedAddress", "upstreamEntry",
                   "upstreamPort"});
    Bus b;
    b.name = Name(n, L"Bus");
    const std::wstring what = L"Bus '" + b.name + L"': ";
    if (!Find(n, "kind") || !ParseBusKind(Text(n, "kind"), &b.kind))
      Fail(n, what + L"kind must be Chassis or Network");
    if (!Find(n, "size")) Fail(n, what + L"no size");
    b.size = Int(n, "size", 0);
    if (Find(n, "firstAddress")) b.firstAddress = Text(n, "firstAddress");
    b.reservedAddress = Bool(n, "reservedAddress", false);
    b.upstreamEntry = Int(n, "upstreamEntry", -1);
    b.upstreamPort = Int(n, "upstreamPort", 0);
    for (const xml::Element* at : Children(n, {"Entry"})) {
      const xml::Element& c = *at;
      Attributes(c, {"address", "module", "type", "size", "major", "minor"});
      Children(c, {});
      BusEntry e;
      if (!Find(c, "address")) Fail(c, what + L"an <Entry> has no address");
      if (!Find(c, "module")) Fail(c, what + L"an <Entry> has no module");
      e.address = Text(c, "address");
      e.module = Text(c, "module");
      e.type = Int(c, "type", 0);
      e.size = Int(c, "size", 1);
      e.major = Int(c, "major", 0);
      e.minor = Int(c, "minor", 0);
      b.entries.push_back(e);
      std::wstring why;
      if (!CheckBus(b, &why) && why.find(L"size ") != 0 && why.find(L"first address") != 0)
        Fail(c, what + why);
    }
    std::wstring why;
    if (!CheckBus(b, &why)) Fail(n, what + why);
    return b;
  }

  int Line(const xml::Element& n) const { return LineAt(static_cast<ptrdiff_t>(n.offset)); }

  [[noreturn]] void Fail(const xml::Element& n, const std::wstring& what) {
    FailAt(static_cast<ptrdiff_t>(n.offset), what);
  }
  [[noreturn]] void FailAt(ptrdiff_t offset, const std::wstring& what) {
    const int line = LineAt(offset);
    throw Error(kErrBadFormat, Where(line) + what, line);
  }

 private:
  void ReadController(const xml::Element& n, Project* p, std::vector<int>* tagLines) {
    Attributes(n, {"name",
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
                   "deniedRights"});
    p->name = Name(n, L"Controller");
    p->description = Text(n, "description");
    p->processorType = Int(n, "processorType", 0);
    p->processorTypeString = Text(n, "processorTypeString");
    p->processorTypeDescription = Text(n, "processorTypeDescription");
    p->projectCommPath = Text(n, "projectCommPath");
    p->mode = Choice(n, "mode", kModeNames, 0);
    p->keySwitch = Choice(n, "keySwitch", kKeySwitchNames, 2);
    p->deviceName = Text(n, "deviceName");
    p->productCode = Short(n, "productCode");
    p->productRev = Short(n, "productRev");
    p->deviceVendor = Short(n, "deviceVendor");
    p->serialNumber = Int(n, "serialNumber", 0);
    p->deviceType = Int(n, "deviceType", 0);
    p->rootModuleUId = Int(n, "rootModuleUId", 0);
    p->systemTaskBandwidth = Int(n, "systemTaskBandwidth", 20);
    p->powerLossProgram = Text(n, "powerLossProgram");
    p->majorFaultProgram = Text(n, "majorFaultProgram");
    p->errorValueString = Text(n, "errorValueString");
    p->eventsEnabled = Bool(n, "eventsEnabled", false);
    p->autoFlushEvents = Bool(n, "autoFlushEvents", true);
    p->eventMask = Int(n, "eventMask", 0);
    p->ioForcesEnabled = Bool(n, "ioForcesEnabled", false);
    p->sfcForcesEnabled = Bool(n, "sfcForcesEnabled", false);
    p->sfcForcesExist = Bool(n, "sfcForcesExist", false);
    p->faultState = Int(n, "faultState", 0);
    p->deniedRights = Int(n, "deniedRights", 0);

    static const char* order[] = {"Tags", "Programs", "Buses", "NetworkConfiguration"};
    int last = -1;
    for (const xml::Element* at :
         Children(n, {"Tags", "Programs", "Buses", "NetworkConfiguration"})) {
      const xml::Element& c = *at;
      int k = 0;
      while (c.name != order[k]) ++k;
      if (k == last) Fail(c, L"a second <" + W(c.name) + L">");
      if (k < last) Fail(c, L"<" + W(c.name) + L"> must come before <" + W(order[last]) + L">");
      last = k;
      if (k == 0) {
        p->tags = ReadTags(c, tagLines);
      } else if (k == 1) {
        Attributes(c, {});
        std::set<std::wstring> names;
        for (const xml::Element* at : Children(c, {"Program"})) {
          const xml::Element& g = *at;
          Attributes(g, {"name", "pendingEdits", "acceptedEdits"});
          Children(g, {});
          Program pr;
          pr.name = Name(g, L"Program");
          if (!names.insert(Lower(pr.name)).second)
            Fail(g, L"program '" + pr.name + L"' is declared twice");
          pr.pendingEdits = Bool(g, "pendingEdits", false);
          pr.acceptedEdits = Bool(g, "acceptedEdits", false);
          p->programs.push_back(pr);
        }
      } else if (k == 2) {
        Attributes(c, {});
        std::set<std::wstring> names;
        std::vector<const xml::Element*> nodes;
        for (const xml::Element* at : Children(c, {"Bus"})) {
          const xml::Element& g = *at;
          nodes.push_back(at);
          Bus b = ReadBus(g);
          if (!names.insert(Lower(b.name)).second)
            Fail(g, L"bus '" + b.name + L"' is declared twice");
          p->buses.push_back(std::move(b));
        }
        // upstreamEntry counts entries over all buses in file order.
        size_t total = 0;
        for (const Bus& bus : p->buses) total += bus.entries.size();
        size_t first = 0;
        for (size_t k = 0; k < p->buses.size(); ++k) {
          const Bus& bus = p->buses[k];
          const xml::Element& at = *nodes[k];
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
      } else {
        Attributes(c, {"file", "onlinePath"});
        Children(c, {});
        p->hasNetworkConfiguration = true;
        p->networkConfigFile = Text(c, "file");
        p->networkOnlinePath = Text(c, "onlinePath");
      }
    }
  }

  void Value(const xml::Element& n, const std::wstring& what, DataType type,
             const std::wstring& text, Element* e) {
    std::wstring why;
    if (!ParseElementValue(type, text, e, &why)) Fail(n, what + why);
  }

  std::wstring Name(const xml::Element& n, const std::wstring& element) {
    if (!Find(n, "name")) Fail(n, L"<" + element + L"> has no name");
    const std::wstring name = Text(n, "name");
    if (!IsIdentifier(name))
      Fail(n, element + L" name " + QuotedExcerpt(name) +
                  L" is not an identifier (letters, digits and _, not starting with a digit, "
                  L"at most 40 characters)");
    return name;
  }

  std::wstring Text(const xml::Element& n, const char* attr) {
    const xml::Attribute* a = Find(n, attr);
    return a ? W(a->value) : std::wstring();
  }

  long long Number(const xml::Element& n, const char* attr, long long lo, long long hi) {
    const std::wstring text = Text(n, attr);
    long long v = 0;
    bool ok = !text.empty();
    size_t k = 0;
    bool negative = false;
    unsigned base = 10;
    if (ok && text[0] == L'-') {
      negative = true;
      k = 1;
    } else if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
      base = 16;
      k = 2;
    }
    if (k >= text.size()) ok = false;
    for (; ok && k < text.size(); ++k) {
      // ASCII digits only (towlower would depend on the locale).
      const wchar_t c = text[k];
      unsigned d = c >= L'0' && c <= L'9'   ? static_cast<unsigned>(c - L'0')
                   : c >= L'a' && c <= L'f' ? static_cast<unsigned>(c - L'a' + 10)
                   : c >= L'A' && c <= L'F' ? static_cast<unsigned>(c - L'A' + 10)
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
      Fail(n, L"attribute " + W(attr) + L"=" + QuotedExcerpt(text) + L" is not a number between " +
                  std::to_wstring(lo) + L" and " + std::to_wstring(hi));
    return v;
  }
  int32_t Int(const xml::Element& n, const char* attr, int32_t dflt) {
    if (!Find(n, attr)) return dflt;
    return static_cast<int32_t>(Number(n, attr, INT32_MIN, INT32_MAX));
  }
  int16_t Short(const xml::Element& n, const char* attr) {
    if (!Find(n, attr)) return 0;
    return static_cast<int16_t>(Number(n, attr, INT16_MIN, INT16_MAX));
  }
  bool Bool(const xml::Element& n, const char* attr, bool dflt) {
    if (!Find(n, attr)) return dflt;
    const std::wstring t = Text(n, attr);
    if (t == L"true" || t == L"1") return true;
    if (t == L"false" || t == L"0") return false;
    Fail(n, L"attribute " + W(attr) + L"=" + QuotedExcerpt(t) + L" is not true or false");
  }
  template <size_t N>
  int32_t Choice(const xml::Element& n, const char* attr, const wchar_t* const (&names)[N],
                 int32_t dflt) {
    if (!Find(n, attr)) return dflt;
    const std::wstring t = Text(n, attr);
    int32_t k = 0;
    std::wstring all;
    for (const wchar_t* name : names) {
      if (t == name) return k;
      all += (k ? L", " : L"") + std::wstring(name);
      ++k;
    }
    Fail(n, L"attribute " + W(attr) + L"=" + QuotedExcerpt(t) + L" is not one of " + all);
  }

  // Refuses attributes outside `allowed` (a repeated one the XML scanner
  // refused already).
  void Attributes(const xml::Element& n, std::initializer_list<const char*> allowed) {
    for (const xml::Attribute& a : n.attributes) {
      bool known = false;
      for (const char* name : allowed) known = known || a.name == name;
      if (!known) Fail(n, L"<" + W(n.name) + L"> has an unknown attribute '" + W(a.name) + L"'");
    }
  }

  // The element children of `n`, refusing text and unknown elements (with
  // none allowed, every child), whichever comes first.
  std::vector<const xml::Element*> Children(const xml::Element& n,
                                            std::initializer_list<const char*> allowed) {
    std::vector<const xml::Element*> out;
    for (size_t k = 0; k <= n.children.size(); ++k) {
      if (n.hasText && n.textAfter == k)
        Fail(n, L"<" + W(n.name) + L"> holds text, which the format does not use");
      if (k == n.children.size()) break;
      const xml::Element& c = n.children[k];
      bool known = false;
      for (const char* name : allowed) known = known || c.name == name;
      if (!known) Fail(c, L"unknown element <" + W(c.name) + L"> in <" + W(n.name) + L">");
      out.push_back(&c);
    }
    return out;
  }

  // Refuses what the XML reader would take without a word but could not give back
  // unchanged: bytes that are not UTF-8, U+0000 (a NUL byte or a reference)
  // and references to surrogates or beyond U+10FFFF. The first one counts.
  void CheckText() {
    const std::string_view text(buf_);
    const platform_utf8::Stop bad = platform_utf8::Validate(text);
    const size_t valid = bad ? bad.at : text.size();
    const size_t nul = text.substr(0, valid).find('\0');
    std::wstring what;
    const size_t ref = FindBadReference(text.substr(0, std::min(valid, nul)), &what);
    if (ref != std::string_view::npos) FailAt(static_cast<ptrdiff_t>(ref), what);
    if (nul != std::string_view::npos)
      FailAt(static_cast<ptrdiff_t>(nul), L"U+0000 (a NUL byte), which a project file cannot hold");
    if (bad) FailAt(static_cast<ptrdiff_t>(bad.at), NotUtf8(text, bad));
  }

  static std::wstring Lower(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
  }

  // The line of `offset` (its index made on the first call: a load without
  // errors or tag lines needs none).
  int LineAt(ptrdiff_t offset) const {
    if (!lines_) lines_.emplace(buf_);
    return lines_->LineAt(
        std::min(buf_.size(), static_cast<size_t>(std::max<ptrdiff_t>(offset, 0))));
  }
  std::wstring Where(int line) const { return source_ + L":" + std::to_wstring(line) + L": "; }

  const std::string& buf_;
  std::wstring source_;
  mutable std::optional<xml::LineIndex> lines_;
};

Project Load(const std::string& data, const std::wstring& source) {
  Reader reader(data, source);
  return reader.ReadProject(reader.Parse());
}

}  // namespace

Project LoadProjectFile(const std::wstring& path) { return Load(ReadWholeFile(path), path); }

namespace {
// The UTF-8 of a document given as wide text; a unit that UTF-8 cannot carry
// is refused at its line, as a bad byte in a file is.
std::string DocumentBytes(const std::wstring& text, const std::wstring& source) {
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
ImportSet ParseImport(const std::string& data, const std::wstring& source, bool allowFragment) {
  Reader reader(data, source);
  const xml::Element root = reader.Parse();
  ImportSet set;
  if (root.name == "VardelProject") {
    Project p = reader.ReadProject(root, &set.tagLines);
    set.tags = std::move(p.tags);
    set.buses = std::move(p.buses);
    return set;
  }
  if (allowFragment && root.name == "Tags") {
    set.tags = reader.ReadTags(root, &set.tagLines);
    return set;
  }
  if (allowFragment && root.name == "Tag") {
    set.tags.push_back(reader.ReadTag(root));
    set.tags.back().uid = 1;
    set.tagLines.push_back(reader.Line(root));
    return set;
  }
  reader.Fail(root, L"the root element is <" + W(root.name) + L">, not <VardelProject>" +
                        (allowFragment ? L", <Tags> or <Tag>" : L""));
}
}  // namespace

ImportSet ParseImportText(const std::wstring& text, const std::wstring& source,
                          bool allowFragment) {
  return ParseImport(DocumentBytes(text, source), source, allowFragment);
}

ImportSet ParseImportFile(const std::wstring& path) {
  return ParseImport(ReadWholeFile(path), path, false);
}

}  // namespace vardel_format
