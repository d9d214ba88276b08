#pragma once
// The watcher: the same Glintbox.exe in a second process, started by Glintbox before its
// first call into a viewer. It waits on Glintbox's process and user-interface thread, and
// wakes now and then (twice a second while a viewer call runs) to look at the board. When a
// viewer call has not returned for kHangMs (and the window takes no messages), or Glintbox
// dies of a fault, it ends what is left and starts Glintbox again where it was, without the
// viewer that did it. It lets Glintbox go when it ends as
// asked, or is ended from outside (TerminateProcess). Three incidents within a minute end
// the restarts, with a message box that says why.
#include <optional>
#include <string>

#include "watch/WatchBoard.h"

namespace glint {

// Longer than the five seconds after which Windows calls a window "Not Responding": a
// viewer that takes a few seconds over a large file on a slow disk is not ended, and a user
// waits less than ten seconds for one that never comes back.
inline constexpr unsigned kHangMs = 8000;
inline constexpr unsigned kIncidentsPerMinute = 3;
// The exit code of a Glintbox that the watcher ended because a call did not return, as a log
// reads it: "This operation returned because the timeout period expired."
inline constexpr unsigned kHungExitCode = ERROR_TIMEOUT;

// The command lines that Glintbox and its watcher pass each other, and nobody else: a
// handle number means something only in a process that inherited it.
inline constexpr wchar_t kWatchSwitch[] = L"/glintbox-watch";
inline constexpr wchar_t kRestartSwitch[] = L"/glintbox-restart";

// The numbers that follow Switch on this process's command line; empty without it.
std::optional<std::wstring> SwitchArguments(const wchar_t* Switch);

// Runs the watcher when this process was started as one, and returns its exit code (1 at
// once when what it was handed is no Glintbox to watch); nothing when this process is
// Glintbox itself.
std::optional<int> RunWatcherIfAsked();

}  // namespace glint
