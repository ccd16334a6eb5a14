// Scripted fake automation server for tests: FakeServer and its plain data.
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

/// The scripted fake server and the plain data of its recordings and answers.
namespace vardel_testing {

// ---------------------------------------------------------------------------
// Value: one automation value as plain data.
// ---------------------------------------------------------------------------

/// One automation value as plain data. Which fields are meaningful depends on
/// vt:
/// @verbatim
///   VT_EMPTY, VT_NULL                   nothing
///   VT_I1 VT_I2 VT_I4 VT_I8 VT_UI1 VT_UI2 VT_UI4 VT_UI8 VT_INT VT_UINT
///   VT_ERROR VT_BOOL                    i (BOOL as VARIANT_BOOL: -1 or 0; UI8 as its bits)
///   VT_R4 VT_R8 VT_DATE                 r
///   VT_BSTR                             s (all SysStringLen characters), isNull
///   VT_DISPATCH VT_UNKNOWN              object (no reference held)
///   VT_ARRAY | elem                     nullArray, bounds (left-most dimension
///                                       first, as SafeArrayCreate takes them),
///                                       elements (memory order; for VT_VARIANT
///                                       arrays each element is the element
///                                       variant's own Value)
///   VT_BYREF | type                     ref (the address), target (the value
///                                       found there; empty when unreadable)
///   anything else                       i holds the variant's 64 payload bits
/// @endverbatim
struct Value {
  VARTYPE vt = VT_EMPTY;               ///< The variant type.
  long long i = 0;                     ///< Integers, BOOL, ERROR; raw bits otherwise.
  double r = 0.0;                      ///< VT_R4, VT_R8, VT_DATE.
  std::wstring s;                      ///< VT_BSTR: every character.
  bool isNull = false;                 ///< VT_BSTR: a null string.
  IUnknown* object = nullptr;          ///< VT_DISPATCH, VT_UNKNOWN; no reference held.
  bool nullArray = false;              ///< VT_ARRAY: a null array pointer.
  std::vector<SAFEARRAYBOUND> bounds;  ///< VT_ARRAY: left-most dimension first.
  std::vector<Value> elements;         ///< VT_ARRAY: in memory order.
  void* ref = nullptr;                 ///< VT_BYREF: the address.
  std::vector<Value> target;           ///< VT_BYREF: the value found there (zero or one entry).

  /// @name Builders
  /// A Value of each type, from the value it holds.
  ///@{
  static Value Empty();                     ///< VT_EMPTY.
  static Value Null();                      ///< VT_NULL.
  static Value I1(int v);                   ///< VT_I1.
  static Value UI1(unsigned v);             ///< VT_UI1.
  static Value I2(int v);                   ///< VT_I2.
  static Value UI2(unsigned v);             ///< VT_UI2.
  static Value I4(LONG v);                  ///< VT_I4.
  static Value UI4(ULONG v);                ///< VT_UI4.
  static Value I8(long long v);             ///< VT_I8.
  static Value Int(int v);                  ///< VT_INT.
  static Value UInt(unsigned v);            ///< VT_UINT.
  static Value Bool(bool v);                ///< VT_BOOL: -1 or 0.
  static Value R4(float v);                 ///< VT_R4.
  static Value R8(double v);                ///< VT_R8.
  static Value Date(double v);              ///< VT_DATE.
  static Value Str(const wchar_t* v);       ///< VT_BSTR; null gives a null BSTR.
  static Value Str(const std::wstring& v);  ///< VT_BSTR.
  static Value Dispatch(IDispatch* p);      ///< VT_DISPATCH; no reference held.
  static Value Unknown(IUnknown* p);        ///< VT_UNKNOWN; no reference held.
  static Value Error(SCODE sc);             ///< VT_ERROR.
  /// One-dimensional array of elemVt with the given lower bound.
  static Value Array(VARTYPE elemVt, LONG lbound, std::vector<Value> elements);
  /// Any number of dimensions; bounds left-most first, elements in memory order.
  static Value Array(VARTYPE elemVt, std::vector<SAFEARRAYBOUND> bounds,
                     std::vector<Value> elements);
  /// A VT_ARRAY variant whose array pointer is null.
  static Value NullArray(VARTYPE elemVt);
  /// By-reference variant pointing at the caller's storage. MakeVariant only
  /// stores the address; it neither reads nor owns what is there.
  static Value ByRef(VARTYPE vt, void* address);
  /// Any type, payload taken as raw bits (for unsupported or malformed types).
  static Value Raw(VARTYPE vt, unsigned long long bits);
  ///@}

