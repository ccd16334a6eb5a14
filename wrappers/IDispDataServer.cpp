/*
 * Turns typed C++ calls into late-bound calls on a collection of monitored items, each server
 * member being picked by a fixed dispatch number. Plain properties go through the shared shape
 * helpers, while calls with arguments describe them in a type list and go to InvokeHelperHR.
 * Number and object keys are packed into a variant and passed to the variant overload, so lookup
 * and removal each reach the server from one place. The class adds no data of its own.
 */
#include "wrappers/IDispDataServer.h"

#include "core/DispatchShapes.h"

using Shapes = vardel_core::DispatchShapes;

// --- Lifecycle -------------------------------------------------------------

IDispDataServer::IDispDataServer() = default;

IDispDataServer::IDispDataServer(IDispatch* pDispatch, BOOL bHandOver)
    : VardelServicesDispatchDriver(pDispatch, bHandOver) {}

IDispDataServer::IDispDataServer(const IDispDataServer&) = default;

IDispDataServer::~IDispDataServer() = default;

IDispDataServer& IDispDataServer::operator=(const IDispDataServer&) = default;

bool IDispDataServer::SupportsErrorInfo() const { return true; }

// --- Collection properties ---------------------------------------------------

long IDispDataServer::GetItem(VARIANT* pKey, IDispatch** ppItem) {
  // Tested here, before the test for an attached object.
  if (!pKey) return ReportBadPointerError();
  static const BYTE parms[] = VTS_VARIANT;
  // Number 0 is the automation default member (DISPID_VALUE), read here as a property that takes
  // the key as its argument.
  return InvokeHelperHR(0, DISPATCH_PROPERTYGET, VT_DISPATCH, ppItem, parms, pKey);
}

long IDispDataServer::GetItem(long key, IDispatch** ppItem) {
  // The lambda's argument is a VARIANT*, so this picks the variant overload and does not recurse.
  // A bare literal 0 as key is ambiguous between the two overloads; 0L or a long variable selects
  // this one.
  return Shapes::NumberKey(*this, key, [&](VARIANT* v) { return GetItem(v, ppItem); });
}

long IDispDataServer::GetController(IDispatch** ppController) {
  return Shapes::Get<VT_DISPATCH>(*this, 1, ppController);
}
long IDispDataServer::GetCount(long* pCount) { return Shapes::Get<VT_I4>(*this, 2, pCount); }
long IDispDataServer::Get_NewEnum(IUnknown** ppEnum) {
  return Shapes::Get<VT_UNKNOWN>(*this, DISPID_NEWENUM, ppEnum);
}
long IDispDataServer::GetMonitoring(BOOL* pMonitoring) {
  return Shapes::Get<VT_BOOL>(*this, 5, pMonitoring);
}
long IDispDataServer::SetMonitoring(BOOL monitoring) { return SetBOOL(5, monitoring); }

// --- Collection methods ------------------------------------------------------

long IDispDataServer::Add(long cookie, LPCWSTR operand, long updateRate, IDispatch** ppItem) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_I4;
  return InvokeHelperHR(100, DISPATCH_METHOD, VT_DISPATCH, ppItem, parms, cookie, operand,
                        updateRate);
}

long IDispDataServer::AddString(long cookie, LPCWSTR operand, long updateRate, long maxLength,
                                IDispatch** ppItem) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_I4 VTS_I4;
  return InvokeHelperHR(110, DISPATCH_METHOD, VT_DISPATCH, ppItem, parms, cookie, operand,
                        updateRate, maxLength);
}

long IDispDataServer::AddData(long cookie, long tagUId, long element, long updateRate,
                              IDispatch** ppItem) {
  // Four codes of the same type: swapping tagUId and element would still compile. AddData(7, uid,
  // -1, 500, &p) sends 7, uid, -1, 500, which asks for the whole tag every 500 ms.
  static const BYTE parms[] = VTS_I4 VTS_I4 VTS_I4 VTS_I4;
  return InvokeHelperHR(120, DISPATCH_METHOD, VT_DISPATCH, ppItem, parms, cookie, tagUId, element,
                        updateRate);
}

long IDispDataServer::RemoveItem(VARIANT* pKey) {
  static const BYTE parms[] = VTS_VARIANT;
  return InvokeHelperHR(101, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, pKey);
}

long IDispDataServer::RemoveItem(long key) {
  return Shapes::NumberKey(*this, key, [&](VARIANT* v) { return RemoveItem(v); });
}

long IDispDataServer::RemoveItem(IDispatch* pItem) {
  // The caller must keep pItem alive until this returns, because the variant only borrows the
  // pointer.
  return Shapes::ObjectKey(pItem, [&](VARIANT* v) { return RemoveItem(v); });
}

long IDispDataServer::RemoveAllItems() {
  return InvokeHelperHR(102, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
}

long IDispDataServer::WaitForData(long timeout) {
  static const BYTE parms[] = VTS_I4;
  return InvokeHelperHR(103, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, timeout);
}
