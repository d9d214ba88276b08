#pragma once
// One request at a time worked on by a thread of its own beside the receiving thread (the
// user-interface thread), and its answers handed back to that thread one per pass of its
// message loop. A newer request cancels the older, which the receiver never waits for: an
// answer of a cancelled request is never handed in. The job's thread is held back while its
// previous answer waits to be handled, so that answers never pile up: a new highlight is
// seen before any further answer of the old file.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/gui/AnswerWindow.h"

namespace glint {

// A pass of the receiving thread's message loop ends when it finds its queue empty; the
// application's loops say so here. A worker hands in no more than one answer per pass and
// asks again at the next.
void EndMessagePass();
uint64_t MessagePass();

// What the job's thread and the worker share.
struct TWorkerJobState;

class TWorkerBase {
 public:
  // The answer as it travels, of the type the worker's user chose.
  struct TBox {
    virtual ~TBox() = default;
  };

  // The job as its thread sees it.
  class TJob {
   public:
    explicit TJob(std::shared_ptr<TWorkerJobState> State) : FState(std::move(State)) {}
    uint64_t Id() const;
    bool Cancelled() const { return CancelFlag().load(); }
    // For work that checks it deep down (a decoder between bands).
    const std::atomic<bool>& CancelFlag() const;

   protected:
    // Waits until the previous answer has been handled, then hands this one in. Last: the
    // final answer; the worker is no longer Busy once it is handled. False, and the answer
    // dropped, when the job was cancelled.
    bool PostBox(std::unique_ptr<TBox> Answer, bool Last);

   private:
    std::shared_ptr<TWorkerJobState> FState;
  };

  // On the thread that will receive the answers.
  TWorkerBase();
  // Cancels the job without waiting for its thread.
  virtual ~TWorkerBase();
  TWorkerBase(const TWorkerBase&) = delete;
  TWorkerBase& operator=(const TWorkerBase&) = delete;

  // Nothing more of the job in progress is handed in; its thread is told to stop.
  void Cancel();
  // A job has been started whose last answer has not been handled, and whose thread has not
  // ended.
  bool Busy() const { return FJob != nullptr; }
  // Answers handed in so far, by every job.
  uint64_t Delivered() const { return FDelivered; }

  // Called by EndMessagePass.
  void AskAgain();

 protected:
  // Cancels the job before, and runs Work on a thread of its own. Work's errors end the job
  // (as if its last answer had been handled): it must answer them itself where they matter.
  // Raises EOSError when no thread can be made.
  uint64_t StartJob(std::function<void(const std::shared_ptr<TWorkerJobState>&)> Work);
  virtual void Handle(TBox& Answer) = 0;

 private:
  void Deliver();

  TAnswerWindow FWindow;
  std::shared_ptr<TWorkerJobState> FJob;
  uint64_t FNextId = 0;
  uint64_t FDeliveredPass = 0;
  bool FWaiting = false;  // for the next pass
  uint64_t FDelivered = 0;
};

// A worker whose answers are TAnswer: Start a job, and OnAnswer hands its answers in on the
// receiving thread.
template <class TAnswer>
class TWorker : public TWorkerBase {
 public:
  class TJob : public TWorkerBase::TJob {
   public:
    using TWorkerBase::TJob::TJob;
    bool Post(TAnswer Answer, bool Last = false) {
      return PostBox(std::make_unique<TAnswerBox>(std::move(Answer)), Last);
    }
  };
  using TWork = std::function<void(TJob&)>;

  uint64_t Start(TWork Work) {
    return StartJob([work = std::move(Work)](const std::shared_ptr<TWorkerJobState>& state) {
      TJob job(state);
      work(job);
    });
  }

  std::function<void(TAnswer& Answer)> OnAnswer;

 private:
  struct TAnswerBox : TBox {
    explicit TAnswerBox(TAnswer Answer) : Value(std::move(Answer)) {}
    TAnswer Value;
  };
  void Handle(TBox& Answer) override {
    if (OnAnswer) OnAnswer(static_cast<TAnswerBox&>(Answer).Value);
  }
};

}  // namespace glint
