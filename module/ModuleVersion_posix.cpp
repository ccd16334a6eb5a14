// The module's version as an ELF note, the counterpart of a version
// resource: name "Vardel", type 1, the version text as descriptor.
#include <cstdint>

#include "module/ModuleVersion.h"

namespace {

struct VersionNote {
  uint32_t nameSize;
  uint32_t descSize;
  uint32_t type;
  char name[8];
  char desc[8];
};
static_assert(sizeof(VARDEL_SERVICES_WRAPPERS_VERSION) <= 8, "version note too small");

__attribute__((section(".note.vardel.version"), used, aligned(4)))
const VersionNote kVersionNote = {7, sizeof(VARDEL_SERVICES_WRAPPERS_VERSION), 1, "Vardel",
                                  VARDEL_SERVICES_WRAPPERS_VERSION};

}  // namespace
