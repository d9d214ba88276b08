/*
 * Builds a dialog template in memory as a run of 16-bit words, shows it as a modal dialog and
 * hands back what the user entered. ShowSearchBox works on its own copy of the last request and
 * passes the copy's address as the dialog's creation parameter. The dialog procedure keeps that
 * address in DWLP_USER, fills the controls from the copy at the start and reads them back into it
 * on Find. The copy is returned only when the dialog ends with IDOK.
 */
#include "app/SearchBox.h"

#include <cstdint>
#include <vector>

#include "platform/OSError.h"
#include "platform/gui/Application.h"
#include "platform/gui/WinControl.h"

namespace glint {

namespace {

// A dialog template built in memory: the box needs no resource script, so the tests that
// link the program's code without its resources get it too.
class TDialogTemplate {
 public:
  // The words must follow the layout of DLGTEMPLATE and its variable part: menu, class and
  // caption, then the point size and face name that DS_SETFONT calls for.
  TDialogTemplate(const wchar_t* caption, short cx, short cy) {
    constexpr DWORD style =
        DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    AddDword(style);
    AddDword(0);  // extended style
    // This is index 4, after two words each for the style and the extended style. An index stays
    // good when the vector moves its storage as it grows, where a pointer would not.
    FCountAt = FWords.size();
    AddWord(0);  // item count, set as items come
    AddWord(0);  // x
    AddWord(0);  // y
    AddWord(static_cast<WORD>(cx));
    AddWord(static_cast<WORD>(cy));
    AddWord(0);  // no menu
    AddWord(0);  // the standard dialog class
    AddText(caption);
    AddWord(8);  // point size of the font
    AddText(L"MS Shell Dlg");
  }

  // classAtom: 0x80 button, 0x81 edit, 0x82 static.
  void AddItem(WORD classAtom, const wchar_t* text, int id, DWORD style, short x, short y, short cx,
               short cy) {
    // With 27 words so far, one zero word is added and the item starts at word 28; without it the
    // dialog manager would read the item's fields from the wrong place.
    if (FWords.size() % 2) AddWord(0);  // items start on a DWORD boundary
    AddDword(WS_CHILD | WS_VISIBLE | style);
    AddDword(0);
    AddWord(static_cast<WORD>(x));
    AddWord(static_cast<WORD>(y));
    AddWord(static_cast<WORD>(cx));
    AddWord(static_cast<WORD>(cy));
    AddWord(static_cast<WORD>(id));
    // 0xFFFF marks the next word as a class atom rather than the first character of a class name.
    AddWord(0xFFFF);
    AddWord(classAtom);
    AddText(text);
    AddWord(0);  // no creation data
    ++FWords[FCountAt];
  }

  // The pointer goes into FWords, so it holds only until the next item is added and while this
  // object lives.
  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(FWords.data()); }

 private:
  void AddWord(WORD w) { FWords.push_back(w); }
  void AddDword(DWORD d) {
    AddWord(LOWORD(d));
    AddWord(HIWORD(d));
  }
  void AddText(const wchar_t* text) {
    for (; *text; ++text) AddWord(static_cast<WORD>(*text));
    AddWord(0);
  }

  std::vector<WORD> FWords;
  size_t FCountAt = 0;
};

constexpr WORD kButton = 0x80, kEdit = 0x81, kStatic = 0x82;

void SetCheck(HWND dialog, int id, bool checked) {
  CheckDlgButton(dialog, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

void Fill(HWND dialog, const TSearchRequest& request) {
  SetDlgItemTextW(dialog, idSearchText, request.Text.c_str());
  // Selects the whole text, so that typing replaces the last search.
  SendDlgItemMessageW(dialog, idSearchText, EM_SETSEL, 0, -1);
  SetCheck(dialog, idSearchMatchCase, request.MatchCase);
  SetCheck(dialog, idSearchWholeWords, request.WholeWords);
  SetCheck(dialog, idSearchBackwards, request.Backwards);
}

void Read(HWND dialog, TSearchRequest& request) {
  const HWND edit = GetDlgItem(dialog, idSearchText);
  // The extra character is room for the null that GetWindowTextW writes; the resize then cuts the
  // string to the count copied, which is 0 for an empty field.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
  request.Text = text;
  request.MatchCase = Checked(dialog, idSearchMatchCase);
  request.WholeWords = Checked(dialog, idSearchWholeWords);
  request.Backwards = Checked(dialog, idSearchBackwards);
}

INT_PTR CALLBACK SearchBoxProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  try {
    // Null until WM_INITDIALOG has stored it; some messages reach a dialog before that one, so
    // only the cases that come later may use it.
    auto* request = reinterpret_cast<TSearchRequest*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (msg) {
      case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        Fill(dialog, *reinterpret_cast<TSearchRequest*>(lParam));
        SetFocus(GetDlgItem(dialog, idSearchText));
        return FALSE;  // the focus is set
      case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
          Read(dialog, *request);
          // Nothing to find: the box stays for the text.
          if (request->Text.empty()) {
            MessageBeep(MB_OK);
            return TRUE;
          }
          EndDialog(dialog, IDOK);
          return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        }
        break;
    }
  } catch (...) {
    // An exception must not unwind through the system's code that called this procedure, so it
    // ends here and the box closes as if cancelled.
    HandleCallbackException(nullptr);
    EndDialog(dialog, IDCANCEL);
  }
  return FALSE;
}

}  // namespace

std::optional<TSearchRequest> ShowSearchBox(HWND Owner, const TSearchRequest& Last) {
  TDialogTemplate box(SSearchBoxCaption, 222, 70);
  // The label comes directly before the edit so that its mnemonic, Alt+N, moves the focus to the
  // edit.
  box.AddItem(kStatic, L"Fi&nd what:", -1, SS_LEFT, 7, 9, 42, 8);
  box.AddItem(kEdit, L"", idSearchText, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 50, 7, 108, 12);
  box.AddItem(kButton, L"Match &case", idSearchMatchCase, BS_AUTOCHECKBOX | WS_TABSTOP, 7, 25, 90,
              10);
  box.AddItem(kButton, L"&Whole words", idSearchWholeWords, BS_AUTOCHECKBOX | WS_TABSTOP, 7, 38, 90,
              10);
  box.AddItem(kButton, L"&Backwards", idSearchBackwards, BS_AUTOCHECKBOX | WS_TABSTOP, 7, 51, 90,
              10);
  box.AddItem(kButton, L"&Find", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 165, 6, 50, 14);
  box.AddItem(kButton, L"Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 165, 24, 50, 14);
  // The call below returns only once the box has closed, so the address of this local is good for
  // as long as the dialog uses it.
  TSearchRequest request = Last;
  const INT_PTR result = DialogBoxIndirectParamW(ModuleInstance(), box.Get(), Owner, SearchBoxProc,
                                                 reinterpret_cast<LPARAM>(&request));
  if (result == -1) RaiseLastOSError();
  if (result != IDOK) return std::nullopt;
  return request;
}

}  // namespace glint