  /// @name Readers
  ///@{
  /// i.
  long long AsInt() const { return i; }
  /// Whether i is nonzero.
  bool AsBool() const { return i != 0; }
  /// r for real types, i converted otherwise.
  double AsDouble() const;
  /// s.
  const std::wstring& AsString() const { return s; }
  /// Whether this is a null VT_BSTR.
  bool IsNullString() const { return vt == VT_BSTR && isNull; }
  /// object.
  IUnknown* AsObject() const { return object; }
  /// vt without its VT_ARRAY and VT_BYREF flags.
  VARTYPE ElementType() const { return static_cast<VARTYPE>(vt & VT_TYPEMASK); }
  /// Whether vt has VT_ARRAY.
  bool IsArray() const { return (vt & VT_ARRAY) != 0; }
  /// Whether vt has VT_BYREF.
  bool IsByRef() const { return (vt & VT_BYREF) != 0; }
  /// The referenced value of a by-reference Value; throws std::logic_error
  /// when there is none.
  const Value& Target() const;
  ///@}

  /// Same type and same meaningful fields.
  friend bool operator==(const Value& a, const Value& b);
  /// Not ==.
  friend bool operator!=(const Value& a, const Value& b) { return !(a == b); }
};

/// Writes a readable form, as test failures show it.
std::ostream& operator<<(std::ostream& os, const Value& v);
/// The same form, for GoogleTest's messages.
void PrintTo(const Value& v, std::ostream* os);

/// Short name of a variant type, e.g. "I4", "BSTR", "ARRAY|VARIANT", "BYREF|I4".
std::string TypeName(VARTYPE vt);

/// Builds a real variant from a Value: strings and arrays are allocated through
/// the platform functions and objects are AddRef'd, because the receiver owns
/// what it receives (free it with VariantClear). *out is overwritten without
/// being cleared. On failure *out is VT_EMPTY and nothing is left allocated:
/// E_OUTOFMEMORY when an allocation fails, DISP_E_BADVARTYPE for an array
/// element type that cannot be built, E_INVALIDARG for a malformed array
/// description (no dimensions, element count or element types not matching).
HRESULT MakeVariant(const Value& v, VARIANT* out);

/// Reads a variant into a Value without allocating anything on the platform
/// and without touching reference counts. Arrays are read from pvData using
/// cbElements and the array's own element type; by-reference variants record
/// the address and the value found there.
Value ReadVariant(const VARIANT& v);

// ---------------------------------------------------------------------------
// Recordings
// ---------------------------------------------------------------------------
/// One argument of a recorded call.
struct RecordedArg {
  VARTYPE vt = VT_EMPTY;  ///< As sent, VT_BYREF included.
  void* byref = nullptr;  ///< The address, for by-reference arguments.
  /// The value (the pointed-at value when by reference) when the call arrived.
  Value value;

