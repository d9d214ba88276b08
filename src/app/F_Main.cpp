#include "app/F_Main.h"

#include "picture/AnimationSources.h"
#include "picture/PictureFit.h"
#include "info/F_ImageInfo.h"
#include "info/F_Sentinel.h"
#include "platform/FaultGuard.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/ScopeExit.h"
#include "platform/gui/Application.h"
#include "platform/gui/Clipboard.h"
#include "picture/WICImage.h"
#include "watch/ForeignCall.h"
#include "watch/SetAside.h"
#include "watch/WatchedProcess.h"

namespace glint {

TfrmMain* frmMain = nullptr;

namespace {

static_assert((scCtrl | scShift | 'Z') == 24666);
static_assert((scCtrl | scShift | 'F') == 24646);
static_assert((scCtrl | 'L') == 16460);
static_assert(VK_F5 == 116);

}  // namespace

TfrmMain::TfrmMain(TComponent* AOwner)
    : TForm(AOwner, kMainWindowClass),
      tbcPreview(this, this),
      pbxPicture(this, &tbcPreview),
      clbrMain(this, this),
      acttbMain(this, &clbrMain),
      acttbToolwindows(this, &clbrMain),
      ActionManager(this),
      actRefresh(this, &ActionManager),
      actAutorefresh(this, &ActionManager),
      actViewSentinel(this, &ActionManager),
      actViewImageInfo(this, &ActionManager),
      actActivateZTreeWin(this, &ActionManager),
      actViewFullScreen(this, &ActionManager),
      pnlError(this, this),
      actFileLoadPlugin(this, &ActionManager),
      pnlPluginParent(this, &tbcPreview),
      txvText(this),
      ListerCommands(
          this, &ActionManager, [this] { return ShowingPlugin(); }, [this] { return Handle(); }) {
  SetCaption(L"Glintbox");
  SetColor(clBtnFace);
  SetClientSize(660, 382);
  SetUpActions();
  SetUpToolBars();
  SetUpLayout();
  OnCloseQuery = Handler(this, &TfrmMain::FormCloseQuery);
  OnDestroy = Handler(this, &TfrmMain::FormDestroy);
  OnFocusReceived = Handler(this, &TfrmMain::FormFocusReceived);
  ListerCommands.OnError = [this](const std::wstring& description) { ShowError(description); };
  ListerCommands.ShowingTextView = [this] { return ShowingTextView(); };
  txvText.OnFactsChanged = [this] {
    if (ImageInfoShown()) ProtectViewerStep([this] { frmImageInfo->Populate(ShownFile()); });
  };
  ListerCommands.ReadAgain = [this](TReadMode mode) {
    ProtectViewerStep([this, mode] { ShowInTextViewer(FViewerPath, mode); });
  };
  // Faults of viewers' windows and quits that viewers post are viewer errors, never a
  // message box that stops the following or the end of the program.
  if (Application) {
    Application->OnForeignFault = [this](const Exception& e) {
      if (TTextViewer* view = ShowingTextView()) view->ViewFaulted();
      ShowViewerFault(ExceptionDescription(e));
    };
    Application->OnForeignQuit = [this] {
      ShowViewerFault(ViewerName() + L" asked Glintbox to quit. Glintbox goes on.");
    };
  }
}

TfrmMain::~TfrmMain() {
  if (Application) {
    Application->OnForeignFault = nullptr;
    Application->OnForeignQuit = nullptr;
  }
  if (frmMain == this) frmMain = nullptr;
}

void TfrmMain::SetUpLayout() {
  clbrMain.SetControlId(idClbrMain);
  clbrMain.SetAlign(TAlign::alTop);
  clbrMain.SetHeight(33);
  clbrMain.SetShowText(false);
  clbrMain.AddBand({&acttbMain, 26, 310, L"Refresh"});
  clbrMain.AddBand({&acttbToolwindows, 23, 340, L"Toolwindows"});

  tbcPreview.SetControlId(idTbcPreview);
  tbcPreview.SetAlign(TAlign::alClient);
  tbcPreview.SetAlignWithMargins(true);
  tbcPreview.SetMargins({3, 3, 3, 3});
  // Until the first update names the highlighted file.
  tbcPreview.AddTab(L"(no file)");

  pbxPicture.SetControlId(idPbxPicture);
  pbxPicture.SetAlign(TAlign::alClient);
  pbxPicture.SetAlignWithMargins(true);
  pbxPicture.SetMargins({3, 3, 3, 3});

  pnlPluginParent.SetControlId(idPnlPluginParent);
  pnlPluginParent.Hide();
  pnlPluginParent.SetAlign(TAlign::alClient);
  pnlPluginParent.OnResize = Handler(this, &TfrmMain::pnlPluginParentResize);

  txvText.SetParent(&tbcPreview);
  txvText.SetControlId(idTxvText);
  txvText.Hide();
  txvText.SetAlign(TAlign::alClient);

  pnlError.SetControlId(idPnlError);
  pnlError.Hide();
  pnlError.SetAlign(TAlign::alBottom);
  pnlError.SetHeight(41);
  pnlError.OnDblClick = Handler(this, &TfrmMain::pnlErrorDblClick);
  pnlError.OnContextPopup = [this](TObject* sender, POINT at) { pnlErrorContextPopup(sender, at); };
  // An error longer than the panel shows whole in a tool tip.
  pnlError.SetHintWhenCut(true);
  pbxPicture.OnPaint = Handler(this, &TfrmMain::pbxPicturePaint);
  pbxPicture.OnResize = Handler(this, &TfrmMain::pbxPictureResize);
  OnResize = Handler(this, &TfrmMain::FormShownAgain);
  OnShow = Handler(this, &TfrmMain::FormShownAgain);
}

void TfrmMain::SetUpActions() {
  actRefresh.SetCaption(L"&Refresh");
  actRefresh.SetShortCut(VK_F5);
  actRefresh.SetImageIndex(0);
  actRefresh.OnExecute = Handler(this, &TfrmMain::actRefreshExecute);

  actAutorefresh.SetCaption(L"&Autorefresh");
  actAutorefresh.SetAutoCheck(true);
  actAutorefresh.SetImageIndex(1);
  actAutorefresh.OnExecute = Handler(this, &TfrmMain::actAutoRefreshExecute);

  actActivateZTreeWin.SetCaption(L"ZTreeWin");
  actActivateZTreeWin.SetShortCut(scCtrl | scShift | 'Z');
  actActivateZTreeWin.SetHint(L"Activate ZTreeWin");
  actActivateZTreeWin.SetImageIndex(2);
  actActivateZTreeWin.OnExecute = Handler(this, &TfrmMain::actActivateZTreeWinExecute);
  actActivateZTreeWin.OnUpdate = Handler(this, &TfrmMain::actActivateZTreeWinUpdate);

  actViewSentinel.SetCaption(L"&Sentinel");
  actViewSentinel.AddSecondaryShortCut(L"Ctrl+Shift+S");
  actViewSentinel.SetAutoCheck(true);
  actViewSentinel.OnExecute = Handler(this, &TfrmMain::actViewSentinelExecute);

  actViewImageInfo.SetCaption(L"&Image Info");
  actViewImageInfo.AddSecondaryShortCut(L"Ctrl+Shift+I");
  actViewImageInfo.SetAutoCheck(true);
  actViewImageInfo.OnExecute = Handler(this, &TfrmMain::actViewImageInfoExecute);

  actViewFullScreen.SetCaption(L"&Full screen");
  actViewFullScreen.SetShortCut(scCtrl | scShift | 'F');
  actViewFullScreen.OnExecute = Handler(this, &TfrmMain::actViewFullScreenExecute);

  actFileLoadPlugin.SetCaption(L"&Load plugin...");
  actFileLoadPlugin.SetShortCut(scCtrl | 'L');
  actFileLoadPlugin.SetHint(L"Load plugin|Loads a lister plugin for TotalCommander");
  TOpenDialog& dialog = actFileLoadPlugin.Dialog();
  dialog.Title = L"Select lister plugin";
  // 64-bit plugins, the only ones that load here, come as "*.wlx64", often beside a
  // 32-bit "*.wlx" of the same plugin: the first filter lists both.
  dialog.Filter = L"Lister plugins (*.wlx64;*.wlx)|*.wlx64;*.wlx|All files|*";
  dialog.DefaultExt = L".wlx";
  dialog.Options = {TOpenOption::ofHideReadOnly, TOpenOption::ofPathMustExist,
                    TOpenOption::ofFileMustExist, TOpenOption::ofEnableSizing};
  actFileLoadPlugin.OnAccept = Handler(this, &TfrmMain::actFileLoadPluginAccept);
}

void TfrmMain::SetUpToolBars() {
  for (TActionToolBar* bar : {&acttbMain, &acttbToolwindows}) {
    bar->SetActionManager(&ActionManager);
    bar->SetColor(clMenuBar);
    bar->SetFontColor(clBlack);
  }
  acttbMain.SetControlId(idActtbMain);
  acttbMain.AddItem(&actRefresh);
  acttbMain.AddItem(&actAutorefresh);
  acttbMain.AddItem(&actActivateZTreeWin, L"&ZTreeWin");
  ListerCommands.actViewHex.SetImageIndex(3);
  acttbMain.AddItem(&ListerCommands.actViewHex);
  acttbToolwindows.SetControlId(idActtbToolwindows);
  acttbToolwindows.AddItem(&actViewSentinel);
  acttbToolwindows.AddItem(&actViewImageInfo);
}

void TfrmMain::FormDestroy(TObject* /*Sender*/) {
  FTextReader.reset();
  FPictureLoader.reset();
  FAnimation.reset();
  FGraphic.reset();
  FPreviewHost.reset();
  FWlxPlugin.reset();
  FSentinel.reset();
}

void TfrmMain::FormCloseQuery(TObject* /*Sender*/, bool& /*CanClose*/) {
  actAutorefresh.SetChecked(false);
}

void TfrmMain::OpenSentinel() {
  if (FSentinel) return;
  const std::vector<std::wstring> sentinels = TDadeSentinelFile::FindAllSentinels();
  if (sentinels.empty()) throw Exception(SNoSentinel);
  FSentinel = std::make_unique<TDadeSentinelFile>(sentinels.front());
  // The polling loop's sleep runs the window's messages as they come: a key, a click, a paint,
  // or a picture or text answered by its thread is served at once instead of after the poll's
  // 100 ms, and the pass keeps its two reads. Switched off, the loop ends without the rest.
  FSentinel->SetMessagePump([this] {
    Application->ProcessQueuedMessages();
    return actAutorefresh.Checked();
  });
  // The polling loop has no idle-time update: enable the ZTreeWin button now.
  actActivateZTreeWin.Update();
}

void TfrmMain::actRefreshExecute(TObject* /*Sender*/) {
  OpenSentinel();
  if (FSentinel->Refresh()) {
    UpdatePreview();
  } else if (FSentinel->HasProblem()) {
    frmInfoSentinel->PopulateProblems(*FSentinel, true);
    frmInfoSentinel->Show();
  }
}

// The program's main loop while Autorefresh is checked: every other handler runs from the
// message processing in here, including the one that unchecks Autorefresh. However it
// ends, Refresh is left enabled exactly when polling is off.
void TfrmMain::actAutoRefreshExecute(TObject* /*Sender*/) {
  auto refreshWhenNotPolling = [this] { actRefresh.SetEnabled(!actAutorefresh.Checked()); };
  const TScopeExit lastStep(refreshWhenNotPolling);
  if (actAutorefresh.Checked()) OpenSentinel();
  refreshWhenNotPolling();
  while (actAutorefresh.Checked()) {
    if (FSentinel->WaitForUpdate(100, 100)) UpdatePreview();
    WatchHeartbeat();
    Application->ProcessQueuedMessages();
  }
}

void TfrmMain::UpdatePreview() {
  const std::wstring fileName = ExtractFileName(FSentinel->ThisPath());
  SetCaption(fileName + L" - " + Application->Title());
  if (!FInitialized) {
    FInitialized = true;
  } else if (FSentinel->Pamphlet().Command == '^') {
    if (!RemoteCommand(FSentinel->Pamphlet().CommandChar)) return;
  }
  if (frmInfoSentinel->Visible()) frmInfoSentinel->Populate(*FSentinel);
  tbcPreview.SetTab(tbcPreview.TabIndex(), fileName);
  ShowInViewer();
}

// The preview handler registered for the file, else the Lister plugin, else the picture.
// An error on the way shows in the error panel and the following goes on.
void TfrmMain::ShowInViewer() {
  pnlError.Hide();
  FViewerFaultShown = false;
  FViewerPath = FSentinel->ThisPath();
  ProtectViewerStep([this] { RunViewers(FViewerPath); });
  ProtectViewerStep([this] {
    pbxPicture.Invalidate();
    ListerCommands.Update();
    if (ImageInfoShown()) frmImageInfo->Populate(ShownFile());
    // The user works in Glintbox (F5, a command): the new viewer gets the keys. A highlight
    // in ZTreeWin leaves the focus there.
    if (GetForegroundWindow() == Handle()) FocusViewer();
  });
}

void TfrmMain::RunViewers(const std::wstring& FileName) {
  // The old file's decode never lands under the new caption.
  if (FPictureLoader) FPictureLoader->Cancel();
  FAnimation.reset();
  FGraphic.reset();
  if (FTextReader) FTextReader->Cancel();
  FTextAhead.clear();
  txvText.Hide();
  txvText.Clear();
  SetPreviewFile(L"");
  pnlPluginParent.Show();
  if (THostPreviewHandler::CanPreview(FileName)) {
    // The plugin's window stays in the panel under the handler's, hidden so that it
    // cannot paint over it.
    if (FWlxPlugin) FWlxPlugin->SetWindowVisible(false);
    // Shown by the handler, or, for a file that is gone, by nothing: the panel stays.
    SetPreviewFile(FileName);
  } else if (!FWlxPlugin) {
    pnlPluginParent.Hide();
  } else {
    ShowInPlugin(FileName);
  }
  if (!pnlPluginParent.Visible()) ShowPicture(FileName);
}

// A fault of ours here is a bug, but it must not end the polling loop either.
void TfrmMain::ProtectViewerStep(const std::function<void()>& Step) {
  try {
    ProtectedCall(Step);
  } catch (const Exception& e) {
    ShowViewerFault(ExceptionDescription(e));
  } catch (const std::exception& e) {
    ShowViewerFault(ExceptionDescription(e));
  } catch (...) {
    ShowViewerFault(ExceptionDescription(Exception(L"Unknown exception")));
  }
}

// The plugin is not called again for the file that it shows; its window comes back when a
// handler had hidden it.
void TfrmMain::ShowInPlugin(const std::wstring& FileName) {
  bool shown = true;
  if (FWlxPlugin->LoadedFilename().empty()) {
    shown = FWlxPlugin->Load(FileName, 0) != nullptr;
    if (shown) FWlxPlugin->FillParent();
  } else if (!SameFileName(FWlxPlugin->LoadedFilename(), FileName)) {
    shown = FWlxPlugin->HasLoadNext() ? FWlxPlugin->LoadNext(FileName, 0) : ReloadPlugin(FileName);
  }
  pnlPluginParent.SetVisible(shown);
  if (shown) FWlxPlugin->SetWindowVisible(true);
}

// A plugin without ListLoadNext shows one file per window, as Lister hosts use it: a new
// window for each file, rather than the first file for ever.
bool TfrmMain::ReloadPlugin(const std::wstring& FileName) {
  const bool shown = FWlxPlugin->Reload(FileName, 0) != nullptr;
  if (shown) FWlxPlugin->FillParent();
  return shown;
}

// The picture is decoded beside the polling loop: the box shows nothing of the file before
// until the picture arrives (PictureArrived), in a moment when it was shown a moment ago.
void TfrmMain::ShowPicture(const std::wstring& FileName) {
  if (!FPictureLoader) {
    FPictureLoader = std::make_unique<TPictureLoader>();
    FPictureLoader->OnPicture = [this](const std::wstring& file, std::unique_ptr<TWICImage> p) {
      PictureArrived(file, std::move(p));
    };
  }
  LoadPicture(FileName, true);
  // The text is read meanwhile, and shown only if the picture declines: a file that is no
  // picture does not wait for the decoder's verdict before it is read.
  ShowInTextViewer(FileName);
}

void TfrmMain::LoadPicture(const std::wstring& FileName, bool Preview) {
  const SIZE box = PictureBoxSize();
  FPictureLoader->Load(FileName, box.cx, box.cy, Preview);
}

// A hidden control is not laid out; the plugin's panel, shown at the start of every viewer
// stage, fills the same area without the box's margins.
SIZE TfrmMain::PictureBoxSize() const {
  if (pbxPicture.Visible()) return {pbxPicture.ClientWidth(), pbxPicture.ClientHeight()};
  RECT panel{};
  GetWindowRect(pnlPluginParent.Handle(), &panel);
  const int margins = pbxPicture.Scale(3) * 2;
  return {std::max<LONG>(0, panel.right - panel.left - margins),
          std::max<LONG>(0, panel.bottom - panel.top - margins)};
}

// A file that is no picture we can show is not reported: the picture box just hides. An
// answer for a file no longer shown by the picture is dropped.
void TfrmMain::PictureArrived(const std::wstring& FileName, std::unique_ptr<TWICImage> Picture) {
  if (!SameFileName(FileName, FViewerPath) || pnlPluginParent.Visible()) return;
  const bool final = !Picture || !Picture->Preview();
  const bool declined = !Picture;
  SetPicture(std::move(Picture));
  if (declined) {
    // The fourth viewer: what was read meanwhile shows now, the rest as it comes.
    ProtectViewerStep([this, &FileName] {
      std::vector<TTextPiece> ahead = std::move(FTextAhead);
      FTextAhead.clear();
      if (ahead.empty() && !(FTextReader && FTextReader->Busy())) ShowInTextViewer(FileName);
      for (TTextPiece& piece : ahead) TextArrived(FileName, piece);
    });
  } else if (final) {
    if (FTextReader) FTextReader->Cancel();
    FTextAhead.clear();
  }
  if (final && ImageInfoShown()) frmImageInfo->Populate(ShownFile());
  // The box may have grown while the picture was decoded.
  if (final && !declined) EnsurePictureCovers();
  if (final && !declined && !PicturePending()) StartAnimation();
}

void TfrmMain::SetPicture(std::unique_ptr<TWICImage> Picture) {
  FAnimation.reset();
  FGraphic.reset();
  if (Picture) {
    pbxPicture.SetVisible(!Picture->Empty());
    FGraphic = std::move(Picture);
  } else {
    pbxPicture.Hide();
  }
  pbxPicture.Invalidate();
}

void TfrmMain::EnsurePictureCovers() {
  const auto* picture = dynamic_cast<const TWICImage*>(FGraphic.get());
  if (!picture || picture->Preview() || !FPictureLoader || FPictureLoader->Busy() ||
      pnlPluginParent.Visible())
    return;
  const SIZE drawn = PictureDrawnSize();
  if (!picture->Covers(drawn.cx, drawn.cy)) LoadPicture(FViewerPath, false);
}

// The frames are decoded for the box as it is; a box of another size starts them anew.
void TfrmMain::StartAnimation() {
  const auto* picture = dynamic_cast<const TWICImage*>(FGraphic.get());
  const TPictureInfo* info = picture ? picture->Info() : nullptr;
  if (!info || !info->Animated || info->CanvasWidth == 0 || info->CanvasHeight == 0 ||
      pnlPluginParent.Visible())
    return;
  const TPictureSize size =
      FitPictureSize(pbxPicture.ClientWidth(), pbxPicture.ClientHeight(),
                     static_cast<int>(info->CanvasWidth), static_cast<int>(info->CanvasHeight));
  if (size.Width <= 0 || size.Height <= 0) return;
  if (FAnimation && FAnimation->Size().Width == size.Width &&
      FAnimation->Size().Height == size.Height)
    return;
  const TAnimationSource source = AnimationSourceFor(*info, FViewerPath, kPixelBudget);
  // A codec that crashed Glintbox on such a file is not asked again.
  if (!source.Maker || StepSetAside(TForeignKind::fkCodec, source.Codec, FViewerPath)) return;
  FAnimation.reset();
  try {
    FAnimation = std::make_unique<TAnimationPlayer>(source.Maker, size, source.Codec, FViewerPath);
  } catch (const Exception&) {
    // No thread to be had: the first frame stays, still.
    return;
  }
  FAnimation->OnFrame = [this](std::shared_ptr<const TAnimationFrame> frame) {
    AnimationFrameArrived(std::move(frame));
  };
  // A minimised or hidden window, or a box that another viewer covers, stops the clock.
  FAnimation->CanPlay = [this] {
    return IsWindowVisible(Handle()) && !IsIconic(Handle()) && pbxPicture.Visible() &&
           !pnlPluginParent.Visible();
  };
}

void TfrmMain::AnimationFrameArrived(std::shared_ptr<const TAnimationFrame> Frame) {
  auto* picture = dynamic_cast<TWICImage*>(FGraphic.get());
  const TPictureInfo* info = picture ? picture->Info() : nullptr;
  if (!info) return;
  picture->ShowFrame(std::move(Frame), static_cast<int>(info->CanvasWidth),
                     static_cast<int>(info->CanvasHeight));
  pbxPicture.Invalidate();
}

void TfrmMain::FormShownAgain(TObject* /*Sender*/) {
  if (FAnimation) FAnimation->Resume();
}

// Read beside the polling loop like a picture, from the start of the picture step on: the
// pieces wait until the picture has declined the file (TextArrived).
void TfrmMain::ShowInTextViewer(const std::wstring& FileName, TReadMode Mode) {
  // No file highlighted (ZTreeWin announces none before its first highlight): nothing to
  // show, not a card of a file that is gone.
  if (FileName.empty()) return;
  if (!FTextReader) {
    FTextReader = std::make_unique<TTextReader>();
    FTextReader->OnPiece = [this](const std::wstring& file, TTextPiece& piece) {
      TextArrived(file, piece);
    };
    FTextReader->NoPictureTakes = &NoDecoderTakes;
  }
  FTextReader->Read(FileName, Mode);
}

// A piece for a file no longer shown by our viewer is dropped. The component's faults while
// it takes the text are the viewer's errors.
void TfrmMain::TextArrived(const std::wstring& FileName, TTextPiece& Piece) {
  if (!SameFileName(FileName, FViewerPath) || pnlPluginParent.Visible()) return;
  // Kept also while an EXIF thumbnail shows: the picture itself may still decline. A file
  // that the reader found no decoder takes shows without waiting for that verdict.
  if (PicturePending()) {
    if (!Piece.NoPicture) {
      FTextAhead.push_back(std::move(Piece));
      return;
    }
    FPictureLoader->Cancel();
    SetPicture(nullptr);
  }
  if (FGraphic) return;
  ProtectViewerStep([this, &FileName, &Piece] {
    txvText.ShowPiece(FileName, Piece);
    txvText.Show();
    ListerCommands.Update();
    const bool first = Piece.First || Piece.Kind != TTextPiece::pkText;
    // As for the other viewers: the keys go to it when the user works in Glintbox.
    if (first && GetForegroundWindow() == Handle()) FocusViewer();
    if (first) txvText.PaintNow();
    if (ImageInfoShown() && (Piece.First || Piece.Final)) frmImageInfo->Populate(ShownFile());
  });
}

TTextViewer* TfrmMain::ShowingTextView() {
  if (!txvText.Visible() || txvText.Mode() == TTextViewMode::tvNone ||
      !SameFileName(txvText.FileName(), FViewerPath))
    return nullptr;
  return &txvText;
}

void TfrmMain::ShowError(const std::wstring& Description) {
  FViewerFaultShown = true;
  ShowInErrorPanel(Description);
}

void TfrmMain::ShowInErrorPanel(const std::wstring& Description) {
  MessageBeep(MB_ICONERROR);
  pnlError.SetCaption(Description);
  pnlError.SetFontColor(clRed);
  pnlError.Show();
}

void TfrmMain::ShowViewerFault(const std::wstring& Description) {
  if (!FViewerFaultShown) ShowError(Description);
}

std::wstring TfrmMain::ViewerName() const {
  if (FPreviewHost) return L"The preview handler " + FPreviewHost->PreviewGUIDStr();
  // Our own viewer shows the file only when the plugin does not.
  if (txvText.Visible()) return L"The text view";
  if (FWlxPlugin) return L"The Lister plugin " + ExtractFileName(FWlxPlugin->Filename());
  return L"A viewer";
}

// Every update that shows its file through a preview handler opens a host of its own.
void TfrmMain::SetPreviewFile(const std::wstring& FileName) {
  FPreviewHost.reset();
  if (!FileExists(FileName)) return;
  FPreviewHost.reset(new THostPreviewHandler(this));
  // The handler's faults at its first paint and when it is freed show where the viewer
  // stage shows its own: in the error panel.
  FPreviewHost->OnError = [this](TObject*, const Exception& e) {
    ShowViewerFault(ExceptionDescription(e));
  };
  FPreviewHost->SetParent(&pnlPluginParent);
  FPreviewHost->SetAlign(TAlign::alClient);
  FPreviewHost->SetFileName(FileName);
  FPreviewHost->Invalidate();
}

// The main window may be made before the Image Info window (or without it): its box is laid
// out, and may change its size, before that window exists.
bool TfrmMain::ImageInfoShown() const { return frmImageInfo && frmImageInfo->Visible(); }

// Only the viewer that shows the file counts: a plugin's window or a handler's lies over
// whatever the panel covers.
TShownFile TfrmMain::ShownFile() {
  TShownFile shown;
  shown.Path = FViewerPath;
  auto* picture = dynamic_cast<TWICImage*>(FGraphic.get());
  if (pnlPluginParent.Visible()) {
    if (FPreviewHost) {
      shown.Viewer = TViewerKind::vkPreviewHandler;
      shown.HandlerCLSID = FPreviewHost->PreviewGUIDStr();
    } else if (ShowingPlugin()) {
      shown.Viewer = TViewerKind::vkListerPlugin;
      shown.PluginLibrary = FWlxPlugin->Filename();
    }
  } else if (picture && !picture->Empty()) {
    shown.Viewer = TViewerKind::vkPicture;
    if (const TPictureInfo* info = picture->Info()) shown.Picture = *info;
    shown.DrawnSize = PictureDrawnSize();
  } else if (ShowingTextView()) {
    shown.Viewer = TViewerKind::vkTextView;
    shown.ViewerFacts = txvText.Facts();
  }
  if (pnlError.Visible()) shown.Error = pnlError.Caption();
  return shown;
}

// Where the picture lies in its box, fitted and centred; call only with a picture.
RECT TfrmMain::PictureRect() const {
  return FitPictureRect(pbxPicture.ClientWidth(), pbxPicture.ClientHeight(), FGraphic->Width(),
                        FGraphic->Height());
}

SIZE TfrmMain::PictureDrawnSize() const {
  if (!FGraphic || FGraphic->Empty()) return {0, 0};
  const RECT r = PictureRect();
  return {r.right - r.left, r.bottom - r.top};
}

void TfrmMain::pbxPicturePaint(TObject* /*Sender*/) {
  if (!FGraphic || FGraphic->Empty()) return;
  pbxPicture.Canvas().StretchDraw(PictureRect(), *FGraphic);
}

void TfrmMain::pnlErrorDblClick(TObject* /*Sender*/) { pnlError.Hide(); }

// The description goes to the clipboard whole, for a bug report; Ctrl+C stays the plugin's.
void TfrmMain::pnlErrorContextPopup(TObject* /*Sender*/, POINT At) {
  if (At.x == -1 && At.y == -1) {
    RECT r;
    GetWindowRect(pnlError.Handle(), &r);
    At = {r.left, r.top};
  }
  TMenuHandle menu(CreatePopupMenu());
  if (!menu) return;
  constexpr UINT kCopy = 1;
  AppendMenuW(menu.Get(), MF_STRING, kCopy, L"&Copy");
  const UINT chosen =
      static_cast<UINT>(TrackPopupMenu(menu.Get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                                       At.x, At.y, 0, Handle(), nullptr));
  if (chosen == kCopy) SetClipboardText(Handle(), pnlError.Caption());
}

TWlxPluginWrapper* TfrmMain::ShowingPlugin() const {
  if (!FWlxPlugin || FPreviewHost || !pnlPluginParent.Visible()) return nullptr;
  const std::wstring& loaded = FWlxPlugin->LoadedFilename();
  if (loaded.empty() || !SameFileName(loaded, FViewerPath)) return nullptr;
  return FWlxPlugin.get();
}

// A plugin that faults as it gets the focus is a viewer error like any other.
void TfrmMain::FocusViewer() {
  if (TTextViewer* view = ShowingTextView()) {
    view->FocusView();
    return;
  }
  if (!pnlPluginParent.Visible()) return;
  try {
    if (FPreviewHost)
      FPreviewHost->FocusPreview();
    else if (TWlxPluginWrapper* plugin = ShowingPlugin())
      plugin->FocusWindow();
  } catch (const std::exception& e) {
    ShowError(ExceptionDescription(e));
  }
}

// However Glintbox came to the front (Ctrl+Shift+Z, "^Z", a click, Alt+Tab), the form got
// the focus first; the viewer takes it from there.
void TfrmMain::FormFocusReceived(TObject* /*Sender*/) { FocusViewer(); }

// The plugin's window follows the panel, whatever changed its size: the user, full screen,
// a new DPI.
void TfrmMain::pnlPluginParentResize(TObject* /*Sender*/) {
  if (!FWlxPlugin) return;
  try {
    FWlxPlugin->FillParent();
  } catch (const Exception& e) {
    ShowViewerFault(ExceptionDescription(e));
  }
}

// Image Info tells the scale the picture is drawn at, which the box's size decides; a box
// grown past the copy at hand asks for a larger one.
void TfrmMain::pbxPictureResize(TObject* /*Sender*/) {
  if (!pbxPicture.Visible() || pnlPluginParent.Visible()) return;
  if (ImageInfoShown()) frmImageInfo->SetDrawnSize(PictureDrawnSize());
  EnsurePictureCovers();
  if (FAnimation && !PicturePending()) StartAnimation();
}

void TfrmMain::actFileLoadPluginAccept(TObject* /*Sender*/) {
  LoadPlugin(actFileLoadPlugin.Dialog().FileName);
}

// The new plugin is not shown the current file: the panel stays empty until the next update.
void TfrmMain::LoadPlugin(const std::wstring& Library) {
  FWlxPlugin.reset();
  pnlPluginParent.Show();
  FWlxPlugin = std::make_unique<TWlxPluginWrapper>(pnlPluginParent.Handle(), Library,
                                                   ChangeFileExt(ApplicationExeName(), L".ini"));
}

bool TfrmMain::RemoteCommand(char letter) {
  struct TCommand {
    char Letter;
    void (*Run)(TfrmMain& form);
    bool UpdateGoesOn;
  };
  // Letters are compared exactly (only "s" is lower case); any other letter does nothing.
  static constexpr TCommand kCommands[] = {
      {'F', [](TfrmMain& f) { f.actViewFullScreen.Execute(); }, true},
      {'I', [](TfrmMain& f) { f.actViewImageInfo.Execute(); }, true},
      {'M', [](TfrmMain& f) { f.MinimizeOrRestore(); }, false},
      {'R',
       [](TfrmMain& f) {
         f.FSentinel->Reset();
         f.FInitialized = false;
       },
       true},
      {'S', [](TfrmMain& f) { f.actViewSentinel.Execute(); }, true},
      {'Z', [](TfrmMain& f) { f.actActivateZTreeWin.Execute(); }, true},
      {'s', [](TfrmMain& f) { f.Close(); }, true},
  };
  for (const TCommand& command : kCommands) {
    if (command.Letter != letter) continue;
    command.Run(*this);
    return command.UpdateGoesOn;
  }
  return true;
}

// Shares Tag with full screen: whichever saved last decides what a restore returns to.
void TfrmMain::MinimizeOrRestore() {
  if (WindowState() == TWindowState::wsMinimized) {
    SetWindowState(WindowStateFromOrdinal(Tag()));
  } else {
    SetTag(static_cast<intptr_t>(WindowState()));
    SetWindowState(TWindowState::wsMinimized);
  }
  SetForegroundWindow(ZTreeWinWindow());
}

HWND TfrmMain::ZTreeWinWindow() const {
  // A 32-bit handle widened without sign extension.
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(FSentinel->Pamphlet().HWnd));
}

