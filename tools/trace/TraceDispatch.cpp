// Tracing proxy: one class that stands in for IUnknown, IDispatch and
// IEnumVARIANT of the object it wraps, forwards each call and logs it.
#include "tools/trace/TraceDispatch.h"

#include <charconv>
#include <cstring>
#include <cwchar>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/ole/scoped.h"
#include "platform/ascii.h"
#include "platform/ole/vartype_names.h"
#include "platform/utf8.h"

namespace vardel_trace {

// ---------------------------------------------------------------------------
// TraceLog
// ---------------------------------------------------------------------------

TraceLog::TraceLog(FILE* out)
    : sink_([out](const std::string& line) {
        // The FILE is borrowed and has to outlive the log. Flushing after each line keeps the
        // lines already written if the traced process dies in the next call.
        std::fputs(line.c_str(), out);
        std::fputc('\n', out);
        std::fflush(out);
      }) {}

// The stream is captured by reference, so it has to outlive the log.
TraceLog::TraceLog(std::ostream& out)
    : sink_([&out](const std::string& line) { out << line << '\n'
                                                  << std::flush; }) {}

TraceLog::TraceLog(std::function<void(const std::string&)> sink) : sink_(std::move(sink)) {}

// Takes the same lock as Line, so a line on another thread carries either the old prefix or the
// new one, not a mixture.
void TraceLog::SetPrefix(std::string prefix) {
  std::lock_guard<std::mutex> lock(mutex_);
  prefix_ = std::move(prefix);
}

// The sink runs under the lock, which keeps lines from different threads whole and in one order. A
// sink must therefore not call Line or SetPrefix on this log, as the mutex is not recursive. An
// empty sink drops the line.
void TraceLog::Line(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (sink_) sink_(prefix_ + text);
}

void TraceLog::SetObserver(std::shared_ptr<CallObserver> observer) {
  std::lock_guard<std::mutex> lock(observerMutex_);
  observer_ = std::move(observer);
}

std::shared_ptr<CallObserver> TraceLog::Observer() const {
  std::lock_guard<std::mutex> lock(observerMutex_);
  return observer_;
}

// ---------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------

namespace {

using platform_ole::ComRef;

std::string Address(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "@%p", p);
  return buf;
}

// A string as a quoted, escaped literal, cut after maxString units. A
// surrogate pair is one character; a unit that is no character (a lone
// surrogate, a value above U+10FFFF) shows as \u{..}, as control characters do.
std::string Quoted(const wchar_t* text, std::size_t length, std::size_t maxString) {
  std::string out = "\"";
  // A maxString of 0 means no limit. With 3, the text abcdef gives "abc"... (6 characters).
  const std::size_t shown = (maxString && length > maxString) ? maxString : length;
  const std::wstring_view units(text, shown);
  for (std::size_t i = 0; i < shown;) {
    // NextCodePoint moves i forward itself, which is why the loop header has no increment.
    const char32_t cp = platform_utf8::NextCodePoint(units, &i);
    // Inside this switch, continue goes on with the for loop, so an escaped character skips the
    // general output below.
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (cp < 0x20 || cp == 0x7F || !platform_utf8::IsScalar(cp)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%lX}", static_cast<unsigned long>(cp));
      out += buf;
    } else {
      platform_utf8::AppendUtf8(&out, cp);
    }
  }
  out += '"';
  // Tells the reader that the text was cut and gives the full length, counted in wchar_t units.
  if (shown < length) out += "... (" + std::to_string(length) + " characters)";
  return out;
}

// The flags come first, then the base type, as in "BYREF|ARRAY|" and a name. A base type without a
// known name shows its number.
std::string TypeText(VARTYPE vt) {
  std::string out;
  if (vt & VT_BYREF) out += "BYREF|";
  if (vt & VT_ARRAY) out += "ARRAY|";
  const VARTYPE base = static_cast<VARTYPE>(vt & VT_TYPEMASK);
  const char* name = platform_ole::VarTypeName(base);
  out += name ? name : ("VT_" + std::to_string(base));
  return out;
}

// A proxy shows as "#" and its number, the same form that starts its own log lines, so an object
// can be followed from where it was returned to where it is called. Number 0 is taken to mean that
// the pointer is no proxy.
std::string ObjectText(const IUnknown* p) {
  if (!p) return "null";
  const long n = ProxyNumber(p);
  if (n) return "#" + std::to_string(n);
  return Address(p);
}

