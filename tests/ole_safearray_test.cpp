// Safe arrays: shape, indexing, element ownership, locking and memory
// failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/alloc_control.h"
#include "platform/platform.h"
#include "counting_object.h"
#include "ole_counters.h"

// Some Windows headers (MinGW's) have no name for this flag.
#ifndef FADF_CREATEVECTOR
#define FADF_CREATEVECTOR 0x2000
#endif

namespace {

using vardel_test_support::kOwnOleLayer;

using vardel_test_support::CountingObject;

// Exercises safe arrays from creation to destruction, looking both at what the functions return
// and at the raw descriptor and data block. Ownership is followed through numbers: arrays_ and
// bstrs_ are the baselines for live arrays and strings, and a CountingObject's refs shows who
// holds a reference to it. An index is passed as a pointer to one LONG per dimension. Where the
// system's own layer behaves differently, the check depends on kOwnOleLayer. The last test uses
// the allocation gate to fail chosen requests and then checks that nothing leaked or changed.
class SafeArrayTest : public vardel_test_support::LiveCountsTest {};

// The stored length is used, so embedded zeros survive. A null string comes out empty, so a test
// that cares about the difference has to check the pointer itself.
std::wstring Text(BSTR b) { return b ? std::wstring(b, SysStringLen(b)) : std::wstring(); }

// Reads the four bytes in front of the descriptor, where an array with FADF_HAVEVARTYPE keeps its
// type. An array of interfaces has its interface ID in that place, so callers must check the kind
// of array first.
VARTYPE StoredVartype(SAFEARRAY* psa) {
  uint32_t stored;
  std::memcpy(&stored, reinterpret_cast<const char*>(psa) - sizeof stored, sizeof stored);
  return static_cast<VARTYPE>(stored);
}

TEST_F(SafeArrayTest, VectorHasShapeTypeAndZeroedData) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 3);
  ASSERT_NE(psa, nullptr);
  VARDEL_EXPECT_LIVE_SAFEARRAYS(arrays_ + 1);
  EXPECT_EQ(SafeArrayGetDim(psa), 1u);
  EXPECT_EQ(SafeArrayGetElemsize(psa), 4u);
  EXPECT_EQ(psa->cLocks, 0u);
  // Both start at a value that is neither expected result, so a call that returns S_OK without
  // writing is noticed.
  LONG lower = -1, upper = -1;
  EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(psa, 1, &upper), S_OK);
  EXPECT_EQ(lower, 0);
  // The upper bound is inclusive: 0 + 3 - 1 = 2.
  EXPECT_EQ(upper, 2);
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
  EXPECT_EQ(vt, VT_I4);
  const LONG* data = static_cast<const LONG*>(psa->pvData);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(data[i], 0);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
  VARDEL_EXPECT_LIVE_SAFEARRAYS(arrays_);
}

// Runs each type through both creation functions. They have to agree on everything but
// FADF_CREATEVECTOR, which marks only the array from SafeArrayCreateVector.
TEST_F(SafeArrayTest, ElementSizesAndFeaturesFollowTheType) {
  struct Row {
    VARTYPE vt;
    ULONG size;
    USHORT features;
  };
  const Row rows[] = {
      {VT_I1, 1, 0},
      {VT_UI1, 1, 0},
      {VT_I2, 2, 0},
      {VT_UI2, 2, 0},
      {VT_BOOL, 2, 0},
      {VT_I4, 4, 0},
      {VT_UI4, 4, 0},
      {VT_INT, 4, 0},
      {VT_UINT, 4, 0},
      {VT_R4, 4, 0},
      {VT_ERROR, 4, 0},
      {VT_R8, 8, 0},
      {VT_CY, 8, 0},
      {VT_DATE, 8, 0},
      {VT_I8, 8, 0},
      {VT_UI8, 8, 0},
      {VT_DECIMAL, 16, 0},
      {VT_BSTR, sizeof(BSTR), FADF_BSTR},
      {VT_UNKNOWN, sizeof(IUnknown*), FADF_UNKNOWN},
      {VT_DISPATCH, sizeof(IDispatch*), FADF_DISPATCH},
      {VT_VARIANT, sizeof(VARIANT), FADF_VARIANT},
  };
  for (const Row& row : rows) {
    // Arrays of interfaces name their interface, every other array its type.
    const bool interfaces = row.vt == VT_UNKNOWN || row.vt == VT_DISPATCH;
    const USHORT named = interfaces ? FADF_HAVEIID : FADF_HAVEVARTYPE;
    // The element count comes first and the lower bound second: two elements from index 0, the
    // same shape as the vector below.
    SAFEARRAYBOUND bound = {2, 0};
    SAFEARRAY* made = SafeArrayCreate(row.vt, 1, &bound);
    SAFEARRAY* psa = SafeArrayCreateVector(row.vt, 0, 2);
    ASSERT_NE(made, nullptr) << row.vt;
    ASSERT_NE(psa, nullptr) << row.vt;
    // The flags are compared for equality, not tested one by one, so an unexpected extra flag
    // fails as well.
    EXPECT_EQ(made->fFeatures, named | row.features) << row.vt;
    EXPECT_EQ(psa->fFeatures, FADF_CREATEVECTOR | named | row.features) << row.vt;
    EXPECT_EQ(SafeArrayGetElemsize(psa), row.size) << row.vt;
    GUID iid = IID_NULL;
    if (interfaces) {
      EXPECT_EQ(SafeArrayGetIID(psa, &iid), S_OK);
      EXPECT_TRUE(iid == (row.vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown)) << row.vt;
    } else {
      EXPECT_EQ(StoredVartype(psa), row.vt) << "the type sits just before the descriptor";
      EXPECT_EQ(SafeArrayGetIID(psa, &iid), E_INVALIDARG) << row.vt;
    }
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
    // Arrays of interfaces have no FADF_HAVEVARTYPE, yet their type must still be reported.
    EXPECT_EQ(vt, row.vt);
    EXPECT_EQ(SafeArrayDestroy(made), S_OK);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
  }
}

