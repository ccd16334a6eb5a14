// Automation strings. A BSTR points at the first character of a block that
// holds, in order: a 32-bit byte count, the characters, and a zero
// character. Blocks come from the allocation gate and are counted live.
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "platform/alloc_control.h"
#include "platform/ole/internal.h"
#include "platform/ole/oleauto.h"

namespace {

constexpr std::size_t kHeaderBytes = sizeof(uint32_t);

// Makes a string of byteLen bytes copied from source (zero-filled when source
// is null). The payload is padded to whole characters and followed by a zero
// character, so the text is terminated however odd the byte count.
BSTR AllocateBytes(const void* source, UINT byteLen) {
  if constexpr (sizeof(std::size_t) <= sizeof(UINT)) {
    // Header, padding and terminator must still fit in a size_t.
    if (byteLen > SIZE_MAX - kHeaderBytes - 2 * sizeof(OLECHAR)) return nullptr;
  }
  const std::size_t payload =
      (static_cast<std::size_t>(byteLen) + sizeof(OLECHAR) - 1) / sizeof(OLECHAR) * sizeof(OLECHAR);
  const std::size_t total = kHeaderBytes + payload + sizeof(OLECHAR);
  auto* block = static_cast<unsigned char*>(platform_alloc::AllocateBstr(total));
  if (block == nullptr) return nullptr;
  const uint32_t count = byteLen;
  std::memcpy(block, &count, sizeof count);
  unsigned char* text = block + kHeaderBytes;
  if (source != nullptr && byteLen != 0) std::memcpy(text, source, byteLen);
  if (source == nullptr) std::memset(text, 0, byteLen);
  std::memset(text + byteLen, 0, total - kHeaderBytes - byteLen);
  return reinterpret_cast<BSTR>(text);
}

uint32_t StoredByteCount(BSTR bstr) {
  uint32_t count;
  std::memcpy(&count, reinterpret_cast<const unsigned char*>(bstr) - kHeaderBytes, sizeof count);
  return count;
}

}  // namespace

namespace ole_internal {

BSTR CopyString(BSTR s) { return AllocateBytes(s != nullptr ? s : L"", SysStringByteLen(s)); }

}  // namespace ole_internal

extern "C" {

BSTR SysAllocString(const OLECHAR* psz) {
  if (psz == nullptr) return nullptr;
  const std::size_t len = std::wcslen(psz);
  if (len > UINT32_MAX / sizeof(OLECHAR)) return nullptr;
  return AllocateBytes(psz, static_cast<UINT>(len * sizeof(OLECHAR)));
}

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  if (ui > UINT32_MAX / sizeof(OLECHAR)) return nullptr;
  return AllocateBytes(strIn, static_cast<UINT>(ui * sizeof(OLECHAR)));
}

BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) { return AllocateBytes(psz, len); }

void SysFreeString(BSTR bstrString) {
  if (bstrString == nullptr) return;
  platform_alloc::FreeBstr(reinterpret_cast<unsigned char*>(bstrString) - kHeaderBytes);
}

UINT SysStringLen(BSTR pbstr) {
  if (pbstr == nullptr) return 0;
  return StoredByteCount(pbstr) / sizeof(OLECHAR);
}

UINT SysStringByteLen(BSTR bstr) {
  if (bstr == nullptr) return 0;
  return StoredByteCount(bstr);
}

}  // extern "C"
