// Status codes as the system's headers give them, for non-Windows targets:
// the parts of an HRESULT, HRESULT_FROM_WIN32, the Win32 error codes behind
// the statuses this layer and the simulator answer, and FormatMessageW with
// the system's texts for them, so that a line of user code that compares or
// prints a status compiles and answers alike on both systems.
//
// Compare a status as an HRESULT, whatever the width of `long`:
//   EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), status);
//   EXPECT_EQ(static_cast<HRESULT>(0x80070002u), status);
// not static_cast<long>(0x80070002), which is positive where long has 64 bits.
#pragma once

#include <cstdarg>

#include "platform/ole/oleauto.h"

// ---------------------------------------------------------------------------
// The parts of an HRESULT
// ---------------------------------------------------------------------------
#define SEVERITY_SUCCESS 0
#define SEVERITY_ERROR 1
#define FACILITY_NULL 0
#define FACILITY_RPC 1
#define FACILITY_DISPATCH 2
#define FACILITY_STORAGE 3
#define FACILITY_ITF 4
#define FACILITY_WIN32 7
#define FACILITY_WINDOWS 8
#define MAKE_HRESULT(sev, fac, code)                              \
  (static_cast<HRESULT>((static_cast<unsigned long>(sev) << 31) | \
                        (static_cast<unsigned long>(fac) << 16) | \
                        static_cast<unsigned long>(code)))
#define HRESULT_CODE(hr) ((hr)&0xFFFF)
#define HRESULT_FACILITY(hr) (((hr) >> 16) & 0x1FFF)
#define HRESULT_SEVERITY(hr) (((hr) >> 31) & 0x1)
#define IS_ERROR(status) (static_cast<ULONG>(status) >> 31 == SEVERITY_ERROR)

// A Win32 error code as an HRESULT: 0 and negative values unchanged, others
// in FACILITY_WIN32 with the severity bit set.
inline HRESULT HRESULT_FROM_WIN32(unsigned long x) {
  return static_cast<HRESULT>(x) <= 0
             ? static_cast<HRESULT>(x)
             : static_cast<HRESULT>((x & 0x0000FFFFu) | (FACILITY_WIN32 << 16) | 0x80000000u);
}

// ---------------------------------------------------------------------------
// Win32 error codes
// ---------------------------------------------------------------------------
#define NO_ERROR 0L
#define ERROR_SUCCESS 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_DATA 13L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_WRITE_PROTECT 19L
#define ERROR_WRITE_FAULT 29L
#define ERROR_READ_FAULT 30L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_LOCK_VIOLATION 33L
#define ERROR_HANDLE_DISK_FULL 39L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_DISK_FULL 112L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_MR_MID_NOT_FOUND 317L
#define ERROR_NOT_FOUND 1168L

// ---------------------------------------------------------------------------
// The calling thread's last error, and messages
// ---------------------------------------------------------------------------
typedef void* HLOCAL;
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_ENGLISH_US 0x01
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))

PLATFORM_API DWORD WINAPI GetLastError();
PLATFORM_API void WINAPI SetLastError(DWORD dwErrCode);
PLATFORM_API HLOCAL WINAPI LocalAlloc(UINT uFlags, size_t uBytes);
PLATFORM_API HLOCAL WINAPI LocalFree(HLOCAL hMem);

// The system's text of a status (an HRESULT or a Win32 error code), in
// English whatever the language asked for (this layer has no other),
// ending in "\r\n" as the system's texts do. Only FORMAT_MESSAGE_FROM_SYSTEM
// is a source here, and the texts have no inserts. With
// FORMAT_MESSAGE_ALLOCATE_BUFFER, lpBuffer is an LPWSTR* that receives a
// buffer for LocalFree. Answers the number of characters written without
// the terminating NUL, or 0 with the reason in GetLastError:
// ERROR_MR_MID_NOT_FOUND for a status without a text here,
// ERROR_INSUFFICIENT_BUFFER for a buffer that is too small,
// ERROR_INVALID_PARAMETER for another source or a missing buffer.
PLATFORM_API DWORD WINAPI FormatMessageW(DWORD dwFlags, const void* lpSource, DWORD dwMessageId,
                                         DWORD dwLanguageId, LPWSTR lpBuffer, DWORD nSize,
                                         va_list* Arguments);