// Changing the interface ID must not change the reported type, which stays VT_UNKNOWN. An array of
// numbers has no place for an ID and refuses one.
TEST_F(SafeArrayTest, InterfaceIdCanBeSetOnArraysOfInterfaces) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
  ASSERT_NE(psa, nullptr);
  EXPECT_EQ(SafeArraySetIID(psa, IID_IEnumVARIANT), S_OK);
  GUID iid = IID_NULL;
  EXPECT_EQ(SafeArrayGetIID(psa, &iid), S_OK);
  EXPECT_TRUE(iid == IID_IEnumVARIANT);
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
  EXPECT_EQ(vt, VT_UNKNOWN);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);

  SAFEARRAY* numbers = SafeArrayCreateVector(VT_I4, 0, 1);
  ASSERT_NE(numbers, nullptr);
  EXPECT_EQ(SafeArraySetIID(numbers, IID_IDispatch), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetIID(numbers, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayDestroy(numbers), S_OK);
}

TEST_F(SafeArrayTest, CreateRefusesWhatCannotBeAnArray) {
  SAFEARRAYBOUND bound = {4, 0};
  // The type must be a plain element type: VT_I4 is accepted by itself but not combined with
  // VT_BYREF or VT_ARRAY.
  const VARTYPE invalid[] = {VT_EMPTY,         VT_NULL,          15,
                             VT_VOID,          VT_HRESULT,       VT_RECORD,
                             VT_BYREF | VT_I4, VT_ARRAY | VT_I4, 0xFFFF};
  for (VARTYPE vt : invalid) EXPECT_EQ(SafeArrayCreate(vt, 1, &bound), nullptr) << vt;
  EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &bound), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_I4, 1, nullptr), nullptr);
  if (kOwnOleLayer) {
    // The system's layer makes both of these: an array whose upper bound
    // wraps around, and one whose size overflows into a small block that
    // every index then runs past. This layer refuses them.
    SAFEARRAYBOUND past_end = {2, INT32_MAX};
    // Two elements from INT32_MAX would put the upper bound at INT32_MAX + 1, which a LONG cannot
    // hold.
    EXPECT_EQ(SafeArrayCreate(VT_I4, 1, &past_end), nullptr);
    // The element count alone is close to 2^96, so the product overflows 64 bits before it is
    // multiplied by the element size. Each multiplication needs its own check.
    SAFEARRAYBOUND huge[3] = {{0xFFFFFFFF, 0}, {0xFFFFFFFF, 0}, {0xFFFFFFFF, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 3, huge), nullptr);
  }
  VARDEL_EXPECT_LIVE_SAFEARRAYS(arrays_);
}

