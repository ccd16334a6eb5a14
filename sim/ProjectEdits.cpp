#include "sim/ProjectEdits.h"

#include <utility>

namespace vardel_sim {

using std::to_wstring;

void MergeTag(Project& p, Tag tag, int32_t* nextUid) {
  if (Tag* old = p.tags.Find(tag.name)) {
    tag.uid = old->uid;
    *old = std::move(tag);
  } else {
    tag.uid = (*nextUid)++;
    p.tags.push_back(std::move(tag));
  }
}

void TakeProject(Project& p, Project in, bool merge, int32_t nextUid) {
  Project next = p;
  if (merge) {
    for (Tag& t : in.tags) MergeTag(next, std::move(t), &nextUid);
  } else {
    next.tags = std::move(in.tags);
    next.programs = std::move(in.programs);
    next.buses = std::move(in.buses);
  }
  p = std::move(next);
}

Project ExportSet(const Project& p, LONG scope, const std::wstring& name, bool withValues,
                  const wchar_t* member) {
  Project out = p;
  if (scope == 1) {
    out.programs.clear();
    out.buses.clear();
    out.hasNetworkConfiguration = false;
    out.networkConfigFile.clear();
    out.networkOnlinePath.clear();
    if (!name.empty()) {
      const Tag* t = p.tags.Find(name);
      if (!t)
        Refuse(kErrNotFound,
               std::wstring(member) + L": there is no tag '" + name + L"' in " + Who(p));
      out.tags = {*t};
    }
  } else if (scope != 0) {
    Refuse(kErrInvalidArg, std::wstring(member) + L": scope " + to_wstring(scope) +
                               L" is not 0 (project) or 1 (tags)");
  }
  if (!withValues)
    for (Tag& t : out.tags) {
      for (Element& e : t.elements) {
        const std::wstring comment = e.comment;
        e = Element();
        e.comment = comment;
      }
      t.force.reset();
    }
  return out;
}

LentTagExport::LentTagExport(Project& p, const wchar_t* member) : project_(p) {
  NamedList<Tag> tags = std::move(p.tags);
  try {
    set_ = ExportSet(p, 1, L"", true, member);  // everything else of an export of the tags
  } catch (...) {
    p.tags = std::move(tags);
    throw;
  }
  set_.tags = std::move(tags);
}

LentTagExport::~LentTagExport() { project_.tags = std::move(set_.tags); }

LONG ApplyImport(Project& p, ImportSet set, const ImportRule& rule, int32_t nextUid) {
  const std::wstring member = rule.member;
  if (rule.mode < 0 || rule.mode > 2)
    Refuse(kErrInvalidArg, member + L": mode " + to_wstring(rule.mode) +
                               L" is not 0 (add), 1 (replace) or 2 (skip)");
  Project next = p;
  LONG taken = 0;
  bool filterFound = rule.tagFilter.empty();
  for (size_t k = 0; k < set.tags.size(); ++k) {
    Tag t = set.tags[k];
    if (!rule.tagFilter.empty() && !SameText(t.name, rule.tagFilter)) continue;
    filterFound = true;
    if (!rule.keepComments) {
      t.comment.clear();
      for (Element& e : t.elements) e.comment.clear();
    }
    const bool exists = next.tags.Find(t.name) != nullptr;
    if (exists && rule.mode == 0) {
      const int line = k < set.tagLines.size() ? set.tagLines[k] : 0;
      throw Error(kErrInvalidArg,
                  rule.source + L":" + to_wstring(line) + L": " + member + L": tag '" + t.name +
                      L"' exists already in " + Who(p) + L" (mode 1 replaces it, 2 skips it)",
                  line);
    }
    if (exists && rule.mode == 2) continue;
    MergeTag(next, std::move(t), &nextUid);
    ++taken;
  }
  if (!filterFound)
    Refuse(kErrNotFound, member + L": " + rule.source + L" holds no tag '" + rule.tagFilter + L"'");
  if (const std::wstring* busFilter = rule.busFilter) {
    bool busFound = busFilter->empty();
    for (Bus& b : set.buses) {
      if (!busFilter->empty() && !SameText(b.name, *busFilter)) continue;
      busFound = true;
      Bus* old = FindBus(next, b.name);
      if (old && rule.mode == 0)
        Refuse(kErrInvalidArg, member + L": bus '" + b.name + L"' exists already in " + Who(p));
      if (old && rule.mode == 2) continue;
      if (old)
        *old = b;
      else
        next.buses.push_back(b);
      ++taken;
    }
    if (!busFound)
      Refuse(kErrNotFound, member + L": " + rule.source + L" holds no bus '" + *busFilter + L"'");
  }
  if (!rule.dryRun && taken > 0) p = std::move(next);
  return taken;
}

}  // namespace vardel_sim