  /// Same type, address and value.
  friend bool operator==(const RecordedArg& a, const RecordedArg& b) {
    return a.vt == b.vt && a.byref == b.byref && a.value == b.value;
  }
  /// Not ==.
  friend bool operator!=(const RecordedArg& a, const RecordedArg& b) { return !(a == b); }
};
/// Writes a readable form, as test failures show it.
std::ostream& operator<<(std::ostream& os, const RecordedArg& a);
/// The same form, for GoogleTest's messages.
void PrintTo(const RecordedArg& a, std::ostream* os);

/// One recorded Invoke.
struct Call {
  DISPID dispid = DISPID_UNKNOWN;  ///< The DISPID called.
  WORD flags = 0;                  ///< The call kind: DISPATCH_METHOD, ...
  LCID lcid = 0;                   ///< The locale passed.
  IID riid = {};                   ///< The interface identifier passed (IID_NULL).
  /// In the caller's order: args[k] is rgvarg[cArgs - 1 - k].
  std::vector<RecordedArg> args;
  /// rgdispidNamedArgs as sent: named[j] names rgvarg[j], i.e. args[cArgs - 1 - j].
  std::vector<DISPID> named;
  bool hadResult = false;     ///< pVarResult != null.
  bool hadExcepInfo = false;  ///< pExcepInfo != null.
  bool hadArgErr = false;     ///< puArgErr != null.
  HRESULT answered = S_OK;    ///< What Invoke returned.
};
/// Writes a readable form, as test failures show it.
std::ostream& operator<<(std::ostream& os, const Call& c);
/// The same form, for GoogleTest's messages.
void PrintTo(const Call& c, std::ostream* os);

// ---------------------------------------------------------------------------
// Answers
// ---------------------------------------------------------------------------
/// What a scripted server exception puts into EXCEPINFO. For each string,
/// nullopt leaves it null; a value (even empty) allocates a BSTR.
struct ExceptionFill {
  WORD wCode = 0;                           ///< EXCEPINFO::wCode.
  SCODE scode = 0;                          ///< EXCEPINFO::scode.
  std::optional<std::wstring> source;       ///< EXCEPINFO::bstrSource.
  std::optional<std::wstring> description;  ///< EXCEPINFO::bstrDescription.
  std::optional<std::wstring> helpFile;     ///< EXCEPINFO::bstrHelpFile.
  DWORD helpContext = 0;                    ///< EXCEPINFO::dwHelpContext.
  /// Leave the fields empty and set pfnDeferredFillIn instead; the fill-in
  /// function fills them on the caller's request. The data it uses belongs to
  /// the FakeServer, so call it while the server is alive.
  bool deferred = false;
};

/// A value written into a by-reference argument by an answer.
struct ByRefWrite {
  std::size_t index = 0;  ///< The argument's index in the caller's order.
  Value value;            ///< What is stored there.
};

/// One scripted reply to an Invoke.
///
/// Order of effects: by-reference writes first (on success and failure alike),
/// then the result (into pVarResult, when the caller gave one, on success or
/// when storeResultOnFailure is set) and the exception fill (into pExcepInfo,
/// when the caller gave one), then *puArgErr. Result and exception are built
/// before either is stored, so an allocation failure stores neither and Invoke
/// answers E_OUTOFMEMORY.
///
/// A write into a by-reference argument frees what the argument held (string,
/// array, object, variant contents) and stores a fresh copy of the value. It
/// works for VT_BYREF with any integer, real, BOOL, ERROR, BSTR, DISPATCH,
/// UNKNOWN, ARRAY or VARIANT type; integers convert to the target's width and
/// integers to reals. A write that cannot be applied (index out of range,
/// argument not by reference, null address, incompatible value) makes Invoke
/// answer DISP_E_TYPEMISMATCH with *puArgErr set to the argument's rgvarg
/// index; writes before it stay done.
struct Answer {
  HRESULT hr = S_OK;                       ///< What Invoke returns.
  Value result;                            ///< What goes into pVarResult.
  bool storeResultOnFailure = false;       ///< Store the result when hr is a failure too.
  std::optional<ExceptionFill> exception;  ///< What goes into pExcepInfo, if anything.
  std::vector<ByRefWrite> writes;          ///< By-reference writes, in this order.
  std::optional<UINT> argErr;              ///< What goes into *puArgErr, if anything.

  /// S_OK with result.
  static Answer Ok(Value result = Value());
  /// hr, with no result.
  static Answer Fail(HRESULT hr);
  /// DISP_E_EXCEPTION with the exception fill set.
  static Answer Exception(SCODE scode, const wchar_t* description, WORD wCode = 0,
                          const wchar_t* source = nullptr);