void TfrmMain::actViewFullScreenExecute(TObject* /*Sender*/) {
  if (BorderStyle() != TBorderStyle::bsNone) {
    SetBorderStyle(TBorderStyle::bsNone);
    SetTag(static_cast<intptr_t>(WindowState()));
    SetWindowState(TWindowState::wsMaximized);
    clbrMain.Hide();
    SetFormStyle(TFormStyle::fsStayOnTop);
  } else {
    SetFormStyle(TFormStyle::fsNormal);
    SetBorderStyle(TBorderStyle::bsSizeable);
    clbrMain.Show();
    SetWindowState(WindowStateFromOrdinal(Tag()));
  }
}

void TfrmMain::actActivateZTreeWinExecute(TObject* /*Sender*/) {
  if (!FSentinel) return;
  const HWND ztreeWin = ZTreeWinWindow();
  if (!IsWindow(ztreeWin)) return;
  if (GetForegroundWindow() == ztreeWin) {
    SetForegroundWindow(Handle());
    Activate();
    SetFocus();
  } else {
    ShowWindow(ztreeWin, SW_RESTORE);
    SetForegroundWindow(ztreeWin);
  }
}

void TfrmMain::actActivateZTreeWinUpdate(TObject* /*Sender*/) {
  actActivateZTreeWin.SetEnabled(FSentinel != nullptr);
}

// Checked has already flipped: the info window follows it, filled at once when it shows.
void TfrmMain::actViewSentinelExecute(TObject* /*Sender*/) {
  frmInfoSentinel->SetVisible(actViewSentinel.Checked());
  if (frmInfoSentinel->Visible() && FSentinel) frmInfoSentinel->Populate(*FSentinel);
}

// Checked has already flipped: the Image Info window follows it, filled at once when it
// shows and a file has been shown.
void TfrmMain::actViewImageInfoExecute(TObject* /*Sender*/) {
  frmImageInfo->SetVisible(actViewImageInfo.Checked());
  if (frmImageInfo->Visible() && !FViewerPath.empty()) frmImageInfo->Populate(ShownFile());
}

}  // namespace glint
