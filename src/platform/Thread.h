#pragma once
// A thread of its own for work beside the user-interface thread that nobody joins: the work
// holds what it needs (shared with whoever started it) and ends by itself.
#include <functional>

namespace glint {

// Raises EOSError when the system cannot make the thread. Work must not throw: an error it
// lets out is dropped with the thread, never carried out of it.
void StartThread(std::function<void()> Work);

}  // namespace glint
