// The exception family: heap objects thrown by pointer, released by Delete().
#include <new>

#include "platform/afx/afx.h"
#include "platform/alloc_control.h"

CException::CException() : CException(TRUE) {}

CException::CException(BOOL bAutoDelete) : m_bAutoDelete(bAutoDelete) {
  if (m_bAutoDelete) platform_alloc::NoteException(+1);
}

CException::~CException() {
  if (m_bAutoDelete) platform_alloc::NoteException(-1);
}

void CException::Delete() {
  if (m_bAutoDelete) delete this;
}

long AfxLiveExceptionCount() { return platform_alloc::LiveExceptions(); }

CMemoryException::CMemoryException() : CException(TRUE) {}
CMemoryException::CMemoryException(BOOL bAutoDelete) : CException(bAutoDelete) {}

COleException::COleException() : m_sc(S_OK) {}

COleDispatchException::COleDispatchException(LPCTSTR lpszDescription, UINT nHelpID, WORD wCode)
    : m_wCode(wCode),
      m_dwHelpContext(nHelpID),
      m_strDescription(lpszDescription),
      m_scError(S_OK) {}

void AfxThrowMemoryException() {
  // When even the exception object cannot be allocated, a static one that
  // Delete() leaves alone is thrown instead.
  static CMemoryException s_outOfMemory(FALSE);
  CMemoryException* e = new (std::nothrow) CMemoryException();
  throw e ? e : &s_outOfMemory;
}

void AfxThrowOleException(SCODE sc) {
  COleException* e = new COleException();
  e->m_sc = sc;
  throw e;
}

void AfxThrowOleDispatchException(WORD wCode, LPCTSTR lpszDescription, UINT nHelpID) {
  throw new COleDispatchException(lpszDescription, nHelpID, wCode);
}
