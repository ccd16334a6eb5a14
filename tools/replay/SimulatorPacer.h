// The in-process simulator's clock as a replay's time: each wait passes on
// that clock, so a replay on a virtual clock moves the clock on by the
// recorded durations at once, and a WaitForData answers at its recorded
// moment on the clock the rest of the process reads.
#pragma once

#include <memory>

#include "tools/replay/Pacer.h"

namespace vardel_replay {

// Virtual clock: moves it on by each wait (whole milliseconds; what is left
// below one is carried to the next wait). Real: sleeps the wait. Scaled:
// sleeps the wait divided by the factor.
std::shared_ptr<Pacer> SimulatorClockPacer();

}  // namespace vardel_replay
