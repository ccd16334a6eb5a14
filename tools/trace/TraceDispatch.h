// Tracing proxy for automation objects.
//
// Put a proxy in front of any IDispatch and every call that reaches it is
// forwarded to the wrapped object and written to a log: DISPID, call kind,
// arguments with their types and values, the status, the result, what came
// back in by-reference arguments and, for a server exception, its scode and
// description. Objects that the wrapped object hands out (results, by-reference
// arguments, enumerator items) come back wrapped in proxies of their own, so a
// whole chain of objects is traced from the root down; proxies passed back to
// the server as arguments are unwrapped first, so the server always sees its
// own objects.
//
// Reference counts: a proxy holds one reference to each interface of the
// wrapped object that it uses (the one it was given, plus any it asked for
// through QueryInterface) and releases each once, when its own last reference
// goes. Each object handed out gets a proxy of its own.
//
// Besides the text lines, the log's observer (CallObserver, below) is told
// each call's start and end as structured data; tools/record/Recorder.h
// turns them into a recording.
//
// Interfaces the proxy knows: IUnknown, IDispatch and IEnumVARIANT. Any other
// interface is handed out as the wrapped object's own pointer, untraced (the
// log says so). Objects inside safe arrays are not wrapped.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "platform/platform.h"

namespace vardel_trace {

// What a proxy tells its log's observer about each call it forwards, as
// structured data besides the text lines (a recorder turns it into a
// recording). The pointers are valid during the notification only.
enum class CallKind { kInvoke, kGetIDsOfNames, kNext, kSkip, kReset, kClone };

// Before the call is forwarded: the call as the caller made it.
struct CallStart {
  long object = 0;  // the proxy's number
  CallKind kind = CallKind::kInvoke;
  DISPID dispid = 0;
  WORD flags = 0;
  LCID lcid = 0;
  const DISPPARAMS* params = nullptr;  // Invoke: the caller's arguments
  const LPOLESTR* names = nullptr;     // GetIDsOfNames
  UINT nameCount = 0;
  ULONG count = 0;  // Next, Skip: the count asked for
};

// After the call, once the objects that came back are wrapped: what the
// caller gets.
struct CallEnd {
  HRESULT status = S_OK;
  const DISPPARAMS* params = nullptr;    // Invoke: by-reference arguments hold their new values
  const VARIANT* result = nullptr;       // Invoke: null when the caller passed none
  const EXCEPINFO* exception = nullptr;  // with DISP_E_EXCEPTION
  const UINT* argErr = nullptr;
  const DISPID* dispids = nullptr;  // GetIDsOfNames, nameCount of them
  const VARIANT* items = nullptr;   // Next: the items fetched
  ULONG fetched = 0;
  IUnknown* clone = nullptr;  // Clone: the new enumerator's proxy (or null)
  bool hasClone = false;      // Clone: the caller passed an out pointer
};

// Receives every call of a traced chain; called on the caller's thread, from
// any number of threads at once. Must not throw.
class CallObserver {
 public:
  virtual ~CallObserver() = default;

  // The part of a notification that waits for the call's end.
  class Pending {
   public:
    virtual ~Pending() = default;
    virtual void End(const CallEnd& end) = 0;
  };

  // Null: nothing to tell at the end.
  virtual std::unique_ptr<Pending> Begin(const CallStart& start) = 0;
};

// Where the lines of one traced chain go. Shared by every proxy of the chain;
// writes one whole line at a time, so several threads never mix their lines.
class TraceLog {
 public:
  // The stream must outlive every proxy that writes to it.
  explicit TraceLog(FILE* out);
  explicit TraceLog(std::ostream& out);
  // Any other destination: receives each line without its line end.
  explicit TraceLog(std::function<void(const std::string&)> sink);

  // Written in front of every line; "trace: " unless changed.
  void SetPrefix(std::string prefix);
  // Also log every AddRef and Release with the new count (off by default).
  void SetTraceReferences(bool on) { references_ = on; }
  bool TraceReferences() const { return references_; }
  // Strings longer than this many characters are cut in the log (the call
  // itself is never changed). 0: never cut. 200 unless changed.
  void SetMaxStringLength(std::size_t n) { maxString_ = n; }
  std::size_t MaxStringLength() const { return maxString_; }

  // Writes one line: the prefix, then text.
  void Line(const std::string& text);
  // Number for the next proxy: 1, 2, 3, ...
  long NextObjectNumber() { return ++objects_; }

  // Tells observer about every call of the chain from now on (null: nobody).
  void SetObserver(std::shared_ptr<CallObserver> observer);
  std::shared_ptr<CallObserver> Observer() const;

 private:
  std::mutex mutex_;
  std::function<void(const std::string&)> sink_;
  std::string prefix_ = "trace: ";
  std::atomic<bool> references_{false};
  std::atomic<std::size_t> maxString_{200};
  std::atomic<long> objects_{0};
  mutable std::mutex observerMutex_;
  std::shared_ptr<CallObserver> observer_;
};

// Each function returns a proxy carrying one reference for the caller, or
// null for a null object. handOver nonzero: the caller's reference to the
// object passes to the proxy; zero: the proxy adds a reference of its own. An
// object that already is a proxy is returned as it is (with one reference
// more when handOver is zero).
IDispatch* WrapDispatch(IDispatch* object, BOOL handOver, std::shared_ptr<TraceLog> log);
IUnknown* WrapUnknown(IUnknown* object, BOOL handOver, std::shared_ptr<TraceLog> log);
IEnumVARIANT* WrapEnum(IEnumVARIANT* object, BOOL handOver, std::shared_ptr<TraceLog> log);

// Whether the pointer is one of the interfaces of a live proxy.
bool IsProxy(const IUnknown* object);
// The proxy's number in its log (as printed, "#n"), or 0 for anything else.
long ProxyNumber(const IUnknown* object);
// Number of proxies alive now, in every log.
long LiveProxies();

// The texts the log uses, for callers that add lines of their own.
std::string DescribeStatus(HRESULT hr);                                      // "S_OK (0x00000000)"
std::string DescribeVariant(const VARIANT& v, std::size_t maxString = 200);  // "I4 5"
std::string DescribeCallKind(WORD flags);  // "METHOD", "GET", "PUT", ...
// UTF-8 of wide text for showing it; a unit that is no character (a lone
// surrogate) becomes U+FFFD.
std::string Utf8(const wchar_t* text, std::size_t length);

}  // namespace vardel_trace
