#include "AppTestSupport.h"

#include <algorithm>
#include <cstdlib>

#include "watch/ForeignCall.h"

namespace glint::testing {

TWindowCapture::TWindowCapture(HWND wnd) {
  GetWindowRect(wnd, &FRect);
  TWindowDC screen(nullptr);
  FDC.Reset(CreateCompatibleDC(screen.Get()));
  FBitmap.Reset(
      CreateCompatibleBitmap(screen.Get(), FRect.right - FRect.left, FRect.bottom - FRect.top));
  FOld = SelectObject(FDC.Get(), FBitmap.Get());
  PrintWindow(wnd, FDC.Get(), 0);
}

// The members are destroyed after this body, FBitmap before FDC, and a bitmap still selected into
// a DC cannot be deleted; so the old one goes back first.
TWindowCapture::~TWindowCapture() { SelectObject(FDC.Get(), FOld); }

COLORREF TWindowCapture::At(HWND child, int x, int y) const {
  POINT p{x, y};
  ClientToScreen(child, &p);
  // FRect dates from the capture but the child's place is asked now, so the window must not move
  // in between. With FRect.left at 100, a screen x of 130 reads column 30.
  return GetPixel(FDC.Get(), p.x - FRect.left, p.y - FRect.top);
}

RECT TWindowCapture::BoundsOf(HWND child, COLORREF color, int tolerance) const {
  const auto alike = [&](COLORREF c) {
    return std::abs(GetRValue(c) - GetRValue(color)) <= tolerance &&
           std::abs(GetGValue(c) - GetGValue(color)) <= tolerance &&
           std::abs(GetBValue(c) - GetBValue(color)) <= tolerance;
  };
  RECT client;
  GetClientRect(child, &client);
  // Starts inside out, so the first match sets all four sides: a lone pixel at (3, 5) gives 3, 5,
  // 4, 6. Without a match, right and bottom stay 0.
  RECT found{client.right, client.bottom, 0, 0};
  for (int y = 0; y < client.bottom; ++y)
    for (int x = 0; x < client.right; ++x)
      if (alike(At(child, x, y))) {
        found.left = std::min<LONG>(found.left, x);
        found.top = std::min<LONG>(found.top, y);
        found.right = std::max<LONG>(found.right, x + 1);
        found.bottom = std::max<LONG>(found.bottom, y + 1);
      }
  return found;
}

void DrainQueue() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

void PostShortCut(HWND wnd, TShortCut shortCut) {
  BYTE keys[256];
  GetKeyboardState(keys);
  keys[VK_SHIFT] = (shortCut & scShift) ? 0x80 : 0;
  keys[VK_CONTROL] = (shortCut & scCtrl) ? 0x80 : 0;
  keys[VK_MENU] = (shortCut & scAlt) ? 0x80 : 0;
  SetKeyboardState(keys);
  PostMessageW(wnd, (shortCut & scAlt) ? WM_SYSKEYDOWN : WM_KEYDOWN, shortCut & 0xFF, 1);
}

void ReleaseModifiers() { PostShortCut(nullptr, scNone); }

std::wstring WindowText(HWND wnd) {
  wchar_t text[512] = L"";
  GetWindowTextW(wnd, text, 512);
  return text;
}

void TMainFormFixture::SetUp() {
  FApplication = std::make_unique<TApplication>();
  ASSERT_EQ(Application, FApplication.get());
  // As the program does: a message to a viewer's window is marked as that viewer's call.
  MarkForeignDispatches(*FApplication);
  Application->Initialize();
  Application->SetTitle(L"Glintbox");
  Application->OnException = [this](TObject*, const Exception& e) {
    FReported.push_back(e.Message());
  };
  // As the program starts: the info windows, hidden, follow the main window.
  CreateForms();
  frmMain->Show();
  PumpFor(20);
}

void TMainFormFixture::TearDown() {
  // The form and its sentinel reader go before the sandbox removes the host's folder.
  FApplication.reset();
  DrainQueue();
  ReleaseModifiers();
  DrainQueue();
}

standin::THostStandIn& TMainFormFixture::StartHost() {
  FHost = &FSandbox.Start(FSandbox.HostCopy(L"host"));
  return *FHost;
}

void TMainFormFixture::Order(const std::string& line) {
  ASSERT_NE(FHost, nullptr);
  const std::string answer = FHost->Order(line);
  ASSERT_EQ(answer.substr(0, 2), "ok") << line << ": " << answer;
}

void TMainFormFixture::CreateDataModule(bool startTimer) {
  Application->CreateForm(modMain);
  if (!startTimer) modMain->tmrStart.SetEnabled(false);
}

}  // namespace glint::testing
