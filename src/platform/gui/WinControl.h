#pragma once
// The window base of every control and form: one object per window, reached from the
// window procedure through the window itself, never through a lookup table.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/gui/Canvas.h"
#include "platform/gui/Component.h"
#include "platform/gui/Dpi.h"

namespace glint {

enum class TAlign { alNone, alTop, alBottom, alClient };

// Space kept around an aligned control, at 96 DPI.
struct TMargins {
  int Left = 3, Top = 3, Right = 3, Bottom = 3;
};

class TWinControl : public TComponent {
 public:
  TWinControl(TComponent* AOwner, TWinControl* AParent);
  ~TWinControl() override;

  HWND Handle() const { return FHandle; }
  // Makes the window now if the control makes it later; children ask their parent first.
  virtual void HandleNeeded() {}
  TWinControl* Parent() const { return FParent; }
  // Moves the control (and its window, if made) into another parent.
  void SetParent(TWinControl* AParent);
  // The control of one of our windows; nullptr for any other window.
  static TWinControl* FromHandle(HWND wnd);

  void SetAlign(TAlign value);
  void SetAlignWithMargins(bool value);
  void SetMargins(const TMargins& value);
  // Height at 96 DPI, used when the control is aligned to the top or bottom.
  void SetHeight(int value96);

  // Current sizes in device pixels.
  int Width() const;
  int Height() const;
  int ClientWidth() const;
  int ClientHeight() const;

  bool Visible() const { return FVisible; }
  void SetVisible(bool value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }

  const std::wstring& Caption() const { return FCaption; }
  void SetCaption(const std::wstring& value);
  TColor Color() const { return FColor; }
  void SetColor(TColor value);
  // Painted through a buffer off the screen, against flicker; a control is when its
  // parent is. Controls read it when they make their window.
  bool DoubleBuffered() const { return FDoubleBuffered || (FParent && FParent->DoubleBuffered()); }
  void SetDoubleBuffered(bool value) { FDoubleBuffered = value; }
  // The face and height come from the form; each control has its own colour.
  const TFont& Font() const { return FFont; }
  void SetFontColor(TColor value);

  void Invalidate();

  // After the window's size changed and its children were aligned.
  TNotifyEvent OnResize;

  // Pixels per inch of the window's monitor, as the form last learnt it.
  virtual int CurrentPPI() const;
  int Scale(int value96) const { return ScaleForPPI(value96, CurrentPPI()); }
  virtual HFONT FontHandle() const;

  // The window's control id (GWLP_ID), so that other programs can find it; kept for a
  // window made later.
  void SetControlId(int id);

  // While the form that holds the control is being built, layout waits: Loaded then lays
  // out the whole form once instead of after each step (see TForm::Loaded).
  virtual bool Loading() const { return FParent && FParent->Loading(); }
  virtual void Loaded();

 protected:
  struct TCreateParams {
    std::wstring ClassName;
    bool SystemClass = false;  // a common control: subclassed instead of registered
    UINT ClassStyle = 0;       // for classes we register
    DWORD Style = WS_CHILD | WS_CLIPSIBLINGS;
    DWORD ExStyle = WS_EX_NOPARENTNOTIFY;
    HWND ParentWnd = nullptr;  // defaults to the parent control's window
  };
  void CreateHandle(TCreateParams params);
  void DestroyHandle();

  virtual LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT DefaultHandler(UINT msg, WPARAM wParam, LPARAM lParam);

  // Shared by WM_PAINT and WM_PRINTCLIENT, so that captures of the window work.
  virtual bool HasPaintContent() const { return false; }
  virtual void PaintContent(HDC /*dc*/) {}

  // Notifications that this control's window sent to its parent, handed back to it.
  virtual bool HandleCommand(WPARAM /*wParam*/, LRESULT& /*result*/) { return false; }
  virtual bool HandleNotify(NMHDR* /*header*/, LRESULT& /*result*/) { return false; }

  // Area that aligned children share; the client rectangle unless a control has a frame.
  virtual RECT AlignRect() const;
  void Realign();
  // The DPI or the font changed: the control re-applies what depends on it.
  virtual void ScaleChanged();
  void ScaleChangedAll();
  void ParentRealign();
  void RaiseToTop();
  // Shows or hides the window after Visible changed.
  virtual void VisibleChanged();
  void SetVisibleFlag(bool value) { FVisible = value; }

 private:
  static LRESULT CALLBACK OwnClassProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK SubclassProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR id, DWORD_PTR refData);
  LRESULT Dispatch(UINT msg, WPARAM wParam, LPARAM lParam) noexcept;
  LRESULT ReflectedMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  void PrintChildren(HDC dc, LPARAM flags);
  void Detach();

  HWND FHandle = nullptr;
  bool FSubclassed = false;
  TWinControl* FParent;
  std::vector<TWinControl*> FChildren;
  TAlign FAlign = TAlign::alNone;
  bool FAlignWithMargins = false;
  TMargins FMargins;
  int FDesignHeight = 0;
  int FControlId = 0;
  bool FVisible = true;
  bool FDoubleBuffered = false;
  bool FRealigning = false;
  std::wstring FCaption;
  TColor FColor = clBtnFace;
  TFont FFont;
};

// The module our window classes and resources belong to.
HINSTANCE ModuleInstance();

}  // namespace glint
