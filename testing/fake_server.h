// Scripted fake automation server for tests.
//
// FakeServer is an IDispatch that records every Invoke it receives and answers
// from a script. Attach it to any wrapper (it is the dispatch pointer the
// wrapper calls), run the code under test, then look at what arrived and check
// that the caller freed what it received.
//
// Recordings are plain data (Value, RecordedArg, Call): they hold no automation
// string, safe array or reference, so they never appear in the platform's live
// counters and never consume an allocation that a test has armed to fail.
//
// Single-threaded: one test drives one server.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace vardel_testing {

// ---------------------------------------------------------------------------
// Value: one automation value as plain data.
// ---------------------------------------------------------------------------
//
// Which fields are meaningful depends on vt:
//   VT_EMPTY, VT_NULL                   nothing
//   VT_I1 VT_I2 VT_I4 VT_I8 VT_UI1 VT_UI2 VT_UI4 VT_UI8 VT_INT VT_UINT
//   VT_ERROR VT_BOOL                    i (BOOL as VARIANT_BOOL: -1 or 0; UI8 as its bits)
//   VT_R4 VT_R8 VT_DATE                 r
//   VT_BSTR                             s (all SysStringLen characters), isNull
//   VT_DISPATCH VT_UNKNOWN              object (no reference held)
//   VT_ARRAY | elem                     nullArray, bounds (left-most dimension
//                                       first, as SafeArrayCreate takes them),
//                                       elements (memory order; for VT_VARIANT
//                                       arrays each element is the element
//                                       variant's own Value)
//   VT_BYREF | type                     ref (the address), target (the value
//                                       found there; empty when unreadable)
//   anything else                       i holds the variant's 64 payload bits
struct Value {
  VARTYPE vt = VT_EMPTY;
  long long i = 0;
  double r = 0.0;
  std::wstring s;
  bool isNull = false;
  IUnknown* object = nullptr;
  bool nullArray = false;
  std::vector<SAFEARRAYBOUND> bounds;
  std::vector<Value> elements;
  void* ref = nullptr;
  std::vector<Value> target;  // zero or one entry

  // Builders.
  static Value Empty();
  static Value Null();
  static Value I1(int v);
  static Value UI1(unsigned v);
  static Value I2(int v);
  static Value UI2(unsigned v);
  static Value I4(LONG v);
  static Value UI4(ULONG v);
  static Value I8(long long v);
  static Value Int(int v);
  static Value UInt(unsigned v);
  static Value Bool(bool v);
  static Value R4(float v);
  static Value R8(double v);
  static Value Date(double v);
  static Value Str(const wchar_t* v);  // null gives a null BSTR
  static Value Str(const std::wstring& v);
  static Value Dispatch(IDispatch* p);
  static Value Unknown(IUnknown* p);
  static Value Error(SCODE sc);
  // One-dimensional array of elemVt with the given lower bound.
  static Value Array(VARTYPE elemVt, LONG lbound, std::vector<Value> elements);
  // Any number of dimensions; bounds left-most first, elements in memory order.
  static Value Array(VARTYPE elemVt, std::vector<SAFEARRAYBOUND> bounds,
                     std::vector<Value> elements);
  // A VT_ARRAY variant whose array pointer is null.
  static Value NullArray(VARTYPE elemVt);
  // By-reference variant pointing at the caller's storage. MakeVariant only
  // stores the address; it neither reads nor owns what is there.
  static Value ByRef(VARTYPE vt, void* address);
  // Any type, payload taken as raw bits (for unsupported or malformed types).
  static Value Raw(VARTYPE vt, unsigned long long bits);

  // Readers.
  long long AsInt() const { return i; }
  bool AsBool() const { return i != 0; }
  double AsDouble() const;  // r for real types, i converted otherwise
  const std::wstring& AsString() const { return s; }
  bool IsNullString() const { return vt == VT_BSTR && isNull; }
  IUnknown* AsObject() const { return object; }
  VARTYPE ElementType() const { return static_cast<VARTYPE>(vt & VT_TYPEMASK); }
  bool IsArray() const { return (vt & VT_ARRAY) != 0; }
  bool IsByRef() const { return (vt & VT_BYREF) != 0; }
  // The referenced value of a by-reference Value; throws std::logic_error
  // when there is none.
  const Value& Target() const;

