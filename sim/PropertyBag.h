// The controller's properties by name (GetProperty, SetProperty,
// GetPropertyList, GetPropertyEnum): for each scope a table of rows {name,
// read, write}, found by name in constant time.
#pragma once

#include <string>
#include <vector>

#include "sim/Objects.h"

namespace vardel_sim {

// Scope 0 the controller (object ignored), 1 a tag or one element of it
// (object: its operand), 2 a bus (object: its name). Each refuses, with a
// description naming its member, an unknown scope, object or property.
std::wstring ReadProperty(ProjectState& s, LONG scope, const std::wstring& object,
                          const std::wstring& property);
void WriteProperty(ProjectState& s, LONG scope, const std::wstring& object,
                   const std::wstring& property, const std::wstring& value);
// The property names of a class ("" or Controller, Tag, Bus), one per line.
std::wstring PropertyList(const std::wstring& cls);
// The names GetPropertyEnum gives: at most `max` (0 for all), sorted
// (ASCII letters folded) when asked.
std::vector<std::wstring> PropertyEnum(ProjectState& s, LONG scope, const std::wstring& object,
                                       const std::wstring& property, LONG max, bool sorted);

}  // namespace vardel_sim
