// Export macro of the wrapper library.
#pragma once

#include "platform/attributes.h"

#if defined(_WIN32)
#if defined(VARDEL_WRAPPERS_BUILDING)
#define VARDEL_API __declspec(dllexport)
#else
#define VARDEL_API __declspec(dllimport)
#endif
#else
#define VARDEL_API __attribute__((visibility("default")))
#endif
