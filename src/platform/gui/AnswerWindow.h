#pragma once
// Where threads of ours that work beside the user-interface thread hand their answers in: a
// message-only window of the receiving thread, which runs OnAnswer there for each poke, and
// an auto-reset event set with each poke, so that a thread that sleeps between its message
// loops (the polling loop) can wake for it.
#include <windows.h>

#include <functional>

#include "platform/Handles.h"

namespace glint {

class TAnswerWindow {
 public:
  // On the thread that will receive the answers.
  TAnswerWindow();
  ~TAnswerWindow();
  TAnswerWindow(const TAnswerWindow&) = delete;
  TAnswerWindow& operator=(const TAnswerWindow&) = delete;

  HWND Window() const { return FWindow; }
  HANDLE Event() const { return FEvent.Get(); }

  // From any thread, while the window and the event exist (the caller makes sure of that,
  // under a lock of its own).
  static void Poke(HWND Window, HANDLE Event);

  // Runs on the receiving thread; an error goes to the application's report.
  std::function<void()> OnAnswer;

 private:
  static LRESULT CALLBACK WndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

  HWND FWindow = nullptr;
  TKernelHandle FEvent;
};

}  // namespace glint
