// Every server member of every wrapper class as one row of a table: its
// signature, whether the platform's memory exception may leave it, what a
// server that keeps to the contract answers, and a call that builds the
// member's arguments from an ArgSource, calls the member and frees whatever
// the member handed out. The allocation-failure tests and the fuzz targets
// drive the wrappers through it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "VardelServicesWrappersV07.h"

namespace member_table {

// What a well-behaved server puts in the result for a member, judged by the
// member's last parameter (the result location when there is one).
enum class Reply {
  // Also the default for a last parameter that ReplyOf has no specialisation for. SetLong(long,
  // long) ends in a plain long, so its row gets this value.
  kNothing,
  // Shared by the automation-string and string-object forms of a member, so GetName(BSTR*) and
  // GetName(CString*) carry the same reply. The hand-written GetType row sets it explicitly.
  kText,
  kLong,
  kShort,
  kBool,
  kObject,
  kUnknown,
  kTextArray,
  kNumberArray,
};

// Where a row's call takes its arguments from. Each call asks for what each
// parameter needs, in parameter order.
class ArgSource {
 public:
  // Virtual so that an implementation can be destroyed through a pointer to this class. The rows
  // themselves only borrow a source by reference for the length of one call.
  virtual ~ArgSource() = default;
  // Serves plain long parameters, and the starting value behind a long* when Null() has answered
  // false.
  virtual long Long() = 0;
  virtual short Short() = 0;
  // Returns the platform's integer BOOL, not a C++ bool, so a source may supply values other than
  // 0 and 1; the holders pass them on unchanged.
  virtual BOOL Bool() = 0;
  // Whether the next pointer argument is null.
  virtual bool Null() = 0;
  // Not asked for when Null() has just answered true for the same string parameter. A CString&
  // parameter asks for it without asking Null() first, since a reference has no null form.
  virtual std::wstring Text() = 0;
  // An initialised input variant; the row clears it after the call.
  virtual void Variant(VARIANT* out) = 0;
  // Used by the byte-pointer row of WriteRawValue, which keeps the returned vector alive until the
  // member has returned.
  virtual std::vector<BYTE> Buffer() = 0;
  // An object passed as a key, without a reference.
  virtual IDispatch* Object() = 0;
  // How many entries an output list holds before the call.
  virtual int ListLength() = 0;
  // Runs once every argument is ready, right before the member is called.
  virtual void BeforeCall() {}
};

// --- One holder per parameter type: storage, the argument, and the clean-up of
// what the member may have handed out. ----------------------------------------

template <class T>
struct Arg;

// Takes exactly one value from the source and has no null form. The number of draws per holder
// matters because every later parameter reads from the same source: one draw more or less here
// shifts the values that all following parameters receive.
template <>
struct Arg<long> {
  explicit Arg(ArgSource& s) : value(s.Long()) {}
  long Get() const { return value; }
  long value;
};

template <>
struct Arg<short> {
  explicit Arg(ArgSource& s) : value(s.Short()) {}
  short Get() const { return value; }
  short value;
};

// BOOL is a typedef of int, which C++ treats as a type distinct from long even where both have 32
// bits. That is why this specialisation and the one for long can coexist, and why the same holds
// for BOOL* and long* further down.
template <>
struct Arg<BOOL> {
  explicit Arg(ArgSource& s) : value(s.Bool()) {}
  BOOL Get() const { return value; }
  BOOL value;
};

// null must stay declared before text: members are initialised in declaration order, and the
// initialiser of text reads null. A null argument draws no text from the source. The pointer from
// Get() points into text, so it is valid only while this holder lives, which CallBuilt guarantees
// for the whole call.
template <>
struct Arg<LPCWSTR> {
  explicit Arg(ArgSource& s) : null(s.Null()), text(null ? std::wstring() : s.Text()) {}
  LPCWSTR Get() const { return null ? nullptr : text.c_str(); }
  bool null;
  std::wstring text;
};

// The parameter type is a pointer to writable characters, so the text is copied into a vector
// whose storage the member may modify, instead of handing out the read-only c_str() of a string.
template <>
struct Arg<LPWSTR> {
  explicit Arg(ArgSource& s) : null(s.Null()) {
    if (!null) {
      // Text() is called once and kept in a local. Calling it separately for begin() and end()
      // would draw twice from the source and pair iterators of two different strings.
      const std::wstring t = s.Text();
      text.assign(t.begin(), t.end());
    }
    // Adds the terminator that assign() leaves out. With an empty text the buffer is this one
    // zero, so Get() returns a pointer to an empty string and not a null pointer; the null case is
    // decided by the flag alone.
    text.push_back(0);
  }
  LPWSTR Get() { return null ? nullptr : text.data(); }
  bool null;
  std::vector<wchar_t> text;
};

// A plain value behind a pointer that may be null.
template <class T, T (ArgSource::*Make)()>
struct ValueBehindPointer {
  // null is declared first, so it is already set when the initialiser of value tests it. A null
  // pointer leaves value at T() and draws nothing more. Make is a pointer to a virtual member, so
  // the call reaches the override of the concrete source.
  explicit ValueBehindPointer(ArgSource& s) : null(s.Null()), value(null ? T() : (s.*Make)()) {}
  // The value behind the pointer comes from the source, not zero, so the member is called with a
  // location that already holds something, as a caller's reused variable would.
  T* Get() { return null ? nullptr : &value; }
  bool null;
  T value;
};

// Derives from the shared holder and inherits its constructor, because Arg<P> has to be a class of
// its own to be found by parameter type. A long* draws Null() and then, if that is false, Long().
template <>
struct Arg<long*> : ValueBehindPointer<long, &ArgSource::Long> {
  using ValueBehindPointer::ValueBehindPointer;
};
template <>
struct Arg<short*> : ValueBehindPointer<short, &ArgSource::Short> {
  using ValueBehindPointer::ValueBehindPointer;
};
template <>
struct Arg<BOOL*> : ValueBehindPointer<BOOL, &ArgSource::Bool> {
  using ValueBehindPointer::ValueBehindPointer;
};

// An automation string variable: starts null, freed afterwards whatever it holds.
template <>
struct Arg<BSTR*> {
  explicit Arg(ArgSource& s) : null(s.Null()) {}
  // SysFreeString accepts null, so this needs no check for a member that failed or wrote nothing.
  ~Arg() { SysFreeString(value); }
  // Copying is deleted because two holders with the same string would free it twice. CallBuilt
  // creates each holder in place and passes it on by reference, so no copy is needed.
  Arg(const Arg&) = delete;
  Arg& operator=(const Arg&) = delete;
  BSTR* Get() { return null ? nullptr : &value; }
  bool null;
  BSTR value = nullptr;
};

// Unlike the automation-string holder, this one starts with text in it, so a member is also called
// with a string object that is not empty. The conversion goes through c_str(), so text after an
// embedded zero character is dropped.
template <>
struct Arg<CString*> {
  explicit Arg(ArgSource& s) : null(s.Null()) {
    if (!null) value = s.Text().c_str();
  }
  CString* Get() { return null ? nullptr : &value; }
  bool null;
  CString value;
};

// Draws Text() with no preceding Null(), because a reference cannot be null. Get() returns the
// stored object itself, so what the member writes lands in value and is released by the string's
// own destructor.
template <>
struct Arg<CString&> {
  explicit Arg(ArgSource& s) : value(s.Text().c_str()) {}
  CString& Get() { return value; }
  CString value;
};

// Starts null and takes ownership of an array the member stores here. The destructor destroys the
// whole array including its elements, so the server side must hand out an array that nobody else
// frees.
template <>
struct Arg<SAFEARRAY**> {
  explicit Arg(ArgSource& s) : null(s.Null()) {}
  ~Arg() {
    if (value) SafeArrayDestroy(value);
  }
  Arg(const Arg&) = delete;
  Arg& operator=(const Arg&) = delete;
  SAFEARRAY** Get() { return null ? nullptr : &value; }
  bool null;
  SAFEARRAY* value = nullptr;
};

template <>
struct Arg<CStringArray*> {
  explicit Arg(ArgSource& s) : null(s.Null()) {
    if (null) return;
    // Fills the list before the call so that a member meets entries left from earlier use. A
    // ListLength() of 3 adds three entries; zero or a negative number adds none. These allocations
    // take place before BeforeCall().
    for (int i = s.ListLength(); i > 0; --i) value.Add(L"held before the call");
  }
  CStringArray* Get() { return null ? nullptr : &value; }
  bool null;
  CStringArray value;
};

template <>
struct Arg<CDWordArray*> {
  explicit Arg(ArgSource& s) : null(s.Null()) {
    if (null) return;
    // The entries count down and differ from each other: a ListLength() of 3 stores 3, 2, 1.
    // Leftover entries can therefore be told apart by value and position.
    for (int i = s.ListLength(); i > 0; --i) value.Add(static_cast<DWORD>(i));
  }
  CDWordArray* Get() { return null ? nullptr : &value; }
  bool null;
  CDWordArray value;
};

// An object out-parameter: starts null; a reference handed out is released.
template <class I>
struct ObjectOut {
  explicit ObjectOut(ArgSource& s) : null(s.Null()) {}
  ~ObjectOut() {
    // Gives back exactly one reference, the one that passes to the caller with an out-parameter.
    // An object that counts its references is back at its earlier count afterwards if the member
    // handed out just that one.
    if (value) value->Release();
  }
  ObjectOut(const ObjectOut&) = delete;
  ObjectOut& operator=(const ObjectOut&) = delete;
  I** Get() { return null ? nullptr : &value; }
  bool null;
  I* value = nullptr;
};

template <>
struct Arg<IDispatch**> : ObjectOut<IDispatch> {
  using ObjectOut::ObjectOut;
};
template <>
struct Arg<IUnknown**> : ObjectOut<IUnknown> {
  using ObjectOut::ObjectOut;
};

// An input variant owned by the caller, cleared after the call.
template <>
struct Arg<VARIANT*> {
  explicit Arg(ArgSource& s) : null(s.Null()) {
    // Runs before the null test because the destructor clears value in both cases, and
    // VariantClear on an uninitialised variant would act on random type and pointer fields. A null
    // argument simply leaves the variant empty.
    VariantInit(&value);
    if (!null) s.Variant(&value);
  }
  ~Arg() { VariantClear(&value); }
  Arg(const Arg&) = delete;
  Arg& operator=(const Arg&) = delete;
  VARIANT* Get() { return null ? nullptr : &value; }
  bool null;
  VARIANT value;
};

// The reference form always passes a variant, so Null() is not asked. The variant is initialised
// before the source fills it, and this holder owns the content: the source must supply something
// that VariantClear may release.
template <>
struct Arg<const VARIANT&> {
  explicit Arg(ArgSource& s) {
    VariantInit(&value);
    s.Variant(&value);
  }
  ~Arg() { VariantClear(&value); }
  Arg(const Arg&) = delete;
  Arg& operator=(const Arg&) = delete;
  const VARIANT& Get() const { return value; }
  VARIANT value;
};

// The pointer is borrowed: there is no Release in a destructor, since the source hands the object
// over without a reference. Releasing it here would take away a reference that belongs to someone
// else. The object must outlive the call.
template <>
struct Arg<IDispatch*> {
  explicit Arg(ArgSource& s) : value(s.Object()) {}
  IDispatch* Get() const { return value; }
  IDispatch* value;
};

// A result variant: empty before the call (the member overwrites it without
// clearing), cleared afterwards.
struct OutVariant {
  // Kept apart from Arg<VARIANT*>, which treats the same parameter type as input and fills it from
  // the source. This one draws Null() only, so a row that uses it does not consume a Variant().
  explicit OutVariant(ArgSource& s) : null(s.Null()) { VariantInit(&value); }
  ~OutVariant() { VariantClear(&value); }
  OutVariant(const OutVariant&) = delete;
  OutVariant& operator=(const OutVariant&) = delete;
  VARIANT* Get() { return null ? nullptr : &value; }
  bool null;
  VARIANT value;
};

// --- What the result of a member is, from its last parameter -------------------

template <class T>
struct ReplyOf {
  // Covers the types that carry input, among them VARIANT*: in the table rows built by the macros
  // it is an argument such as the key of RemoveItem, not a result location.
  static constexpr Reply value = Reply::kNothing;
};
template <>
struct ReplyOf<BSTR*> {
  static constexpr Reply value = Reply::kText;
};
template <>
struct ReplyOf<CString*> {
  static constexpr Reply value = Reply::kText;
};
// The string reference appears last in LoginUser and LoginUserWithToken. Only the type decides
// here, so a new member whose last CString& is pure input would also be marked as answering with
// text.
template <>
struct ReplyOf<CString&> {
  static constexpr Reply value = Reply::kText;
};
// Chosen whenever the last parameter is a long*, even if other outputs come before it. Item(long,
// long*, BSTR*, long*) therefore gets kLong, and the row says nothing about its text output.
template <>
struct ReplyOf<long*> {
  static constexpr Reply value = Reply::kLong;
};
template <>
struct ReplyOf<short*> {
  static constexpr Reply value = Reply::kShort;
};
template <>
struct ReplyOf<BOOL*> {
  static constexpr Reply value = Reply::kBool;
};
// Object pointers are split by interface because the two holders release through different pointer
// types: IDispatch** gives kObject, IUnknown** gives kUnknown.
template <>
struct ReplyOf<IDispatch**> {
  static constexpr Reply value = Reply::kObject;
};
template <>
struct ReplyOf<IUnknown**> {
  static constexpr Reply value = Reply::kUnknown;
};
template <>
struct ReplyOf<SAFEARRAY**> {
  static constexpr Reply value = Reply::kTextArray;
};
template <>
struct ReplyOf<CStringArray*> {
  static constexpr Reply value = Reply::kTextArray;
};
// Keeps lists of numbers apart from lists of strings, so that a server driven by the row's reply
// can tell which element type the list overload expects.
template <>
struct ReplyOf<CDWordArray*> {
  static constexpr Reply value = Reply::kNumberArray;
};

template <class... P>
constexpr Reply ReplyFor() {
  // The test has to be if constexpr: for an empty parameter list sizeof...(P) - 1 would wrap round
  // to a huge index and tuple_element_t would not compile. The discarded branch is not
  // instantiated, so Save() simply gets kNothing.
  if constexpr (sizeof...(P) == 0) {
    return Reply::kNothing;
  } else {
    // Picks the type at the last index. For GetItem(VARIANT*, IDispatch**) the pack has two types,
    // index 1 is IDispatch**, and the reply is kObject.
    return ReplyOf<std::tuple_element_t<sizeof...(P) - 1, std::tuple<P...>>>::value;
  }
}

// --- Calling a member with built arguments ------------------------------------

template <class... P>
struct Types {};

// Builds the arguments one by one, in parameter order, then calls; they are
// destroyed in reverse order when the call returns or throws.
template <class W, class M, class... Built>
long CallBuilt(W& w, M m, ArgSource& src, Types<>, Built&... built) {
  // Ends the recursion once no parameter type is left. BeforeCall() has to stay after the last
  // holder is built and before the call, so that work a source starts here, such as making
  // allocations fail, does not hit the building of the arguments.
  src.BeforeCall();
  // C++ leaves the order in which the Get() calls run open. That does no harm because they only
  // return stored values or addresses and draw nothing from the source.
  return (w.*m)(built.Get()...);
}

// Handles one parameter per level of recursion. For (long, LPCWSTR, BOOL) the first level builds
// the long, the second the string, the third the BOOL, and the fourth matches the overload for an
// empty list and makes the call. This fixes the order of the draws, which building all holders as
// arguments of a single function call would not.
template <class W, class M, class P, class... Rest, class... Built>
long CallBuilt(W& w, M m, ArgSource& src, Types<P, Rest...>, Built&... built) {
  // The holder lives in this stack frame, and deeper levels see it by reference. It is destroyed
  // when this level is left, also by an exception, so a member that throws does not leak what it
  // had already handed out.
  Arg<P> arg(src);
  // Appending arg behind built... keeps the holders in parameter order. Putting it in front would
  // reverse the arguments of the call.
  return CallBuilt(w, m, src, Types<Rest...>{}, built..., arg);
}

// Describes one overload, not one name: members with the same name have separate rows, told apart
// by the parameter list in signature.
template <class W>
struct Row {
  // Points to a string literal in the rows below and is not copied. A row made from a temporary
  // string would be left with a dangling pointer.
  const char* signature;
  // The member may let the platform's memory exception pass (allocations
  // outside the call: message strings, string-object conversions, lists).
  bool mayThrowMemory;
  Reply reply;
  // Returns the member's result unchanged. The wrapper is passed in at each call, so one row can
  // be used with many wrapper objects; what the member handed out is already freed when this
  // returns.
  std::function<long(W&, ArgSource&)> call;
};

// W is named by the macros, while Owner and P are deduced from the member pointer. Owner is
// separate so that a pointer to a base-class member can also be used with a wrapper of type W.
template <class W, class Owner, class... P>
Row<W> MakeRow(const char* signature, bool mayThrowMemory, long (Owner::*member)(P...)) {
  // The lambda captures the member pointer by value, since the row outlives this function. P... is
  // fixed in the lambda's type, so the same parameter list selects both the reply and the holders.
  return {signature, mayThrowMemory, ReplyFor<P...>(),
          [member](W& w, ArgSource& src) { return CallBuilt(w, member, src, Types<P...>{}); }};
}

// The cast picks one overload by its exact parameter list; without it, &W::Name would be ambiguous
// for overloaded members. Params includes its own parentheses, so its commas do not split the
// macro argument. The two stringised parts join into one literal: GetLong with (long, long*)
// becomes "GetLong(long, long*)".
#define VARDEL_MEMBER(W, Name, Params) \
  ::member_table::MakeRow<W>(#Name #Params, false, static_cast<long(W::*) Params>(&W::Name))
// Same as VARDEL_MEMBER except for the flag. Use it when the member allocates outside the guarded
// call, so that a test does not count the memory exception as an error; the flag applies to one
// overload only.
#define VARDEL_MEMBER_MAY_THROW(W, Name, Params) \
  ::member_table::MakeRow<W>(#Name #Params, true, static_cast<long(W::*) Params>(&W::Name))

// Members<W>::All(): the rows of class W; Members<W>::kName its name.
template <class W>
struct Members;

// The typed property accessors of the base class, by DISPID.
template <>
struct Members<VardelServicesDispatchDriver> {
  static constexpr const char* kName = "VardelServicesDispatchDriver";
  static const std::vector<Row<VardelServicesDispatchDriver>>& All() {
    using W = VardelServicesDispatchDriver;
    // Built on the first call to All() and kept until the program ends, so references to rows stay
    // valid. The DISPID is the first long of each row and is drawn from the source like any other
    // number, so a source that needs a particular DISPID must supply it as the first Long().
    static const std::vector<Row<W>> rows = {
        VARDEL_MEMBER(W, GetLong, (long, long*)),
        VARDEL_MEMBER(W, SetLong, (long, long)),
        VARDEL_MEMBER(W, GetShort, (long, short*)),
        VARDEL_MEMBER(W, SetShort, (long, short)),
        VARDEL_MEMBER(W, GetBOOL, (long, BOOL*)),
        VARDEL_MEMBER(W, SetBOOL, (long, BOOL)),
        VARDEL_MEMBER(W, GetString, (long, CString*)),
        VARDEL_MEMBER(W, SetString, (long, LPCWSTR)),
        VARDEL_MEMBER(W, GetBSTR, (long, BSTR*)),
        VARDEL_MEMBER(W, GetDispatch, (long, IDispatch**)),
        VARDEL_MEMBER(W, GetUnknown, (long, IUnknown**)),
    };
    return rows;
  }
};

// The services root.
template <>
struct Members<IDispVardelServices> {
  static constexpr const char* kName = "IDispVardelServices";
  static const std::vector<Row<IDispVardelServices>>& All() {
    using W = IDispVardelServices;
    // The draws follow the parameter lists. OpenEx(LPCWSTR, long, long*, IDispatch**) asks for
    // Null() and perhaps Text(), then Long(), then Null() and perhaps Long(), then Null() for the
    // object pointer. Changing a parameter list here changes the meaning of input recorded for
    // that row.
    static const std::vector<Row<W>> rows = {
        VARDEL_MEMBER(W, Open, (LPCWSTR, IDispatch**)),
        VARDEL_MEMBER(W, Create, (LPCWSTR, long, IDispatch**)),
        VARDEL_MEMBER(W, Convert, (LPCWSTR, LPCWSTR, IDispatch**)),
        VARDEL_MEMBER(W, OpenCopyOf, (LPCWSTR, BOOL, IDispatch**)),
        VARDEL_MEMBER(W, OpenEx, (LPCWSTR, long, long*, IDispatch**)),
        VARDEL_MEMBER(W, ProcessorTypeFromVDT, (LPCWSTR, long*)),
        VARDEL_MEMBER(
            W, GetInfoFromVDXFile,
            (LPCWSTR, BSTR*, BSTR*, BSTR*, BSTR*, BSTR*, BSTR*, BSTR*, BSTR*, BSTR*, BSTR*)),
        VARDEL_MEMBER_MAY_THROW(W, GetInfoFromVDXFile,
                                (LPCWSTR, CString*, CString*, CString*, CString*, CString*,
                                 CString*, CString*, CString*, CString*, CString*)),
        VARDEL_MEMBER(W, SaveRecoveryFileAs, (LPCWSTR, LPCWSTR)),
        {"GetType(VARIANT*)", false, Reply::kText,
         [](W& w, ArgSource& src) {
           // Written by hand because the macro would choose Arg<VARIANT*>, which fills the variant
           // as input, and would derive kNothing as the reply. Here the variant is a result: it
           // starts empty and receives text.
           OutVariant type(src);
           // CallBuilt is not used in this row, so the hook must be called here, after the holder
           // is built and before the member runs.
           src.BeforeCall();
           return w.GetType(type.Get());
         }},
        VARDEL_MEMBER(W, SetType, (const VARIANT&)),
        VARDEL_MEMBER(W, SetTypeEx, (const VARIANT&, BOOL)),
        VARDEL_MEMBER(W, IsInterfaceVersionSupported, (long, BOOL*)),
        VARDEL_MEMBER(W, CheckGlobalAccessRights, (long)),
        VARDEL_MEMBER_MAY_THROW(W, LoginUser, (BOOL, CString&)),
        VARDEL_MEMBER_MAY_THROW(W, LoginUserWithToken, (LPCWSTR, BOOL, CString&)),
    };
    return rows;
  }
};

// The controller.
template <>
struct Members<IDispController> {
  static constexpr const char* kName = "IDispController";
  static const std::vector<Row<IDispController>>& All() {
    using W = IDispController;
    // Many getters appear twice, once for BSTR* and once for CString*, because the two overloads
    // run different conversion code. Members without parameters, such as Save(), draw nothing from
    // the source but still trigger BeforeCall(). GetPropertyEnum shows why the exception flag
    // belongs to the overload: its SAFEARRAY** form is not marked, its CStringArray* form is.
    static const std::vector<Row<W>> rows = {
        VARDEL_MEMBER(W, GetName, (BSTR*)),
        VARDEL_MEMBER(W, GetName, (CString*)),
        VARDEL_MEMBER(W, SetName, (LPCWSTR)),
        VARDEL_MEMBER(W, GetDescription, (BSTR*)),
        VARDEL_MEMBER(W, GetDescription, (CString*)),
        VARDEL_MEMBER(W, SetDescription, (LPCWSTR)),
        VARDEL_MEMBER(W, GetFilePath, (BSTR*)),
        VARDEL_MEMBER(W, GetFilePath, (CString*)),
        VARDEL_MEMBER(W, GetProjectIsDirty, (BOOL*)),
        VARDEL_MEMBER(W, GetProjectIsDirtyFromAnotherWorkstation, (BOOL*)),
        VARDEL_MEMBER(W, GetApplication, (IDispatch**)),
        VARDEL_MEMBER(W, GetUId, (long*)),
        VARDEL_MEMBER(W, GetCurrentCommPath, (BSTR*)),
        VARDEL_MEMBER(W, GetCurrentCommPath, (CString*)),
        VARDEL_MEMBER(W, SetCurrentCommPath, (LPCWSTR)),
        VARDEL_MEMBER(W, GetProjectCommPath, (BSTR*)),
        VARDEL_MEMBER(W, GetProjectCommPath, (CString*)),
        VARDEL_MEMBER(W, SetProjectCommPath, (LPCWSTR)),
        VARDEL_MEMBER(W, GetMode, (long*)),
        VARDEL_MEMBER(W, SetMode, (long)),
        VARDEL_MEMBER(W, GetKeySwitchPosition, (long*)),
        VARDEL_MEMBER(W, GetConnectedState, (long*)),
        VARDEL_MEMBER(W, GetSystemTaskBandwidth, (long*)),
        VARDEL_MEMBER(W, GetDeviceStatus, (short*)),
        VARDEL_MEMBER(W, GetFaultState, (long*)),
        VARDEL_MEMBER(W, GetGeneralStatus, (long*)),
        VARDEL_MEMBER(W, GetPendingEditsExist, (BOOL*)),
        VARDEL_MEMBER(W, GetControllerEditsExist, (BOOL*)),
        VARDEL_MEMBER(W, GetIOMapLEDStatus, (long*)),
        VARDEL_MEMBER(W, GetIOForcesEnabled, (BOOL*)),
        VARDEL_MEMBER(W, GetIOForcesExist, (BOOL*)),
        VARDEL_MEMBER(W, GetIsExecuting, (BOOL*)),
        VARDEL_MEMBER(W, GetSFCForcesEnabled, (BOOL*)),
        VARDEL_MEMBER(W, GetSFCForcesExist, (BOOL*)),
        VARDEL_MEMBER(W, GetControllerLockState, (long*)),
        VARDEL_MEMBER(W, GetProcessorType, (long*)),
        VARDEL_MEMBER(W, GetProcessorTypeString, (BSTR*)),
        VARDEL_MEMBER(W, GetProcessorTypeString, (CString*)),
        VARDEL_MEMBER(W, GetProcessorTypeDescription, (BSTR*)),
        VARDEL_MEMBER(W, GetProcessorTypeDescription, (CString*)),
        VARDEL_MEMBER(W, GetDeviceName, (BSTR*)),
        VARDEL_MEMBER(W, GetDeviceName, (CString*)),
        VARDEL_MEMBER(W, GetProductCode, (short*)),
        VARDEL_MEMBER(W, GetProductRev, (short*)),
        VARDEL_MEMBER(W, GetSerialNumber, (long*)),
        VARDEL_MEMBER(W, GetDeviceType, (long*)),
        VARDEL_MEMBER(W, GetDeviceVendor, (short*)),
        VARDEL_MEMBER(W, GetRootModuleUId, (long*)),
        VARDEL_MEMBER(W, GetImageID, (long*)),
        VARDEL_MEMBER(W, GetEventsEnabled, (BOOL*)),
        VARDEL_MEMBER(W, SetEventsEnabled, (BOOL)),
        VARDEL_MEMBER(W, GetEventMask, (long*)),
        VARDEL_MEMBER(W, SetEventMask, (long)),
        VARDEL_MEMBER(W, GetAutoFlushEvents, (BOOL*)),
        VARDEL_MEMBER(W, SetAutoFlushEvents, (BOOL)),
        VARDEL_MEMBER(W, GetPowerLossProgramName, (BSTR*)),
        VARDEL_MEMBER(W, GetPowerLossProgramName, (CString*)),
        VARDEL_MEMBER(W, GetMajorFaultProgramName, (BSTR*)),
        VARDEL_MEMBER(W, GetMajorFaultProgramName, (CString*)),
        VARDEL_MEMBER(W, GetErrorValueString, (BSTR*)),
        VARDEL_MEMBER(W, GetErrorValueString, (CString*)),
        VARDEL_MEMBER(W, SetErrorValueString, (LPCWSTR)),
        VARDEL_MEMBER(W, GetLastXPathErrorPosition, (long*)),
        VARDEL_MEMBER(W, ModuleProfile, (long, IUnknown**)),
        VARDEL_MEMBER(W, ModuleType, (long, IUnknown**)),
        VARDEL_MEMBER(W, ExportVDTToFile, (LPCWSTR, BOOL)),
        VARDEL_MEMBER(W, ImportVDTFromFile, (LPCWSTR, BOOL)),
        VARDEL_MEMBER(W, Save, ()),
        VARDEL_MEMBER(W, SaveAs, (LPCWSTR)),
        VARDEL_MEMBER(W, ChangeProcessorType, (long, LPCWSTR, BOOL*)),
        VARDEL_MEMBER(W, ApplyPortChanges, (BOOL, long)),
        VARDEL_MEMBER(W, Download, (BOOL, BOOL, long, BOOL)),
        VARDEL_MEMBER(W, ObsoleteUpload, (BOOL)),
        VARDEL_MEMBER(W, Upload, (BOOL, long)),
        VARDEL_MEMBER(W, UploadTagData, ()),
        VARDEL_MEMBER(W, GoConnected, ()),
        VARDEL_MEMBER(W, GoOnline, ()),
        VARDEL_MEMBER(W, GoOffline, ()),
        VARDEL_MEMBER(W, CanCorrelate, (BOOL*, BOOL*, long*, BOOL*)),
        VARDEL_MEMBER(W, ClearMemory, ()),
        VARDEL_MEMBER(W, LockController, ()),
        VARDEL_MEMBER(W, UnlockController, ()),
        VARDEL_MEMBER(W, CheckAccessRights, (long)),
        VARDEL_MEMBER(W, ExportXMLToString, (long, LPCWSTR, long, BOOL, BSTR*)),
        VARDEL_MEMBER(W, ExportXMLToString, (long, LPCWSTR, long, BOOL, long*, CString*)),
        VARDEL_MEMBER(W, ExportAOIsPublicXmlString, (long, LPCWSTR, long, long*, CString*)),
        VARDEL_MEMBER(W, ExportXMLToFile, (long, LPCWSTR, long, BOOL, LPCWSTR, long*)),
        VARDEL_MEMBER(W, ImportXMLFromString,
                      (long, LPCWSTR, LPCWSTR, long, LPCWSTR, BOOL, long*, long*)),
        VARDEL_MEMBER(W, ImportXMLFromFile,
                      (long, LPCWSTR, LPCWSTR, long, LPCWSTR, BOOL, long*, long*)),
        VARDEL_MEMBER(W, ImportRawXMLFromString,
                      (long, LPCWSTR, LPCWSTR, BOOL, LPCWSTR, long, LPCWSTR, BOOL, long*, long*)),
        VARDEL_MEMBER(
            W, PartialImportFromVDXFile,
            (long, LPCWSTR, LPCWSTR, LPCWSTR, long, LPCWSTR, LPCWSTR, BOOL, long*, long*)),
        VARDEL_MEMBER(W, AcceptPendingProgramEdits, (long, LPCWSTR, BOOL)),
        VARDEL_MEMBER(W, CancelPendingProgramEdits, (long, LPCWSTR)),
        VARDEL_MEMBER(W, AssembleAcceptedProgramEdits, (long, LPCWSTR)),
        VARDEL_MEMBER(W, CancelAcceptedProgramEdits, (long, LPCWSTR)),
        VARDEL_MEMBER(W, TestAcceptedProgramEdits, (long, LPCWSTR)),
        VARDEL_MEMBER(W, UntestAcceptedProgramEdits, (long, LPCWSTR)),
        VARDEL_MEMBER(W, IsTestingAcceptedProgramEdits, (long, LPCWSTR, BOOL*)),
        VARDEL_MEMBER(W, FinalizeAllProgramEdits, (long, LPCWSTR, BOOL)),
        VARDEL_MEMBER(W, StringToUId, (LPCWSTR, long*)),
        VARDEL_MEMBER(W, Delete, (long, LPCWSTR)),
        VARDEL_MEMBER(W, GetProperty, (long, LPCWSTR, LPCWSTR, BSTR*)),
        VARDEL_MEMBER(W, GetProperty, (long, LPCWSTR, LPCWSTR, CString*)),
        VARDEL_MEMBER(W, SetProperty, (long, LPCWSTR, LPCWSTR, LPCWSTR)),
        VARDEL_MEMBER(W, GetPropertyList, (LPCWSTR, BSTR*)),
        VARDEL_MEMBER(W, GetPropertyList, (LPCWSTR, CString*)),
        VARDEL_MEMBER(W, GetPropertyEnum, (long, LPCWSTR, LPCWSTR, long, BOOL, SAFEARRAY**)),
        VARDEL_MEMBER_MAY_THROW(W, GetPropertyEnum,
                                (long, LPCWSTR, LPCWSTR, long, BOOL, CStringArray*)),
        VARDEL_MEMBER(W, GetTagExternalAccess, (LPCWSTR, LPCWSTR, long*)),
        VARDEL_MEMBER(W, RegisterComponent, (long, long, long)),
        VARDEL_MEMBER(W, UnregisterComponent, (long)),
        VARDEL_MEMBER(W, UnregisterAllComponents, ()),
        VARDEL_MEMBER(W, FlushPendingEvents, ()),
        VARDEL_MEMBER(W, SaveNetworkConnectionInfoToTopolis, (BOOL, BOOL)),
        VARDEL_MEMBER(W, UpdateNetworkConnectionInfoFromTopolis, (BOOL)),
        VARDEL_MEMBER(W, GetTopolisSrv, (long, IDispatch**)),
        VARDEL_MEMBER(W, CreateDataServer, (IDispatch**)),
        VARDEL_MEMBER(W, DisconnectAllDataServers, ()),
        VARDEL_MEMBER(W, CreateRecoveryFile, ()),
        VARDEL_MEMBER(W, GetBus, (long, long, long, IDispatch**)),
        VARDEL_MEMBER(W, GetNewBus, (LPWSTR, IDispatch**)),
        VARDEL_MEMBER(W, CreateConnectedMessagingInterface, (long, LPWSTR, long, IUnknown**)),
        VARDEL_MEMBER(W, CreateUnconnectedMessagingInterface, (long, LPWSTR, long, IUnknown**)),
        VARDEL_MEMBER(W, ReconfigureModule, (long)),
        VARDEL_MEMBER(W, ForceReconnectModule, (long)),
        VARDEL_MEMBER(W, DiagnosticResetConnection, (long)),
    };
    return rows;
  }
};

// The profile-services controller's own members (the rest are the controller's).
template <>
struct Members<IDispPSController> {
  static constexpr const char* kName = "IDispPSController";
  static const std::vector<Row<IDispPSController>>& All() {
    using W = IDispPSController;
    // GetNewBus and the two messaging members take LPCWSTR here but LPWSTR in the controller's
    // table. The cast in the macro needs the exact type, and that type also selects the holder, so
    // here the text is passed read-only from a string and there from a writable buffer.
    static const std::vector<Row<W>> rows = {
        VARDEL_MEMBER(W, GetModuleProfile, (long, IUnknown**)),
        VARDEL_MEMBER(W, GetModuleType, (long, IUnknown**)),
        VARDEL_MEMBER(W, GetBus, (long, long, long, IDispatch**)),
        VARDEL_MEMBER(W, GetNewBus, (LPCWSTR, IDispatch**)),
        VARDEL_MEMBER(W, CreateConnectedMessagingInterface, (long, LPCWSTR, long, IUnknown**)),
        VARDEL_MEMBER(W, CreateUnconnectedMessagingInterface, (long, LPCWSTR, long, IUnknown**)),
        VARDEL_MEMBER(W, ReconfigureModule, (long)),
        VARDEL_MEMBER(W, ForceReconnectModule, (long)),
        VARDEL_MEMBER(W, DiagnosticResetConnection, (long)),
    };
    return rows;
  }
};

// The data server.
template <>
struct Members<IDispDataServer> {
  static constexpr const char* kName = "IDispDataServer";
  static const std::vector<Row<IDispDataServer>>& All() {
    using W = IDispDataServer;
    // GetItem and RemoveItem are listed once per kind of key. The VARIANT* key may be null and is
    // cleared after the call, the long is passed as drawn, and the IDispatch* is borrowed and not
    // released. The RemoveItem rows end in an input type and so get kNothing, while both GetItem
    // rows get kObject.
    static const std::vector<Row<W>> rows = {
        VARDEL_MEMBER(W, GetItem, (VARIANT*, IDispatch**)),
        VARDEL_MEMBER(W, GetItem, (long, IDispatch**)),
        VARDEL_MEMBER(W, GetController, (IDispatch**)),
        VARDEL_MEMBER(W, GetCount, (long*)),
        VARDEL_MEMBER(W, Get_NewEnum, (IUnknown**)),
        VARDEL_MEMBER(W, GetMonitoring, (BOOL*)),
        VARDEL_MEMBER(W, SetMonitoring, (BOOL)),
        VARDEL_MEMBER(W, Add, (long, LPCWSTR, long, IDispatch**)),
        VARDEL_MEMBER(W, AddString, (long, LPCWSTR, long, long, IDispatch**)),
        VARDEL_MEMBER(W, AddData, (long, long, long, long, IDispatch**)),
        VARDEL_MEMBER(W, RemoveItem, (VARIANT*)),
        VARDEL_MEMBER(W, RemoveItem, (long)),
        VARDEL_MEMBER(W, RemoveItem, (IDispatch*)),
        VARDEL_MEMBER(W, RemoveAllItems, ()),
        VARDEL_MEMBER(W, WaitForData, (long)),
    };
    return rows;
  }
};

// The data item.
template <>
struct Members<IDispDataItem> {
  static constexpr const char* kName = "IDispDataItem";
  static const std::vector<Row<IDispDataItem>>& All() {
    using W = IDispDataItem;
    // GetRawForceValue has two output lists, each with its own null flag, so a call can pass one
    // of them and leave out the other. The CDWordArray* forms are marked as able to throw because
    // they fill a list object; the SAFEARRAY** forms are not.
    static const std::vector<Row<W>> rows = {
        VARDEL_MEMBER(W, GetBaseTagUId, (long*)),
        VARDEL_MEMBER(W, GetBitLength, (long*)),
        VARDEL_MEMBER(W, GetBitOffset, (long*)),
        VARDEL_MEMBER(W, GetByteLength, (long*)),
        VARDEL_MEMBER(W, GetByteOffset, (long*)),
        VARDEL_MEMBER(W, GetCookie, (long*)),
        VARDEL_MEMBER(W, SetCookie, (long)),
        VARDEL_MEMBER(W, GetDataServer, (IDispatch**)),
        VARDEL_MEMBER(W, GetTagUId, (long*)),
        VARDEL_MEMBER(W, GetDataUId, (long*)),
        VARDEL_MEMBER(W, GetBoolValue, (BOOL*)),
        VARDEL_MEMBER(W, GetDataValid, (BOOL*)),
        VARDEL_MEMBER(W, GetErrorStatus, (long*)),
        VARDEL_MEMBER(W, GetForced, (long*)),
        VARDEL_MEMBER(W, IsAtomic, (BOOL*)),
        VARDEL_MEMBER(W, IsCommentable, (BOOL*)),
        VARDEL_MEMBER(W, IsIndirect, (BOOL*)),
        VARDEL_MEMBER(W, IsString, (BOOL*)),
        VARDEL_MEMBER(W, GetMonitoring, (BOOL*)),
        VARDEL_MEMBER(W, SetMonitoring, (BOOL)),
        VARDEL_MEMBER(W, GetBaseTagComment, (BSTR*)),
        VARDEL_MEMBER(W, GetBaseTagComment, (CString*)),
        VARDEL_MEMBER(W, SetBaseTagComment, (LPCWSTR)),
        VARDEL_MEMBER(W, GetComment, (BSTR*)),
        VARDEL_MEMBER(W, GetComment, (CString*)),
        VARDEL_MEMBER(W, SetComment, (LPCWSTR)),
        VARDEL_MEMBER(W, GetForceValueString, (long, BSTR*)),
        VARDEL_MEMBER(W, GetForceValueString, (long, CString*)),
        VARDEL_MEMBER(W, GetFormattedOperandString, (BSTR*)),
        VARDEL_MEMBER(W, GetFormattedOperandString, (CString*)),
        VARDEL_MEMBER(W, GetFormattedValueString, (long, BSTR*)),
        VARDEL_MEMBER(W, GetFormattedValueString, (long, CString*)),
        VARDEL_MEMBER(W, GetQualifier, (BSTR*)),
        VARDEL_MEMBER(W, GetQualifier, (CString*)),
        VARDEL_MEMBER(W, GetRawForceValue, (SAFEARRAY**, SAFEARRAY**)),
        VARDEL_MEMBER_MAY_THROW(W, GetRawForceValue, (CDWordArray*, CDWordArray*)),
        VARDEL_MEMBER(W, GetRawValue, (SAFEARRAY**)),
        VARDEL_MEMBER_MAY_THROW(W, GetRawValue, (CDWordArray*)),
        VARDEL_MEMBER(W, CoerceChange, ()),
        VARDEL_MEMBER(W, WriteRawValue, (VARIANT*, long)),
        {"WriteRawValue(const BYTE*, long, long)", false, Reply::kNothing,
         [](W& w, ArgSource& src) {
           // Written by hand because pointer and count belong together: the generic holders would
           // draw them independently and have none for a byte pointer.
           const bool null = src.Null();
           const std::vector<BYTE> bytes = null ? std::vector<BYTE>() : src.Buffer();
           // Drawn even when the pointer is null, so that the sequence of draws after this point
           // stays the same and the member also meets a null pointer with a count other than zero.
           long count = src.Long();
           // A caller never claims more bytes than its buffer holds.
           const long size = static_cast<long>(bytes.size());
           // Limits the count only from above. With a buffer of 4 bytes a drawn 10 becomes 4,
           // while 2 and -1 pass unchanged, so negative counts still reach the member. With a null
           // pointer a drawn 10 stays 10.
           if (!null && count > size) count = size;
           const long options = src.Long();
           src.BeforeCall();
           // bytes is a local that lives until the member has returned, so the pointer stays valid
           // during the call. An empty vector may give a null or non-null data(), but its count is
           // then at most 0.
           return w.WriteRawValue(null ? nullptr : bytes.data(), count, options);
         }},
        VARDEL_MEMBER(W, WriteBoolValue, (BOOL, long)),
    };
    return rows;
  }
};

// The bus.
template <>
struct Members<IDispBus> {
  static constexpr const char* kName = "IDispBus";
  static const std::vector<Row<IDispBus>>& All() {
    using W = IDispBus;
    // Several members here return more than one value. GetPortProperties ends in a long*, so its
    // reply is kLong, and its string and BOOL outputs are not described by the row; their holders
    // still free whatever is written to them.
    static const std::vector<Row<W>> rows = {
        VARDEL_MEMBER(W, GetFirstAddress, (BSTR*)),
        VARDEL_MEMBER(W, GetFirstAddress, (CString*)),
        VARDEL_MEMBER(W, GetBusSize, (long*)),
        VARDEL_MEMBER(W, SetBusSize, (long)),
        VARDEL_MEMBER(W, IsChassis, (BOOL*)),
        VARDEL_MEMBER(W, HasReservedAddress, (BOOL*)),
        VARDEL_MEMBER(W, GetCount, (long*)),
        VARDEL_MEMBER(W, Add, (long, long, BOOL, LPCWSTR, long, long)),
        VARDEL_MEMBER(W, Remove, (LPCWSTR)),
        VARDEL_MEMBER(W, Item, (long, long*, BSTR*, long*)),
        VARDEL_MEMBER_MAY_THROW(W, Item, (long, long*, CString*, long*)),
        VARDEL_MEMBER(W, ItemByAddress, (LPCWSTR, long*, long*)),
        VARDEL_MEMBER(W, EnumerateAvailableAddresses, (LPCWSTR, long, long, SAFEARRAY**)),
        VARDEL_MEMBER_MAY_THROW(W, EnumerateAvailableAddresses,
                                (LPCWSTR, long, long, CStringArray*)),
        VARDEL_MEMBER(W, EnumerateValidBusSizes, (SAFEARRAY**)),
        VARDEL_MEMBER_MAY_THROW(W, EnumerateValidBusSizes, (CDWordArray*)),
        VARDEL_MEMBER(W, GetFirstAvailableAddress, (LPCWSTR, long, long, BSTR*)),
        VARDEL_MEMBER(W, GetFirstAvailableAddress, (LPCWSTR, long, long, CString*)),
        VARDEL_MEMBER(W, IsAddressAvailable, (LPCWSTR, LPCWSTR, long, long, BOOL*)),
        VARDEL_MEMBER(W, IsCompatible, (LPCWSTR, BOOL*)),
        VARDEL_MEMBER(W, IsValidBusSize, (long, BOOL*)),
        VARDEL_MEMBER(W, GetUpstreamPort, (long*, long*)),
        VARDEL_MEMBER(W, GetPortProperties, (long, long, BSTR*, BSTR*, BOOL*, long*, long*)),
        VARDEL_MEMBER_MAY_THROW(W, GetPortProperties,
                                (long, long, CString*, CString*, BOOL*, long*, long*)),
    };
    return rows;
  }
};

// The network-configuration bridge.
template <>
struct Members<IDispTopolisSrv> {
  static constexpr const char* kName = "IDispTopolisSrv";
  static const std::vector<Row<IDispTopolisSrv>>& All() {
    using W = IDispTopolisSrv;
    // TopolisProjectFileExists has a BOOL* before its string output, and the last parameter
    // decides, so both overloads get kText and not kBool. MergeToTopolisProjectFile takes plain
    // BOOL values only and gets kNothing.
    static const std::vector<Row<W>> rows = {
        VARDEL_MEMBER(W, GetTopolisProjectFilename, (BSTR*)),
        VARDEL_MEMBER(W, GetTopolisProjectFilename, (CString*)),
        VARDEL_MEMBER(W, SetTopolisProjectFilename, (LPCWSTR)),
        VARDEL_MEMBER(W, GetTopolisOnlinePath, (BSTR*)),
        VARDEL_MEMBER(W, GetTopolisOnlinePath, (CString*)),
        VARDEL_MEMBER(W, TopolisProjectFileExists, (LPCWSTR, BOOL, BOOL*, BSTR*)),
        VARDEL_MEMBER(W, TopolisProjectFileExists, (LPCWSTR, BOOL, BOOL*, CString*)),
        VARDEL_MEMBER(W, MergeToTopolisProjectFile, (BOOL, BOOL, BOOL)),
    };
    return rows;
  }
};

// Every class, for code that walks them all.
using AllClasses =
    Types<VardelServicesDispatchDriver, IDispVardelServices, IDispController, IDispPSController,
          IDispDataServer, IDispDataItem, IDispBus, IDispTopolisSrv>;

}  // namespace member_table
