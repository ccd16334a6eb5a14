// The compiler attributes of the call path and of the export table, for the
// platform layer and the wrapper library alike. Elsewhere they are spelled
// only through these names.
#pragma once

#if defined(__GNUC__)
// Inlined into every caller: the steps of one call.
#define VARDEL_ALWAYS_INLINE inline __attribute__((always_inline))
// Off the common path: kept out of line, away from the code that runs.
#define VARDEL_COLD __attribute__((noinline, cold))
#define VARDEL_LIKELY(x) __builtin_expect(!!(x), 1)
// Emitted even where every use of it is folded away.
#define VARDEL_EMITTED __attribute__((used))
#else
#define VARDEL_ALWAYS_INLINE inline
#define VARDEL_COLD
#define VARDEL_LIKELY(x) (x)
#define VARDEL_EMITTED
#endif

// A member of an exported class that stays out of the export table: the
// inline templates that every caller instantiates, and inlines, for itself.
#if defined(_WIN32) || !defined(__GNUC__)
#define VARDEL_LOCAL_INLINE inline
#else
#define VARDEL_LOCAL_INLINE inline __attribute__((visibility("hidden"), always_inline))
#endif
