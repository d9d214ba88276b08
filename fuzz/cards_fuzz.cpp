// Any bytes as a program or a font that a card describes: the readers must never crash,
// hang or read outside the file, and must always say what the file is.
#include <cstddef>
#include <cstdint>

#include "cards/FontReader.h"
#include "cards/ProgramReader.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  glint::TMemorySource source(data, size);
  glint::IsProgram(data, size);
  glint::IsFont(data, size);
  const glint::TProgramFacts program = glint::ReadProgram(source);
  Check(!program.Facts.Kind.empty());
  const glint::TFontFacts font = glint::ReadFont(source);
  Check(font.Loadable.size() <= glint::kMaxLoadableFont);
  return 0;
}
