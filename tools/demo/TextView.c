/* The demo's Lister plugin: shows a text file's contents in a read-only edit control that
   fills the parent window. The edit control is the plugin's window itself, so it follows
   the parent's size whenever the host resizes it. Any other file is declined, so that the
   host goes on to its next viewer. */
#include <windows.h>

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#define LISTPLUGIN_OK 0
#define LISTPLUGIN_ERROR 1

/* More than a preview needs; the rest of a larger file is left out. */
#define kMaxBytes (1 << 20)

static const wchar_t kFontProperty[] = L"GlintTextViewFont";

static BOOL IsTextFile(const wchar_t* name) {
  static const wchar_t* const kExtensions[] = {L".txt", L".log", L".ini", L".md", L".csv"};
  const wchar_t* dot = wcsrchr(name, L'.');
  if (!dot || wcschr(dot, L'\\')) return FALSE;
  for (size_t i = 0; i < sizeof kExtensions / sizeof kExtensions[0]; ++i)
    if (_wcsicmp(dot, kExtensions[i]) == 0) return TRUE;
  return FALSE;
}

/* The file's text as UTF-16 with CR LF line ends, as the edit control wants it; NULL when
   it cannot be read. UTF-16 with its byte order mark, UTF-8, else the ANSI code page. */
static wchar_t* ReadText(const wchar_t* name) {
  HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return NULL;
  char* bytes = (char*)malloc(kMaxBytes + 2);
  DWORD got = 0;
  const BOOL read = bytes && ReadFile(file, bytes, kMaxBytes, &got, NULL);
  CloseHandle(file);
  if (!read) {
    free(bytes);
    return NULL;
  }
  bytes[got] = bytes[got + 1] = 0;
  wchar_t* wide;
  int length;
  if (got >= 2 && (unsigned char)bytes[0] == 0xFF && (unsigned char)bytes[1] == 0xFE) {
    length = (int)(got - 2) / 2;
    wide = (wchar_t*)malloc(((size_t)length + 1) * sizeof(wchar_t));
    if (wide) {
      memcpy(wide, bytes + 2, (size_t)length * sizeof(wchar_t));
      wide[length] = 0;
    }
  } else {
    const char* start = bytes;
    if (got >= 3 && memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) start += 3;
    int count = (int)(bytes + got - start);
    UINT codePage = CP_UTF8;
    length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, start, count, NULL, 0);
    /* A file cut at kMaxBytes may end inside a character: leave that character out. */
    for (int drop = 1; length == 0 && got == kMaxBytes && drop < 4 && drop < count; ++drop)
      if ((length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, start, count - drop, NULL,
                                        0)) != 0)
        count -= drop;
    if (length == 0 && count > 0) {
      codePage = CP_ACP;
      length = MultiByteToWideChar(CP_ACP, 0, start, count, NULL, 0);
    }
    wide = (wchar_t*)malloc(((size_t)length + 1) * sizeof(wchar_t));
    if (wide) {
      MultiByteToWideChar(codePage, 0, start, count, wide, length);
      wide[length] = 0;
    }
  }
  free(bytes);
  if (!wide) return NULL;
  /* A line end on its own (LF or CR) becomes CR LF. */
  size_t lone = 0;
  for (int i = 0; i < length; ++i)
    if ((wide[i] == L'\n' && (i == 0 || wide[i - 1] != L'\r')) ||
        (wide[i] == L'\r' && wide[i + 1] != L'\n'))
      ++lone;
  wchar_t* text = (wchar_t*)malloc(((size_t)length + lone + 1) * sizeof(wchar_t));
  if (text) {
    size_t o = 0;
    for (int i = 0; i < length; ++i) {
      if (wide[i] == L'\n' && (i == 0 || wide[i - 1] != L'\r')) text[o++] = L'\r';
      text[o++] = wide[i];
      if (wide[i] == L'\r' && wide[i + 1] != L'\n') text[o++] = L'\n';
    }
    text[o] = 0;
  }
  free(wide);
  return text;
}

static BOOL ShowFile(HWND edit, const wchar_t* name) {
  wchar_t* text = ReadText(name);
  if (!text) return FALSE;
  SetWindowTextW(edit, text);
  free(text);
  return TRUE;
}

/* A monospaced font of 10 points at the parent's DPI. */
static HFONT MakeFont(HWND parent) {
  HDC dc = GetDC(parent);
  const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc) ReleaseDC(parent, dc);
  return CreateFontW(-MulDiv(10, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                     FIXED_PITCH | FF_MODERN, L"Courier New");
}

HWND WINAPI ListLoadW(HWND ParentWin, wchar_t* FileToLoad, int ShowFlags) {
  (void)ShowFlags;
  if (!IsTextFile(FileToLoad)) return NULL;
  RECT area;
  GetClientRect(ParentWin, &area);
  HWND edit = CreateWindowExW(
      0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY, 0, 0,
      area.right, area.bottom, ParentWin, NULL, GetModuleHandleW(NULL), NULL);
  if (!edit) return NULL;
  HFONT font = MakeFont(ParentWin);
  if (font) {
    SetPropW(edit, kFontProperty, font);
    SendMessageW(edit, WM_SETFONT, (WPARAM)font, FALSE);
  }
  if (!ShowFile(edit, FileToLoad)) {
    DestroyWindow(edit);
    if (font) DeleteObject(font);
    return NULL;
  }
  return edit;
}

int WINAPI ListLoadNextW(HWND ParentWin, HWND PluginWin, wchar_t* FileToLoad, int ShowFlags) {
  (void)ParentWin;
  (void)ShowFlags;
  if (!IsTextFile(FileToLoad) || !ShowFile(PluginWin, FileToLoad)) return LISTPLUGIN_ERROR;
  return LISTPLUGIN_OK;
}

void WINAPI ListCloseWindow(HWND ListWin) {
  HFONT font = (HFONT)RemovePropW(ListWin, kFontProperty);
  DestroyWindow(ListWin);
  if (font) DeleteObject(font);
}
