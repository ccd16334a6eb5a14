// Turns the tracing proxy's notifications into recorded calls.
#include "tools/record/Recorder.h"

#include <chrono>
#include <ctime>
#include <utility>

namespace vardel_record {

namespace {

long NumberOf(IUnknown* object) {
  const long n = vardel_trace::ProxyNumber(object);
  return n ? n : kUntracedObject;
}

CallKind KindOf(vardel_trace::CallKind kind) {
  switch (kind) {
    case vardel_trace::CallKind::kInvoke: return CallKind::kInvoke;
    case vardel_trace::CallKind::kGetIDsOfNames: return CallKind::kGetIDsOfNames;
    case vardel_trace::CallKind::kNext: return CallKind::kNext;
    case vardel_trace::CallKind::kSkip: return CallKind::kSkip;
    case vardel_trace::CallKind::kReset: return CallKind::kReset;
    case vardel_trace::CallKind::kClone: return CallKind::kClone;
  }
  return CallKind::kInvoke;
}

// rgvarg's index of the caller's k-th argument: DISPPARAMS holds them last
// first.
UINT Index(const DISPPARAMS& p, std::size_t k) { return p.cArgs - 1 - static_cast<UINT>(k); }

}  // namespace

// One call on its way: what the caller passed, waiting for what came back.
class Recorder::Call final : public vardel_trace::CallObserver::Pending {
 public:
  Call(Recorder* recorder, vardel_record::Call call, std::int64_t start)
      : recorder_(recorder), call_(std::move(call)), start_(start) {}

  void End(const vardel_trace::CallEnd& end) override {
    try {
      Fill(end);
      call_.duration = recorder_->clock_() - start_;
      recorder_->Finish(std::move(call_));
    } catch (...) {  // out of memory: this call goes unrecorded, the recorder says so
      std::lock_guard<std::mutex> lock(recorder_->mutex_);
      if (!recorder_->failure_) recorder_->failure_ = std::current_exception();
    }
  }

 private:
  void Fill(const vardel_trace::CallEnd& end) {
    vardel_record::Call& c = call_;
    c.status = end.status;
    if (end.params && end.params->rgvarg) {
      for (std::size_t k = 0; k < c.args.size() && k < end.params->cArgs; ++k) {
        if (c.args[k].in.vt & VT_BYREF)
          c.args[k].out = ValueFromVariant(end.params->rgvarg[Index(*end.params, k)], NumberOf);
      }
    }
    if (end.result) {
      c.hasResult = true;
      c.result = ValueFromVariant(*end.result, NumberOf);
    }
    if (end.status == DISP_E_EXCEPTION && end.exception) {
      const EXCEPINFO& e = *end.exception;
      auto text = [](BSTR b) {
        return b ? std::optional<std::wstring>(std::wstring(b, SysStringLen(b))) : std::nullopt;
      };
      ExceptionInfo info;
      info.code = e.wCode;
      info.scode = e.scode;
      info.source = text(e.bstrSource);
      info.description = text(e.bstrDescription);
      info.helpFile = text(e.bstrHelpFile);
      info.helpContext = e.dwHelpContext;
      c.exception = std::move(info);
    }
    if (end.argErr && (end.status == DISP_E_TYPEMISMATCH || end.status == DISP_E_PARAMNOTFOUND))
      c.argErr = *end.argErr;
    if (end.dispids) c.dispids.assign(end.dispids, end.dispids + c.names.size());
    for (ULONG i = 0; end.items && i < end.fetched && i < c.count; ++i)
      c.items.push_back(ValueFromVariant(end.items[i], NumberOf));
    if (end.hasClone) {
      c.hasResult = true;
      c.result.vt = VT_UNKNOWN;
      c.result.object = end.clone ? NumberOf(end.clone) : kNullObject;
    }
  }

  Recorder* recorder_;
  vardel_record::Call call_;
  std::int64_t start_;
};

Recorder::Recorder(std::shared_ptr<RecordWriter> writer, Clock clock)
    : writer_(std::move(writer)), clock_(clock ? std::move(clock) : Clock(SteadyNanoseconds)) {
  origin_ = clock_();
}

std::unique_ptr<vardel_trace::CallObserver::Pending> Recorder::Begin(
    const vardel_trace::CallStart& start) {
  try {
    vardel_record::Call c;
    c.object = start.object;
    c.kind = KindOf(start.kind);
    c.dispid = start.dispid;
    c.flags = start.flags;
    c.lcid = start.lcid;
    c.count = start.count;
    if (start.params && start.params->rgvarg) {
      const DISPPARAMS& p = *start.params;
      const UINT named = p.rgdispidNamedArgs ? p.cNamedArgs : 0;
      c.args.resize(p.cArgs);
      for (std::size_t k = 0; k < p.cArgs; ++k) {
        const UINT index = Index(p, k);
        c.args[k].in = ValueFromVariant(p.rgvarg[index], NumberOf);
        if (index < named) c.args[k].name = p.rgdispidNamedArgs[index];
      }
    }
    for (UINT i = 0; start.names && i < start.nameCount; ++i) {
      const wchar_t* name = start.names[i];
      c.names.push_back(name ? std::optional<std::wstring>(name) : std::nullopt);
    }
    c.thread = ThreadNumber();
    const std::int64_t now = clock_();
    c.time = now - origin_;
    return std::make_unique<Call>(this, std::move(c), now);
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failure_) failure_ = std::current_exception();
    return nullptr;
  }
}

std::uint64_t Recorder::ThreadNumber() {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = threads_.emplace(std::this_thread::get_id(), threads_.size() + 1).first;
  return it->second;
}

void Recorder::Finish(vardel_record::Call call) {
  // The sequence number and the line under one lock: the file's order is
  // the order of the numbers.
  std::lock_guard<std::mutex> lock(mutex_);
  if (failure_) return;  // after a failure nothing more is written
  call.sequence = sequence_ + 1;
  try {
    writer_->Write(call);
    ++sequence_;
  } catch (...) {
    failure_ = std::current_exception();
  }
}

std::exception_ptr Recorder::Failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

std::uint64_t Recorder::Written() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sequence_;
}

std::int64_t Recorder::SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Header HeaderForNow(const std::string& progId, const std::string& clsid) {
  Header h;
  h.library = VARDEL_LIBRARY_VERSION;
  h.progId = progId;
  h.clsid = clsid;
#if defined(_WIN32)
  h.system = "Windows";
#elif defined(__linux__)
  h.system = "Linux";
#else
  h.system = "POSIX";
#endif
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const long millis = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
  h.started = text;
  h.clock = "steady";
  return h;
}

}  // namespace vardel_record
