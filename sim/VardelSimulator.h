// In-process services server. CreateServices hands out the root services
// object; everything else is reached from it through automation calls.
// Project files, value styles and the meaning of every member: sim/README.md.
#pragma once

#include "platform/platform.h"

namespace vardel_sim {

// A new root services object carrying one reference, which the caller owns
// (attach it to IDispVardelServices with hand-over TRUE).
IDispatch* CreateServices();

// Number of simulator objects alive now, of every kind; 0 once every
// reference has been released.
long LiveObjects();

}  // namespace vardel_sim
