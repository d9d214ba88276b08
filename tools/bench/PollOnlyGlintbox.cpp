// Linked beside Glintbox's own entry point into GlintboxPollOnly.exe: the same program with
// a reader that only polls, as every Glintbox did before the sentinel's changes woke it, so
// that the benchmarks measure both in the same run.
#include <memory>
#include <string>

#include "sentinel/U_DadeSentinel2.h"

namespace {

// Runs before the program's entry point; the opener it replaces is constant-initialised.
const bool pollsOnly = [] {
  glint::TDadeSentinelFile::SetChangeWatchOpener(
      [](const std::wstring&) -> std::unique_ptr<glint::TSentinelChangeWatch> { return nullptr; });
  return true;
}();

}  // namespace