// The shortest text that reads back to the same float or double, with '.'
// as the decimal point whatever the locale.
template <typename T>
std::string NumberText(T value) {
  char buf[40];
  // to_chars writes no terminator, so the string is built from the end pointer it returns.
  const std::to_chars_result res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

// The value of a variant that is neither an array nor by reference, after
// its type name.
std::string ScalarText(VARTYPE vt, const VARIANT& v, std::size_t maxString) {
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL: return "";
    case VT_I1: return std::to_string(static_cast<int>(v.cVal));
    case VT_UI1: return std::to_string(static_cast<unsigned>(v.bVal));
    case VT_I2: return std::to_string(v.iVal);
    case VT_UI2: return std::to_string(v.uiVal);
    case VT_I4: return std::to_string(static_cast<long>(v.lVal));
    case VT_UI4: return std::to_string(static_cast<unsigned long>(v.ulVal));
    case VT_INT: return std::to_string(v.intVal);
    case VT_UINT: return std::to_string(v.uintVal);
    case VT_I8: return std::to_string(static_cast<long long>(v.llVal));
    case VT_UI8: return std::to_string(static_cast<unsigned long long>(v.ullVal));
    case VT_R4: return NumberText(v.fltVal);
    case VT_R8:
    case VT_DATE: return NumberText(v.dblVal);
    case VT_CY: return std::to_string(static_cast<long long>(v.cyVal.int64)) + "/10000";
    case VT_BOOL:
      if (v.boolVal == VARIANT_TRUE) return "TRUE";
      if (v.boolVal == VARIANT_FALSE) return "FALSE";
      return std::to_string(v.boolVal);
    case VT_ERROR: return platform_ascii::StatusHex(static_cast<uint32_t>(v.scode));
    case VT_BSTR:
      if (!v.bstrVal) return "null";
      return Quoted(v.bstrVal, SysStringLen(v.bstrVal), maxString);
    case VT_DISPATCH: return ObjectText(v.pdispVal);
    case VT_UNKNOWN: return ObjectText(v.punkVal);
    default: return "?";
  }
}

// Declared ahead because ArrayText and ValueText call each other for arrays of variants and
// variants that hold arrays.
std::string ValueText(const VARIANT& v, std::size_t maxString, int depth);

// Limits the elements printed for one array; the bounds in brackets still give the full size.
constexpr LONG kMaxElementsShown = 16;

// Prints the bounds of each dimension and then the first elements in memory order. Elements are
// read in place and neither copied deeply nor freed.
std::string ArrayText(VARTYPE vt, SAFEARRAY* psa, std::size_t maxString, int depth) {
  if (!psa) return "null";
  VARTYPE elem = static_cast<VARTYPE>(vt & VT_TYPEMASK);
  VARTYPE stored = VT_EMPTY;
  // The type recorded in the array itself wins over the one in the variant, which is used only
  // when the array records none.
  if (SUCCEEDED(SafeArrayGetVartype(psa, &stored))) elem = stored;
  const UINT dims = SafeArrayGetDim(psa);
  std::string out = "[";
  unsigned long total = dims ? 1 : 0;
  for (UINT d = 1; d <= dims; ++d) {
    // These defaults give a count of 0 if a bound cannot be read, and the array then prints as
    // empty.
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(psa, d, &lo);
    SafeArrayGetUBound(psa, d, &hi);
    // Bounds are inclusive: 1 to 3 gives a count of 3 and prints "3 from 1". A negative count adds
    // 0 to the product below.
    const long count = static_cast<long>(hi) - static_cast<long>(lo) + 1;
    total *= count > 0 ? static_cast<unsigned long>(count) : 0ul;
    if (d > 1) out += " x ";
    out += std::to_string(count) + " from " + std::to_string(lo);
  }
  out += "]";
  const ULONG size = SafeArrayGetElemsize(psa);
  const BYTE* data = static_cast<const BYTE*>(psa->pvData);
  if (!data || total == 0) return out + " {}";
  out += " {";
  for (unsigned long i = 0; i < total && i < static_cast<unsigned long>(kMaxElementsShown); ++i) {
    if (i) out += ", ";
    const BYTE* at = data + i * size;
    if (elem == VT_VARIANT) {
      out += ValueText(*reinterpret_cast<const VARIANT*>(at), maxString, depth + 1);
    } else if (size <= sizeof(LONGLONG) && platform_ole::VarTypeName(elem)) {
      // The raw element bytes go into a zeroed variant. The union members share one address, so
      // copying to llVal sets whichever member elem selects. A string or object pointer is only
      // borrowed, so tmp must not be cleared.
      VARIANT tmp;
      std::memset(&tmp, 0, sizeof tmp);
      tmp.vt = elem;
      std::memcpy(&tmp.llVal, at, size);
      out += ScalarText(elem, tmp, maxString);
    } else {
      out += "?";
    }
  }
  if (total > static_cast<unsigned long>(kMaxElementsShown)) out += ", ...";
  return out + "}";
}

