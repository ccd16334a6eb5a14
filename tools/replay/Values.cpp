// Values of recorded calls: hash and text.
#include "tools/replay/Values.h"

#include <cstring>
#include <functional>

#include "tools/replay/LiveCall.h"
#include "tools/trace/TraceDispatch.h"

namespace vardel_replay {

using vardel_record::Value;

namespace {

void Mix(std::size_t* h, std::size_t v) { *h ^= v + 0x9e3779b9u + (*h << 6) + (*h >> 2); }

void Hash(std::size_t* h, const Value& v) {
  Mix(h, v.vt);
  Mix(h, static_cast<std::size_t>(v.integer));
  Mix(h, static_cast<std::size_t>(v.unsignedInteger));
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v.real, sizeof bits);
  Mix(h, static_cast<std::size_t>(bits));
  if (v.text) Mix(h, std::hash<std::wstring>()(*v.text));
  Mix(h, static_cast<std::size_t>(v.object));
  if (v.array) {
    Mix(h, v.array->elements.size());
    for (const Value& e : v.array->elements) Hash(h, e);
  }
  for (const Value& r : v.referent) Hash(h, r);
}

bool IsObject(VARTYPE vt) { return vt == VT_DISPATCH || vt == VT_UNKNOWN; }

std::string ObjectText(VARTYPE vt, long object) {
  const std::string type = vt == VT_DISPATCH ? "DISPATCH" : "UNKNOWN";
  if (object == vardel_record::kNullObject) return type + " null";
  if (object == vardel_record::kUntracedObject) return type + " (untraced)";
  return type + " #" + std::to_string(object);
}

}  // namespace

std::size_t HashValue(const Value& v) {
  std::size_t h = 0;
  Hash(&h, v);
  return h;
}

std::string ValueText(const Value& v) {
  if (v.vt & VT_BYREF) {
    const VARTYPE base = static_cast<VARTYPE>(v.vt & ~VT_BYREF);
    if (v.nullReference)
      return "BYREF " + std::string(base == VT_VARIANT ? "VARIANT" : "") + " null";
    if (base == VT_VARIANT)
      return "BYREF VARIANT -> (" + (v.referent.empty() ? "?" : ValueText(v.referent[0])) + ")";
    Value content = v;
    content.vt = base;
    return "BYREF " + ValueText(content);
  }
  if (IsObject(v.vt)) return ObjectText(v.vt, v.object);
  VARIANT variant;
  VariantInit(&variant);
  // An array of objects cannot be built without them: its type alone.
  const HRESULT hr = vardel_record::VariantFromValue(
      v, &variant, [](long, VARTYPE) -> IUnknown* { return nullptr; });
  if (FAILED(hr)) return "(a value of type " + std::to_string(v.vt) + ")";
  std::string text = vardel_trace::DescribeVariant(variant, 0);
  ClearValue(&variant);
  if (!v.redacted.empty()) text += " (redacted " + v.redacted + ")";
  return text;
}

}  // namespace vardel_replay
