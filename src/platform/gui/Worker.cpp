#include "platform/gui/Worker.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/Thread.h"

namespace glint {

struct TWorkerJobState {
  uint64_t Id = 0;
  std::atomic<bool> Cancelled{false};
  std::mutex Lock;
  // Signalled when the answer in hand has been handled, and when the job is cancelled.
  std::condition_variable Handled;
  HWND Window = nullptr;
  std::unique_ptr<TWorkerBase::TBox> Answer;  // handed in, not yet taken
  bool Last = false;
  bool Handling = false;  // taken, and its handler still runs
  bool Ended = false;     // the thread's work returned

  void Poke() {
    if (Window && !Cancelled) TAnswerWindow::Poke(Window);
  }
};

namespace {

thread_local uint64_t gPass = 1;
thread_local std::vector<TWorkerBase*> gAskAgain;

}  // namespace

uint64_t MessagePass() { return gPass; }

void EndMessagePass() {
  ++gPass;
  std::vector<TWorkerBase*> waiting;
  waiting.swap(gAskAgain);
  for (TWorkerBase* worker : waiting) worker->AskAgain();
}

uint64_t TWorkerBase::TJob::Id() const { return FState->Id; }

const std::atomic<bool>& TWorkerBase::TJob::CancelFlag() const { return FState->Cancelled; }

bool TWorkerBase::TJob::PostBox(std::unique_ptr<TBox> answer, bool last) {
  TWorkerJobState& state = *FState;
  std::unique_lock<std::mutex> guard(state.Lock);
  state.Handled.wait(guard,
                     [&state] { return state.Cancelled || (!state.Answer && !state.Handling); });
  if (state.Cancelled) return false;
  state.Answer = std::move(answer);
  state.Last = last;
  state.Poke();
  return true;
}

TWorkerBase::TWorkerBase() {
  FWindow.OnAnswer = [this] { Deliver(); };
}

TWorkerBase::~TWorkerBase() {
  Cancel();
  std::erase(gAskAgain, this);
}

void TWorkerBase::Cancel() {
  if (!FJob) return;
  {
    std::lock_guard<std::mutex> guard(FJob->Lock);
    FJob->Cancelled = true;
    FJob->Window = nullptr;
    FJob->Answer.reset();
  }
  FJob->Handled.notify_all();
  FJob.reset();
}

uint64_t TWorkerBase::StartJob(std::function<void(const std::shared_ptr<TWorkerJobState>&)> work) {
  Cancel();
  auto state = std::make_shared<TWorkerJobState>();
  state->Id = ++FNextId;
  state->Window = FWindow.Window();
  StartThread([state, work = std::move(work)] {
    try {
      work(state);
    } catch (...) {
      // The job ends all the same: the worker is no longer busy with it.
    }
    std::lock_guard<std::mutex> guard(state->Lock);
    state->Ended = true;
    state->Poke();
  });
  FJob = std::move(state);
  return FJob->Id;
}

void TWorkerBase::AskAgain() {
  FWaiting = false;
  if (FJob) TAnswerWindow::Poke(FWindow.Window());
}

// One answer per pass: a second poke in the same pass waits for the next, when the loop has
// looked at the world again (a new highlight above all).
void TWorkerBase::Deliver() {
  if (!FJob) return;
  if (FDeliveredPass == MessagePass()) {
    if (!FWaiting) gAskAgain.push_back(this);
    FWaiting = true;
    return;
  }
  const std::shared_ptr<TWorkerJobState> job = FJob;
  std::unique_ptr<TBox> answer;
  bool last = false;
  {
    std::lock_guard<std::mutex> guard(job->Lock);
    if (!job->Answer) {
      // The work returned without a last answer: the job is over all the same.
      if (job->Ended && !job->Handling) FJob.reset();
      return;
    }
    answer = std::move(job->Answer);
    last = job->Last;
    job->Handling = true;
  }
  FDeliveredPass = MessagePass();
  ++FDelivered;
  if (last) FJob.reset();
  struct THandled {
    TWorkerJobState& Job;
    ~THandled() {
      {
        std::lock_guard<std::mutex> guard(Job.Lock);
        Job.Handling = false;
        // The thread ended while its answer was handled: what pokes is left is ours.
        if (Job.Ended) Job.Poke();
      }
      Job.Handled.notify_all();
    }
  } handled{*job};
  Handle(*answer);
}

}  // namespace glint