// "TYPE value" for any variant.
std::string ValueText(const VARIANT& v, std::size_t maxString, int depth) {
  const VARTYPE vt = v.vt;
  std::string out = TypeText(vt);
  // Stops nested values at the sixth level, so a variant that refers to itself cannot recurse
  // without end.
  if (depth > 4) return out + " ...";
  if (vt & VT_BYREF) {
    if (!v.byref) return out + " null";
    const VARTYPE base = static_cast<VARTYPE>(vt & ~VT_BYREF);
    // A by-reference array stores the address of the array pointer, one level more than a by-value
    // one, hence the dereference.
    if (base & VT_ARRAY) return out + " -> " + ArrayText(base, *v.pparray, maxString, depth);
    if (base == VT_VARIANT)
      return out + " -> (" + ValueText(*v.pvarVal, maxString, depth + 1) + ")";
    // A borrowed copy of the value behind the pointer, so that ScalarText serves by-value and
    // by-reference variants alike. It owns nothing and must not be cleared.
    VARIANT tmp;
    std::memset(&tmp, 0, sizeof tmp);
    tmp.vt = base;
    switch (base) {
      case VT_I1:
      case VT_UI1: tmp.bVal = *v.pbVal; break;
      case VT_I2:
      case VT_UI2:
      case VT_BOOL: tmp.iVal = *v.piVal; break;
      case VT_I4:
      case VT_UI4:
      case VT_INT:
      case VT_UINT:
      case VT_ERROR:
      // Copies the four bytes unchanged; a VT_R4 is then read through fltVal, which shares the
      // storage.
      case VT_R4: std::memcpy(&tmp.lVal, v.byref, 4); break;
      case VT_I8:
      case VT_UI8:
      case VT_R8:
      case VT_DATE:
      case VT_CY: std::memcpy(&tmp.llVal, v.byref, 8); break;
      case VT_BSTR: tmp.bstrVal = *v.pbstrVal; break;
      case VT_DISPATCH: tmp.pdispVal = *v.ppdispVal; break;
      case VT_UNKNOWN: tmp.punkVal = *v.ppunkVal; break;
      // The size behind an unlisted type is unknown, so only its address is shown and nothing is
      // read.
      default: return out + " " + Address(v.byref);
    }
    const std::string value = ScalarText(base, tmp, maxString);
    return out + " -> " + value;
  }
  if (vt & VT_ARRAY) return out + " " + ArrayText(vt, v.parray, maxString, depth);
  const std::string value = ScalarText(vt, v, maxString);
  // VT_EMPTY and VT_NULL have no value text and print just the type, without a trailing space.
  return value.empty() ? out : out + " " + value;
}

std::string IidText(REFIID riid) {
  if (riid == IID_IUnknown) return "IUnknown";
  if (riid == IID_IDispatch) return "IDispatch";
  if (riid == IID_IEnumVARIANT) return "IEnumVARIANT";
  if (riid == IID_NULL) return "IID_NULL";
  OLECHAR text[40];
  StringFromGUID2(riid, text, 40);
  // A GUID in this form has 38 characters, so with its terminator it fits the 40-unit buffer.
  return std::string(text, text + 38);  // braces, hex digits and dashes: ASCII
}

// True only for the plain types; VT_BYREF or VT_ARRAY combined with them gives false, and callers
// handle those apart.
bool IsObject(VARTYPE vt) { return vt == VT_DISPATCH || vt == VT_UNKNOWN; }

// ---------------------------------------------------------------------------
// The proxy
// ---------------------------------------------------------------------------

class TraceProxy;

// The observer's part of one call: told the call's start when made, its end
// by End (once, or never when nobody observes).
class Observation {
 public:
  Observation(const TraceLog& log, const CallStart& start) {
    if (std::shared_ptr<CallObserver> observer = log.Observer()) pending_ = observer->Begin(start);
  }
  void End(const CallEnd& end) {
    if (pending_) pending_->End(end);
    pending_.reset();
  }

 private:
  std::unique_ptr<CallObserver::Pending> pending_;
};

CallStart Start(long object, CallKind kind) {
  CallStart s;
  s.object = object;
  s.kind = kind;
  return s;
}

CallEnd Ended(HRESULT status) {
  CallEnd e;
  e.status = status;
  return e;
}

// Every live proxy, by the addresses of its two interfaces.
struct Registry {
  std::mutex mutex;
  // Holds plain pointers without references. A proxy enters itself on construction and removes
  // itself first thing in its destructor.
  std::unordered_map<const void*, TraceProxy*> byInterface;
  // Changed under the mutex but atomic, so LiveProxies can read it without locking.
  std::atomic<long> live{0};
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // outlives every static destructor
  return *registry;
}

