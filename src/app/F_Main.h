#pragma once
// The main window: the preview area, the tool bars with their actions, and the refresh
// cycle that follows ZTreeWin's sentinel file.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ListerCommands.h"
#include "platform/gui/Action.h"
#include "platform/gui/ActionToolBar.h"
#include "platform/gui/CoolBar.h"
#include "platform/gui/FileOpenAction.h"
#include "platform/gui/Form.h"
#include "platform/gui/PaintBox.h"
#include "platform/gui/Panel.h"
#include "info/F_ImageInfo.h"
#include "lister/WlxPluginWrapper.h"
#include "platform/gui/Graphic.h"
#include "picture/AnimationPlayer.h"
#include "picture/PictureLoader.h"
#include "platform/gui/TabControl.h"
#include "preview/uHostPreview.h"
#include "sentinel/U_DadeSentinel2.h"
#include "views/TextReader.h"
#include "views/TextViewer.h"

namespace glint {

// Window class of the main window, for other programs (and tests) that look for it.
inline constexpr wchar_t kMainWindowClass[] = L"TfrmMain";

// Control ids (GWLP_ID) of the main window's children, for other programs: tbcPreview,
// clbrMain and pnlError are children of the main window; pbxPicture and pnlPluginParent
// of tbcPreview; the tool bars of clbrMain.
enum TfrmMainControlId : int {
  idTbcPreview = 1001,
  idPbxPicture = 1002,
  idClbrMain = 1003,
  idActtbMain = 1004,
  idActtbToolwindows = 1005,
  idPnlError = 1006,
  idPnlPluginParent = 1007,
  idTxvText = 1008,
};

inline constexpr wchar_t SNoSentinel[] =
    L"No zbar.dat sentinel file found! Are any ZTreeWin instances running with /ZB?";

class TfrmMain : public TForm {
 public:
  explicit TfrmMain(TComponent* AOwner);
  ~TfrmMain() override;

  TTabControl tbcPreview;
  TPaintBox pbxPicture;
  TCoolBar clbrMain;
  TActionToolBar acttbMain;
  TActionToolBar acttbToolwindows;
  TActionManager ActionManager;
  TAction actRefresh;
  TAction actAutorefresh;
  TAction actViewSentinel;
  TAction actViewImageInfo;
  TAction actActivateZTreeWin;
  TAction actViewFullScreen;
  TPanel pnlError;
  TFileOpen actFileLoadPlugin;
  TPanel pnlPluginParent;
  // Our own viewer, for what the three before decline: text, hex or a card.
  TTextViewer txvText;
  // Search, copy, select all and print of the Lister plugin that shows the file.
  TListerCommands ListerCommands;

