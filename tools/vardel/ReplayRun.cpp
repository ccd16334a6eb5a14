// --replay and the verify command: a recording in place of the server, and a
// recording's requests against a server.
#include <cstdio>

#include "sim/VardelSimulator.h"
#include "tools/record/RecordReader.h"
#include "tools/replay/ReplayServer.h"
#include "tools/replay/SimulatorPacer.h"
#include "tools/replay/Verify.h"
#include "tools/vardel/Cli.h"
#include "tools/vardel/Json.h"

namespace vardel_cli {

namespace {

// Lets a recording stand in for the server, or sends its calls to a live server and reports where
// the answers differ. ReplayRun builds a replay source from the recording and registers it in the
// process under the class id that Server() gives. CheckAllUsed belongs after the session's calls,
// since it tells which recorded calls nobody made. Verify goes the other way and needs a session
// that already has its server. Both read their files through the same two helpers, which turn a
// ReadError into a Failure with kExitFailed.
vardel_record::Recording ReadFile(const std::string& path) {
  try {
    return vardel_record::ReadRecording(path);
  } catch (const vardel_record::ReadError& e) {
    throw Failure(std::string("vardel: cannot read the recording: ") + e.what(), kExitFailed);
  }
}

vardel_record::RedactionRules Rules(const Options& o) {
  if (o.rules.empty()) return vardel_record::RedactionRules();
  try {
    return vardel_record::RedactionRules::Load(o.rules);
  } catch (const vardel_record::ReadError& e) {
    throw Failure(std::string("vardel: cannot read the rules: ") + e.what(), kExitFailed);
  }
}

std::string ClsidText(REFCLSID clsid) {
  // A GUID in braces is 38 characters and the terminator makes 39, so 40 units are enough.
  OLECHAR text[40];
  StringFromGUID2(clsid, text, 40);
  return Narrow(text);
}

// --forward: the live server's root, the built-in simulator or the one the
// name gives (on Linux the simulator registered for it, as Session does).
platform_ole::ComRef<IDispatch> LiveServer(const Options& o,
                                           std::unique_ptr<vardel_sim::ProcessRegistration>* sim) {
  if (o.server.empty()) return platform_ole::ComRef<IDispatch>::Adopt(vardel_sim::CreateServices());
#if !defined(_WIN32)
  *sim = std::make_unique<vardel_sim::ProcessRegistration>();
#else
  (void)sim;
#endif
  const std::wstring name = Wide(o.server);
  COleDispatchDriver driver;
  COleException error;
  CLSID clsid{};
  // A name that starts with '{' but does not parse as a CLSID goes to the overload that takes a
  // name, and the error from there is the one reported.
  const BOOL created = name[0] == L'{' && SUCCEEDED(CLSIDFromString(name.c_str(), &clsid))
                           ? driver.CreateDispatch(clsid, &error)
                           : driver.CreateDispatch(name.c_str(), &error);
  if (!created) {
    throw Failure("vardel: cannot create the server '" + o.server +
                      "' to forward to: " + vardel_trace::DescribeStatus(error.m_sc),
                  kExitFailed);
  }
  // DetachDispatch gives up the driver's reference without releasing it and Adopt takes it over,
  // so the driver's destructor leaves the object alone.
  return platform_ole::ComRef<IDispatch>::Adopt(driver.DetachDispatch());
}

}  // namespace

struct ReplayRun::State {
  // COM first and last: the registration is made and revoked inside it.
  platform_ole::ScopedComInit com{COINIT_APARTMENTTHREADED};
  // Members are destroyed in reverse order, so this registration, which a forwarded call's server
  // may come from, outlives the replay's.
  std::unique_ptr<vardel_sim::ProcessRegistration> simulator;  // --forward --server on Linux
  std::shared_ptr<vardel_replay::ReplaySource> source;
  std::unique_ptr<vardel_replay::ProcessRegistration> registration;
};

ReplayRun::ReplayRun(const Options& o) : state_(std::make_unique<State>()), forward_(o.forward) {
  vardel_replay::Options options;
  options.matching =
      o.match == "relaxed" ? vardel_replay::Matching::kRelaxed : vardel_replay::Matching::kStrict;
  options.timing = *vardel_replay::ParseTiming(o.replayTime);  // checked by Parse
  options.rules = Rules(o);
  options.name = o.replay;
  // --clock: the replay's waits pass on the in-process simulator's clock
  // (virtual: at once, the clock moved on by each recorded wait).
  if (!o.clock.empty()) {
    if (o.clock == "virtual")
      vardel_sim::UseVirtualClock();
    else
      vardel_sim::UseRealClock();
    options.pacer = vardel_replay::SimulatorClockPacer();
  }
  // RPC_E_CHANGED_MODE means that the thread already has COM in the other threading model; COM
  // works there, so the run goes on.
  if (FAILED(state_->com.Status()) && state_->com.Status() != RPC_E_CHANGED_MODE) {
    throw Failure(
        "vardel: COM cannot be initialised: " + vardel_trace::DescribeStatus(state_->com.Status()),
        kExitFailed);
  }
  // The forward target has to be in options before the next statement, which moves options into
  // the source.
  if (o.forward) options.forward = LiveServer(o, &state_->simulator);
  state_->source =
      std::make_shared<vardel_replay::ReplaySource>(ReadFile(o.replay), std::move(options));
  state_->registration = std::make_unique<vardel_replay::ProcessRegistration>(state_->source);
  if (FAILED(state_->registration->status())) {
    throw Failure("vardel: the replay cannot be registered: " +
                      vardel_trace::DescribeStatus(state_->registration->status()),
                  kExitFailed);
  }
}

ReplayRun::~ReplayRun() = default;

std::string ReplayRun::Server() const { return ClsidText(vardel_replay::kReplayClsid); }

void ReplayRun::CheckAllUsed() const {
  // Lines are gathered from every replay object the source made, so that one message tells them
  // all: "2 recorded calls were not made:" and two indented lines.
  std::vector<std::string> unused;
  for (const auto& replay : state_->source->Made())
    for (std::string& line : replay->Unused()) unused.push_back(std::move(line));
  if (unused.empty()) return;
  std::string message = "vardel: replay: " + std::to_string(unused.size()) +
                        (unused.size() == 1 ? " recorded call was" : " recorded calls were") +
                        " not made:";
  for (const std::string& line : unused) message += "\n  " + line;
  // With --forward the recording answers only part of the session: what it
  // held and no one asked for is told, and the run stands.
  if (forward_) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return;
  }
  throw Failure(message, kExitFailed);
}

