// The demo's user at the keyboard, and the setup a user's machine would have: a Windows
// program that the demo script runs for one step at a time.
//   DemoUser.exe register-handlers <PreviewFixture.dll>
//       registers the test suite's preview handlers for their extensions (.gbfile, ...)
//   DemoUser.exe open-plugin-dialog <plugin>
//       brings Glintbox to the front, presses Ctrl+L and types the plugin's path into the
//       file name box of the dialog that opens; the dialog stays open
//   DemoUser.exe confirm-dialog
//       presses Enter in that dialog and waits until it has closed
// Exit code 0 when the step was done; otherwise a message on standard error.
#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/preview/PreviewFixtureClasses.h"
#include "platform/Handles.h"
#include "platform/TextConv.h"

namespace glint {
namespace {

constexpr wchar_t kDialogTitle[] = L"Select lister plugin";
// The file name box of the explorer-style open dialog (cmb13).
constexpr int kFileNameBox = 0x47C;

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

template <typename F>
bool WaitUntil(DWORD timeoutMs, F condition) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  while (!condition()) {
    if (GetTickCount64() > end) return false;
    Sleep(20);
  }
  return true;
}

void SetClassesValue(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY opened = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (L"Software\\Classes\\" + key).c_str(), 0, nullptr, 0,
                      KEY_SET_VALUE, nullptr, &opened, nullptr) != ERROR_SUCCESS)
    Fail("cannot write HKLM\\Software\\Classes\\" + Utf16ToUtf8(key));
  const TRegKey owner(opened);
  RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// Under HKLM: Wine does not merge the user's classes into HKEY_CLASSES_ROOT.
void RegisterHandlers(const std::wstring& dll) {
  if (GetFileAttributesW(dll.c_str()) == INVALID_FILE_ATTRIBUTES)
    Fail("no such file: " + Utf16ToUtf8(dll));
  for (const fixture::TFixtureClass& c : fixture::kFixtureClasses) {
    const std::wstring server = L"CLSID\\" + std::wstring(c.ClassId) + L"\\InprocServer32";
    SetClassesValue(server, L"", dll);
    SetClassesValue(server, L"ThreadingModel", L"Apartment");
    SetClassesValue(
        std::wstring(c.Extension) + L"\\shellex\\{8895b1c6-b41f-4c1c-a562-0d564250836f}", L"",
        c.ClassId);
  }
}

HWND FindVisible(const wchar_t* className, const wchar_t* title) {
  const HWND wnd = FindWindowW(className, title);
  return wnd && IsWindowVisible(wnd) ? wnd : nullptr;
}

// Asked again now and then: under Wine the foreground arrives asynchronously, and a request
// can be lost while a window is still being shown.
void BringToFront(HWND wnd) {
  const bool there = WaitUntil(5000, [wnd] {
    if (GetForegroundWindow() == wnd) return true;
    SetForegroundWindow(wnd);
    Sleep(200);
    return GetForegroundWindow() == wnd;
  });
  if (!there) Fail("cannot bring the window to the front");
}

void Send(std::vector<INPUT>& inputs) {
  if (SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) != inputs.size())
    Fail("SendInput failed");
  inputs.clear();
}

void AddKey(std::vector<INPUT>& inputs, WORD key, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = key;
  in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  inputs.push_back(in);
}

// Pressed in order, released in reverse.
void PressKeys(std::initializer_list<WORD> keys) {
  std::vector<INPUT> inputs;
  for (WORD key : keys) AddKey(inputs, key, false);
  for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) AddKey(inputs, *key, true);
  Send(inputs);
}

// Each character as the key that types it on the current layout, with Shift where it needs
// it; a character without a key as a Unicode key stroke.
void Type(const std::wstring& text) {
  std::vector<INPUT> inputs;
  for (const wchar_t c : text) {
    const SHORT key = VkKeyScanW(c);
    if (key == -1 || (HIBYTE(key) & ~1) != 0) {
      for (const bool up : {false, true}) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wScan = c;
        in.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
        inputs.push_back(in);
      }
    } else {
      const bool shift = HIBYTE(key) & 1;
      if (shift) AddKey(inputs, VK_SHIFT, false);
      AddKey(inputs, LOBYTE(key), false);
      AddKey(inputs, LOBYTE(key), true);
      if (shift) AddKey(inputs, VK_SHIFT, true);
    }
    Send(inputs);
    Sleep(5);
  }
}

std::wstring FileNameBoxText(HWND dialog) {
  wchar_t text[MAX_PATH * 2] = {};
  GetDlgItemTextW(dialog, kFileNameBox, text, static_cast<int>(std::size(text)));
  return text;
}

void OpenPluginDialog(const std::wstring& plugin) {
  HWND main = nullptr;
  if (!WaitUntil(10000, [&] { return (main = FindVisible(L"TfrmMain", nullptr)) != nullptr; }))
    Fail("Glintbox's main window is not there");
  BringToFront(main);
  PressKeys({VK_CONTROL, 'L'});
  HWND dialog = nullptr;
  if (!WaitUntil(10000, [&] { return (dialog = FindVisible(L"#32770", kDialogTitle)) != nullptr; }))
    Fail("Ctrl+L opened no dialog titled \"Select lister plugin\"");
  BringToFront(dialog);
  // The dialog puts the focus into its file name box once it has settled.
  if (!WaitUntil(5000, [&] {
        GUITHREADINFO gui{};
        gui.cbSize = sizeof gui;
        const HWND box = GetDlgItem(dialog, kFileNameBox);
        return GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &gui) && box &&
               (gui.hwndFocus == box || IsChild(box, gui.hwndFocus));
      }))
    Fail("the dialog's file name box has no focus");
  Type(plugin);
  if (!WaitUntil(5000, [&] { return FileNameBoxText(dialog) == plugin; }))
    Fail("the file name box shows \"" + Utf16ToUtf8(FileNameBoxText(dialog)) +
         "\", not what was typed");
}

void ConfirmDialog() {
  const HWND dialog = FindVisible(L"#32770", kDialogTitle);
  if (!dialog) Fail("no dialog titled \"Select lister plugin\" is open");
  BringToFront(dialog);
  PressKeys({VK_RETURN});
  if (!WaitUntil(10000, [&] { return !IsWindow(dialog); }))
    Fail("the dialog did not close on Enter");
}

int Run(int argc, wchar_t** argv) {
  const std::wstring step = argc > 1 ? argv[1] : L"";
  if (step == L"register-handlers" && argc == 3)
    RegisterHandlers(argv[2]);
  else if (step == L"open-plugin-dialog" && argc == 3)
    OpenPluginDialog(argv[2]);
  else if (step == L"confirm-dialog" && argc == 2)
    ConfirmDialog();
  else
    Fail(
        "usage: DemoUser register-handlers <dll> | open-plugin-dialog <plugin> | "
        "confirm-dialog");
  return 0;
}

}  // namespace
}  // namespace glint

int wmain(int argc, wchar_t** argv) {
  try {
    return glint::Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "DemoUser: %s\n", e.what());
    return 1;
  }
}
