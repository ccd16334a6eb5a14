// Records a traced session: an observer for a tracing proxy's log
// (tools/trace/TraceDispatch.h) that turns every call of the chain into a
// Call and hands it to a RecordWriter.
//
//   auto log = std::make_shared<vardel_trace::TraceLog>(sink);
//   auto writer = std::make_shared<vardel_record::RecordWriter>(path, header, rules);
//   auto recorder = std::make_shared<vardel_record::Recorder>(writer);
//   log->SetObserver(recorder);
//   IDispatch* traced = vardel_trace::WrapDispatch(root, TRUE, log);
//
// The session itself never sees the recorder: a call that cannot be written
// (a full disk, a secret left in it) is kept as the recorder's failure, the
// calls go on, and nothing more is written.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "tools/record/RecordWriter.h"
#include "tools/trace/TraceDispatch.h"

namespace vardel_record {

class Recorder final : public vardel_trace::CallObserver {
 public:
  // Nanoseconds on some monotonic clock; the recording's times count from
  // its value when the recorder is made. Called from every thread that makes
  // a call, at once: it must be safe to call so.
  using Clock = std::function<std::int64_t()>;

  // clock empty: the steady clock.
  explicit Recorder(std::shared_ptr<RecordWriter> writer, Clock clock = Clock());

  std::unique_ptr<Pending> Begin(const vardel_trace::CallStart& start) override;

  // The first failure to write a call, or null.
  std::exception_ptr Failure() const;
  // Calls written so far.
  std::uint64_t Written() const;

  // The steady clock in nanoseconds.
  static std::int64_t SteadyNanoseconds();

 private:
  class Call;
  void Finish(vardel_record::Call call);
  std::uint64_t ThreadNumber();

  std::shared_ptr<RecordWriter> writer_;
  Clock clock_;
  std::int64_t origin_ = 0;
  mutable std::mutex mutex_;
  std::uint64_t sequence_ = 0;
  std::unordered_map<std::thread::id, std::uint64_t> threads_;
  std::exception_ptr failure_;
};

// A header for a session on this host now: the library version, the system,
// the start time, the steady clock.
Header HeaderForNow(const std::string& progId = std::string(),
                    const std::string& clsid = std::string());

}  // namespace vardel_record
