// Export macro of the platform layer's shared library.
#pragma once

#if defined(_WIN32)
#if defined(VARDEL_PLATFORM_BUILDING)
#define PLATFORM_API __declspec(dllexport)
#else
#define PLATFORM_API __declspec(dllimport)
#endif
#else
#define PLATFORM_API __attribute__((visibility("default")))
#endif
