#pragma once
// Where threads of ours that work beside the user-interface thread hand their answers in: a
// message-only window of the receiving thread, which runs OnAnswer there for each poke. The
// poke is a posted message, so a thread asleep in a wait that ends on its messages (the
// polling loop) wakes for it.
#include <windows.h>

#include <functional>


namespace glint {

class TAnswerWindow {
 public:
  // On the thread that will receive the answers.
  TAnswerWindow();
  ~TAnswerWindow();
  TAnswerWindow(const TAnswerWindow&) = delete;
  TAnswerWindow& operator=(const TAnswerWindow&) = delete;

  HWND Window() const { return FWindow; }

  // From any thread, while the window exists (the caller makes sure of that, under a lock of
  // its own).
  static void Poke(HWND Window);

  // Runs on the receiving thread; an error goes to the application's report.
  std::function<void()> OnAnswer;

 private:
  static LRESULT CALLBACK WndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

  HWND FWindow = nullptr;
};

}  // namespace glint