  friend bool operator==(const Value& a, const Value& b);
  friend bool operator!=(const Value& a, const Value& b) { return !(a == b); }
};

std::ostream& operator<<(std::ostream& os, const Value& v);
void PrintTo(const Value& v, std::ostream* os);

// Short name of a variant type, e.g. "I4", "BSTR", "ARRAY|VARIANT", "BYREF|I4".
std::string TypeName(VARTYPE vt);

// Builds a real variant from a Value: strings and arrays are allocated through
// the platform functions and objects are AddRef'd, because the receiver owns
// what it receives (free it with VariantClear). *out is overwritten without
// being cleared. On failure *out is VT_EMPTY and nothing is left allocated:
// E_OUTOFMEMORY when an allocation fails, DISP_E_BADVARTYPE for an array
// element type that cannot be built, E_INVALIDARG for a malformed array
// description (no dimensions, element count or element types not matching).
HRESULT MakeVariant(const Value& v, VARIANT* out);

// Reads a variant into a Value without allocating anything on the platform
// and without touching reference counts. Arrays are read from pvData using
// cbElements and the array's own element type; by-reference variants record
// the address and the value found there.
Value ReadVariant(const VARIANT& v);

// ---------------------------------------------------------------------------
// Recordings
// ---------------------------------------------------------------------------
struct RecordedArg {
  VARTYPE vt = VT_EMPTY;  // as sent, VT_BYREF included
  void* byref = nullptr;  // the address, for by-reference arguments
  Value value;            // the value (the pointed-at value when by reference)
                          // when the call arrived

  friend bool operator==(const RecordedArg& a, const RecordedArg& b) {
    return a.vt == b.vt && a.byref == b.byref && a.value == b.value;
  }
  friend bool operator!=(const RecordedArg& a, const RecordedArg& b) { return !(a == b); }
};
std::ostream& operator<<(std::ostream& os, const RecordedArg& a);
void PrintTo(const RecordedArg& a, std::ostream* os);

struct Call {
  DISPID dispid = DISPID_UNKNOWN;
  WORD flags = 0;
  LCID lcid = 0;
  IID riid = {};
  // In the caller's order: args[k] is rgvarg[cArgs - 1 - k].
  std::vector<RecordedArg> args;
  // rgdispidNamedArgs as sent: named[j] names rgvarg[j], i.e. args[cArgs - 1 - j].
  std::vector<DISPID> named;
  bool hadResult = false;     // pVarResult != null
  bool hadExcepInfo = false;  // pExcepInfo != null
  bool hadArgErr = false;     // puArgErr != null
  HRESULT answered = S_OK;    // what Invoke returned
};
std::ostream& operator<<(std::ostream& os, const Call& c);
void PrintTo(const Call& c, std::ostream* os);

// ---------------------------------------------------------------------------
// Answers
// ---------------------------------------------------------------------------
struct ExceptionFill {
  WORD wCode = 0;
  SCODE scode = 0;
  // nullopt leaves the string null; a value (even empty) allocates a BSTR.
  std::optional<std::wstring> source;
  std::optional<std::wstring> description;
  std::optional<std::wstring> helpFile;
  DWORD helpContext = 0;
  // Leave the fields empty and set pfnDeferredFillIn instead; the fill-in
  // function fills them on the caller's request. The data it uses belongs to
  // the FakeServer, so call it while the server is alive.
  bool deferred = false;
};

struct ByRefWrite {
  std::size_t index = 0;  // argument index in the caller's order
  Value value;
};

// One scripted reply to an Invoke.
//
// Order of effects: by-reference writes first (on success and failure alike),
// then the result (into pVarResult, when the caller gave one, on success or
// when storeResultOnFailure is set) and the exception fill (into pExcepInfo,
// when the caller gave one), then *puArgErr. Result and exception are built
// before either is stored, so an allocation failure stores neither and Invoke
// answers E_OUTOFMEMORY.
//
// A write into a by-reference argument frees what the argument held (string,
// array, object, variant contents) and stores a fresh copy of the value. It
// works for VT_BYREF with any integer, real, BOOL, ERROR, BSTR, DISPATCH,
// UNKNOWN, ARRAY or VARIANT type; integers convert to the target's width and
// integers to reals. A write that cannot be applied (index out of range,
// argument not by reference, null address, incompatible value) makes Invoke
// answer DISP_E_TYPEMISMATCH with *puArgErr set to the argument's rgvarg
// index; writes before it stay done.
struct Answer {
  HRESULT hr = S_OK;
  Value result;
  bool storeResultOnFailure = false;
  std::optional<ExceptionFill> exception;
  std::vector<ByRefWrite> writes;
  std::optional<UINT> argErr;