TEST_F(SafeArrayTest, ZeroLengthArrayHasNoValidIndex) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 0);
  ASSERT_NE(psa, nullptr);
  LONG lower = 7, upper = 7;
  EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(psa, 1, &upper), S_OK);
  EXPECT_EQ(lower, 0);
  // With no elements the formula gives 0 + 0 - 1 = -1, so a loop from lower to upper runs zero
  // times.
  EXPECT_EQ(upper, -1);
  LONG index = 0;
  BSTR out = nullptr;
  EXPECT_EQ(SafeArrayGetElement(psa, &index, &out), DISP_E_BADINDEX);
  // Null is a valid value for a string element, so the refusal here is due to the index alone.
  EXPECT_EQ(SafeArrayPutElement(psa, &index, nullptr), DISP_E_BADINDEX);
  void* data = nullptr;
  EXPECT_EQ(SafeArrayAccessData(psa, &data), S_OK);
  EXPECT_EQ(data, psa->pvData);
  EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST_F(SafeArrayTest, LowerBoundOtherThanZero) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_I2, -5, 3);
  ASSERT_NE(psa, nullptr);
  LONG lower = 0, upper = 0;
  EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(psa, 1, &upper), S_OK);
  EXPECT_EQ(lower, -5);
  // -5 + 3 - 1 = -3.
  EXPECT_EQ(upper, -3);
  for (LONG i = -5; i <= -3; ++i) {
    SHORT value = static_cast<SHORT>(i * 10);
    EXPECT_EQ(SafeArrayPutElement(psa, &i, &value), S_OK) << i;
  }
  const SHORT* data = static_cast<const SHORT*>(psa->pvData);
  // The offset is the index minus the lower bound: -5 lands at 0 and -3 at 2.
  EXPECT_EQ(data[0], -50);
  EXPECT_EQ(data[2], -30);
  // -6 and -2 lie just outside the range, and 0 would pass if the lower bound were ignored. The
  // extremes test the subtraction: INT32_MAX - (-5) does not fit in a LONG.
  for (LONG bad : {-6L, -2L, 0L, static_cast<long>(INT32_MIN), static_cast<long>(INT32_MAX)}) {
    LONG index = static_cast<LONG>(bad);
    SHORT value = 1;
    EXPECT_EQ(SafeArrayPutElement(psa, &index, &value), DISP_E_BADINDEX) << bad;
    EXPECT_EQ(SafeArrayGetElement(psa, &index, &value), DISP_E_BADINDEX) << bad;
    // The refused read must leave the caller's variable as it was.
    EXPECT_EQ(value, 1);
  }
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST_F(SafeArrayTest, MultipleDimensionsAreIndexedInDimensionOrder) {
  // Dimension 1 has 2 elements from 1, dimension 2 has 3 elements from 10.
  SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, 10}};
  SAFEARRAY* psa = SafeArrayCreate(VT_I4, 2, bounds);
  ASSERT_NE(psa, nullptr);
  EXPECT_EQ(SafeArrayGetDim(psa), 2u);
  // The descriptor keeps the bounds in reverse order.
  EXPECT_EQ(psa->rgsabound[0].cElements, 3u);
  // A dimension d of the two is found at rgsabound[2 - d], so dimension 2 with its lower bound 10
  // comes first.
  EXPECT_EQ(psa->rgsabound[0].lLbound, 10);
  EXPECT_EQ(psa->rgsabound[1].cElements, 2u);
  EXPECT_EQ(psa->rgsabound[1].lLbound, 1);
  LONG value = 0;
  EXPECT_EQ(SafeArrayGetLBound(psa, 1, &value), S_OK);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(SafeArrayGetUBound(psa, 1, &value), S_OK);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(SafeArrayGetLBound(psa, 2, &value), S_OK);
  EXPECT_EQ(value, 10);
  EXPECT_EQ(SafeArrayGetUBound(psa, 2, &value), S_OK);
  EXPECT_EQ(value, 12);
  // Dimensions are numbered from 1, so both 0 and 3 are out of range for two dimensions.
  EXPECT_EQ(SafeArrayGetLBound(psa, 0, &value), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetUBound(psa, 3, &value), DISP_E_BADINDEX);

  for (LONG i = 1; i <= 2; ++i) {
    for (LONG j = 10; j <= 12; ++j) {
      LONG index[2] = {i, j};
      // The value encodes both indices, so an element stored in the wrong place shows where it
      // came from: {2, 11} holds 211.
      LONG v = 100 * i + j;
      ASSERT_EQ(SafeArrayPutElement(psa, index, &v), S_OK) << i << "," << j;
    }
  }
  // The first index varies fastest in memory.
  LONG* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(psa, reinterpret_cast<void**>(&data)), S_OK);
  for (LONG i = 1; i <= 2; ++i)
    for (LONG j = 10; j <= 12; ++j) EXPECT_EQ(data[(i - 1) + (j - 10) * 2], 100 * i + j);
  ASSERT_EQ(SafeArrayUnaccessData(psa), S_OK);

  // This element lies at offset (2 - 1) + (11 - 10) * 2 = 3.
  LONG good[2] = {2, 11};
  EXPECT_EQ(SafeArrayGetElement(psa, good, &value), S_OK);
  EXPECT_EQ(value, 211);
  // The first pair has the indices swapped, and the others leave one dimension by one step.
  // Checking only the final offset would not do: {3, 10} gives 2, which is inside the block but
  // belongs to {1, 11}.
  const LONG bad[][2] = {{11, 2}, {3, 10}, {0, 10}, {1, 13}, {1, 9}};
  for (const auto& b : bad) {
    LONG index[2] = {b[0], b[1]};
    EXPECT_EQ(SafeArrayGetElement(psa, index, &value), DISP_E_BADINDEX) << b[0] << "," << b[1];
  }
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST_F(SafeArrayTest, NullPointersAreRefused) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 1);
  LONG index = 0;
  LONG value = 0;
  VARTYPE vt = VT_EMPTY;
  void* data = nullptr;
  SAFEARRAY* copy = psa;
  EXPECT_EQ(SafeArrayGetElement(nullptr, &index, &value), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetElement(psa, nullptr, &value), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetElement(psa, &index, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayPutElement(nullptr, &index, &value), E_INVALIDARG);
  EXPECT_EQ(SafeArrayPutElement(psa, nullptr, &value), E_INVALIDARG);
  // The system's layer reads through the null value of a number and crashes.
  if (kOwnOleLayer) {
    EXPECT_EQ(SafeArrayPutElement(psa, &index, nullptr), E_INVALIDARG);
  }
  EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &value), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetLBound(psa, 1, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetUBound(nullptr, 1, &value), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetUBound(psa, 1, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetVartype(nullptr, &vt), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetVartype(psa, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayLock(nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayUnlock(nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayAccessData(nullptr, &data), E_INVALIDARG);
  EXPECT_EQ(SafeArrayAccessData(psa, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayUnaccessData(nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayAllocData(nullptr), E_INVALIDARG);
  // A null output pointer gives E_POINTER here, while the other null arguments in this test that
  // are refused give E_INVALIDARG.
  EXPECT_EQ(SafeArrayAllocDescriptor(1, nullptr), E_POINTER);
  EXPECT_EQ(SafeArrayAllocDescriptor(0, &copy), E_INVALIDARG);
  EXPECT_EQ(SafeArrayDestroyData(nullptr), E_INVALIDARG);
  // Destroying a null descriptor succeeds, unlike destroying the data of a null array just above.
  EXPECT_EQ(SafeArrayDestroyDescriptor(nullptr), S_OK);
  EXPECT_EQ(SafeArrayCopy(psa, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
  EXPECT_EQ(SafeArrayGetElemsize(nullptr), 0u);
  EXPECT_EQ(psa->cLocks, 0u) << "a refused call must not leave a lock behind";
  // No array at all is a valid array value: destroying or copying it is a no-op.
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
  EXPECT_EQ(SafeArrayCopy(nullptr, &copy), S_OK);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST_F(SafeArrayTest, StringElementsAreCopiedInAndOut) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 3);
  ASSERT_NE(psa, nullptr);
  LONG index = 1;
  BSTR mine = SysAllocStringByteLen("odd", 3);  // an odd byte count must survive
  // A string is passed as the BSTR itself, not as a pointer to the variable, whereas
  // SafeArrayGetElement takes the variable's address. The three bytes would shrink to 2 or 0 if
  // the copy were made by whole characters.
  ASSERT_EQ(SafeArrayPutElement(psa, &index, mine), S_OK);
  BSTR stored = static_cast<BSTR*>(psa->pvData)[1];
  EXPECT_NE(stored, mine);
  EXPECT_EQ(SysStringByteLen(stored), 3u);
  SysFreeString(mine);  // the caller still owns its string

  BSTR out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(psa, &index, &out), S_OK);
  EXPECT_NE(out, stored);
  EXPECT_EQ(SysStringByteLen(out), 3u);
  EXPECT_EQ(std::memcmp(out, "odd", 3), 0);
  SysFreeString(out);  // and owns what it gets

  // Replacing an element frees the old one; a null string is stored as an
  // empty one.
  BSTR other = SysAllocString(L"other");
  ASSERT_EQ(SafeArrayPutElement(psa, &index, other), S_OK);
  SysFreeString(other);
  // The test has freed all of its own strings by now, so the one left is the array's copy of
  // "other".
  VARDEL_EXPECT_LIVE_BSTRS(bstrs_ + 1);
  ASSERT_EQ(SafeArrayPutElement(psa, &index, nullptr), S_OK);
  // Still one: the copy of "other" is gone and an allocated empty string has taken its place.
  VARDEL_EXPECT_LIVE_BSTRS(bstrs_ + 1);
  ASSERT_NE(static_cast<BSTR*>(psa->pvData)[1], nullptr);
  out = SysAllocString(L"overwritten");
  // SafeArrayGetElement overwrites the output without freeing what it held. The old pointer is
  // kept here so that it can be freed below.
  BSTR previous = out;
  ASSERT_EQ(SafeArrayGetElement(psa, &index, &out), S_OK);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(SysStringLen(out), 0u);
  SysFreeString(out);
  SysFreeString(previous);
  // An element never written is a null string, and comes out as one.
  LONG untouched = 0;
  ASSERT_EQ(SafeArrayGetElement(psa, &untouched, &out), S_OK);
  EXPECT_EQ(out, nullptr);

  for (LONG i = 0; i < 3; ++i) {
    BSTR s = SysAllocString(L"kept");
    ASSERT_EQ(SafeArrayPutElement(psa, &i, s), S_OK);
    SysFreeString(s);
  }
  // Three, not four, because the empty string in element 1 was freed when it was replaced.
  VARDEL_EXPECT_LIVE_BSTRS(bstrs_ + 3);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);  // frees every element
}

// A variant put into the array or taken out of it brings its own copy of a string, or its own
// reference to an object. Either side can then be cleared without touching the other.
TEST_F(SafeArrayTest, VariantElementsAreDeepCopies) {
  CountingObject object;
  SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  ASSERT_NE(psa, nullptr);
  LONG first = 0, second = 1;
  VARIANT text;
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(L"inside");
  ASSERT_EQ(SafeArrayPutElement(psa, &first, &text), S_OK);
  // This pointer looks straight into the array's data and owns nothing. It is valid only until the
  // array is destroyed.
  VARIANT* elements = static_cast<VARIANT*>(psa->pvData);
  ASSERT_EQ(elements[0].vt, VT_BSTR);
  EXPECT_NE(elements[0].bstrVal, text.bstrVal);
  VariantClear(&text);

  VARIANT obj;
  obj.vt = VT_DISPATCH;
  // No reference is taken for obj, so it is never cleared; VariantClear would release one that it
  // does not hold.
  obj.pdispVal = &object;
  ASSERT_EQ(SafeArrayPutElement(psa, &second, &obj), S_OK);
  // One reference is the object's own and one is the array's.
  EXPECT_EQ(object.refs, 2u);

  VARIANT out;
  VariantInit(&out);
  ASSERT_EQ(SafeArrayGetElement(psa, &first, &out), S_OK);
  ASSERT_EQ(out.vt, VT_BSTR);
  EXPECT_NE(out.bstrVal, elements[0].bstrVal);
  EXPECT_EQ(Text(out.bstrVal), L"inside");
  VariantClear(&out);
  ASSERT_EQ(SafeArrayGetElement(psa, &second, &out), S_OK);
  EXPECT_EQ(object.refs, 3u);
  VariantClear(&out);

  // An invalid variant is refused and the element is left alone.
  VARIANT bad;
  bad.vt = 15;
  // The new value has to be checked before the old element is cleared, or a refused call would
  // lose the object held there.
  EXPECT_EQ(SafeArrayPutElement(psa, &second, &bad), DISP_E_BADVARTYPE);
  EXPECT_EQ(elements[1].vt, VT_DISPATCH);

  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
  EXPECT_EQ(object.refs, 1u);
}

TEST_F(SafeArrayTest, InterfaceElementsHoldTheirReferences) {
  for (VARTYPE vt : {VT_UNKNOWN, VT_DISPATCH}) {
    // The objects live on the stack, so the array must release them before this pass of the loop
    // ends.
    CountingObject a, b;
    SAFEARRAY* psa = SafeArrayCreateVector(vt, 0, 2);
    ASSERT_NE(psa, nullptr);
    LONG index = 0;
    // The pointer goes through the interface the array holds before it becomes void*. The array
    // uses it as that interface, and base subobjects of one object can have different addresses.
    void* pa = vt == VT_DISPATCH ? static_cast<void*>(static_cast<IDispatch*>(&a))
                                 : static_cast<void*>(static_cast<IUnknown*>(&a));
    void* pb = vt == VT_DISPATCH ? static_cast<void*>(static_cast<IDispatch*>(&b))
                                 : static_cast<void*>(static_cast<IUnknown*>(&b));
    ASSERT_EQ(SafeArrayPutElement(psa, &index, pa), S_OK);
    EXPECT_EQ(a.refs, 2u);
    ASSERT_EQ(SafeArrayPutElement(psa, &index, pa), S_OK);  // same again: still one reference
    EXPECT_EQ(a.refs, 2u);
    // Replacing moves the array's reference: a drops from 2 to 1 and b rises from 1 to 2.
    ASSERT_EQ(SafeArrayPutElement(psa, &index, pb), S_OK);
    EXPECT_EQ(a.refs, 1u);
    EXPECT_EQ(b.refs, 2u);

    void* out = nullptr;
    ASSERT_EQ(SafeArrayGetElement(psa, &index, &out), S_OK);
    EXPECT_EQ(out, pb);
    EXPECT_EQ(b.refs, 3u);
    // SafeArrayGetElement gave the caller a reference of its own, so refs returns from 3 to 2.
    b.Release();

    LONG other = 1;
    ASSERT_EQ(SafeArrayPutElement(psa, &other, pa), S_OK);
    // Storing null is the way to empty an element, and it releases the object held there.
    ASSERT_EQ(SafeArrayPutElement(psa, &other, nullptr), S_OK);
    EXPECT_EQ(a.refs, 1u);
    ASSERT_EQ(SafeArrayGetElement(psa, &other, &out), S_OK);
    EXPECT_EQ(out, nullptr);

    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    EXPECT_EQ(b.refs, 1u) << vt;
  }
}

TEST_F(SafeArrayTest, CopyIsDeep) {
  CountingObject object;
  // Dimension 1 runs from -1 to 0 and dimension 2 from 5 to 6.
  SAFEARRAYBOUND bounds[2] = {{2, -1}, {2, 5}};
  SAFEARRAY* strings = SafeArrayCreate(VT_BSTR, 2, bounds);
  SAFEARRAY* objects = SafeArrayCreateVector(VT_UNKNOWN, 0, 3);
  ASSERT_NE(strings, nullptr);
  ASSERT_NE(objects, nullptr);
  // This is the last element, at offset (0 + 1) + (6 - 5) * 2 = 3, which is why pvData is read at
  // [3] below.
  LONG index[2] = {0, 6};
  BSTR s = SysAllocString(L"copied");
  ASSERT_EQ(SafeArrayPutElement(strings, index, s), S_OK);
  SysFreeString(s);
  for (LONG i = 0; i < 3; ++i)
    ASSERT_EQ(SafeArrayPutElement(objects, &i, static_cast<IUnknown*>(&object)), S_OK);
  // The source is copied while locked. That must be allowed, and the copy has to start with a lock
  // count of 0.
  ASSERT_EQ(SafeArrayLock(strings), S_OK);

  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(strings, &copy), S_OK);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->cLocks, 0u);
  EXPECT_EQ(copy->fFeatures, strings->fFeatures);
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(copy, &vt), S_OK);
  EXPECT_EQ(vt, VT_BSTR);
  LONG bound = 0;
  EXPECT_EQ(SafeArrayGetLBound(copy, 1, &bound), S_OK);
  EXPECT_EQ(bound, -1);
  EXPECT_EQ(SafeArrayGetUBound(copy, 2, &bound), S_OK);
  EXPECT_EQ(bound, 6);
  BSTR original = nullptr, copied = nullptr;
  ASSERT_EQ(SafeArrayGetElement(strings, index, &original), S_OK);
  ASSERT_EQ(SafeArrayGetElement(copy, index, &copied), S_OK);
  EXPECT_EQ(Text(copied), L"copied");
  // Equal text is not enough for a deep copy; the two arrays must hold different strings.
  EXPECT_NE(static_cast<BSTR*>(copy->pvData)[3], static_cast<BSTR*>(strings->pvData)[3]);
  SysFreeString(original);
  SysFreeString(copied);
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
  ASSERT_EQ(SafeArrayUnlock(strings), S_OK);

  ASSERT_EQ(SafeArrayCopy(objects, &copy), S_OK);
  // A copy of a vector is no vector made by SafeArrayCreateVector.
  EXPECT_EQ(copy->fFeatures, objects->fFeatures & ~FADF_CREATEVECTOR);
  GUID iid = IID_NULL;
  EXPECT_EQ(SafeArrayGetIID(copy, &iid), S_OK);
  EXPECT_TRUE(iid == IID_IUnknown);
  // One reference of the object's own, three from the source array and three from the copy.
  // Destroying the copy then leaves 4.
  EXPECT_EQ(object.refs, 7u);
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
  EXPECT_EQ(object.refs, 4u);
  EXPECT_EQ(SafeArrayDestroy(objects), S_OK);
  EXPECT_EQ(object.refs, 1u);
  EXPECT_EQ(SafeArrayDestroy(strings), S_OK);
}

// Locks are counted, and an array with a count above zero cannot be destroyed, as a whole or in
// part.
TEST_F(SafeArrayTest, LockRules) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 1);
  ASSERT_NE(psa, nullptr);
  // Unlocking at zero is refused, so the unsigned count cannot wrap around.
  EXPECT_EQ(SafeArrayUnlock(psa), E_UNEXPECTED);
  ASSERT_EQ(SafeArrayLock(psa), S_OK);
  ASSERT_EQ(SafeArrayLock(psa), S_OK);
  EXPECT_EQ(psa->cLocks, 2u);
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayDestroyData(psa), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayDestroyDescriptor(psa), DISP_E_ARRAYISLOCKED);
  // The refused calls must not have done half of their work: the data is still there.
  EXPECT_NE(psa->pvData, nullptr);

  // Elements can be read and written while the caller holds a lock, and a
  // call leaves the count as it found it.
  LONG index = 0;
  BSTR s = SysAllocString(L"x");
  EXPECT_EQ(SafeArrayPutElement(psa, &index, s), S_OK);
  SysFreeString(s);
  BSTR out = nullptr;
  EXPECT_EQ(SafeArrayGetElement(psa, &index, &out), S_OK);
  SysFreeString(out);
  EXPECT_EQ(psa->cLocks, 2u);

  EXPECT_EQ(SafeArrayUnlock(psa), S_OK);
  EXPECT_EQ(SafeArrayUnlock(psa), S_OK);
  EXPECT_EQ(SafeArrayUnlock(psa), E_UNEXPECTED);

  void* data = nullptr;
  // SafeArrayAccessData takes a lock along with handing out the pointer, so a caller that omits
  // SafeArrayUnaccessData leaves an array that cannot be destroyed.
  ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
  EXPECT_EQ(data, psa->pvData);
  EXPECT_EQ(psa->cLocks, 1u);
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
  EXPECT_EQ(SafeArrayUnaccessData(psa), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST_F(SafeArrayTest, DescriptorAndDataCanBeMadeSeparately) {
  SAFEARRAY* psa = nullptr;
  ASSERT_EQ(SafeArrayAllocDescriptor(1, &psa), S_OK);
  VARDEL_EXPECT_LIVE_SAFEARRAYS(arrays_ + 1);
  EXPECT_EQ(psa->fFeatures, 0);
  EXPECT_EQ(psa->cbElements, 0u);
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(psa, &vt), E_INVALIDARG);  // nothing says what it holds
  // The fields must be filled in before SafeArrayAllocData, which works out the block size from
  // them: 2 * 8 = 16 bytes with eight-byte pointers.
  psa->fFeatures = FADF_BSTR;
  psa->cbElements = sizeof(BSTR);
  psa->rgsabound[0].cElements = 2;
  psa->rgsabound[0].lLbound = 0;
  // What the elements own is no name of their type.
  EXPECT_EQ(SafeArrayGetVartype(psa, &vt), E_INVALIDARG);
  ASSERT_EQ(SafeArrayAllocData(psa), S_OK);
  // The system's layer makes new data over the old and leaks the old; this
  // layer refuses.
  if (kOwnOleLayer) {
    EXPECT_EQ(SafeArrayAllocData(psa), E_UNEXPECTED);
  }
  LONG index = 1;
  BSTR s = SysAllocString(L"separate");
  ASSERT_EQ(SafeArrayPutElement(psa, &index, s), S_OK);
  SysFreeString(s);
  // This frees the elements and their block but keeps the descriptor, which has to be destroyed in
  // a call of its own.
  ASSERT_EQ(SafeArrayDestroyData(psa), S_OK);
  EXPECT_EQ(psa->pvData, nullptr);
  VARDEL_EXPECT_LIVE_BSTRS(bstrs_);
  ASSERT_EQ(SafeArrayDestroyDescriptor(psa), S_OK);

  // The extended form names the type and sizes the elements; the flags of
  // what they own come with SafeArrayCreate.
  ASSERT_EQ(SafeArrayAllocDescriptorEx(VT_VARIANT, 2, &psa), S_OK);
  EXPECT_EQ(psa->fFeatures, FADF_HAVEVARTYPE);
  EXPECT_EQ(psa->cbElements, sizeof(VARIANT));
  EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
  EXPECT_EQ(vt, VT_VARIANT);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);  // no data is fine
  ASSERT_EQ(SafeArrayAllocDescriptorEx(VT_DISPATCH, 1, &psa), S_OK);
  EXPECT_EQ(psa->fFeatures, FADF_HAVEIID);
  GUID iid = IID_NULL;
  EXPECT_EQ(SafeArrayGetIID(psa, &iid), S_OK);
  EXPECT_TRUE(iid == IID_IDispatch);
  EXPECT_EQ(SafeArrayDestroyDescriptor(psa), S_OK);
  // It takes any type; only SafeArrayCreate refuses one that no array holds.
  ASSERT_EQ(SafeArrayAllocDescriptorEx(VT_NULL, 1, &psa), S_OK);
  EXPECT_EQ(psa->cbElements, 0u);
  EXPECT_EQ(SafeArrayDestroyDescriptor(psa), S_OK);
}

