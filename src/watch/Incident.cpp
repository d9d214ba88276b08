#include "watch/Incident.h"

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <optional>

#include "platform/Exceptions.h"
#include "platform/FaultGuard.h"
#include "platform/FileName.h"
#include "platform/Registry.h"

namespace glint {
namespace {

std::wstring FaultText(uint32_t code) {
  if (code == 0) return L"its window's thread ended";
  if (const wchar_t* name = FaultName(code)) return name;
  wchar_t text[32];
  std::swprintf(text, std::size(text), L"exception %08X", static_cast<unsigned>(code));
  return text;
}

// A handler by the name it is registered under, as the shell shows it, and its CLSID; the
// CLSID alone when it has no name.
std::wstring HandlerText(const std::wstring& classId) {
  std::optional<std::wstring> name;
  try {
    name = RegisteredClassName(classId);
  } catch (const Exception&) {
    // A name that cannot be read: the CLSID says which handler it was.
  }
  if (!name || name->empty()) return classId;
  return L"\"" + *name + L"\" " + classId;
}

const TBoardViewer* ViewerOfFault(const TBoard& board) {
  const uint32_t modules = std::min<uint32_t>(board.FaultModuleCount, kBoardFaultModules);
  const uint32_t live = std::min<uint32_t>(board.LiveCount, kBoardLiveViewers);
  for (uint32_t m = 0; m < modules; ++m)
    for (uint32_t v = 0; v < live; ++v)
      if (board.Live[v].Module && board.Live[v].Module == board.FaultModules[m])
        return &board.Live[v].Viewer;
  return nullptr;
}

// The step marked on thread, or for 0 the one that began last on any thread: an older one
// may be a codec written off as hung, which keeps its mark while it never returns.
const TThreadMark* StepOnThread(const TBoard& board, uint32_t thread) {
  const TThreadMark* found = nullptr;
  for (const TThreadMark& mark : board.Threads)
    if (mark.ThreadId != 0 && mark.Kind != TForeignKind::fkNone &&
        (thread == 0 || static_cast<uint32_t>(mark.ThreadId) == thread) &&
        (!found || mark.StartTick > found->StartTick))
      found = &mark;
  return found;
}

TBoardViewer ViewerOfStep(const TThreadMark& mark) {
  TBoardViewer viewer{};
  viewer.Kind = mark.Kind;
  CopyToBoard(viewer.Viewer, FromBoard(mark.Viewer));
  CopyToBoard(viewer.File, FromBoard(mark.File));
  return viewer;
}

// A WIC codec goes by the name WIC lists it under (its FriendlyName; Windows' own codecs
// have no other) and its CLSID; our own decoder by its name.
std::wstring CodecText(const std::wstring& codec) {
  if (codec.empty() || codec.front() != L'{') return L"\"" + codec + L"\"";
  std::wstring name;
  try {
    TRegistry registry;
    registry.SetRootKey(HKEY_CLASSES_ROOT);
    if (registry.OpenKeyReadOnly(L"CLSID\\" + codec)) name = registry.ReadString(L"FriendlyName");
  } catch (const Exception&) {
    // A name that cannot be read: the registered class name or the CLSID says which it was.
  }
  if (name.empty()) return HandlerText(codec);
  return L"\"" + name + L"\" " + codec;
}

}  // namespace

std::optional<TBoardViewer> Culprit(const TBoard& Board, TIncidentKind Kind, bool CallActive) {
  if (Kind == TIncidentKind::ikCrash && Board.Faulted) {
    if (const TBoardViewer* viewer = ViewerOfFault(Board)) return *viewer;
    if (Board.FaultThreadId && Board.FaultThreadId != Board.MainThreadId) {
      if (const TThreadMark* step = StepOnThread(Board, Board.FaultThreadId))
        return ViewerOfStep(*step);
      return std::nullopt;
    }
  }
  if (Kind == TIncidentKind::ikCrash && !Board.Faulted)
    if (const TThreadMark* step = StepOnThread(Board, 0)) return ViewerOfStep(*step);
  if (CallActive) return Board.Call;
  return std::nullopt;
}

std::wstring DescribeIncident(const TBoard& Board) {
  const TBoardViewer& viewer = Board.IncidentViewer;
  const bool hang = Board.Incident == TIncidentKind::ikHang;
  std::wstring text = hang ? L"Glintbox stopped responding"
                           : L"Glintbox crashed (" + FaultText(Board.IncidentCode) + L")";
  const std::wstring file = ExtractFileName(FromBoard(viewer.File));
  switch (viewer.Kind) {
    case TForeignKind::fkListerPlugin:
      text += L" in the Lister plugin \"" + ExtractFileName(FromBoard(viewer.Viewer)) + L"\"";
      break;
    case TForeignKind::fkPreviewHandler:
      text += L" in the preview handler " + HandlerText(FromBoard(viewer.Viewer));
      break;
    case TForeignKind::fkTextView:
      text += L" in the text view";
      break;
    case TForeignKind::fkCodec:
      text += L" in the codec " + CodecText(FromBoard(viewer.Viewer));
      if (!file.empty()) return text + L" while it decoded \"" + file + L"\".";
      break;
    case TForeignKind::fkCard:
      // Our own reader of a kind of card (a program's, a font's), or the shell's icon.
      if (!FromBoard(viewer.Viewer).empty()) {
        text += L" in the reader of the " + FromBoard(viewer.Viewer) + L" card";
        if (!file.empty()) return text + L" while it read \"" + file + L"\".";
        break;
      }
      text += L" in the shell";
      if (!file.empty())
        return text + L" while it looked up the icon and type of \"" + file + L"\".";
      break;
    case TForeignKind::fkArchive:
      text += L" in the archive reader";
      if (!file.empty()) return text + L" while it read \"" + file + L"\".";
      break;
    case TForeignKind::fkNone: {
      const std::wstring module = ExtractFileName(FromBoard(Board.IncidentModule));
      if (!module.empty()) text += L" in \"" + module + L"\"";
      break;
    }
  }
  if (!file.empty()) text += L" while it showed \"" + file + L"\"";
  return text + L".";
}

std::wstring DescribeRestart(const TBoard& Board) {
  std::wstring text = DescribeIncident(Board) + L" It was started again";
  const TBoardViewer& viewer = Board.IncidentViewer;
  if (viewer.Kind == TForeignKind::fkListerPlugin)
    text += L" without the plugin";
  else if (viewer.Kind == TForeignKind::fkPreviewHandler)
    text += L" without that handler for \"" + ExtractFileExt(FromBoard(viewer.File)) + L"\" files";
  else if (viewer.Kind == TForeignKind::fkTextView)
    text += L" without colours for \"" + ExtractFileExt(FromBoard(viewer.File)) + L"\" files";
  else if (viewer.Kind == TForeignKind::fkCodec)
    text += L" without that codec for \"" + ExtractFileExt(FromBoard(viewer.File)) + L"\" files";
  else if (viewer.Kind == TForeignKind::fkCard && !FromBoard(viewer.Viewer).empty())
    text += L" without the " + FromBoard(viewer.Viewer) + L" card for \"" +
            ExtractFileExt(FromBoard(viewer.File)) + L"\" files";
  else if (viewer.Kind == TForeignKind::fkCard)
    text += L" without the shell's icons and type names for \"" +
            ExtractFileExt(FromBoard(viewer.File)) + L"\" files";
  else if (viewer.Kind == TForeignKind::fkArchive)
    text +=
        L" without reading \"" + ExtractFileExt(FromBoard(viewer.File)) + L"\" files as archives";
  return text + L".";
}

}  // namespace glint
