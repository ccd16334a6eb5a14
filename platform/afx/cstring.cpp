// CString: wide string with value semantics over one gated heap block.
#include <cstring>
#include <cwchar>

#include "platform/afx/afx.h"
#include "platform/alloc_control.h"

namespace {

// Sits directly in front of the characters in the same block, while a CString holds only the
// pointer to the characters. Both fields count characters without the terminating zero, so a
// capacity of 5 means room for 6 wchar_t.
struct Header {
  int length;
  int capacity;
};

// The shared empty string: a header with length 0 followed by a zero char.
struct EmptyBlock {
  Header header;
  wchar_t text[1];
};
// Every empty string can point here, so default construction and Empty() need no memory and cannot
// fail. Its capacity of 0 is never written to, and the block must never reach Free.
EmptyBlock g_empty = {{0, 0}, {0}};

// Valid only for a pointer to the start of a text, including the shared empty one, which has a
// header in front of it too.
inline Header* HeaderOf(wchar_t* p) { return reinterpret_cast<Header*>(p) - 1; }
inline bool IsShared(const wchar_t* p) { return p == g_empty.text; }

wchar_t* NewBlock(int capacity) {
  void* block = platform_alloc::Allocate(sizeof(Header) +
                                         (static_cast<size_t>(capacity) + 1) * sizeof(wchar_t));
  if (!block) AfxThrowMemoryException();
  Header* h = static_cast<Header*>(block);
  h->length = 0;
  h->capacity = capacity;
  wchar_t* text = reinterpret_cast<wchar_t*>(h + 1);
  text[0] = 0;
  return text;
}

void FreeBlock(wchar_t* p) {
  if (!IsShared(p)) platform_alloc::Free(HeaderOf(p));
}

int SafeLength(LPCWSTR psz) { return psz ? static_cast<int>(std::wcslen(psz)) : 0; }

}  // namespace

CString::CString() noexcept : m_pszData(g_empty.text) {}

// The member must point at the shared empty text before Assign runs, because Assign inspects the
// current block and may free it.
CString::CString(const CString& other) : m_pszData(g_empty.text) {
  Assign(other.m_pszData, other.GetLength());
}

CString::CString(CString&& other) noexcept : m_pszData(other.m_pszData) {
  // The source is left as a valid empty string, so destroying both objects frees the block once.
  other.m_pszData = g_empty.text;
}

CString::CString(LPCWSTR psz) : m_pszData(g_empty.text) { Assign(psz, SafeLength(psz)); }

CString::CString(LPCWSTR pch, int nLength) : m_pszData(g_empty.text) {
  // A null pointer or a length of zero or less gives an empty string. Otherwise exactly nLength
  // characters are copied, including embedded zeros.
  Assign(pch, pch && nLength > 0 ? nLength : 0);
}

CString::~CString() { FreeBlock(m_pszData); }

CString& CString::operator=(const CString& other) {
  if (this != &other) Assign(other.m_pszData, other.GetLength());
  return *this;
}

CString& CString::operator=(CString&& other) noexcept {
  if (this != &other) {
    FreeBlock(m_pszData);
    m_pszData = other.m_pszData;
    other.m_pszData = g_empty.text;
  }
  return *this;
}

CString& CString::operator=(LPCWSTR psz) {
  Assign(psz, SafeLength(psz));
  return *this;
}

CString& CString::operator+=(const CString& other) {
  Append(other.m_pszData, other.GetLength());
  return *this;
}

CString& CString::operator+=(LPCWSTR psz) {
  Append(psz, SafeLength(psz));
  return *this;
}

CString& CString::operator+=(wchar_t ch) {
  Append(&ch, 1);
  return *this;
}

int CString::GetLength() const noexcept { return HeaderOf(m_pszData)->length; }

void CString::Empty() noexcept {
  FreeBlock(m_pszData);
  m_pszData = g_empty.text;
}

wchar_t CString::GetAt(int nIndex) const {
  // An index outside the text answers 0 instead of reading memory, and so does the index equal to
  // the length.
  return nIndex >= 0 && nIndex < GetLength() ? m_pszData[nIndex] : 0;
}

int CString::Compare(LPCWSTR psz) const { return std::wcscmp(m_pszData, psz ? psz : L""); }

BSTR CString::AllocSysString() const {
  // Passing the length keeps embedded zeros. The caller owns the returned string and must free it
  // with SysFreeString.
  BSTR b = SysAllocStringLen(m_pszData, static_cast<UINT>(GetLength()));
  if (!b) AfxThrowMemoryException();
  return b;
}

bool CString::Equals(LPCWSTR psz) const { return std::wcscmp(m_pszData, psz ? psz : L"") == 0; }

bool CString::Equals(LPCWSTR pch, int nLength) const {
  // Unlike the overload for zero-terminated text, this one also compares what follows an embedded
  // zero. The length test comes first, so a negative nLength is simply unequal.
  return GetLength() == nLength && std::wmemcmp(m_pszData, pch, static_cast<size_t>(nLength)) == 0;
}

// Replaces the text with nLength characters from pch; pch may point into this
// string's own buffer. The string is unchanged when allocation fails.
void CString::Assign(LPCWSTR pch, int nLength) {
  if (nLength <= 0) {
    Empty();
    return;
  }
  // A block that is large enough is reused, so assigning a shorter text keeps the capacity. The
  // shared block is excluded explicitly because all empty strings see it.
  if (!IsShared(m_pszData) && HeaderOf(m_pszData)->capacity >= nLength) {
    std::wmemmove(m_pszData, pch, static_cast<size_t>(nLength));
  } else {
    wchar_t* text = NewBlock(nLength);
    // The copy precedes FreeBlock because pch may point into the old block.
    std::wmemcpy(text, pch, static_cast<size_t>(nLength));
    FreeBlock(m_pszData);
    m_pszData = text;
  }
  m_pszData[nLength] = 0;
  HeaderOf(m_pszData)->length = nLength;
}

void CString::Append(LPCWSTR pch, int nLength) {
  if (nLength <= 0) return;
  const int oldLength = GetLength();
  const int newLength = oldLength + nLength;
  if (IsShared(m_pszData) || HeaderOf(m_pszData)->capacity < newLength) {
    int capacity = newLength;
    // Doubling makes repeated appends cheap: 10 characters plus 3 need 13 but get room for 20, so
    // the next 7 fit in place. The first append to an empty string gets an exact fit.
    if (!IsShared(m_pszData)) capacity = oldLength * 2 > newLength ? oldLength * 2 : newLength;
    wchar_t* text = NewBlock(capacity);
    std::wmemcpy(text, m_pszData, static_cast<size_t>(oldLength));
    // As in Assign, the old block is freed only after this copy, so a string can be appended to
    // itself.
    std::wmemcpy(text + oldLength, pch, static_cast<size_t>(nLength));
    FreeBlock(m_pszData);
    m_pszData = text;
  } else {
    std::wmemmove(m_pszData + oldLength, pch, static_cast<size_t>(nLength));
  }
  m_pszData[newLength] = 0;
  HeaderOf(m_pszData)->length = newLength;
}
