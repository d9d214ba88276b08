#pragma once
// The root of the class tree, components with an owner and a Tag, and the event types that
// handlers are bound to.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace glint {

class TObject {
 public:
  TObject() = default;
  virtual ~TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

// Binds a handler method to an event: OnExecute = Handler(this, &TfrmMain::actRefreshExecute).
template <typename C>
TNotifyEvent Handler(C* object, void (C::*method)(TObject*)) {
  return [object, method](TObject* sender) { (object->*method)(sender); };
}
template <typename C>
TCloseQueryEvent Handler(C* object, void (C::*method)(TObject*, bool&)) {
  return [object, method](TObject* sender, bool& canClose) { (object->*method)(sender, canClose); };
}

enum class TOperation { opInsert, opRemove };

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* AOwner) : FOwner(AOwner) {}
  // Tells every component that asked for it (FreeNotification) that this one is going.
  ~TComponent() override;

  TComponent* Owner() const { return FOwner; }
  const std::wstring& Name() const { return FName; }
  void SetName(const std::wstring& value) { FName = value; }
  intptr_t Tag() const { return FTag; }
  void SetTag(intptr_t value) { FTag = value; }

  // AComponent gets Notification(this, opRemove) when this component is destroyed.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  // Runs while the whole object still exists, before its destructors: forms fire OnDestroy.
  virtual void BeforeDestruction() {}

 protected:
  virtual void Notification(TComponent* /*AComponent*/, TOperation /*Operation*/) {}
  // Sends the free notifications now, for a destructor that frees what partners use.
  void NotifyFreeNotifies();

 private:
  TComponent* FOwner;
  std::wstring FName;
  intptr_t FTag = 0;
  std::vector<TComponent*> FFreeNotifies;
};

// Frees a component the way its owner does: BeforeDestruction, then the destructors.
struct TComponentDeleter {
  void operator()(TComponent* c) const {
    if (!c) return;
    c->BeforeDestruction();
    delete c;
  }
};

}  // namespace glint
