#include "watch/Incident.h"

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

}  // namespace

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
  return text + L".";
}

}  // namespace glint
