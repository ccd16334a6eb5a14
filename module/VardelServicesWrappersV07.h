// Umbrella header of the wrapper library: the platform types and every
// wrapper class.
#pragma once

#include "platform/platform.h"
#include "core/VardelServicesDispatchDriver.h"
#include "wrappers/IDispController.h"
#include "wrappers/IDispVardelServices.h"
#include "wrappers/IDispDataServer.h"
#include "wrappers/IDispTopolisSrv.h"
#include "wrappers/IDispDataItem.h"
#include "wrappers/IDispBus.h"
#include "wrappers/IDispPSController.h"
