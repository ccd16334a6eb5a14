// For tests only: the switch that sends every document to the system's XML
// reader, and the count of documents read without it, so that a test or a
// fuzz target can read the same bytes both ways in one process. Programs have
// no use for them.
#pragma once

namespace vardel_format::xml {

// With `on`, Document::Parse gives every document to the system's reader, as
// it does those beyond the form of its own pass; off (the default), only
// those. For every thread.
void UseSystemReaderOnly(bool on);
// Documents that Document::Parse read by its own pass alone since the
// process began, over every thread.
long OwnReads();

}  // namespace vardel_format::xml
