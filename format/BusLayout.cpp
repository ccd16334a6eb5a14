// The bus layout: kinds, sizes, addresses and the checks of a bus's entries.
#include <algorithm>

#include "format/Project.h"

namespace vardel_format {

const wchar_t* BusKindName(BusKind kind) {
  return kind == BusKind::Chassis ? L"Chassis" : L"Network";
}

bool ParseBusKind(const std::wstring& text, BusKind* kind) {
  if (text == L"Chassis")
    *kind = BusKind::Chassis;
  else if (text == L"Network")
    *kind = BusKind::Network;
  else
    return false;
  return true;
}

std::vector<int32_t> ValidBusSizes(BusKind kind) {
  if (kind == BusKind::Chassis) return {4, 7, 10, 13, 17};
  return {16, 32, 64, 128, 254};
}

namespace {

bool AllDigits(const std::wstring& s) {
  if (s.empty() || s.size() > 9) return false;
  for (wchar_t c : s)
    if (c < L'0' || c > L'9') return false;
  return s.size() == 1 || s[0] != L'0';
}

// firstAddress split into the fixed prefix and the number that counts up.
bool SplitAddress(const std::wstring& a, std::wstring* prefix, long* number) {
  const size_t dot = a.rfind(L'.');
  const std::wstring tail = dot == std::wstring::npos ? a : a.substr(dot + 1);
  if (!AllDigits(tail)) return false;
  *prefix = dot == std::wstring::npos ? std::wstring() : a.substr(0, dot + 1);
  *number = std::stol(tail);
  return true;
}

}  // namespace

bool ValidFirstAddress(const std::wstring& first) {
  std::wstring prefix;
  long n;
  return SplitAddress(first, &prefix, &n);
}

bool AddressIndex(const Bus& bus, const std::wstring& address, int* index) {
  std::wstring prefix, p2;
  long first, n;
  if (!SplitAddress(bus.firstAddress, &prefix, &first) || !SplitAddress(address, &p2, &n))
    return false;
  if (p2 != prefix || n < first || n - first >= bus.size) return false;
  *index = static_cast<int>(n - first);
  return true;
}

std::wstring AddressAt(const Bus& bus, int index) {
  std::wstring prefix;
  long first = 0;
  SplitAddress(bus.firstAddress, &prefix, &first);
  return prefix + std::to_wstring(first + index);
}

bool CheckBus(const Bus& bus, std::wstring* why) {
  const auto sizes = ValidBusSizes(bus.kind);
  if (std::find(sizes.begin(), sizes.end(), bus.size) == sizes.end()) {
    *why = L"size " + std::to_wstring(bus.size) + L" is not valid for a " + BusKindName(bus.kind) +
           L" bus";
    return false;
  }
  if (!ValidFirstAddress(bus.firstAddress)) {
    *why = L"first address " + QuotedExcerpt(bus.firstAddress) +
           L" is not a number or a dotted address";
    return false;
  }
  std::vector<int> owner(static_cast<size_t>(bus.size), -1);
  for (size_t e = 0; e < bus.entries.size(); ++e) {
    const BusEntry& entry = bus.entries[e];
    int at;
    if (!AddressIndex(bus, entry.address, &at)) {
      *why = L"entry address " + QuotedExcerpt(entry.address) + L" is not on the bus";
      return false;
    }
    if (entry.size < 1 || at + entry.size > bus.size) {
      *why = L"entry at '" + entry.address + L"' of size " + std::to_wstring(entry.size) +
             L" runs past the end of the bus";
      return false;
    }
    for (int k = at; k < at + entry.size; ++k) {
      if (k == 0 && bus.reservedAddress) {
        *why = L"entry at '" + entry.address + L"' sits on the reserved address";
        return false;
      }
      if (owner[static_cast<size_t>(k)] >= 0) {
        *why = L"entry at '" + entry.address + L"' overlaps the entry at '" +
               bus.entries[static_cast<size_t>(owner[static_cast<size_t>(k)])].address + L"'";
        return false;
      }
      owner[static_cast<size_t>(k)] = static_cast<int>(e);
    }
  }
  return true;
}

}  // namespace vardel_format
