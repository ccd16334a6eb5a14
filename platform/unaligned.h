// Values read from and written to bytes of any alignment (a safe array's
// elements, a variant's data), through memcpy, which is defined for every
// alignment and compiles to a plain load or store. Header-only, standard C++.
#pragma once

#include <cstring>

namespace platform_bytes {

template <typename T>
T Load(const void* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

template <typename T>
void Store(void* p, T value) {
  std::memcpy(p, &value, sizeof value);
}

}  // namespace platform_bytes
