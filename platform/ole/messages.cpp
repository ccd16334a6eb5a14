// The calling thread's last error, local memory and the system's texts of
// the statuses this layer and the simulator answer (see winerror.h).
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/ole/com.h"
#include "platform/ole/winerror.h"

namespace {

// Each thread starts at ERROR_SUCCESS and sees just its own value. The successful paths below
// leave it as it was, so it says something about a call only after that call has reported failure.
thread_local DWORD t_lastError = ERROR_SUCCESS;

// One row of the table. Win32 codes are small positive numbers and failing HRESULTs are negative,
// so both kinds share one key column. The text carries no line ending, because FormatMessageW
// appends it.
struct Message {
  HRESULT status;
  const wchar_t* text;
};

// The texts as the system gives them in English, by status. A Win32 error
// code and its HRESULT (FACILITY_WIN32) share one text.
constexpr Message kMessages[] = {
    {S_OK, L"The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, L"Incorrect function."},
    {ERROR_FILE_NOT_FOUND, L"The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, L"The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, L"The system cannot open the file."},
    {ERROR_ACCESS_DENIED, L"Access is denied."},
    {ERROR_INVALID_HANDLE, L"The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, L"Not enough storage is available to process this command."},
    {ERROR_INVALID_DATA, L"The data is invalid."},
    {ERROR_OUTOFMEMORY, L"Not enough storage is available to complete this operation."},
    {ERROR_WRITE_PROTECT, L"The media is write protected."},
    {ERROR_WRITE_FAULT, L"The system cannot write to the specified device."},
    {ERROR_READ_FAULT, L"The system cannot read from the specified device."},
    {ERROR_SHARING_VIOLATION,
     L"The process cannot access the file because it is being used by another process."},
    {ERROR_LOCK_VIOLATION,
     L"The process cannot access the file because another process has locked a portion of the "
     L"file."},
    {ERROR_HANDLE_DISK_FULL, L"The disk is full."},
    {ERROR_NOT_SUPPORTED, L"The request is not supported."},
    {ERROR_FILE_EXISTS, L"The file exists."},
    {ERROR_INVALID_PARAMETER, L"The parameter is incorrect."},
    {ERROR_DISK_FULL, L"There is not enough space on the disk."},
    {ERROR_INSUFFICIENT_BUFFER, L"The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, L"The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_ALREADY_EXISTS, L"Cannot create a file when that file already exists."},
    {ERROR_FILENAME_EXCED_RANGE, L"The filename or extension is too long."},
    {ERROR_NOT_FOUND, L"Element not found."},
    {E_UNEXPECTED, L"Catastrophic failure"},
    {E_NOTIMPL, L"Not implemented"},
    {E_NOINTERFACE, L"No such interface supported"},
    {E_POINTER, L"Invalid pointer"},
    {E_ABORT, L"Operation aborted"},
    {E_FAIL, L"Unspecified error"},
    {DISP_E_UNKNOWNINTERFACE, L"Unknown interface."},
    {DISP_E_MEMBERNOTFOUND, L"Member not found."},
    {DISP_E_PARAMNOTFOUND, L"Parameter not found."},
    {DISP_E_TYPEMISMATCH, L"Type mismatch."},
    {DISP_E_UNKNOWNNAME, L"Unknown name."},
    {DISP_E_NONAMEDARGS, L"No named arguments."},
    {DISP_E_BADVARTYPE, L"Bad variable type."},
    {DISP_E_EXCEPTION, L"Exception occurred."},
    {DISP_E_OVERFLOW, L"Out of present range."},
    {DISP_E_BADINDEX, L"Invalid index."},
    {DISP_E_UNKNOWNLCID, L"Unknown language."},
    {DISP_E_ARRAYISLOCKED, L"Memory is locked."},
    {DISP_E_BADPARAMCOUNT, L"Invalid number of parameters."},
    {DISP_E_PARAMNOTOPTIONAL, L"Parameter not optional."},
    {DISP_E_NOTACOLLECTION, L"Does not support a collection."},
    {CLASS_E_NOAGGREGATION, L"Class does not support aggregation (or class object is remote)"},
    {CLASS_E_CLASSNOTAVAILABLE, L"ClassFactory cannot supply requested class"},
    {REGDB_E_CLASSNOTREG, L"Class not registered"},
    {CO_E_NOTINITIALIZED, L"CoInitialize has not been called."},
    {CO_E_CLASSSTRING, L"Invalid class string"},
    {RPC_E_CHANGED_MODE, L"Cannot change thread mode after it is set."},
    {RPC_E_WRONG_THREAD,
     L"The application called an interface that was marshalled for a different thread."},
};

// Finds the text for a status, or null. 0x80070005 has the Win32 facility and the top bit set, so
// it becomes 5 and finds "Access is denied."; 0x80004005 has another facility and is looked up
// whole. A row keyed by a 0x8007xxxx value would therefore not be reached: key such rows by the
// bare code. The result points at a literal and must not be freed.
const wchar_t* MessageOf(DWORD id) {
  // A Win32 code given as its HRESULT reads as the code.
  const HRESULT asCode = HRESULT_FACILITY(id) == FACILITY_WIN32 && (id & 0x80000000u)
                             ? static_cast<HRESULT>(HRESULT_CODE(id))
                             : static_cast<HRESULT>(id);
  // The first match wins, so a second row with the same status would stay hidden.
  for (const Message& m : kMessages)
    if (m.status == asCode) return m.text;
  return nullptr;
}

// Records the error and yields 0, FormatMessageW's failure result, so that a check can do both in
// one return statement.
DWORD Failed(DWORD error) {
  t_lastError = error;
  return 0;
}

}  // namespace

DWORD WINAPI GetLastError() { return t_lastError; }
void WINAPI SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }

// The handle is the block's address itself, with no separate locking step. Of the flags,
// LMEM_ZEROINIT alone has an effect.
HLOCAL WINAPI LocalAlloc(UINT uFlags, size_t uBytes) {
  // A request for 0 bytes becomes 1, since malloc(0) may return null and that would read as a
  // failure.
  void* p = (uFlags & LMEM_ZEROINIT) ? std::calloc(1, uBytes ? uBytes : 1)
                                     : std::malloc(uBytes ? uBytes : 1);
  if (!p) t_lastError = ERROR_NOT_ENOUGH_MEMORY;
  return p;
}

// Null is accepted, as free ignores it. The null result is the system's sign of success.
HLOCAL WINAPI LocalFree(HLOCAL hMem) {
  std::free(hMem);
  return nullptr;
}

// Returns the characters written without the terminator: "Access is denied." has 17, so the result
// is 19 and the buffer needs room for 20. The table's texts hold no inserts, so Arguments has
// nothing to fill.
DWORD WINAPI FormatMessageW(DWORD dwFlags, const void* lpSource, DWORD dwMessageId,
                            DWORD dwLanguageId, LPWSTR lpBuffer, DWORD nSize, va_list* Arguments) {
  (void)lpSource;
  (void)dwLanguageId;
  (void)Arguments;
  // A string or module source is refused even when the system flag is set too. The buffer pointer
  // is needed in both modes, since the allocating one stores its result through it.
  if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) ||
      (dwFlags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE)) || !lpBuffer)
    return Failed(ERROR_INVALID_PARAMETER);
  const wchar_t* text = MessageOf(dwMessageId);
  if (!text) return Failed(ERROR_MR_MID_NOT_FOUND);
  const size_t length = std::wcslen(text) + 2;  // with "\r\n"
  wchar_t* out = lpBuffer;
  // Here lpBuffer is really the address of an LPWSTR, and nSize is a minimum in characters: with
  // length 19, nSize 0 allocates 20 and nSize 64 allocates 64. The caller owns the block and gives
  // it back with LocalFree.
  if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    const size_t room = length + 1 > nSize ? length + 1 : nSize;
    out = static_cast<wchar_t*>(LocalAlloc(LMEM_FIXED, room * sizeof(wchar_t)));
    // LocalAlloc has already set the last error.
    if (!out) return 0;
    *reinterpret_cast<LPWSTR*>(lpBuffer) = out;
  } else if (nSize < length + 1) {
    return Failed(ERROR_INSUFFICIENT_BUFFER);
  }
  // Copies the bare text without its terminator; the next three lines fill the places after it,
  // 17, 18 and 19 when length is 19.
  std::wmemcpy(out, text, length - 2);
  out[length - 2] = L'\r';
  out[length - 1] = L'\n';
  out[length] = L'\0';
  return static_cast<DWORD>(length);
}