class TraceProxy final : public IDispatch, public IEnumVARIANT {
 public:
  // Each takes over one reference to the object.
  TraceProxy(IDispatch* object, std::shared_ptr<TraceLog> log)
      : TraceProxy(static_cast<IUnknown*>(object), std::move(log)) {
    // Points at the object that held_ already owns, so ownedDispatch_ stays empty and no second
    // reference is released.
    dispatch_ = object;
  }
  TraceProxy(IEnumVARIANT* object, std::shared_ptr<TraceLog> log)
      : TraceProxy(static_cast<IUnknown*>(object), std::move(log)) {
    enum_ = object;
  }
  // number_ is declared before log_, so the number is drawn from the parameter before that is
  // moved into the member. Swapping the two declarations would call through an empty pointer.
  TraceProxy(IUnknown* object, std::shared_ptr<TraceLog> log)
      : number_(log->NextObjectNumber()),
        log_(std::move(log)),
        held_(ComRef<IUnknown>::Adopt(object)) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Both addresses are entered, because a caller may hand back either interface as an argument.
    r.byInterface[Face(static_cast<IDispatch*>(this))] = this;
    r.byInterface[Face(static_cast<IEnumVARIANT*>(this))] = this;
    ++r.live;
  }
  TraceProxy(const TraceProxy&) = delete;
  TraceProxy& operator=(const TraceProxy&) = delete;

  // Registration and lookup both pass through this conversion to IUnknown, so they compare the
  // same kind of address.
  static const void* Face(const IUnknown* p) { return p; }

  // The proxy that owns this interface pointer, or null.
  static TraceProxy* Find(const IUnknown* p) {
    // The lock covers the lookup only, and the result carries no reference. The caller has to keep
    // p alive while it uses the proxy.
    if (!p) return nullptr;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.byInterface.find(Face(p));
    return it == r.byInterface.end() ? nullptr : it->second;
  }

  long Number() const { return number_; }
  // COM compares IUnknown pointers to tell objects apart, so this one face is given out for every
  // such request.
  IUnknown* Identity() { return static_cast<IDispatch*>(this); }

  // What the wrapped object calls the interface p of this proxy.
  IUnknown* Inner(const IUnknown* p) {
    // The enumerator face maps to the object's enumerator if there is one; the other face maps to
    // the pointer the proxy was made from.
    if (p == static_cast<IEnumVARIANT*>(this))
      return enum_ ? static_cast<IUnknown*>(enum_) : held_.Get();
    return held_.Get();
  }
  // Null until the proxy was made from an IDispatch or QueryInterface obtained one.
  IDispatch* InnerDispatch() { return dispatch_; }

  // --- IUnknown ---------------------------------------------------------------
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    HRESULT hr = S_OK;
    std::string note;
    if (riid == IID_IUnknown) {
      *ppv = Identity();
    } else if (riid == IID_IDispatch) {
      // The object is asked before the proxy claims the interface, so an object without IDispatch
      // still answers with its own error.
      hr = Obtain(IID_IDispatch, dispatch_, ownedDispatch_);
      if (SUCCEEDED(hr)) *ppv = static_cast<IDispatch*>(this);
    } else if (riid == IID_IEnumVARIANT) {
      hr = Obtain(IID_IEnumVARIANT, enum_, ownedEnum_);
      if (SUCCEEDED(hr)) *ppv = static_cast<IEnumVARIANT*>(this);
    } else {
      // The answer already carries a reference from the object, so the AddRef below is limited to
      // the three interfaces that the proxy supplies itself.
      hr = held_->QueryInterface(riid, ppv);
      if (SUCCEEDED(hr) && *ppv) note = " (the object's own interface, untraced)";
    }
    if (*ppv && (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IEnumVARIANT))
      AddRef();
    log_->Line(Tag() + " QueryInterface " + IidText(riid) + " -> " + DescribeStatus(hr) + note);
    return hr;
  }

  STDMETHODIMP_(ULONG) AddRef() override {
    const ULONG n = ++refs_;
    if (log_->TraceReferences()) log_->Line(Tag() + " AddRef -> " + std::to_string(n));
    return n;
  }

  STDMETHODIMP_(ULONG) Release() override {
    // The new count is kept in a local because refs_ is gone after the delete. The log line comes
    // before it for the same reason: Tag reads a member.
    const ULONG n = --refs_;
    if (log_->TraceReferences()) log_->Line(Tag() + " Release -> " + std::to_string(n));
    if (n == 0) delete this;
    return n;
  }

  // --- IDispatch --------------------------------------------------------------
  STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override {
    if (!dispatch_) return E_UNEXPECTED;
    const HRESULT hr = dispatch_->GetTypeInfoCount(pctinfo);
    std::string line = Tag() + " GetTypeInfoCount -> " + DescribeStatus(hr);
    if (SUCCEEDED(hr) && pctinfo) line += " count " + std::to_string(*pctinfo);
    log_->Line(line);
    return hr;
  }

  STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override {
    if (!dispatch_) return E_UNEXPECTED;
    const HRESULT hr = dispatch_->GetTypeInfo(iTInfo, lcid, ppTInfo);
    log_->Line(Tag() + " GetTypeInfo " + std::to_string(iTInfo) + " -> " + DescribeStatus(hr) +
               (SUCCEEDED(hr) ? " (type information passes untraced)" : ""));
    return hr;
  }

  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                             DISPID* rgDispId) override {
    if (!dispatch_) return E_UNEXPECTED;
    CallStart start = Start(number_, CallKind::kGetIDsOfNames);
    start.lcid = lcid;
    start.names = rgszNames;
    start.nameCount = rgszNames ? cNames : 0;
    Observation observation(*log_, start);
    const HRESULT hr = dispatch_->GetIDsOfNames(riid, rgszNames, cNames, lcid, rgDispId);
    CallEnd end = Ended(hr);
    end.dispids = rgDispId;
    observation.End(end);
    std::string line = Tag() + " GetIDsOfNames (";
    for (UINT i = 0; rgszNames && i < cNames; ++i) {
      if (i) line += ", ";
      const wchar_t* name = rgszNames[i];
      line += name ? Quoted(name, std::wcslen(name), log_->MaxStringLength()) : "null";
    }
    line += ") -> " + DescribeStatus(hr);
    if (rgDispId && cNames) {
      line += " DISPIDs (";
      for (UINT i = 0; i < cNames; ++i) line += (i ? ", " : "") + std::to_string(rgDispId[i]);
      line += ")";
    }
    log_->Line(line);
    return hr;
  }

  STDMETHODIMP Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                      VARIANT* result, EXCEPINFO* excep, UINT* argErr) override;

  // --- IEnumVARIANT -----------------------------------------------------------
  STDMETHODIMP Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) override {
    if (!enum_) return E_UNEXPECTED;
    log_->Line(Tag() + " Next " + std::to_string(celt));
    CallStart start = Start(number_, CallKind::kNext);
    start.count = celt;
    Observation observation(*log_, start);
    ULONG fetched = 0;
    const HRESULT hr = enum_->Next(celt, rgVar, &fetched);
    if (pCeltFetched) *pCeltFetched = fetched;
    std::string line =
        Tag() + "   -> " + DescribeStatus(hr) + " fetched " + std::to_string(fetched);
    for (ULONG i = 0; rgVar && i < fetched && i < celt; ++i) {
      WrapContent(rgVar[i]);
      line += (i ? ", " : ": ") + ValueText(rgVar[i], log_->MaxStringLength(), 0);
    }
    log_->Line(line);
    CallEnd end = Ended(hr);
    end.items = rgVar;
    end.fetched = fetched;
    observation.End(end);
    return hr;
  }

  STDMETHODIMP Skip(ULONG celt) override {
    if (!enum_) return E_UNEXPECTED;
    CallStart start = Start(number_, CallKind::kSkip);
    start.count = celt;
    Observation observation(*log_, start);
    const HRESULT hr = enum_->Skip(celt);
    observation.End(Ended(hr));
    log_->Line(Tag() + " Skip " + std::to_string(celt) + " -> " + DescribeStatus(hr));
    return hr;
  }

  STDMETHODIMP Reset() override {
    if (!enum_) return E_UNEXPECTED;
    Observation observation(*log_, Start(number_, CallKind::kReset));
    const HRESULT hr = enum_->Reset();
    observation.End(Ended(hr));
    log_->Line(Tag() + " Reset -> " + DescribeStatus(hr));
    return hr;
  }

  STDMETHODIMP Clone(IEnumVARIANT** ppEnum) override {
    if (!enum_) return E_UNEXPECTED;
    Observation observation(*log_, Start(number_, CallKind::kClone));
    const HRESULT hr = enum_->Clone(ppEnum);
    if (SUCCEEDED(hr) && ppEnum && *ppEnum) *ppEnum = WrapEnum(*ppEnum, TRUE, log_);
    CallEnd end = Ended(hr);
    end.hasClone = ppEnum != nullptr;
    end.clone = ppEnum && SUCCEEDED(hr) ? *ppEnum : nullptr;
    observation.End(end);
    log_->Line(Tag() + " Clone -> " + DescribeStatus(hr) +
               (SUCCEEDED(hr) && ppEnum ? " " + ObjectText(*ppEnum) : ""));
    return hr;
  }

  // Replaces an object held by the variant with a proxy that takes over its
  // reference. Proxies and everything else stay as they are.
  void WrapContent(VARIANT& v) {
    // Only variants of exactly these two types are changed. Passing TRUE moves the variant's
    // reference into the proxy, and the variant then owns the proxy's first reference, so the
    // counts stay balanced.
    if (v.vt == VT_DISPATCH && v.pdispVal && !Find(v.pdispVal))
      v.pdispVal = WrapDispatch(v.pdispVal, TRUE, log_);
    else if (v.vt == VT_UNKNOWN && v.punkVal && !Find(v.punkVal))
      v.punkVal = WrapUnknown(v.punkVal, TRUE, log_);
  }

 private:
  // Private, so that a proxy is destroyed through Release and not by a direct delete.
  ~TraceProxy() {
    {
      // The inner block frees the registry lock before the object's references go. Releasing the
      // object can destroy other proxies, whose destructors need the same non-recursive mutex.
      Registry& r = TheRegistry();
      std::lock_guard<std::mutex> lock(r.mutex);
      r.byInterface.erase(Face(static_cast<IDispatch*>(this)));
      r.byInterface.erase(Face(static_cast<IEnumVARIANT*>(this)));
      --r.live;
    }
    // Interfaces obtained later are released before the pointer the proxy was made from, and the
    // log line follows when the object has been let go.
    ownedEnum_.Reset();
    ownedDispatch_.Reset();
    held_.Reset();
    log_->Line(Tag() + " released (last reference gone)");
  }

  std::string Tag() const { return "#" + std::to_string(number_); }

  // Makes sure *slot holds the object's interface riid, asking the object for
  // it the first time; the reference that the answer carries stays with the
  // proxy.
  template <typename Interface>
  HRESULT Obtain(REFIID riid, Interface*& slot, ComRef<Interface>& owned) {
    // Keeps two threads that ask at the same time from both querying the object and overwriting
    // each other's reference.
    std::lock_guard<std::mutex> lock(mutex_);
    if (slot) return S_OK;
    void* p = nullptr;
    const HRESULT hr = held_->QueryInterface(riid, &p);
    if (FAILED(hr)) return hr;
    // Success with a null pointer is reported as E_NOINTERFACE, so a successful return means that
    // the slot is usable.
    if (!p) return E_NOINTERFACE;
    // owned keeps the reference while slot is the plain pointer used for calls. Both stay as they
    // are until the destructor.
    owned = ComRef<Interface>::Adopt(static_cast<Interface*>(p));
    slot = owned.Get();
    return S_OK;
  }

  // The initial 1 is the creator's reference, so a new proxy is returned without an AddRef.
  std::atomic<ULONG> refs_{1};
  const long number_;
  // Shared, so the log still exists when the last proxy writes its final line.
  std::shared_ptr<TraceLog> log_;
  ComRef<IUnknown> held_;  // the pointer the proxy was made from
  // The object's interfaces: held_ itself, or what QueryInterface answered
  // (then also owned here).
  IDispatch* dispatch_ = nullptr;
  ComRef<IDispatch> ownedDispatch_;
  IEnumVARIANT* enum_ = nullptr;
  ComRef<IEnumVARIANT> ownedEnum_;
  std::mutex mutex_;
};

