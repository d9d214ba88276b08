#pragma once
// Steps that a Glintbox started again by its watcher leaves out, for the files of one
// extension: a codec that crashed while it decoded such a file, the shell's icon and type
// name for the cards of such files. Filled before the first file shows; asked on the
// threads that run those steps.
#include <string>

#include "watch/ForeignCall.h"

namespace glint {

// Viewer: the codec (empty for every one); Extension as ExtractFileExt gives it.
void SetStepAside(TForeignKind Kind, const std::wstring& Viewer, const std::wstring& Extension);
// Whether the step of Kind by Viewer is left out for FileName.
bool StepSetAside(TForeignKind Kind, const std::wstring& Viewer, const std::wstring& FileName);

}  // namespace glint
