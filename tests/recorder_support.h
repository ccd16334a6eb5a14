// A simulator test with a recorder in front of its root object, for the
// recorder's tests (recorder_sim_test.cpp, recorder_threads_test.cpp).
#pragma once

#ifdef VARDEL_SAMPLES_DIR  // defined when the simulator is built

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "sim_support.h"
#include "tools/record/RecordReader.h"
#include "tools/record/Recorder.h"
#include "tools/trace/TraceDispatch.h"

namespace sim_tests {

class RecorderSimTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    path_ = N(Temp("r.jsonl"));
  }

  // Puts a recorder (under rules) in front of the root; the clock moves 10 ns
  // each time it is read.
  void Record(vardel_record::RedactionRules rules = vardel_record::RedactionRules()) {
    writer = std::make_shared<vardel_record::RecordWriter>(
        path_, vardel_record::HeaderForNow("VardelSim.Services"), std::move(rules));
    recorder = std::make_shared<vardel_record::Recorder>(writer, [this] { return ticks_ += 10; });
    auto log = std::make_shared<vardel_trace::TraceLog>(std::function<void(const std::string&)>());
    log->SetObserver(recorder);
    IDispatch* raw = nullptr;
    root.DetachDispatch(&raw);
    root.AttachDispatch(vardel_trace::WrapDispatch(raw, TRUE, log), TRUE);
  }

  vardel_record::Recording Recorded() {
    writer->Commit();
    return vardel_record::ReadRecording(path_);
  }

  std::shared_ptr<vardel_record::RecordWriter> writer;
  std::shared_ptr<vardel_record::Recorder> recorder;

 private:
  std::string path_;
  std::atomic<std::int64_t> ticks_{0};  // read by every calling thread
};

}  // namespace sim_tests

#endif  // VARDEL_SAMPLES_DIR