// What the wrapped object is sent for an object argument: the object behind
// a proxy, anything else unchanged.
IUnknown* Unwrap(IUnknown* p) {
  // The result carries no reference of its own; it stays valid as long as the proxy does.
  TraceProxy* proxy = TraceProxy::Find(p);
  return proxy ? proxy->Inner(p) : p;
}
IDispatch* Unwrap(IDispatch* p) {
  TraceProxy* proxy = TraceProxy::Find(p);
  // If the proxy has no dispatch interface of the object, the proxy itself is passed on, so the
  // argument is still a valid IDispatch.
  return proxy && proxy->InnerDispatch() ? proxy->InnerDispatch() : p;
}

// A by-reference argument whose storage held a proxy: the wrapped object gets
// a slot of its own holding the object behind it, with a reference for the
// slot, and the caller's storage is brought up to date after the call.
struct ObjectSlot {
  VARIANT original;  // the caller's argument
  VARIANT sent;      // what the slot held when the call began (its type and object)
  VARIANT value;     // the slot: the variant, or for BYREF|DISPATCH and BYREF|UNKNOWN its pointer
  ComRef<IUnknown> reference;  // the slot's own reference to sent's object
};

// The object behind the proxy that a VT_DISPATCH or VT_UNKNOWN variant holds.
IUnknown* UnwrapContent(const VARIANT& v) {
  return v.vt == VT_DISPATCH ? static_cast<IUnknown*>(Unwrap(v.pdispVal)) : Unwrap(v.punkVal);
}

