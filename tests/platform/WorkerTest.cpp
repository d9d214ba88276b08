// A job on its own thread and its answers handed in on the receiving thread: one per pass of
// the loop, in order, nothing of a cancelled job, and its thread let go.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <vector>

#include "platform/gui/Worker.h"

namespace glint {
namespace {

// One pass of a loop: every message there is, then the end of the pass.
int Pass() {
  MSG msg;
  int handled = 0;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    DispatchMessageW(&msg);
    ++handled;
  }
  EndMessagePass();
  return handled;
}

bool PassUntil(const std::function<bool()>& cond, DWORD timeoutMs = 5000) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  while (!cond()) {
    if (GetTickCount64() >= end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    Pass();
  }
  return true;
}

TEST(Worker, AnswersComeInOrderOnePerPassAndTheLastEndsTheJob) {
  TWorker<int> worker;
  std::vector<int> answers;
  std::vector<DWORD> threads;
  worker.OnAnswer = [&](int& answer) {
    answers.push_back(answer);
    threads.push_back(GetCurrentThreadId());
  };
  std::atomic<int> posted{0};
  worker.Start([&posted](TWorker<int>::TJob& job) {
    for (int i = 1; i <= 5; ++i) {
      job.Post(i, i == 5);
      ++posted;
    }
  });
  EXPECT_TRUE(worker.Busy());
  // The job is let go one answer at a time: it never runs more than one ahead.
  Sleep(200);
  EXPECT_LE(posted.load(), 2);
  int passes = 0;
  while (worker.Busy() && passes < 500) {
    const size_t before = answers.size();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    Sleep(20);  // the job has its next answer posted by now
    Pass();
    EXPECT_LE(answers.size() - before, 1u) << "pass " << passes;
    ++passes;
  }
  EXPECT_EQ(answers, (std::vector<int>{1, 2, 3, 4, 5}));
  for (const DWORD thread : threads) EXPECT_EQ(thread, GetCurrentThreadId());
  EXPECT_FALSE(worker.Busy());
  EXPECT_EQ(worker.Delivered(), 5u);
}

TEST(Worker, ACancelledJobAnswersNothingMoreAndItsThreadIsLetGo) {
  TWorker<int> worker;
  std::vector<int> answers;
  worker.OnAnswer = [&](int& answer) { answers.push_back(answer); };
  std::atomic<bool> refused{false};
  worker.Start([&refused](TWorker<int>::TJob& job) {
    job.Post(1);
    // Waits until 1 has been handled, or the job is cancelled.
    if (!job.Post(2)) refused = true;
  });
  Sleep(100);
  worker.Cancel();
  EXPECT_FALSE(worker.Busy());
  ASSERT_TRUE(PassUntil([&refused] { return refused.load(); }));
  Pass();
  EXPECT_TRUE(answers.empty());

  // The next job's answers come; so does the end of a job that fails without one.
  worker.Start([](TWorker<int>::TJob& job) { job.Post(7, true); });
  ASSERT_TRUE(PassUntil([&worker] { return !worker.Busy(); }));
  EXPECT_EQ(answers, std::vector<int>{7});
  worker.Start([](TWorker<int>::TJob&) { throw std::runtime_error("broken"); });
  EXPECT_TRUE(PassUntil([&worker] { return !worker.Busy(); }));
  EXPECT_EQ(answers, std::vector<int>{7});
}

TEST(Worker, AJobWaitingOnItsAnswerDoesNotKeepTheWorkerFromGoing) {
  std::atomic<bool> ended{false};
  {
    TWorker<int> worker;
    worker.Start([&ended](TWorker<int>::TJob& job) {
      job.Post(1);
      job.Post(2);  // never handled: the worker goes first
      ended = true;
    });
    Sleep(100);
  }
  const ULONGLONG end = GetTickCount64() + 5000;
  while (!ended && GetTickCount64() < end) Sleep(10);
  EXPECT_TRUE(ended.load());
}

}  // namespace
}  // namespace glint
