/*
 * Matches steps against a process-wide list of kind, viewer and extension; one lock covers adding
 * and searching, so no search runs while the vector grows.
 */
#include "watch/SetAside.h"

#include <windows.h>

#include <mutex>
#include <vector>

#include "platform/FileName.h"

namespace glint {
namespace {

struct TSetAside {
  TForeignKind Kind;
  std::wstring Viewer;
  std::wstring Extension;
};

std::mutex gLock;
std::vector<TSetAside> gSetAside;

// CLSIDs and extensions come in either case.
bool SameText(const std::wstring& a, const std::wstring& b) {
  // A failed comparison returns 0, not CSTR_EQUAL, and so counts as different.
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

void SetStepAside(TForeignKind Kind, const std::wstring& Viewer, const std::wstring& Extension) {
  const std::lock_guard<std::mutex> guard(gLock);
  gSetAside.push_back({Kind, Viewer, Extension});
}

bool StepSetAside(TForeignKind Kind, const std::wstring& Viewer, const std::wstring& FileName) {
  const std::lock_guard<std::mutex> guard(gLock);
  if (gSetAside.empty()) return false;
  const std::wstring extension = ExtractFileExt(FileName);
  // An entry with an empty Viewer matches any viewer of its Kind; one made for the extension of
  // a.png also covers B.PNG.
  for (const TSetAside& step : gSetAside)
    if (step.Kind == Kind && SameText(step.Extension, extension) &&
        (step.Viewer.empty() || SameText(step.Viewer, Viewer)))
      return true;
  return false;
}

}  // namespace glint