  void FormDestroy(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void actRefreshExecute(TObject* Sender);
  void actAutoRefreshExecute(TObject* Sender);
  void actViewSentinelExecute(TObject* Sender);
  void actViewImageInfoExecute(TObject* Sender);
  void actActivateZTreeWinExecute(TObject* Sender);
  void actActivateZTreeWinUpdate(TObject* Sender);
  void actViewFullScreenExecute(TObject* Sender);
  void actFileLoadPluginAccept(TObject* Sender);
  void pbxPicturePaint(TObject* Sender);
  void pnlErrorDblClick(TObject* Sender);
  void pnlErrorContextPopup(TObject* Sender, POINT At);
  void FormFocusReceived(TObject* Sender);
  void pnlPluginParentResize(TObject* Sender);
  void pbxPictureResize(TObject* Sender);
  // Restored or shown again: a stopped animation plays on.
  void FormShownAgain(TObject* Sender);
  // The picture of the file shown is still being decoded.
  bool PicturePending() const { return FPictureLoader && FPictureLoader->Busy(); }
  TPictureLoader* PictureLoader() const { return FPictureLoader.get(); }
  TTextReader* TextReader() const { return FTextReader.get(); }
  // The animation playing in the picture box, or null.
  const TAnimationPlayer* Animation() const { return FAnimation.get(); }
  // The picture shown, or null.
  const TGraphic* Graphic() const { return FGraphic.get(); }

  // The Lister plugin loaded, or null.
  const TWlxPluginWrapper* WlxPlugin() const { return FWlxPlugin.get(); }
  // The description in the red error panel, with a beep.
  void ShowInErrorPanel(const std::wstring& Description);
  // Loads the Lister plugin Library in place of the one loaded, as the Load plugin action
  // does with the file chosen in its dialog; raises when the library cannot be loaded.
  void LoadPlugin(const std::wstring& Library);

 private:
  void SetUpLayout();
  void SetUpActions();
  void SetUpToolBars();
  void OpenSentinel();
  void UpdatePreview();
  // The second half of the update: the file shown by the first viewer that takes it.
  void ShowInViewer();
  void ShowInPlugin(const std::wstring& FileName);
  bool ReloadPlugin(const std::wstring& FileName);
  void ShowPicture(const std::wstring& FileName);
  // Asks the loader for the file at the size it takes in the box; a kept copy answers
  // without a decode.
  void LoadPicture(const std::wstring& FileName, bool Preview);
  // The decode of ShowPicture answers: a preview, the picture, or null (cannot be decoded).
  void PictureArrived(const std::wstring& FileName, std::unique_ptr<TWICImage> Picture);
  // The fourth viewer, ours, once the picture has declined the file: its text, its bytes in
  // hex, or a card.
  void ShowInTextViewer(const std::wstring& FileName, TReadMode Mode = TReadMode::rmByContent);
  void TextArrived(const std::wstring& FileName, TTextPiece& Piece);
  // The text view while it shows the current file; nullptr otherwise.
  TTextViewer* ShowingTextView();
  void SetPicture(std::unique_ptr<TWICImage> Picture);
  // A box grown past the decoded copy asks for a larger one; until it comes, the copy at
  // hand is stretched. A paint never decodes.
  void EnsurePictureCovers();
  // An animated picture shown whole plays in the box at the size it is drawn at.
  void StartAnimation();
  void AnimationFrameArrived(std::shared_ptr<const TAnimationFrame> Frame);
  // The client size of the picture box as it is laid out, also while it is hidden.
  SIZE PictureBoxSize() const;
  void ShowError(const std::wstring& Description);
  // A viewer's error after its stage (its window faulted, a resize, a quit it posted): once
  // per file, so that a window that faults at every paint gives one report.
  void ShowViewerFault(const std::wstring& Description);
  // Runs a step of the viewer stage: whatever it raises or faults on, ours or a viewer's,
  // ends in the error panel.
  void ProtectViewerStep(const std::function<void()>& Step);
  void RunViewers(const std::wstring& FileName);
  std::wstring ViewerName() const;
  void SetPreviewFile(const std::wstring& FileName);
  // The plugin while its window shows the current file; nullptr otherwise.
  TWlxPluginWrapper* ShowingPlugin() const;
  // The keys go to the viewer that shows the file; a picture leaves them with the form.
  void FocusViewer();
  // The file of the last viewer stage and how it is shown, for the Image Info window.
  TShownFile ShownFile();
  bool ImageInfoShown() const;
  RECT PictureRect() const;
  SIZE PictureDrawnSize() const;
  // Carries out a remote command; false when the update ends with it ("M").
  bool RemoteCommand(char letter);
  void MinimizeOrRestore();
  HWND ZTreeWinWindow() const;

  bool FInitialized = false;
  // The error panel shows an error of the current file's viewer.
  bool FViewerFaultShown = false;
  // The file that the last viewer stage showed.
  std::wstring FViewerPath;
  std::unique_ptr<TWlxPluginWrapper> FWlxPlugin;
  std::unique_ptr<THostPreviewHandler, TComponentDeleter> FPreviewHost;
  std::unique_ptr<TGraphic> FGraphic;
  // Decodes pictures beside the polling loop; made on first need.
  std::unique_ptr<TPictureLoader> FPictureLoader;
  // Plays the animated picture shown; null for any other.
  std::unique_ptr<TAnimationPlayer> FAnimation;
  // Reads what the text view shows beside the polling loop; made on first need.
  std::unique_ptr<TTextReader> FTextReader;
  // Pieces read while the picture's decoder had not yet answered.
  std::vector<TTextPiece> FTextAhead;

 public:
  std::unique_ptr<TDadeSentinelFile> FSentinel;
};

extern TfrmMain* frmMain;

}  // namespace glint
