// Export macro of the wrapper library.
#pragma once

#if defined(_WIN32)
#if defined(VARDEL_WRAPPERS_BUILDING)
#define VARDEL_API __declspec(dllexport)
#else
#define VARDEL_API __declspec(dllimport)
#endif
#else
#define VARDEL_API __attribute__((visibility("default")))
#endif

// A member of an exported class that stays out of the export table: the
// inline templates that every caller instantiates, and inlines, for itself.
#if defined(_WIN32)
#define VARDEL_LOCAL_INLINE inline
#else
#define VARDEL_LOCAL_INLINE inline __attribute__((visibility("hidden"), always_inline))
#endif