// The test sets no FADF_BSTR itself. Naming the type when the descriptor is made must be enough
// for strings to be copied in and freed with the array.
TEST_F(SafeArrayTest, ExtendedDescriptorOwnsItsStringElements) {
  SAFEARRAY* psa = nullptr;
  ASSERT_EQ(SafeArrayAllocDescriptorEx(VT_BSTR, 1, &psa), S_OK);
  // Only the element count is filled in. Index 0 below relies on the new descriptor having a lower
  // bound of 0.
  psa->rgsabound[0].cElements = 1;
  ASSERT_EQ(SafeArrayAllocData(psa), S_OK);
  LONG index = 0;
  BSTR s = SysAllocString(L"owned");
  ASSERT_EQ(SafeArrayPutElement(psa, &index, s), S_OK);
  EXPECT_NE(static_cast<BSTR*>(psa->pvData)[0], s);
  SysFreeString(s);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);  // the fixture sees the copy freed
}

TEST_F(SafeArrayTest, ArrayOnTheStackIsNotFreed) {
  LONG storage[3] = {4, 5, 6};
  SAFEARRAY local;
  // Clearing the structure also sets the lock count to 0; a leftover value there would make
  // SafeArrayDestroy refuse.
  std::memset(&local, 0, sizeof local);
  local.cDims = 1;
  local.fFeatures = FADF_AUTO;
  local.cbElements = sizeof(LONG);
  local.pvData = storage;
  local.rgsabound[0].cElements = 3;
  local.rgsabound[0].lLbound = 1;
  // With a lower bound of 1, index 3 is storage[2], which holds 6.
  LONG index = 3;
  LONG value = 0;
  EXPECT_EQ(SafeArrayGetElement(&local, &index, &value), S_OK);
  EXPECT_EQ(value, 6);
  // The memory belongs to this function: the array lets go of it.
  EXPECT_EQ(SafeArrayDestroy(&local), S_OK);
  EXPECT_EQ(local.pvData, nullptr);
  EXPECT_EQ(storage[2], 6);

  // SafeArrayDestroy has set the pointer to null, so the array gets its storage back before it is
  // copied.
  local.pvData = storage;
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(&local, &copy), S_OK);
  // The copy has memory of its own. With FADF_AUTO still set, destroying it would let go of that
  // memory without freeing it.
  EXPECT_EQ(copy->fFeatures & FADF_AUTO, 0);
  EXPECT_NE(copy->pvData, static_cast<void*>(storage));
  EXPECT_EQ(SafeArrayGetElement(copy, &index, &value), S_OK);
  EXPECT_EQ(value, 6);
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
}

