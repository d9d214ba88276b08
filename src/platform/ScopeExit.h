#pragma once
// Runs a step when the scope ends, normally or by an exception: a protected last step
// written once.
#include <utility>

namespace glint {

template <typename F>
class TScopeExit {
 public:
  explicit TScopeExit(F step) : FStep(std::move(step)) {}
  // The step must not throw: during unwinding that would end the program.
  ~TScopeExit() { FStep(); }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;

 private:
  F FStep;
};

}  // namespace glint
