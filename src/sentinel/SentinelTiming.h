#pragma once
// Elapsed milliseconds for WaitForUpdate: the performance counter when it is there and
// fine enough, else GetTickCount.
#include <windows.h>

#include <cstdint>

namespace glint {

// Unsigned subtraction keeps the result right across a wrap of the 32-bit tick counter.
constexpr uint32_t TickElapsedMs(uint32_t start, uint32_t now) { return now - start; }

// Counts per millisecond; 0 for a counter slower than 1000 per second, which must not be
// divided by: the caller then times with GetTickCount.
constexpr int64_t CountsPerMs(int64_t frequency) { return frequency / 1000; }

class TElapsedClock {
 public:
  TElapsedClock() : TElapsedClock(CounterFrequency()) {}
  // With the counter's frequency in counts per second; 0 when there is no counter.
  explicit TElapsedClock(int64_t frequency) : FStartTick(GetTickCount()) {
    LARGE_INTEGER now;
    if (CountsPerMs(frequency) > 0 && QueryPerformanceCounter(&now)) {
      FCountsPerMs = CountsPerMs(frequency);
      FStartCount = now.QuadPart;
    }
  }

  static int64_t CounterFrequency() {
    LARGE_INTEGER freq;
    return QueryPerformanceFrequency(&freq) ? freq.QuadPart : 0;
  }

  uint64_t ElapsedMs() const {
    if (FCountsPerMs > 0) {
      LARGE_INTEGER now;
      if (QueryPerformanceCounter(&now))
        return static_cast<uint64_t>((now.QuadPart - FStartCount) / FCountsPerMs);
    }
    return TickElapsedMs(FStartTick, GetTickCount());
  }

  bool UsesCounter() const { return FCountsPerMs > 0; }

 private:
  uint32_t FStartTick;
  int64_t FCountsPerMs = 0;
  int64_t FStartCount = 0;
};

}  // namespace glint
