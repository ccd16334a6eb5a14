// Edits of a project as plain functions on the model: what an export holds,
// and the tags and buses that an import or another project brings in.
#pragma once

#include <string>

#include "sim/Objects.h"

namespace vardel_sim {

// `tag` in place of the project's tag of that name, keeping that one's UId;
// appended with UId *nextUid (then counted up) when there is none.
void MergeTag(Project& p, Tag tag, int32_t* nextUid);

// ImportVDTFromFile: `in`'s tags merged (MergeTag, new UIds from nextUid),
// or its tags, programs and buses in place of the project's.
void TakeProject(Project& p, Project in, bool merge, int32_t nextUid);

// The project reduced to what an export of (scope, name) holds: scope 0 the
// whole project, scope 1 its tags (all, or the one of that name); without
// values every element has its default value (comments stay) and no tag is
// forced. Refuses, naming `member`, another scope or an unknown tag.
Project ExportSet(const Project& p, LONG scope, const std::wstring& name, bool withValues,
                  const wchar_t* member);

// Calls write(set) with the set that ExportSet gives. The set of every tag
// with its values holds the project's tags as they are: they are lent to it
// while `write` runs, instead of copied, and are back in the project however
// `write` ends. `write` must not reach the project itself.
template <class Write>
void WithExportSet(Project& p, LONG scope, const std::wstring& name, bool withValues,
                   const wchar_t* member, Write write);

// How an import takes what it reads.
struct ImportRule {
  std::wstring tagFilter;                   // one tag's name; empty for all
  const std::wstring* busFilter = nullptr;  // null: no buses; else as tagFilter
  LONG mode = 0;                            // 0 add (refused when it exists), 1 replace, 2 skip
  bool keepComments = true;
  bool dryRun = false;  // check only
  std::wstring source;  // names the text in descriptions
  const wchar_t* member = L"";
};
// Takes the tags (and buses) of `set` into the project all or nothing (new
// UIds from nextUid); changes nothing on a dry run or when none is taken.
// Returns how many were taken; refuses, naming the member, a wrong mode, a
// tag or bus that exists in mode 0 (the tag's line in the Error), and a
// filter that finds nothing.
LONG ApplyImport(Project& p, ImportSet set, const ImportRule& rule, int32_t nextUid);

// The export of every tag with its values, its tags lent by the project
// until the end of its life (WithExportSet).
class LentTagExport {
 public:
  LentTagExport(Project& p, const wchar_t* member);
  ~LentTagExport();
  LentTagExport(const LentTagExport&) = delete;
  LentTagExport& operator=(const LentTagExport&) = delete;
  const Project& set() const { return set_; }

 private:
  Project& project_;
  Project set_;
};

template <class Write>
void WithExportSet(Project& p, LONG scope, const std::wstring& name, bool withValues,
                   const wchar_t* member, Write write) {
  if (scope == 1 && name.empty() && withValues) {
    const LentTagExport lent(p, member);
    write(lent.set());
  } else {
    write(static_cast<const Project&>(ExportSet(p, scope, name, withValues, member)));
  }
}

}  // namespace vardel_sim
