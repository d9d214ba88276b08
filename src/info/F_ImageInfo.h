#pragma once
// The Image Info window: what the file shown in the main window is, and how it is shown:
// the file itself, the viewer that shows it (with the error of the viewer stage), and for
// a picture what its decoder knows, metadata included. It looks like the sentinel info
// window and opens beside the main window.
#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "info/InfoToolWindow.h"
#include "picture/PictureInfo.h"

namespace glint {

// Window class of the Image Info window and the control id of its list, for other programs.
inline constexpr wchar_t kImageInfoWindowClass[] = L"TfrmImageInfo";
inline constexpr int idLvwImageInfo = 1201;

enum class TViewerKind { vkNone, vkPreviewHandler, vkListerPlugin, vkPicture, vkTextView };

// The file of the last viewer stage and how the main window shows it.
struct TShownFile {
  std::wstring Path;
  TViewerKind Viewer = TViewerKind::vkNone;
  // The preview handler's CLSID, braces included.
  std::wstring HandlerCLSID;
  // The Lister plugin's library.
  std::wstring PluginLibrary;
  // What the picture's decoder knew, when the picture shows the file.
  std::optional<TPictureInfo> Picture;
  // The size the picture is drawn at.
  SIZE DrawnSize{};
  // The error panel's text, when it shows one.
  std::wstring Error;
  // What our own viewer tells of the file (the text's encoding and lines, the hex view's
  // size, the card's lines): label and value.
  std::vector<std::pair<std::wstring, std::wstring>> ViewerFacts;
};

class TfrmImageInfo : public TInfoToolWindow {
 public:
  // The groups, by index and by GroupID.
  enum TGroup : int { igFile = 0, igViewer = 1, igPicture = 2, igMetadata = 3 };

  explicit TfrmImageInfo(TComponent* AOwner);
  ~TfrmImageInfo() override;

  // Replaces the rows with those of Shown; the file's size, time and attributes and the
  // handler's registered name are read now. An error on the way becomes a row of the
  // "Viewer" group.
  void Populate(const TShownFile& Shown);
  // The picture is drawn at another size now (the main window changed its size): the row
  // that tells it follows.
  void SetDrawnSize(SIZE Size);

 protected:
  void VisibleChanged() override;

 private:
  void SetUpFields();
  void PlaceBesideMainForm();
  void AddFileRows(const std::wstring& path);
  void AddViewerRows(const TShownFile& shown);
  void AddPictureRows(const TPictureInfo& picture, TViewerKind viewer);
  void AddMetadataRows(const TPictureInfo& picture);
  void AddRow(TGroup group, const std::wstring& label, const std::wstring& value);
  // Puts the rows and group headers and states into the list.
  void ShowRows();

  TShownFile FShown;
  std::vector<TListItem> FRows;
  std::wstring FMetadataHeader;
  // The row that tells the drawn size, or -1.
  int FDrawnRow = -1;
  bool FPlacedOnce = false;
};

extern TfrmImageInfo* frmImageInfo;

}  // namespace glint
