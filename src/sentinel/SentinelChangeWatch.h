#pragma once
// A second door into the sentinel reader's sleep, opened by a change of the sentinel file
// itself: the system's change notification on the folder that holds it. The poll stays
// the safety net wherever no notification comes.
#include <memory>
#include <string>

namespace glint {

class TSentinelChangeWatch {
 public:
  virtual ~TSentinelChangeWatch() = default;

  // A waitable handle (a HANDLE), signalled while changes wait to be taken.
  virtual void* Event() const = 0;
  // Takes every change that waits and watches on. True when the sentinel may be among
  // them (also when the system lost count of them); false when only other files of its
  // folder changed. Raises EOSError once the folder stops telling.
  virtual bool TakeChanges() = 0;

  // The system's watch on the folder of FileName, for changes of its size or last-write
  // time, filtered to its name. Raises EOSError where the folder gives no notifications.
  static std::unique_ptr<TSentinelChangeWatch> Open(const std::wstring& FileName);
};

}  // namespace glint