// Whether a by-reference object argument changed, as seen through the
// variant's type and object pointer.
bool SameObject(const VARIANT& a, const VARIANT& b) {
  // punkVal also reads a VT_DISPATCH pointer, as the two share storage. For types that are not
  // objects only the type is compared, because their values need no wrapping.
  return a.vt == b.vt && (!IsObject(a.vt) || a.punkVal == b.punkVal);
}

HRESULT TraceProxy::Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
  if (!dispatch_) return E_UNEXPECTED;
  const std::size_t maxString = log_->MaxStringLength();

  // The call as it arrived, arguments in the caller's order.
  std::string line =
      Tag() + " Invoke DISPID " + std::to_string(dispid) + " " + DescribeCallKind(flags) + " (";
  const UINT count = params && params->rgvarg ? params->cArgs : 0;
  const UINT named = params && params->rgdispidNamedArgs ? params->cNamedArgs : 0;
  for (UINT k = 0; k < count; ++k) {
    const UINT index = count - 1 - k;
    if (k) line += ", ";
    if (index < named) {
      const DISPID name = params->rgdispidNamedArgs[index];
      line += name == DISPID_PROPERTYPUT ? std::string("PROPERTYPUT: ")
                                         : "named " + std::to_string(name) + ": ";
    }
    line += ValueText(params->rgvarg[index], maxString, 0);
  }
  line += ")";
  log_->Line(line);
  CallStart start = Start(number_, CallKind::kInvoke);
  start.dispid = dispid;
  start.flags = flags;
  start.lcid = lcid;
  start.params = params;
  Observation observation(*log_, start);

  // The arguments as the wrapped object gets them: objects behind proxies.
  std::vector<VARIANT> args;
  std::vector<ObjectSlot> slots;
  std::vector<std::pair<UINT, VARIANT>> direct;  // by-reference objects sent as they are
  DISPPARAMS forwarded;
  DISPPARAMS* sent = params;
  if (count) {
    args.assign(params->rgvarg, params->rgvarg + count);
    slots.reserve(count);
    for (UINT i = 0; i < count; ++i) {
      VARIANT& a = args[i];
      if (a.vt == VT_DISPATCH) {
        a.pdispVal = Unwrap(a.pdispVal);
      } else if (a.vt == VT_UNKNOWN) {
        a.punkVal = Unwrap(a.punkVal);
      } else {
        // A by-reference object or variant: what its storage holds now.
        const bool isVariant = a.vt == (VT_BYREF | VT_VARIANT);
        VARIANT content;
        if ((a.vt == (VT_BYREF | VT_DISPATCH) || a.vt == (VT_BYREF | VT_UNKNOWN)) && a.byref) {
          std::memset(&content, 0, sizeof content);
          content.vt = static_cast<VARTYPE>(a.vt & ~VT_BYREF);
          content.punkVal = *a.ppunkVal;
        } else if (isVariant && a.pvarVal) {
          content = *a.pvarVal;
        } else {
          continue;
        }
        if (!IsObject(content.vt) || !Find(content.punkVal)) {
          direct.emplace_back(i, content);
          continue;
        }
        slots.emplace_back();
        ObjectSlot& s = slots.back();
        s.original = params->rgvarg[i];
        s.sent = content;
        s.sent.punkVal = UnwrapContent(content);
        s.reference = ComRef<IUnknown>::Share(s.sent.punkVal);
        s.value = s.sent;
        if (isVariant)
          a.pvarVal = &s.value;
        else
          a.ppunkVal = &s.value.punkVal;
      }
    }
    forwarded = *params;
    forwarded.rgvarg = args.data();
    sent = &forwarded;
  }

  VARIANT before;
  std::memset(&before, 0, sizeof before);
  if (result) before = *result;

  const HRESULT hr = dispatch_->Invoke(dispid, riid, lcid, flags, sent, result, excep, argErr);

  // Bring the caller's by-reference objects up to date.
  for (ObjectSlot& s : slots) {
    if (SameObject(s.value, s.sent)) {
      s.reference.Reset();
      continue;
    }
    // The object replaced the slot's content (and let go of what it held),
    // so the caller's proxy is let go of as well and the new content takes
    // its place.
    s.reference.Detach();
    if (s.original.vt == (VT_BYREF | VT_VARIANT)) {
      VariantClear(s.original.pvarVal);
      *s.original.pvarVal = s.value;
      WrapContent(*s.original.pvarVal);
    } else {
      IUnknown** storage = s.original.ppunkVal;
      if (*storage) (*storage)->Release();
      if (s.original.vt == (VT_BYREF | VT_DISPATCH))
        *s.original.ppdispVal = WrapDispatch(s.value.pdispVal, TRUE, log_);
      else
        *storage = WrapUnknown(s.value.punkVal, TRUE, log_);
    }
  }
  for (auto& d : direct) {
    const VARIANT& a = params->rgvarg[d.first];
    if (a.vt == (VT_BYREF | VT_VARIANT)) {
      if (!SameObject(*a.pvarVal, d.second)) WrapContent(*a.pvarVal);
    } else if (*a.ppunkVal != d.second.punkVal && *a.ppunkVal && !Find(*a.ppunkVal)) {
      if (a.vt == (VT_BYREF | VT_DISPATCH))
        *a.ppdispVal = WrapDispatch(*a.ppdispVal, TRUE, log_);
      else
        *a.ppunkVal = WrapUnknown(*a.ppunkVal, TRUE, log_);
    }
  }

  if (result && (SUCCEEDED(hr) || !SameObject(*result, before))) WrapContent(*result);

  // A deferred exception is filled in here so that the log can show it; the
  // caller then finds the fields filled and nothing left to defer.
  std::string deferredNote;
  if (hr == DISP_E_EXCEPTION && excep && excep->pfnDeferredFillIn) {
    const HRESULT filled = excep->pfnDeferredFillIn(excep);
    if (SUCCEEDED(filled))
      excep->pfnDeferredFillIn = nullptr;
    else
      deferredNote = " (deferred fill-in failed: " + DescribeStatus(filled) + ")";
  }

  std::string outcome = Tag() + "   -> " + DescribeStatus(hr);
  if (result && (SUCCEEDED(hr) || result->vt != VT_EMPTY))
    outcome += " result " + ValueText(*result, maxString, 0);
  for (UINT k = 0; k < count; ++k) {
    const VARIANT& a = params->rgvarg[count - 1 - k];
    if (a.vt & VT_BYREF)
      outcome += "; arg " + std::to_string(k + 1) + " now " + ValueText(a, maxString, 0);
  }
  if (hr == DISP_E_EXCEPTION && excep) {
    outcome +=
        "; exception scode " + platform_ascii::StatusHex(static_cast<uint32_t>(excep->scode));
    if (excep->wCode) outcome += " wCode " + std::to_string(excep->wCode);
    if (excep->bstrSource)
      outcome += " source " + Quoted(excep->bstrSource, SysStringLen(excep->bstrSource), maxString);
    outcome += " description ";
    outcome += excep->bstrDescription
                   ? Quoted(excep->bstrDescription, SysStringLen(excep->bstrDescription), 0)
                   : std::string("null");
    outcome += deferredNote;
  }
  if ((hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND) && argErr)
    outcome += "; argErr " + std::to_string(*argErr) + " (rgvarg index)";
  log_->Line(outcome);
  CallEnd end = Ended(hr);
  end.params = params;
  end.result = result;
  end.exception = excep;
  end.argErr = argErr;
  observation.End(end);
  return hr;
}

