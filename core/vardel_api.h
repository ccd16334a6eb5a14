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

// An exported inline member that every caller, the library's own members
// included, inlines: the property setters, one call each. Their
// parameter-type arrays are exported data, emitted even where every read of
// them is folded.
#if defined(__GNUC__)
#define VARDEL_ALWAYS_INLINE inline __attribute__((always_inline))
#define VARDEL_EMITTED __attribute__((used))
#else
#define VARDEL_ALWAYS_INLINE inline
#define VARDEL_EMITTED
#endif
