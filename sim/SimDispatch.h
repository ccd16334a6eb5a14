// Table-driven IDispatch for the simulator's objects. Each object lists its
// members once (name, DISPID, call kind, argument codes, handler); Invoke
// checks the call against that row and hands the handler its decoded
// arguments. A handler reports its own failures by throwing Error, which
// becomes DISP_E_EXCEPTION with EXCEPINFO.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ole/scoped.h"
#include "platform/platform.h"
#include "format/Project.h"

namespace vardel_sim {

// The simulator works on the project model of the format library.
using namespace vardel_format;

using platform_ole::ComRef;
using platform_ole::ScopedBstr;
using platform_ole::ScopedSafeArray;
using platform_ole::ScopedVariant;

// Count of live simulator objects, for LiveObjects().
void CountObject(int delta);

// Reference counting shared by every simulator object: starts at one
// reference (the creator's), deletes itself at zero.
template <class Base>
class RefCounted : public Base {
 public:
  RefCounted() { CountObject(1); }
  virtual ~RefCounted() { CountObject(-1); }
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

// The arguments of one call, in the caller's order (index 0 is the first
// argument, which sits last in rgvarg), and its result.
class Call {
 public:
  Call() {
    for (auto& v : conv) VariantInit(&v);
    VariantInit(&result_local_);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  ~Call();

  // By-value arguments, already converted to their code's type.
  LONG I4(int n) const { return Arg(n).lVal; }
  SHORT I2(int n) const { return Arg(n).iVal; }
  bool Bool(int n) const { return Arg(n).boolVal != VARIANT_FALSE; }
  std::wstring Str(int n) const;
  const VARIANT& Var(int n) const;  // a VTS_VARIANT argument, by-reference variants followed
  // By-reference arguments: the caller's storage.
  LONG& PI4(int n) const { return *Arg(n).plVal; }
  VARIANT_BOOL& PBool(int n) const { return *Arg(n).pboolVal; }
  VARIANT& PVar(int n) const { return *Arg(n).pvarVal; }
  void SetPBstr(int n, const std::wstring& text) const;  // frees the old string

  // Results (any earlier result is cleared first).
  void RetI4(LONG v);
  void RetI2(SHORT v);
  void RetBool(bool v);
  void RetStr(const std::wstring& s);
  // The string of UTF-8 text, decoded straight into the BSTR (a large text
  // is not made wide once more on the way); text that is not UTF-8 is
  // refused as FromUtf8 refuses it.
  void RetUtf8(std::string_view utf8);
  void RetDispatch(IDispatch* object);  // takes over one reference
  void RetUnknown(IUnknown* object);    // takes over one reference
  void RetVariant(VARIANT& v);          // takes over the content; v becomes empty

  // Filled by DispatchCore::Check: by-value arguments converted into
  // `conv`, every argument reachable through `arg`.
  VARIANT conv[16];
  const VARIANT* arg[16] = {};
  UINT count = 0;
  VARIANT result_local_{};

 private:
  const VARIANT& Arg(int n) const { return *arg[n]; }
};

template <class T>
struct Member {
  const wchar_t* name;
  DISPID id;
  WORD kind;          // DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT
  const char* codes;  // VTS_ codes of the arguments, "" for none
  void (T::*handler)(Call&);
};

// The checked part of a member row.
struct MemberInfo {
  const wchar_t* name;
  DISPID id;
  WORD kind;
  const char* codes;
};

class DispatchCore {
 public:
  // Finds the row for (id, flags); null when none.
  // Where one DISPID has overloads of one kind, the one whose argument count
  // matches wins.
  template <class T>
  static const Member<T>* Find(const std::vector<Member<T>>& table, DISPID id, WORD flags,
                               UINT cArgs) {
    const Member<T>* first = nullptr;
    for (const auto& m : table) {
      if (m.id != id || !(flags & m.kind)) continue;
      if (std::char_traits<char>::length(m.codes) == cArgs) return &m;
      if (!first) first = &m;
    }
    return first;
  }
  // Checks counts, named arguments and types; fills call.conv and call.arg.
  static HRESULT Check(const MemberInfo& m, DISPPARAMS* params, Call& call, UINT* puArgErr);
  // Answers a Error.
  static HRESULT Fail(const Error& e, EXCEPINFO* info);
  // Finds names for GetIDsOfNames.
  template <class T>
  static HRESULT Names(const std::vector<Member<T>>& table, LPOLESTR* names, UINT count,
                       DISPID* ids) {
    if (!names || !ids) return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
      ids[i] = DISPID_UNKNOWN;
      if (i == 0) {
        for (const auto& m : table)
          if (names[0] && SameText(names[0], m.name)) ids[0] = m.id;
      }
      if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
};

// An IDispatch whose members come from T::Table(). T derives from it.
template <class T>
class DispatchObject : public RefCounted<IDispatch> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** pp) override {
    if (pp) *pp = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    return DispatchCore::Names(T::Table(), names, count, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* info, UINT* puArgErr) override {
    if (!params) return E_INVALIDARG;
    const Member<T>* m = DispatchCore::Find(T::Table(), id, flags, params->cArgs);
    if (!m) return DISP_E_MEMBERNOTFOUND;
    Call call;
    const MemberInfo row{m->name, m->id, m->kind, m->codes};
    const HRESULT hr = DispatchCore::Check(row, params, call, puArgErr);
    if (FAILED(hr)) return hr;
    // Keep the object alive through its own call, whatever the handler releases.
    static_cast<T*>(this)->AddRef();
    HRESULT status = S_OK;
    {
      // The object's lock for the call, let go before its last release.
      std::unique_lock<std::recursive_mutex> hold = static_cast<T*>(this)->Hold();
      try {
        status = static_cast<T*>(this)->Gate(m->name, m->kind);
        if (status == S_OK) (static_cast<T*>(this)->*(m->handler))(call);
      } catch (const Error& e) {
        status = DispatchCore::Fail(e, info);
      } catch (const std::bad_alloc&) {
        status = E_OUTOFMEMORY;
      }
    }
    if (SUCCEEDED(status) && result) {
      *result = call.result_local_;  // the caller owns it now
      VariantInit(&call.result_local_);
    }
    static_cast<T*>(this)->Release();
    return status;
  }

  // The lock a call holds: none, unless T has one of its own (the objects
  // of a project hold the project's, ProjectState::lock).
  std::unique_lock<std::recursive_mutex> Hold() { return {}; }
  // Before the handler, with the lock held: S_OK to go on, or what the
  // call answers instead; may throw Error (a project's scenario: a failing,
  // slow or disconnected member, ProjectState::Gate).
  HRESULT Gate(const wchar_t*, WORD) { return S_OK; }
};

// A plain IUnknown object (module profiles, module types, messaging objects).
IUnknown* NewPlainObject();

// VariantCopy and VariantChangeType from a source that they only read,
// which the system's declarations on Windows take as non-const.
inline HRESULT CopyVariant(VARIANT* out, const VARIANT& in) {
  return VariantCopy(out, const_cast<VARIANT*>(&in));
}
inline HRESULT ChangeVariantType(VARIANT* out, const VARIANT& in, VARTYPE type) {
  return VariantChangeType(out, const_cast<VARIANT*>(&in), 0, type);
}

}  // namespace vardel_sim
