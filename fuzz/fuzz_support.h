// The pieces of the fuzz targets: a reader over the fuzzer's bytes, objects
// that count their references, a server whose every answer comes from the
// bytes, and an argument source for the member table.
//
// The fuzzed server keeps to what the automation contract makes the
// caller's business (every pointer it hands out is valid, every string and
// array it hands over is the caller's to free, every object comes with one
// reference) and to nothing else: any status, any exception information
// (filled in at once or on request), a result of any type, shape and
// content, and anything of any type written into the by-reference
// arguments, whether the call succeeds or fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "member_table.h"

namespace vardel_fuzz {

// Reports a broken rule and stops: the fuzzer keeps the input.
[[noreturn]] void Finding(const char* what);

// The fuzzer's bytes, read front to back; zeros once they run out.
class Bytes {
 public:
  Bytes(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  uint64_t U64();
  // One byte below `below`; 0 when below is 0.
  unsigned Below(unsigned below) { return below ? U8() % below : 0; }
  bool OneIn(unsigned n) { return Below(n) == 0; }
  bool Empty() const { return at_ >= size_; }
  void Fill(void* out, std::size_t n);

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// An object with a reference count that starts at 1 (its owner's). Giving
// back more references than were taken is a finding.
class CountedObject : public IDispatch {
 public:
  explicit CountedObject(const char* name) : name_(name) {}
  virtual ~CountedObject() = default;
  CountedObject(const CountedObject&) = delete;
  CountedObject& operator=(const CountedObject&) = delete;

  long Refs() const { return refs_; }
  const char* Name() const { return name_; }
  // Where QueryInterface takes its answer from; null answers every
  // interface the object has.
  void SetBytes(Bytes* bytes) { bytes_ = bytes; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override;

 protected:
  Bytes* bytes_ = nullptr;

 private:
  const char* name_;
  long refs_ = 1;
};

// Makes automation values from the bytes. Values reached by reference stay
// the maker's and are freed with it.
class ValueMaker {
 public:
  ValueMaker(Bytes& bytes, CountedObject& server, CountedObject& child);
  ~ValueMaker();
  ValueMaker(const ValueMaker&) = delete;
  ValueMaker& operator=(const ValueMaker&) = delete;

  // Null, empty, or any bytes (odd lengths and zero characters included).
  BSTR String();
  // Null, the server or the child; with a reference for the receiver when
  // addRef is set.
  IDispatch* Object(bool addRef);
  // Any variant into *out, which owns nothing yet.
  void Variant(VARIANT* out, int depth = 0);
  // Any array (or null): element type, dimensions, bounds and contents.
  SAFEARRAY* Array(int depth, VARTYPE* elementType);

 private:
  void ByReference(VARIANT* out, int depth);
  // One element of type vt, `size` bytes wide.
  void FillElement(VARTYPE vt, void* element, std::size_t size, int depth);

  struct Storage;  // one by-reference target
  Bytes& bytes_;
  CountedObject& server_;
  CountedObject& child_;
  std::vector<std::unique_ptr<Storage>> storage_;
};

// The attached object: each Invoke checks how the call was made, then
// answers from the bytes.
class FuzzServer : public CountedObject {
 public:
  FuzzServer() : CountedObject("server") {}
  void Use(Bytes* bytes, ValueMaker* maker) {
    SetBytes(bytes);
    maker_ = maker;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                                   UINT* argErr) override;

 private:
  static HRESULT STDAPICALLTYPE DeferredFillIn(EXCEPINFO* info);
  void FillException(EXCEPINFO* info);
  void WriteByReference(VARIANT& arg);

  ValueMaker* maker_ = nullptr;
};

// Arguments for the member table from the bytes; may arm an allocation
// failure right before the call.
class FuzzSource : public member_table::ArgSource {
 public:
  FuzzSource(Bytes& bytes, ValueMaker& maker) : bytes_(bytes), maker_(maker) {}
  long Long() override;
  short Short() override { return static_cast<short>(bytes_.U16()); }
  BOOL Bool() override;
  bool Null() override { return bytes_.OneIn(12); }
  std::wstring Text() override;
  void Variant(VARIANT* out) override { maker_.Variant(out); }
  std::vector<BYTE> Buffer() override;
  IDispatch* Object() override { return maker_.Object(false); }
  int ListLength() override { return static_cast<int>(bytes_.Below(4)); }
  void BeforeCall() override;
  bool Armed() const { return armed_; }

 private:
  Bytes& bytes_;
  ValueMaker& maker_;
  bool armed_ = false;
};

}  // namespace vardel_fuzz