  static Answer Ok(Value result = Value());
  static Answer Fail(HRESULT hr);
  // DISP_E_EXCEPTION with the exception fill set.
  static Answer Exception(SCODE scode, const wchar_t* description, WORD wCode = 0,
                          const wchar_t* source = nullptr);

  // Fluent modifiers.
  Answer& Write(std::size_t callerIndex, Value v);
  Answer& Result(Value v);           // sets the result
  Answer& ResultOnFailure(Value v);  // sets the result and stores it even when failing
  Answer& Deferred();                // exception fill through pfnDeferredFillIn
  Answer& HelpFile(const wchar_t* file, DWORD context);  // exception help file and context
  Answer& ArgErr(UINT index);                            // value stored into *puArgErr
};

// The raw parameters of one Invoke, for handlers.
struct InvokeParams {
  DISPID dispid;
  const IID* riid;
  LCID lcid;
  WORD flags;
  DISPPARAMS* params;
  VARIANT* result;
  EXCEPINFO* excepInfo;
  UINT* argErr;
};

// ---------------------------------------------------------------------------
// FakeServer
// ---------------------------------------------------------------------------
//
// Reference count starts at 1 (the creator's); Release never deletes, the test
// owns the object. Choosing the answer to an Invoke:
//   1. the handler, when one is set, answers everything;
//   2. else the next pushed answer (FIFO, each used once);
//   3. else an answer set with On for the call's DISPID and exact flags, then
//      for its DISPID with any flags (persistent);
//   4. else the default answer (Answer::Ok() unless changed).
// Every call is recorded first, including calls with malformed parameters,
// which are answered E_POINTER or E_INVALIDARG without using the script.
class FakeServer : public IDispatch {
 public:
  using Handler = std::function<HRESULT(const Call&, const InvokeParams&)>;

  FakeServer();
  virtual ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // Script.
  void Push(Answer a);
  void On(DISPID dispid, Answer a);
  void On(DISPID dispid, WORD flags, Answer a);
  void SetDefault(Answer a);
  void SetHandler(Handler h);  // an empty function removes the handler
  std::size_t PendingAnswers() const { return queue_.size(); }

  // Applies an answer to a call's raw parameters exactly as a scripted answer
  // is applied; for handlers that compute their answer.
  HRESULT Respond(const Answer& a, const InvokeParams& p);

  // Recordings.
  const std::vector<Call>& Calls() const { return calls_; }
  const Call& LastCall() const;  // throws std::logic_error when there is none
  std::size_t CallCount() const { return calls_.size(); }
  void ClearCalls() { calls_.clear(); }

  // Reference counting. RefCount may go below zero when a caller releases
  // more than it holds.
  long RefCount() const { return refs_; }
  long QueryInterfaceCount() const { return qiCount_; }
  long AddRefCount() const { return addRefCount_; }
  long ReleaseCount() const { return releaseCount_; }
  // Times a deferred exception fill-in of this server has run.
  long DeferredFillCount() const { return deferredFills_; }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  // IDispatch
  STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
  STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                             DISPID* rgDispId) override;
  STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                      DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                      UINT* puArgErr) override;

 private:
  struct DeferredRecord {
    FakeServer* owner;
    ExceptionFill fill;
  };
  static HRESULT STDAPICALLTYPE DeferredFillIn(EXCEPINFO* info);

  const Answer& Choose(DISPID dispid, WORD flags, Answer& popped);

  long refs_ = 1;
  long qiCount_ = 0;
  long addRefCount_ = 0;
  long releaseCount_ = 0;
  long deferredFills_ = 0;
  std::vector<Call> calls_;
  std::deque<Answer> queue_;
  std::map<std::pair<DISPID, WORD>, Answer> byDispid_;  // flags 0: any flags
  Answer default_;
  Handler handler_;
  std::deque<std::unique_ptr<DeferredRecord>> deferred_;
};

}  // namespace vardel_testing
