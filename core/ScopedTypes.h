// The owners of automation data, as core names them; they live in the
// platform (platform/ole/scoped.h) so that every layer can use them.
#pragma once

#include "platform/ole/scoped.h"

namespace vardel_core {

using platform_ole::ScopedBstr;
using platform_ole::ScopedBstrArray;
using platform_ole::ScopedSafeArray;
using platform_ole::ScopedVariant;

}  // namespace vardel_core
