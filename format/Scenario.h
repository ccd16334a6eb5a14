// A scenario as the project file declares it: timed events and a chaos
// mode, plain data read and written with the project. Which events are
// active at a time, and which events a chaos seed draws, is computed above
// the format, in sim/live/Evaluate.h; the simulator's objects apply them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/Generator.h"

namespace vardel_format {

// The kinds, in the order the file's `kind` names them (kEventKindNames).
enum class EventKind {
  Stuck,       // the tag keeps the value it had at `at`
  Spike,       // `amount` is added to the tag's value
  Drift,       // `rate` per second since `at` is added to the tag's value
  Invalid,     // the tag's items: DataValid false, ErrorStatus `errorStatus`
  Force,       // the tag is forced to `value`
  Mode,        // the controller's mode becomes `state` (0 Program, 1 Run, 2 Test)
  Connection,  // the controller's ConnectedState becomes `state` (0, 1, 2)
  Slow,        // calls of `member` take `delayMs` longer
  Fail,        // the `call`-th call of `member` from `at` on fails with `hresult`
  Disconnect,  // every object answers RPC_E_DISCONNECTED
};
inline constexpr const wchar_t* kEventKindNames[] = {
    L"stuck", L"spike",      L"drift", L"invalid", L"force",
    L"mode",  L"connection", L"slow",  L"fail",    L"disconnect"};
// How the file spells Connection's states (Mode's are kModeNames).
inline constexpr const wchar_t* kConnectionNames[] = {L"Offline", L"Connected", L"Online"};

// RPC_E_DISCONNECTED, what every object answers once disconnected.
constexpr int32_t kDisconnectedStatus = static_cast<int32_t>(0x80010108u);

struct ScenarioEvent {
  EventKind kind = EventKind::Stuck;
  int64_t atMs = 0;         // when it starts, on the simulator's clock
  int64_t forMs = 0;        // how long it lasts; 0: to the end (spike: 1 s)
  Operand target;           // stuck, spike, drift, invalid, force: the tag or element
  double amount = 0;        // spike: added; drift: added per second
  int32_t errorStatus = 1;  // invalid
  GeneratorValue value;     // force, in the target's type
  int32_t state = 0;        // mode, connection
  std::wstring member;      // slow, fail: `Object.Member`, `Object.*` or `*`
  int64_t delayMs = 0;      // slow
  int32_t call = 1;         // fail: 1 is the first call from `at` on
  int32_t hresult = static_cast<int32_t>(0x80004005u);  // fail: negative
  std::wstring description;                             // fail: the EXCEPINFO description
  int line = 0;  // its line in the file (0: drawn by chaos); not saved nor compared

  // When it stops being active (INT64_MAX for "to the end").
  int64_t EndMs() const;
  friend bool operator==(const ScenarioEvent& a, const ScenarioEvent& b);
};

// Chaos: events drawn at random from `seed`, as a pure function of the seed
// and the time, so that a run is repeated from its logged seed. Rates are
// events per hour of the simulator's clock, one per kind that chaos draws.
struct Chaos {
  uint64_t seed = 0;
  double stuckPerHour = 0, spikePerHour = 0, driftPerHour = 0, invalidPerHour = 0;
  double slowPerHour = 0, failPerHour = 0, disconnectPerHour = 0;
  int64_t durationMs = 5000;  // how long each drawn event lasts (not a disconnect: to the end)
  double spike = 10;          // a drawn spike's amount (either sign)
  double drift = 1;           // a drawn drift's rate per second (either sign)
  int64_t delayMs = 200;      // a drawn slow event's delay
  int32_t hresult = static_cast<int32_t>(0x80004005u);  // a drawn failure's status
  std::vector<Operand> tags;  // the targets of tag events; empty: every tag with a generator
  int line = 0;               // not saved nor compared

  friend bool operator==(const Chaos& a, const Chaos& b);
};

struct Scenario {
  std::wstring file;  // when given: the events came from this file, named relative to the project
  std::vector<ScenarioEvent> events;  // in file order
  bool hasChaos = false;
  Chaos chaos;
  int line = 0;  // not saved nor compared

  friend bool operator==(const Scenario& a, const Scenario& b);
};

}  // namespace vardel_format
