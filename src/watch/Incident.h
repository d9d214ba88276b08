#pragma once
// What the user is told of an incident: which viewer, which file, hang or crash; in the box
// with which the watcher gives up, and in the error panel of the Glintbox it started again.
#include <optional>
#include <string>

#include "watch/WatchBoard.h"

namespace glint {

// Who an incident is put down to, from what the board held when it happened. A hang: the
// viewer call that did not return. A crash: the viewer whose library holds code on the
// faulting thread's stack, innermost first (a viewer's own thread, a viewer's code that a
// runtime raised for); else, on a thread of ours beside the user-interface thread, the step
// marked there, or nobody; else the viewer call running. A process that ended with no report
// at all (a fail-fast, a heap found corrupt) is put down to a step running beside the
// user-interface thread (a codec, most likely, reading the same file that the text view
// shows meanwhile), else to the viewer call running: should that be wrong, the next incident
// is put down to the other, and there is no third. CallActive: whether a viewer call ran just
// before.
std::optional<TBoardViewer> Culprit(const TBoard& Board, TIncidentKind Kind, bool CallActive);

// "Glintbox stopped responding in the Lister plugin "Slow.wlx64" while it showed "a.txt"."
std::wstring DescribeIncident(const TBoard& Board);
// The same, and what the restarted Glintbox leaves out.
std::wstring DescribeRestart(const TBoard& Board);

}  // namespace glint