// The caller owns one reference to what is returned. With handOver, the caller's reference to the
// object is used up; without it, one is added first, so the proxy has its own to release. A proxy
// is returned as it is, which avoids a second layer that would log each call twice.
template <typename Interface>
Interface* WrapAny(Interface* object, BOOL handOver, std::shared_ptr<TraceLog> log) {
  if (!object) return nullptr;
  if (TraceProxy::Find(object)) {
    if (!handOver) object->AddRef();
    return object;
  }
  if (!handOver) object->AddRef();
  // The static type of object selects the constructor, and so which interface is ready without a
  // query.
  TraceProxy* proxy = new TraceProxy(object, std::move(log));
  return proxy;
}

}  // namespace

IDispatch* WrapDispatch(IDispatch* object, BOOL handOver, std::shared_ptr<TraceLog> log) {
  return WrapAny(object, handOver, std::move(log));
}

// Does not go through WrapAny, because a proxy has two IUnknown bases and the conversion would be
// ambiguous; Identity picks one. The reference rules are the same.
IUnknown* WrapUnknown(IUnknown* object, BOOL handOver, std::shared_ptr<TraceLog> log) {
  if (!object) return nullptr;
  if (TraceProxy::Find(object)) {
    if (!handOver) object->AddRef();
    return object;
  }
  if (!handOver) object->AddRef();
  return (new TraceProxy(object, std::move(log)))->Identity();
}