  /// @name Fluent modifiers
  /// Each changes the answer and returns it.
  ///@{
  /// Adds a write of v into the argument callerIndex (in the caller's order).
  Answer& Write(std::size_t callerIndex, Value v);
  /// Sets the result.
  Answer& Result(Value v);
  /// Sets the result and stores it even when failing.
  Answer& ResultOnFailure(Value v);
  /// The exception fill through pfnDeferredFillIn.
  Answer& Deferred();
  /// The exception's help file (null: none) and context.
  Answer& HelpFile(const wchar_t* file, DWORD context);
  /// The value stored into *puArgErr.
  Answer& ArgErr(UINT index);
  ///@}
};

/// The raw parameters of one Invoke, for handlers.
struct InvokeParams {
  DISPID dispid;         ///< dispIdMember.
  const IID* riid;       ///< &riid.
  LCID lcid;             ///< lcid.
  WORD flags;            ///< wFlags.
  DISPPARAMS* params;    ///< pDispParams.
  VARIANT* result;       ///< pVarResult.
  EXCEPINFO* excepInfo;  ///< pExcepInfo.
  UINT* argErr;          ///< puArgErr.
};

// ---------------------------------------------------------------------------
// FakeServer
// ---------------------------------------------------------------------------

// On Windows the system's IDispatch has a public non-virtual destructor, as
// every interface there has: -Wnon-virtual-dtor would blame this class for it.
#if defined(_WIN32) && defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

/// An IDispatch that records every Invoke it receives and answers from a
/// script. Attach it to any wrapper (it is the dispatch pointer the wrapper
/// calls), run the code under test, then look at what arrived and check that
/// the caller freed what it received.
///
/// Recordings are plain data (Value, RecordedArg, Call): they hold no
/// automation string, safe array or reference, so they never appear in the
/// platform's live counters and never consume an allocation that a test has
/// armed to fail.
///
/// Single-threaded: one test drives one server.
///
/// Reference count starts at 1 (the creator's); Release never deletes, the test
/// owns the object. Choosing the answer to an Invoke:
///   1. the handler, when one is set, answers everything;
///   2. else the next pushed answer (FIFO, each used once);
///   3. else an answer set with On for the call's DISPID and exact flags, then
///      for its DISPID with any flags (persistent);
///   4. else the default answer (Answer::Ok() unless changed).
/// Every call is recorded first, including calls with malformed parameters,
/// which are answered E_POINTER or E_INVALIDARG without using the script.
class FakeServer : public IDispatch {
 public:
  /// Answers every call while it is set: the recorded call and the raw
  /// parameters in, Invoke's status out (Respond applies an Answer).
  using Handler = std::function<HRESULT(const Call&, const InvokeParams&)>;

  /// A server with one reference (the creator's), no script and the default
  /// answer Answer::Ok().
  FakeServer();
  /// Frees what the server holds; the test destroys it, not Release.
  virtual ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  /// @name Script
  ///@{
  /// Queues an answer for the next call that no handler answers; used once.
  void Push(Answer a);
  /// The answer for every call of dispid, whatever its flags.
  void On(DISPID dispid, Answer a);
  /// The answer for every call of dispid with exactly these flags.
  void On(DISPID dispid, WORD flags, Answer a);
  /// The answer for every call that nothing else answers.
  void SetDefault(Answer a);
  /// Sets the handler; an empty function removes it.
  void SetHandler(Handler h);
  /// The number of pushed answers not used yet.
  std::size_t PendingAnswers() const { return queue_.size(); }
  ///@}

  /// Applies an answer to a call's raw parameters exactly as a scripted answer
  /// is applied; for handlers that compute their answer.
  HRESULT Respond(const Answer& a, const InvokeParams& p);

  /// @name Recordings
  ///@{
  /// Every call so far, in order.
  const std::vector<Call>& Calls() const { return calls_; }
  /// The last call; throws std::logic_error when there is none.
  const Call& LastCall() const;
  /// The number of calls so far.
  std::size_t CallCount() const { return calls_.size(); }
  /// Forgets the calls so far.
  void ClearCalls() { calls_.clear(); }
  ///@}

  /// @name Reference counting
  ///@{
  /// The reference count; it may go below zero when a caller releases more
  /// than it holds.
  long RefCount() const { return refs_; }
  /// Times QueryInterface has been called.
  long QueryInterfaceCount() const { return qiCount_; }
  /// Times AddRef has been called.
  long AddRefCount() const { return addRefCount_; }
  /// Times Release has been called.
  long ReleaseCount() const { return releaseCount_; }
  /// Times a deferred exception fill-in of this server has run.
  long DeferredFillCount() const { return deferredFills_; }
  ///@}

  /// IUnknown and IDispatch: answers both, counted.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  /// Counts and adds a reference.
  STDMETHODIMP_(ULONG) AddRef() override;
  /// Counts and drops a reference; never deletes.
  STDMETHODIMP_(ULONG) Release() override;
  /// No type information: 0.
  STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
  /// E_NOTIMPL.
  STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  /// E_NOTIMPL: calls go by DISPID.
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                             DISPID* rgDispId) override;
  /// Records the call, then answers it as the class's comment says.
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
#if defined(_WIN32) && defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

}  // namespace vardel_testing
