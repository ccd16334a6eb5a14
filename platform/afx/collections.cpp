// CStringArray and CDWordArray: growable lists with geometric growth over
// gated heap blocks.
#include <cstring>
#include <new>
#include <utility>

#include "platform/afx/afx.h"
#include "platform/alloc_control.h"

namespace {

// Next capacity for at least `needed` elements: at least doubles, and at
// least the list's own growth step when it has one.
INT_PTR GrowCapacity(INT_PTR current, INT_PTR needed, INT_PTR growBy) {
  // Starting from 0, a request for 1 gives 4, so short lists don't reallocate on each add. A full
  // list of 4 goes to 8. With capacity 8 and a growth step of 100 the result is 108, and a request
  // for 50 from 8 without a step gives 50, since doubling to 16 falls short.
  INT_PTR capacity = current < 4 ? 4 : current * 2;
  if (growBy > 0 && capacity < current + growBy) capacity = current + growBy;
  if (capacity < needed) capacity = needed;
  return capacity;
}

// Returns raw memory in which no element is constructed yet. It either succeeds or throws, so
// callers don't test for null.
void* AllocateElements(INT_PTR count, size_t elementSize) {
  // Dividing the largest size_t by the element size tests the product without computing it,
  // because a wrapped product would yield a block far too small.
  if (count <= 0 || static_cast<size_t>(count) > static_cast<size_t>(-1) / elementSize)
    AfxThrowMemoryException();
  void* block = platform_alloc::Allocate(static_cast<size_t>(count) * elementSize);
  if (!block) AfxThrowMemoryException();
  return block;
}

}  // namespace

// --- CStringArray -------------------------------------------------------------

CStringArray::CStringArray() noexcept
    : m_pData(nullptr), m_nSize(0), m_nMaxSize(0), m_nGrowBy(-1) {}

CStringArray::~CStringArray() {
  // The elements must be destroyed while their block still exists, as each one may own a text
  // block of its own.
  RemoveAll();
  platform_alloc::Free(m_pData);
}

void CStringArray::Reserve(INT_PTR nCapacity) {
  if (nCapacity <= m_nMaxSize) return;
  const INT_PTR capacity = GrowCapacity(m_nMaxSize, nCapacity, m_nGrowBy);
  // This is the step that can throw, and it runs before any member changes, so a failed growth
  // leaves the list as it was.
  CString* data = static_cast<CString*>(AllocateElements(capacity, sizeof(CString)));
  for (INT_PTR i = 0; i < m_nSize; ++i) {
    // The new slots are raw memory, hence construction in place rather than assignment. The move
    // only hands over the text pointer, and the emptied source is still destroyed before its block
    // is freed.
    new (&data[i]) CString(std::move(m_pData[i]));
    m_pData[i].~CString();
  }
  platform_alloc::Free(m_pData);
  m_pData = data;
  m_nMaxSize = capacity;
}

void CStringArray::SetSize(INT_PTR nNewSize, INT_PTR nGrowBy) {
  // The default growth step of -1 means none, and a negative argument keeps the step already set.
  if (nGrowBy >= 0) m_nGrowBy = nGrowBy;
  if (nNewSize < 0) nNewSize = 0;
  if (nNewSize > m_nSize) {
    Reserve(nNewSize);
    for (INT_PTR i = m_nSize; i < nNewSize; ++i) new (&m_pData[i]) CString();
  } else {
    // Shrinking destroys the tail but keeps the block, so the capacity stays available for later
    // growth.
    for (INT_PTR i = nNewSize; i < m_nSize; ++i) m_pData[i].~CString();
  }
  m_nSize = nNewSize;
}

void CStringArray::RemoveAll() noexcept {
  for (INT_PTR i = 0; i < m_nSize; ++i) m_pData[i].~CString();
  m_nSize = 0;
}

const CString& CStringArray::GetAt(INT_PTR nIndex) const { return m_pData[nIndex]; }

CString& CStringArray::ElementAt(INT_PTR nIndex) { return m_pData[nIndex]; }

void CStringArray::SetAt(INT_PTR nIndex, LPCWSTR newElement) { m_pData[nIndex] = newElement; }

void CStringArray::SetAt(INT_PTR nIndex, const CString& newElement) {
  m_pData[nIndex] = newElement;
}

void CStringArray::SetAtGrow(INT_PTR nIndex, LPCWSTR newElement) {
  if (nIndex < 0) return;
  CString value(newElement);  // copied first: newElement may live in this list
  // Slots between the old end and nIndex become empty strings: with size 2, storing at index 5
  // makes the size 6 and leaves 2 to 4 empty.
  if (nIndex >= m_nSize) SetSize(nIndex + 1);
  m_pData[nIndex] = std::move(value);
}

void CStringArray::SetAtGrow(INT_PTR nIndex, const CString& newElement) {
  SetAtGrow(nIndex, newElement.GetString());
}

INT_PTR CStringArray::Add(LPCWSTR newElement) {
  CString value(newElement);  // copied first: newElement may live in this list
  if (m_nSize == m_nMaxSize) Reserve(m_nSize + 1);
  // The slot at m_nSize is unconstructed, so assigning to it would read a garbage pointer. The
  // size rises only afterwards, and the old size is the new element's index.
  new (&m_pData[m_nSize]) CString(std::move(value));
  return m_nSize++;
}

INT_PTR CStringArray::Add(const CString& newElement) { return Add(newElement.GetString()); }

// --- CDWordArray --------------------------------------------------------------

CDWordArray::CDWordArray() noexcept : m_pData(nullptr), m_nSize(0), m_nMaxSize(0), m_nGrowBy(-1) {}

CDWordArray::~CDWordArray() { platform_alloc::Free(m_pData); }

void CDWordArray::Reserve(INT_PTR nCapacity) {
  if (nCapacity <= m_nMaxSize) return;
  const INT_PTR capacity = GrowCapacity(m_nMaxSize, nCapacity, m_nGrowBy);
  DWORD* data = static_cast<DWORD*>(AllocateElements(capacity, sizeof(DWORD)));
  // The size test also keeps memcpy away from the null pointer of a list that has no block yet.
  if (m_nSize > 0) std::memcpy(data, m_pData, static_cast<size_t>(m_nSize) * sizeof(DWORD));
  platform_alloc::Free(m_pData);
  m_pData = data;
  m_nMaxSize = capacity;
}

void CDWordArray::SetSize(INT_PTR nNewSize, INT_PTR nGrowBy) {
  if (nGrowBy >= 0) m_nGrowBy = nGrowBy;
  if (nNewSize < 0) nNewSize = 0;
  if (nNewSize > m_nSize) {
    Reserve(nNewSize);
    // Slots past the size may hold values left by an earlier, larger size, so they are zeroed on
    // each growth, not just after a reallocation.
    std::memset(m_pData + m_nSize, 0, static_cast<size_t>(nNewSize - m_nSize) * sizeof(DWORD));
  }
  m_nSize = nNewSize;
}

DWORD CDWordArray::GetAt(INT_PTR nIndex) const { return m_pData[nIndex]; }

DWORD& CDWordArray::ElementAt(INT_PTR nIndex) { return m_pData[nIndex]; }

void CDWordArray::SetAt(INT_PTR nIndex, DWORD newElement) { m_pData[nIndex] = newElement; }

void CDWordArray::SetAtGrow(INT_PTR nIndex, DWORD newElement) {
  if (nIndex < 0) return;
  if (nIndex >= m_nSize) SetSize(nIndex + 1);
  m_pData[nIndex] = newElement;
}