IEnumVARIANT* WrapEnum(IEnumVARIANT* object, BOOL handOver, std::shared_ptr<TraceLog> log) {
  return WrapAny(object, handOver, std::move(log));
}

bool IsProxy(const IUnknown* object) { return TraceProxy::Find(object) != nullptr; }

// Returns 0 for null and for pointers that belong to no live proxy.
long ProxyNumber(const IUnknown* object) {
  TraceProxy* proxy = TraceProxy::Find(object);
  return proxy ? proxy->Number() : 0;
}

// Counts proxies that are constructed and not yet destroyed; a number above zero at the end of a
// run points to references still held.
long LiveProxies() { return TheRegistry().live.load(); }

std::string DescribeStatus(HRESULT hr) {
  const char* name = nullptr;
  switch (static_cast<unsigned long>(hr) & 0xFFFFFFFFul) {
    case 0x00000000ul: name = "S_OK"; break;
    case 0x00000001ul: name = "S_FALSE"; break;
    case 0x80004001ul: name = "E_NOTIMPL"; break;
    case 0x80004002ul: name = "E_NOINTERFACE"; break;
    case 0x80004003ul: name = "E_POINTER"; break;
    case 0x80004004ul: name = "E_ABORT"; break;
    case 0x80004005ul: name = "E_FAIL"; break;
    case 0x8000FFFFul: name = "E_UNEXPECTED"; break;
    case 0x80070005ul: name = "E_ACCESSDENIED"; break;
    case 0x8007000Eul: name = "E_OUTOFMEMORY"; break;
    case 0x80070057ul: name = "E_INVALIDARG"; break;
    case 0x80020001ul: name = "DISP_E_UNKNOWNINTERFACE"; break;
    case 0x80020003ul: name = "DISP_E_MEMBERNOTFOUND"; break;
    case 0x80020004ul: name = "DISP_E_PARAMNOTFOUND"; break;
    case 0x80020005ul: name = "DISP_E_TYPEMISMATCH"; break;
    case 0x80020006ul: name = "DISP_E_UNKNOWNNAME"; break;
    case 0x80020007ul: name = "DISP_E_NONAMEDARGS"; break;
    case 0x80020008ul: name = "DISP_E_BADVARTYPE"; break;
    case 0x80020009ul: name = "DISP_E_EXCEPTION"; break;
    case 0x8002000Aul: name = "DISP_E_OVERFLOW"; break;
    case 0x8002000Bul: name = "DISP_E_BADINDEX"; break;
    case 0x8002000Eul: name = "DISP_E_BADPARAMCOUNT"; break;
    case 0x8002000Ful: name = "DISP_E_PARAMNOTOPTIONAL"; break;
    case 0x80010106ul: name = "RPC_E_CHANGED_MODE"; break;
    case 0x80040110ul: name = "CLASS_E_NOAGGREGATION"; break;
    case 0x80040111ul: name = "CLASS_E_CLASSNOTAVAILABLE"; break;
    case 0x80040154ul: name = "REGDB_E_CLASSNOTREG"; break;
    case 0x800401F0ul: name = "CO_E_NOTINITIALIZED"; break;
    case 0x800401F3ul: name = "CO_E_CLASSSTRING"; break;
    default: break;
  }
  const std::string hex = platform_ascii::StatusHex(static_cast<uint32_t>(hr));
  return name ? std::string(name) + " (" + hex + ")" : hex;
}

std::string DescribeVariant(const VARIANT& v, std::size_t maxString) {
  return ValueText(v, maxString, 0);
}

// Joins the names of the bits that are set: METHOD and GET together print "METHOD|GET".
std::string DescribeCallKind(WORD flags) {
  static const struct {
    WORD bit;
    const char* name;
  } kKinds[] = {{DISPATCH_METHOD, "METHOD"},
                {DISPATCH_PROPERTYGET, "GET"},
                {DISPATCH_PROPERTYPUT, "PUT"},
                {DISPATCH_PROPERTYPUTREF, "PUTREF"}};
  std::string out;
  WORD rest = flags;
  for (const auto& k : kKinds) {
    if (flags & k.bit) {
      if (!out.empty()) out += "|";
      out += k.name;
      rest = static_cast<WORD>(rest & ~k.bit);
    }
  }
  // Bits without a name are kept as hex after the known ones, and flags of zero print "0x0", so
  // the text is not empty.
  if (rest || out.empty()) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", static_cast<unsigned>(rest));
    out += (out.empty() ? "" : "|") + std::string(buf);
  }
  return out;
}

// Null gives an empty string whatever the length; otherwise length units are read, with no need
// for a terminator.
std::string Utf8(const wchar_t* text, std::size_t length) {
  return text ? platform_utf8::EncodeForDisplay(std::wstring_view(text, length)) : std::string();
}

}  // namespace vardel_trace