TEST_F(SafeArrayTest, RunningOutOfMemoryLeavesEverythingConsistent) {
  VARDEL_SKIP_WITHOUT_OLE_COUNTERS();
  // Creating: the descriptor, then the data.
  for (long n = 1; n <= 2; ++n) {
    platform_alloc::FailNth(n);
    EXPECT_EQ(SafeArrayCreateVector(VT_I4, 0, 4), nullptr) << n;
    VARDEL_EXPECT_LIVE_SAFEARRAYS(arrays_);
  }
  platform_alloc::FailNth(0);

  // Copying fails at every allocation in turn without leaking anything.
  CountingObject object;
  SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, 3);
  ASSERT_NE(psa, nullptr);
  for (LONG i = 0; i < 3; ++i) {
    VARIANT v;
    if (i == 1) {
      object.AddRef();  // held by v
      v.vt = VT_DISPATCH;
      v.pdispVal = &object;
    } else {
      v.vt = VT_BSTR;
      v.bstrVal = SysAllocString(L"element");
    }
    ASSERT_EQ(SafeArrayPutElement(psa, &i, &v), S_OK);
    // Clearing v drops the test's string or reference, so that only the array's copy remains. For
    // the object this leaves refs at 2.
    VariantClear(&v);
  }
  // Taken while the array holds its two strings, so a failed copy has to bring the count back to
  // this number.
  const long strings = platform_alloc::LiveBstrs();
  bool copied = false;
  // Each pass lets one more request through, until the copy needs fewer than n and succeeds. The
  // limit of 10 ends the loop if that never happens, and the check of copied then fails.
  for (long n = 1; !copied && n < 10; ++n) {
    // Starting from a pointer that is not null shows that a failed copy really clears the output.
    SAFEARRAY* copy = psa;
    platform_alloc::FailNth(n);
    const HRESULT hr = SafeArrayCopy(psa, &copy);
    if (hr == S_OK) {
      EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
      copied = true;
    } else {
      EXPECT_EQ(hr, E_OUTOFMEMORY) << n;
      EXPECT_EQ(copy, nullptr) << n;
    }
    VARDEL_EXPECT_LIVE_SAFEARRAYS(arrays_ + 1) << n;
    VARDEL_EXPECT_LIVE_BSTRS(strings) << n;
    EXPECT_EQ(object.refs, 2u) << n;
  }
  EXPECT_TRUE(copied);
  // The copy that succeeded never reached its nth request, so the gate is still armed. It must be
  // disarmed before the next string is allocated.
  platform_alloc::FailNth(0);

  // Put and Get of a variant: the element and the output stay as they were.
  LONG index = 0;
  VARIANT replacement;
  replacement.vt = VT_BSTR;
  replacement.bstrVal = SysAllocString(L"replacement");
  // The gate is armed after the replacement string exists, so the request that fails is the
  // array's own copy of it.
  platform_alloc::FailNth(1);
  EXPECT_EQ(SafeArrayPutElement(psa, &index, &replacement), E_OUTOFMEMORY);
  VariantClear(&replacement);
  VARIANT out;
  // A recognisable value in out shows whether the failed read touched it.
  out.vt = VT_I4;
  out.lVal = 77;
  platform_alloc::FailNth(1);
  EXPECT_EQ(SafeArrayGetElement(psa, &index, &out), E_OUTOFMEMORY);
  EXPECT_EQ(out.vt, VT_I4);
  EXPECT_EQ(out.lVal, 77);
  // The failed calls must also give back any lock they took.
  EXPECT_EQ(psa->cLocks, 0u);
  VARIANT kept;
  VariantInit(&kept);
  ASSERT_EQ(SafeArrayGetElement(psa, &index, &kept), S_OK);
  EXPECT_EQ(Text(kept.bstrVal), L"element");
  VariantClear(&kept);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
  EXPECT_EQ(object.refs, 1u);

  SAFEARRAY* strings_array = SafeArrayCreateVector(VT_BSTR, 0, 1);
  ASSERT_NE(strings_array, nullptr);
  BSTR first = SysAllocString(L"first");
  ASSERT_EQ(SafeArrayPutElement(strings_array, &index, first), S_OK);
  // This is a second pointer to the same string, not a copy. Only first is freed at the end.
  BSTR sentinel = first;
  platform_alloc::FailNth(1);
  EXPECT_EQ(SafeArrayPutElement(strings_array, &index, first), E_OUTOFMEMORY);
  platform_alloc::FailNth(1);
  EXPECT_EQ(SafeArrayGetElement(strings_array, &index, &sentinel), E_OUTOFMEMORY);
  // On failure the output keeps its old pointer, so a caller cannot use null as the sign of an
  // error and has to check the result.
  EXPECT_EQ(sentinel, first);
  BSTR stored = nullptr;
  ASSERT_EQ(SafeArrayGetElement(strings_array, &index, &stored), S_OK);
  EXPECT_EQ(Text(stored), L"first");
  SysFreeString(stored);
  SysFreeString(first);
  EXPECT_EQ(SafeArrayDestroy(strings_array), S_OK);
}

}  // namespace