void Verify(Session& s, const Options& o) {
  // The recording and the rules are both read before the first recorded call is sent, so a bad
  // file ends the command without any of them reaching the server.
  const vardel_record::Recording recording = ReadFile(o.args[0]);
  const vardel_replay::VerifyResult result =
      vardel_replay::Verify(recording, s.Services().m_lpDispatch, Rules(o));
  if (o.json) {
    Json list = Json::array();
    for (const auto& d : result.differences) {
      list.push_back(Json{{"line", d.line},
                          {"call", d.call},
                          {"place", d.place},
                          {"recorded", d.recorded},
                          {"live", d.live}});
    }
    OutputJson(Json{{"calls", result.calls}, {"differences", std::move(list)}});
  } else {
    Output(vardel_replay::VerifyReport(result));
  }
  const std::string against = o.server.empty() ? "the built-in simulator" : o.server;
  if (result.differences.empty()) {
    std::fprintf(stderr, "vardel: verify: %zu calls, no difference from %s\n", result.calls,
                 against.c_str());
    return;
  }
  // The report or JSON document is already on stdout at this point; the Failure adds the summary
  // and the exit code kExitFailed.
  throw Failure("vardel: verify: " + std::to_string(result.differences.size()) +
                    (result.differences.size() == 1 ? " difference" : " differences") + " in " +
                    std::to_string(result.calls) + " calls against " + against,
                kExitFailed);
}

}  // namespace vardel_cli
