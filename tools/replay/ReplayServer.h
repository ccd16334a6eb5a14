// The replay as a class that applications create by ProgID or CLSID, as
// they create the real server: VardelReplay.Services,
// {9D5AD0B2-F1D6-4BBE-B950-90A771336275}. Each object created is the root
// (object 1) of a replay of its own.
//
// Which recording it replays: the one the host gives (ProcessRegistration's
// recording), or else the file that the environment variable
// VARDEL_REPLAY_FILE names, read at each creation; VARDEL_REPLAY_MATCH=relaxed
// chooses relaxed matching, VARDEL_REPLAY_TIME the time a call takes
// ("recorded", or a factor such as "0.5"; at once otherwise).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ole/scoped.h"
#include "platform/platform.h"
#include "tools/replay/Replay.h"

namespace vardel_replay {

extern const CLSID kReplayClsid;
constexpr const wchar_t kReplayProgId[] = L"VardelReplay.Services";
constexpr const char kRecordingVariable[] = "VARDEL_REPLAY_FILE";
constexpr const char kMatchVariable[] = "VARDEL_REPLAY_MATCH";
constexpr const char kTimeVariable[] = "VARDEL_REPLAY_TIME";

// Options from the environment (kMatchVariable, kTimeVariable).
Options OptionsFromEnvironment();

// A time option's text: "" or "at-once", "recorded", or a factor ("0.5",
// "2"); nullopt for anything else.
std::optional<Timing> ParseTiming(const std::string& text);

// What a factory makes replays from, and the replays it made.
class ReplaySource {
 public:
  // From this recording (each replay gets a copy).
  ReplaySource(vardel_record::Recording recording, Options options);
  // From the file that kRecordingVariable names, read at each creation.
  ReplaySource();

  // A new replay; throws vardel_record::ReadError for a recording that
  // cannot be read, std::runtime_error when the variable is not set.
  std::shared_ptr<Replay> Make();
  // Every replay made so far, oldest first.
  std::vector<std::shared_ptr<Replay>> Made() const;

 private:
  mutable std::mutex mutex_;
  std::optional<vardel_record::Recording> recording_;
  Options options_;
  std::vector<std::shared_ptr<Replay>> made_;
};

// A class factory whose CreateInstance hands out the root of a new replay
// (no aggregation). It fails with E_FAIL when no recording is named,
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for one that cannot be read and
// HRESULT_FROM_WIN32(ERROR_INVALID_DATA) for one that is malformed. One reference, which
// the caller owns.
IClassFactory* CreateReplayFactory(std::shared_ptr<ReplaySource> source);

// Replay objects of every replay and replay class factories alive now, in
// the whole process: a module that serves the class may unload at 0.
long LiveServerObjects();

// Makes the replay class reachable by CLSID in this process while it lives
// (and on Linux by its ProgID; on Windows the ProgID comes from the
// registry), as vardel_sim::ProcessRegistration does for the simulator.
// Throws std::bad_alloc when the factory cannot be made.
class ProcessRegistration : public platform_ole::ScopedClassRegistration {
 public:
  explicit ProcessRegistration(std::shared_ptr<ReplaySource> source);

  // S_OK, or the status of the registration that failed.
  HRESULT status() const { return Status(); }
};

}  // namespace vardel_replay
