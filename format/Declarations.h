// Reading and writing the live declarations of a project file (a tag's
// <Generator>, the controller's <Scenario>), for the project reader and
// writer, which call them from one place each. Not installed.
#pragma once

#include <string>

#include "format/Project.h"
#include "format/XmlDocument.h"
#include "format/XmlWriter.h"

namespace vardel_format::declarations {

// What the project reader lends: its refusals at a node's line or a line,
// and where relative file names start.
class Site {
 public:
  virtual ~Site() = default;
  [[noreturn]] virtual void Fail(const xml::Node& n, const std::wstring& what) = 0;
  [[noreturn]] virtual void FailLine(int line, const std::wstring& what) = 0;
  virtual int Line(const xml::Node& n) const = 0;
  // The folder that a relative file name is read from ("" for the current one).
  virtual const std::wstring& Folder() const = 0;
};

// The folder of a file's path, with its separator ("" for a bare name).
std::wstring FolderOf(const std::wstring& path);

// The child of a scalar <Tag> or an <Element> `n` (`element` its index; 0
// for a scalar), which holds children, each a <Generator> (the caller checked
// that): the one <Generator>, into tag->generators.
void ReadGenerator(Site& site, const xml::Node& n, int element, Tag* tag);
// A <Scenario> of the controller (the tags already read).
Scenario ReadScenario(Site& site, const xml::Node& n, const NamedList<Tag>& tags);
// The operands that generators read, checked once every tag is read: each
// names a tag (and an element in range) of a number type, and no expression
// or setpoint reads itself through others. (A scenario's are checked as it
// is read, after the tags.)
void CheckReferences(Site& site, const Project& p);

// The <Generator> of element `element` of `tag`, when it has one.
void WriteGenerator(xml::Writer& w, const Tag& tag, int element);
void WriteScenario(xml::Writer& w, const Scenario& scenario, const NamedList<Tag>& tags);

}  // namespace vardel_format::declarations
