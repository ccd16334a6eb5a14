// The platform layer in one include: OLE Automation (this layer's own on
// non-Windows targets, the system's on Windows) and the class-library part.
#pragma once

#include "platform/afx/afx.h"
