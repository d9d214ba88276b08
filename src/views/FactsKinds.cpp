#include "views/FactsView.h"

#include "cards/FontCard.h"
#include "cards/ProgramCard.h"

namespace glint {

namespace {

// In the order asked: the first that claims the file makes its card.
const TFactsKind kKinds[] = {
    // A raster font is an MZ file too: fonts are asked first.
    {L"font", ClaimsFont, ReadFontCard},
    {L"program", ClaimsProgram, ReadProgramCard},
};

}  // namespace

const TFactsKind* FactsKindFor(const uint8_t* head, size_t size, uint64_t fileSize) {
  for (const TFactsKind& kind : kKinds)
    if (kind.Claims && kind.Claims(head, size, fileSize)) return &kind;
  return nullptr;
}

}  // namespace glint
