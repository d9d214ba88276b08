#pragma once
// What the user is told of an incident: which viewer, which file, hang or crash; in the box
// with which the watcher gives up, and in the error panel of the Glintbox it started again.
#include <string>

#include "watch/WatchBoard.h"

namespace glint {

// "Glintbox stopped responding in the Lister plugin "Slow.wlx64" while it showed "a.txt"."
std::wstring DescribeIncident(const TBoard& Board);
// The same, and what the restarted Glintbox leaves out.
std::wstring DescribeRestart(const TBoard& Board);

}  // namespace glint
