#pragma once
#include <string>

namespace plenk {

// The program's own files that a removal could not take are said in the log
// once per file and start: every sweep that meets such a file (the
// temporary folder's clean-up, the writers' leftovers, the records' notes)
// asks here before it says so. True the first time for `path` in this
// start; the same file under another spelling ("a//b", "a/./b") counts as one.
bool FirstSayingThatItStays(const std::string& path);

}  // namespace plenk
