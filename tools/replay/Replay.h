// Replay: automation objects that answer from a recording instead of a server.
//
// A recording is a list of calls, each made on an object given by its number
// (1 is the root that the session began with; every object handed out in a
// result or a by-reference argument has the number the recording gave it).
// A Replay turns those numbers into replay objects: Root() is object 1, and
// each answer hands out the replay object of the number recorded, so that an
// application's whole chain of objects runs as it ran against the server.
//
// Matching. Strict (the default): each object's calls come in the order
// recorded; a call answers with the next recorded call of its object when it
// is the same call (DISPID, call kind, arguments). Relaxed: a call answers
// with the first unused recorded call of the same object, DISPID, kind and
// arguments (the n-th such call gets the n-th answer recorded), whatever came
// between, for sessions whose threads interleave differently.
//
// A call that matches nothing fails with DISP_E_EXCEPTION, scode
// kReplayMismatch and the divergence report as its description (what the
// wrapper's GetErrorDescription gives): where it happened, the expected and
// the actual call side by side with what differs, the nearest recorded
// candidates and the calls that handed out the objects on the way there.
// The first report stays in FirstDivergence(); Unused() lists every recorded
// call no one asked for.
//
// Faults by editing a recording: a call's status and exception are answered
// as recorded, so editing them at call N makes call N fail; a longer
// duration delays it (with Timing kRecorded or kScaled); the status
// RPC_E_DISCONNECTED at call N is a disconnect: that call and every one
// after it, on any object, answer RPC_E_DISCONNECTED.
//
// Replay-or-forward (Options::forward): what the recording lacks is asked
// of a live server; record the session (vardel --record) to keep it.
//
// Replay objects answer IDispatch::Invoke (and GetIDsOfNames as recorded).
// A recorded enumerator (the target of recorded Next, Skip, Reset or Clone
// calls, a clone, or what _NewEnum handed out) becomes a replay object that
// answers IEnumVARIANT (and IUnknown) instead, under the same matching: Next
// hands out the recorded items (objects among them as replay objects), the
// fetched count and status; Clone the replay object of the recorded clone.
// An enumerator's call that matches nothing returns kReplayMismatch, its
// report in FirstDivergence(). Enumerator calls are not forwarded.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ole/scoped.h"
#include "platform/platform.h"
#include "tools/record/RedactionRules.h"
#include "tools/record/Recording.h"
#include "tools/replay/Pacer.h"

namespace vardel_replay {

// The scode of the exception that a call without a recorded answer raises:
// E_UNEXPECTED, which no member of the server answers with.
constexpr HRESULT kReplayMismatch = E_UNEXPECTED;
// What every call answers once the recording's connection is gone.
// RPC_E_DISCONNECTED, 0x80010108.
constexpr HRESULT kDisconnected = static_cast<HRESULT>(0x80010108u);

enum class Matching { kStrict, kRelaxed };

struct Options {
  Matching matching = Matching::kStrict;
  Timing timing;
  std::shared_ptr<Pacer> pacer;  // null: SystemPacer() when a wait is asked for
  // Values these rules call volatile are not compared; a value that was
  // redacted when written (a secret) matches whatever the caller passes.
  vardel_record::RedactionRules rules;
  std::string name;  // the recording's name in reports (its file)
  // Replay-or-forward: a live server's root. A call that the recording does
  // not answer goes to the live counterpart of its target instead (made by
  // sending the recorded calls that handed the target out, from the root
  // on), and objects the live answer hands out become replay objects of new
  // numbers whose calls all go to the live server. Null: no forwarding.
  platform_ole::ComRef<IDispatch> forward;
};

class Replay {
 public:
  static std::shared_ptr<Replay> Create(vardel_record::Recording recording,
                                        Options options = Options());
  // The recording in the file at path; throws vardel_record::ReadError.
  static std::shared_ptr<Replay> Load(const std::string& path, Options options = Options());
  virtual ~Replay() = default;

  // The replay object of the root (number 1); one reference for the caller.
  virtual IDispatch* Root() = 0;

  // The report of the first call that matched nothing, if one did.
  virtual std::optional<std::string> FirstDivergence() const = 0;
  // One line per recorded call that no call used, in recorded order.
  virtual std::vector<std::string> Unused() const = 0;
  // Replay objects alive now.
  virtual long LiveObjects() const = 0;
};

// The number of a replay object of any replay (0 for anything else).
long ReplayObjectNumber(const IUnknown* object);
// Replay objects alive now, of every replay.
long ReplayObjectsAlive();

}  // namespace vardel_replay
