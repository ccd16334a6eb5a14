// Fixed texts of the error description.
#pragma once

namespace vardel_core {

// Stored by ReportNullDispatchError. The number in the text is the value of E_POINTER, which that
// method returns, so the two must change together.
inline constexpr wchar_t kNullDispatchMessage[] =
    L"0x80004003 - Internal coding error - attempt to call Invoke with NULL Dispatch pointer";
inline constexpr wchar_t kInvalidPointerMessage[] =
    L"0x80004003 - Internal coding error - invalid pointer passed to Dispatch Driver.";
inline constexpr wchar_t kOleExceptionMessage[] =
    L"E_UNEXPECTED - Unexpected COleException thrown in a Dispatch call";
inline constexpr wchar_t kCExceptionMessage[] =
    L"E_UNEXPECTED - Unexpected CException thrown in a Dispatch call";
// TakeString also uses this text when VariantChangeType fails, and the status is then the
// conversion's own.
inline constexpr wchar_t kWrongResultTypeMessage[] =
    L"DISP_E_TYPEMISMATCH - The server's result had the wrong type for this member";
// A null array never gets this text, because the fill helpers check the type of a non-null array
// only.
inline constexpr wchar_t kWrongArrayTypeMessage[] =
    L"DISP_E_TYPEMISMATCH - The server's array had the wrong element type or dimension count for "
    L"this member";
// Zero is accepted: PrepareByteBuffer then creates an array without elements.
inline constexpr wchar_t kBadCountMessage[] =
    L"E_INVALIDARG - The byte count passed to the Dispatch Driver is negative or too large";
inline constexpr wchar_t kArrayNotCreatedMessage[] =
    L"E_OUTOFMEMORY - The safe array for the call could not be created";
inline constexpr wchar_t kKeyOverflowMessage[] =
    L"DISP_E_OVERFLOW - The key does not fit in a 32-bit automation number";

}  // namespace vardel_core
