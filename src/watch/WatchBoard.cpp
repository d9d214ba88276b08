#include "watch/WatchBoard.h"

namespace glint {
namespace {

constexpr uint32_t kBoardMagic = 0x42574247;  // "GBWB"

TBoard* MapBoard(HANDLE section) {
  return static_cast<TBoard*>(
      MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(TBoard)));
}

}  // namespace

TWatchBoard::TWatchBoard() {
  FSection.Reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                    sizeof(TBoard), nullptr));
  if (!FSection) return;
  FBoard = MapBoard(FSection.Get());
  if (!FBoard) return;
  // A fresh section is zero-filled: every field starts empty.
  FBoard->Size = sizeof(TBoard);
  FBoard->Magic = kBoardMagic;
}

TWatchBoard::TWatchBoard(HANDLE Section) : FSection(Section) {
  // A handle that is no board of ours (a number typed by someone, say) is neither used nor
  // closed: it may be some other handle of this process.
  TBoard* board = MapBoard(FSection.Get());
  if (board && board->Magic == kBoardMagic && board->Size == sizeof(TBoard)) {
    FBoard = board;
    return;
  }
  if (board) UnmapViewOfFile(board);
  FSection.Release();
}

TWatchBoard::~TWatchBoard() {
  if (FBoard) UnmapViewOfFile(FBoard);
}

}  // namespace glint
