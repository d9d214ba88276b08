// The fourth viewer in the main window beside a host stand-in: what the three others decline
// shows as its text, by content, as hex, or as a card; the file stays free; the keys of a
// Lister plugin work on the text.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "AppTestSupport.h"
#include "Scintilla.h"
#include "common/Clipboard.h"
#include "platform/FileName.h"
#include "platform/ScopeExit.h"
#include "watch/ForeignCall.h"
#include "platform/TextConv.h"
#include "views/HexReader.h"

namespace glint::testing {
namespace {

class TextView : public TMainFormFixture {
 protected:
  void SetUp() override {
    TMainFormFixture::SetUp();
    StartHost();
    FFolder = FSandbox.Temp() + L"files\\";
    CreateDirectoryW(FFolder.c_str(), nullptr);
  }

  std::wstring MakeFile(const std::wstring& name, const std::string& bytes) {
    const std::wstring path = FFolder + name;
    TFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    if (!bytes.empty()) WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    return path;
  }

  // Highlights the file and waits until our viewer has all of it, or the timeout.
  void Highlight(const std::wstring& path) {
    Order("highlight " + Utf16ToUtf8(path));
    frmMain->actRefresh.Execute();
    PumpUntil(
        [] {
          return !frmMain->PicturePending() && frmMain->TextReader() &&
                 !frmMain->TextReader()->Busy() && frmMain->txvText.Visible();
        },
        10000);
    PumpFor(30);
  }

  TTextViewer& View() { return frmMain->txvText; }
  HWND Editor() { return View().EditorWindow(); }
  // The text as another window reads it from the component.
  std::string EditorText() {
    const auto length = static_cast<size_t>(SendMessageW(Editor(), SCI_GETLENGTH, 0, 0));
    std::string text(length + 1, '\0');
    SendMessageW(Editor(), SCI_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()));
    text.resize(length);
    return text;
  }
  bool ErrorShown() const { return IsWindowVisible(frmMain->pnlError.Handle()) != FALSE; }

  std::wstring FFolder;
};

TEST_F(TextView, EachFileShowsItsTextChosenByContent) {
  struct TCase {
    const wchar_t* Name;
    std::string Bytes;
    std::string Shown;  // UTF-8
  } cases[] = {
      {L"russian.dat", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xE4\xB8\x96\xE7\x95\x8C\n",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xE4\xB8\x96\xE7\x95\x8C\n"},
      {L"wide.txt", std::string("\xFF\xFEW\0i\0d\0e\0 \0\xE9\0\r\0\n\0", 18), "Wide \xC3\xA9\r\n"},
      {L"latin.txt", "Cr\xE8me br\xFBl\xE9\x65\r\n", "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9\x65\r\n"},
      {L"Dockerfile", "FROM debian:bookworm\nRUN apt-get update\n", "FROM debian:bookworm\nRUN apt-get update\n"},
  };
  for (const TCase& c : cases) {
    Highlight(MakeFile(c.Name, c.Bytes));
    ASSERT_EQ(View().Mode(), TTextViewMode::tvText) << c.Name;
    EXPECT_TRUE(IsWindowVisible(Editor())) << c.Name;
    EXPECT_FALSE(IsWindowVisible(frmMain->pbxPicture.Handle())) << c.Name;
    EXPECT_EQ(EditorText(), c.Shown) << c.Name;
    EXPECT_EQ(SendMessageW(Editor(), SCI_GETREADONLY, 0, 0), 1) << c.Name;
  }
  EXPECT_FALSE(ErrorShown());
  EXPECT_TRUE(FReported.empty());
}

TEST_F(TextView, ASourceFileShowsInColoursOnScreen) {
  const std::string source =
      "// A comment\n#include <string>\nint main() {\n  return \"text\" == 42;\n}\n";
  Highlight(MakeFile(L"main.cpp", source));
  ASSERT_EQ(View().Mode(), TTextViewMode::tvText);
  std::set<int> styles;
  for (size_t i = 0; i < source.size(); ++i)
    styles.insert(static_cast<int>(SendMessageW(Editor(), SCI_GETSTYLEAT, i, 0)));
  EXPECT_GE(styles.size(), 5u) << "comment, preprocessor, keyword, string, number, default";
  // What the screen shows of it: more than two colours.
  RedrawWindow(Editor(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  PumpFor(50);
  RECT r;
  GetWindowRect(Editor(), &r);
  const TWindowDC screen(nullptr);
  std::set<COLORREF> colours;
  for (int y = r.top; y < std::min<LONG>(r.bottom, r.top + 100); y += 1)
    for (int x = r.left; x < std::min<LONG>(r.right, r.left + 300); x += 1)
      colours.insert(GetPixel(screen.Get(), x, y));
  EXPECT_GT(colours.size(), 2u);
}

// With the focus in the text, the system caret keeps its place for screen readers and input
// methods but does not blink: an idle text view draws nothing, also after a zoom by key. Where
// the system blinks a caret by messages (Wine), none come for the component's.
TEST_F(TextView, TheFocusedTextKeepsASystemCaretThatDoesNotBlink) {
  Highlight(MakeFile(L"notes.md", "# Notes\n\nA line to read.\n"));
  ASSERT_EQ(View().Mode(), TTextViewMode::tvText);
  constexpr UINT kSystemTimer = 0x0118;
  auto caretWindow = [] {
    GUITHREADINFO info;
    ZeroMemory(&info, sizeof info);
    info.cbSize = sizeof info;
    EXPECT_TRUE(GetGUIThreadInfo(GetCurrentThreadId(), &info));
    return info.hwndCaret;
  };
  // The blinks that come in 1.2 s without any other message run: about two a second.
  auto blinks = [this] {
    int count = 0;
    MSG msg;
    for (const ULONGLONG end = GetTickCount64() + 1200; GetTickCount64() < end; Sleep(20))
      while (PeekMessageW(&msg, Editor(), kSystemTimer, kSystemTimer, PM_REMOVE)) ++count;
    return count;
  };
  SetFocus(Editor());
  PumpFor(100);
  EXPECT_EQ(GetFocus(), Editor());
  EXPECT_EQ(caretWindow(), Editor());
  EXPECT_EQ(blinks(), 0);

  const intptr_t zoom = SendMessageW(Editor(), SCI_GETZOOM, 0, 0);
  PostShortCut(Editor(), scCtrl | VK_ADD);
  PumpUntil([&] { return SendMessageW(Editor(), SCI_GETZOOM, 0, 0) != zoom; }, 2000);
  ReleaseModifiers();
  PumpFor(50);
  EXPECT_NE(SendMessageW(Editor(), SCI_GETZOOM, 0, 0), zoom) << "the key zoomed";
  EXPECT_EQ(caretWindow(), Editor());
  EXPECT_EQ(blinks(), 0) << "after the zoom";
}

TEST_F(TextView, BinaryShowsAsHexAndHSwitchesBetweenHexAndText) {
  const std::wstring binary = MakeFile(L"notes.txt", std::string("\x7F" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0hello\0", 22));
  Highlight(binary);
  ASSERT_EQ(View().Mode(), TTextViewMode::tvHex);
  EXPECT_FALSE(IsWindowVisible(Editor()));
  frmMain->ListerCommands.Update();
  EXPECT_TRUE(frmMain->ListerCommands.actViewHex.Enabled());
  EXPECT_TRUE(frmMain->ListerCommands.actViewHex.Checked());

  frmMain->ListerCommands.actViewHex.Execute();
  PumpUntil([this] { return View().Mode() == TTextViewMode::tvText; }, 5000);
  EXPECT_EQ(View().Mode(), TTextViewMode::tvText);
  EXPECT_NE(EditorText().find("hello"), std::string::npos);
  frmMain->ListerCommands.actViewHex.Execute();
  PumpUntil([this] { return View().Mode() == TTextViewMode::tvHex; }, 5000);
  EXPECT_EQ(View().Mode(), TTextViewMode::tvHex);

  // The next file chooses by its content again.
  Highlight(MakeFile(L"plain.bin", "just text\n"));
  EXPECT_EQ(View().Mode(), TTextViewMode::tvText);
}

TEST_F(TextView, FoldersEmptyAndUnreadableFilesShowCards) {
  const std::wstring folder = FFolder + L"sub\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  CreateDirectoryW((folder + L"inner").c_str(), nullptr);
  MakeFile(L"sub\\a.txt", "12345");
  MakeFile(L"sub\\inner\\b.txt", "123");
  Highlight(folder.substr(0, folder.size() - 1));
  PumpUntil([this] { return View().CardLines().size() > 3 && View().CardLines()[2].find(L"counting") == std::wstring::npos; }, 5000);
  ASSERT_EQ(View().Mode(), TTextViewMode::tvCard);
  std::wstring all;
  for (const std::wstring& line : View().CardLines()) all += line + L"\n";
  EXPECT_NE(all.find(L"sub\n"), std::wstring::npos) << all;
  EXPECT_NE(all.find(L"2 files, 1 folder, 8 bytes"), std::wstring::npos) << all;

  Highlight(MakeFile(L"empty.log", ""));
  ASSERT_EQ(View().Mode(), TTextViewMode::tvCard);
  EXPECT_NE(View().CardLines().at(2).find(L"empty"), std::wstring::npos);

  const std::wstring locked = MakeFile(L"locked.txt", "secret");
  {
    const TFileHandle hold(CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(hold);
    Highlight(locked);
    ASSERT_EQ(View().Mode(), TTextViewMode::tvCard);
    std::wstring lines;
    for (const std::wstring& line : View().CardLines()) lines += line + L"\n";
    EXPECT_NE(lines.find(L"in use by another program"), std::wstring::npos) << lines;
  }
  Highlight(FFolder + L"gone.txt");
  ASSERT_EQ(View().Mode(), TTextViewMode::tvCard);
  EXPECT_NE(View().CardLines().back().find(L"gone"), std::wstring::npos);
  EXPECT_FALSE(ErrorShown()) << "a card, not an error";

  // No file highlighted at all: nothing shows, no card of a file that is gone.
  Order("set thispath ");
  Order("bump");
  frmMain->actRefresh.Execute();
  PumpUntil([] { return !frmMain->PicturePending(); }, 10000);
  PumpFor(100);
  EXPECT_FALSE(View().Visible());
  EXPECT_FALSE(ErrorShown());
}

// A text longer than the window has its scroll bar, also when the hex view or a card showed
// before it.
TEST_F(TextView, ATextShownAfterAnotherViewHasItsScrollBar) {
  std::string lines;
  for (int i = 0; i < 400; ++i) lines += "line " + std::to_string(i) + "\n";
  const std::wstring text = MakeFile(L"long.txt", lines);
  const auto scrollBar = [this] {
    return (GetWindowLongPtrW(Editor(), GWL_STYLE) & WS_VSCROLL) != 0;
  };
  Highlight(text);
  ASSERT_EQ(View().Mode(), TTextViewMode::tvText);
  EXPECT_TRUE(scrollBar()) << "first text";
  const std::wstring folder = FFolder + L"between";
  CreateDirectoryW(folder.c_str(), nullptr);
  for (const std::wstring& between : {MakeFile(L"between.bin", std::string("\0\1\2\3", 4)), folder}) {
    Highlight(between);
    ASSERT_NE(View().Mode(), TTextViewMode::tvText);
    Highlight(text);
    ASSERT_EQ(View().Mode(), TTextViewMode::tvText);
    EXPECT_TRUE(scrollBar()) << Utf16ToUtf8(between);
  }
}

TEST_F(TextView, TheFileShownCanBeRenamedAndDeleted) {
  for (const std::string& bytes : {std::string("text to rename\n"), std::string("bin\0ary\0\0\0", 10)}) {
    const std::wstring path = MakeFile(L"shown.txt", bytes);
    Highlight(path);
    ASSERT_NE(View().Mode(), TTextViewMode::tvNone);
    const std::wstring renamed = FFolder + L"renamed.txt";
    EXPECT_TRUE(MoveFileW(path.c_str(), renamed.c_str())) << GetLastError();
    EXPECT_TRUE(DeleteFileW(renamed.c_str())) << GetLastError();
  }
}

// A program whatever its name: a card of its facts, read on the reader's thread, with the file
// closed once the card is made; Image Info lists the rows and Ctrl+A Ctrl+C copies the text.
TEST_F(TextView, ProgramsShowTheirFactsCard) {
  const std::wstring path = FFolder + L"renamed.bin";
  ASSERT_TRUE(CopyFileW(L"" GLINTBOX_TEST_PROGRAMS L"/gui64.exe", path.c_str(), FALSE));
  Highlight(path);
  ASSERT_EQ(View().Mode(), TTextViewMode::tvFacts);
  const TFactsCard* card = View().FactsView()->Card();
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->Facts.Kind, L"Program (x64, GUI)");
  const TFileHandle alone(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(alone) << "the card's file is closed";

  const TViewFacts facts = View().Facts();
  EXPECT_NE(std::find(facts.begin(), facts.end(),
                      std::pair<std::wstring, std::wstring>(L"Version: Description", L"Card test program")),
            facts.end());

  frmMain->ListerCommands.Update();
  ClearClipboard();
  PostShortCut(View().Handle(), scCtrl | 'A');
  PumpFor(50);
  PostShortCut(View().Handle(), scCtrl | 'C');
  PumpFor(50);
  ReleaseModifiers();
  const std::wstring copied = ClipboardText();
  EXPECT_EQ(copied.rfind(L"renamed.bin\r\nProgram (x64, GUI)\r\n", 0), 0u) << Utf16ToUtf8(copied);
  EXPECT_NE(copied.find(L"Description: Card test program\r\n"), std::wstring::npos);
  EXPECT_FALSE(ErrorShown());
}

// A program of 50 MB is described from its headers and tables: the card reads a few blocks.
TEST_F(TextView, AProgramsCardReadsItsHeadersNotTheWholeFile) {
  const std::wstring path = FFolder + L"large.dll";
  ASSERT_TRUE(CopyFileW(L"" GLINTBOX_TEST_PROGRAMS L"/library64.dll", path.c_str(), FALSE));
  {
    const TFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER end;
    end.QuadPart = 50ll << 20;
    SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN);
    SetEndOfFile(file.Get());
  }
  Highlight(FFolder.substr(0, FFolder.size() - 1));
  const uint64_t before = frmMain->TextReader()->BytesRead();
  Highlight(path);
  ASSERT_EQ(View().Mode(), TTextViewMode::tvFacts);
  EXPECT_EQ(View().FactsView()->Card()->Facts.Value(L"Functions"), L"3 (3 by name)");
  EXPECT_LT(frmMain->TextReader()->BytesRead() - before, 1u << 20);
}

TEST_F(TextView, SelectAllCopyFindAndFindNextWorkOnTheText) {
  Highlight(MakeFile(L"log.txt", "alpha beta\ngamma beta\ndelta beta\n"));
  ASSERT_EQ(View().Mode(), TTextViewMode::tvText);
  frmMain->ListerCommands.Update();
  ClearClipboard();
  // The keys as the user presses them in the text.
  PostShortCut(Editor(), scCtrl | 'A');
  PumpFor(50);
  PostShortCut(Editor(), scCtrl | 'C');
  PumpFor(50);
  ReleaseModifiers();
  EXPECT_EQ(ClipboardText(), L"alpha beta\ngamma beta\ndelta beta\n");

  SendMessageW(Editor(), SCI_GOTOPOS, 0, 0);
  frmMain->ListerCommands.SearchBox = [](HWND, const TSearchRequest&) {
    return std::optional<TSearchRequest>(TSearchRequest{L"beta", true, true, false});
  };
  frmMain->ListerCommands.actListSearch.Execute();
  EXPECT_EQ(SendMessageW(Editor(), SCI_GETSELECTIONSTART, 0, 0), 6);
  frmMain->ListerCommands.actListFindNext.Execute();
  EXPECT_EQ(SendMessageW(Editor(), SCI_GETSELECTIONSTART, 0, 0), 17);
  frmMain->ListerCommands.actListFindPrevious.Execute();
  EXPECT_EQ(SendMessageW(Editor(), SCI_GETSELECTIONSTART, 0, 0), 6);

  // W: word wrap on and off.
  frmMain->ListerCommands.actWordWrap.Execute();
  EXPECT_EQ(SendMessageW(Editor(), SCI_GETWRAPMODE, 0, 0), SC_WRAP_WORD);
  EXPECT_TRUE(frmMain->ListerCommands.actWordWrap.Checked());
  frmMain->ListerCommands.actWordWrap.Execute();
  EXPECT_EQ(SendMessageW(Editor(), SCI_GETWRAPMODE, 0, 0), SC_WRAP_NONE);
}

TEST_F(TextView, ABigTextIsReadUpToTheCapAndSaysSo) {
  std::string line(99, 'x');
  line += '\n';
  std::string text;
  for (int i = 0; i < 120000; ++i) text += line;  // 12 MB
  const std::wstring path = MakeFile(L"big.log", text);
  const uint64_t before = frmMain->TextReader() ? frmMain->TextReader()->BytesRead() : 0;
  Highlight(path);
  ASSERT_EQ(View().Mode(), TTextViewMode::tvText);
  const uint64_t read = frmMain->TextReader()->BytesRead() - before;
  EXPECT_LE(read, TTextReader::kTextCap + (64u << 10));
  EXPECT_EQ(View().CutNote(), L"First 8.0 MB of 11 MB shown.");
  EXPECT_EQ(static_cast<uint64_t>(SendMessageW(Editor(), SCI_GETLENGTH, 0, 0)), TTextReader::kTextCap);
}

// Where the cap cuts a character or a CR LF, the character is read whole: no U+FFFD, no lone
// CR at the end of what is shown.
TEST_F(TextView, ACharacterOrCrLfAcrossTheCapIsShownWhole) {
  const size_t cap = TTextReader::kTextCap;
  auto ascii = [](size_t n) { return std::string(n, 'x'); };
  std::string utf16(2 + (cap - 4) / 2 * 2, '\0');
  utf16[0] = '\xFF';
  utf16[1] = '\xFE';
  for (size_t i = 2; i < utf16.size(); i += 2) utf16[i] = 'y';
  struct TCase {
    const wchar_t* Name;
    std::string Bytes;
    std::string ShownEnd;  // UTF-8
  } cases[] = {
      {L"euro.log", ascii(cap - 1) + "\xE2\x82\xAC" + ascii(100), "x\xE2\x82\xAC"},
      {L"euro2.log", ascii(cap - 2) + "\xE2\x82\xAC" + ascii(100), "x\xE2\x82\xAC"},
      {L"crlf.log", ascii(cap - 1) + "\r\n" + ascii(100), "x\r\n"},
      {L"pair.txt", utf16 + std::string("\x3D\xD8\x00\xDE", 4) + std::string(100, 'z'),
       "y\xF0\x9F\x98\x80"},
  };
  for (const TCase& c : cases) {
    Highlight(MakeFile(c.Name, c.Bytes));
    ASSERT_EQ(View().Mode(), TTextViewMode::tvText) << c.Name;
    const std::string text = EditorText();
    ASSERT_GE(text.size(), c.ShownEnd.size()) << c.Name;
    EXPECT_EQ(text.substr(text.size() - c.ShownEnd.size()), c.ShownEnd) << c.Name;
    EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << c.Name;
    EXPECT_EQ(View().CutNote().rfind(L"First 8.0 MB of", 0), 0u) << c.Name;
    DeleteFileW((FFolder + c.Name).c_str());
  }
}

// The encoding is settled by the first byte beyond ASCII, wherever it lies; a stray NUL does
// not make a UTF-8 log binary.
TEST_F(TextView, TheFirstByteBeyondAsciiSettlesTheEncodingWhereverItLies) {
  std::string ascii;
  while (ascii.size() < (200u << 10)) ascii += "id;name;city\n";
  Highlight(MakeFile(L"late.csv", ascii + "7;Ren\xE9;K\xF6ln\n"));
  ASSERT_EQ(View().Mode(), TTextViewMode::tvText);
  std::string text = EditorText();
  EXPECT_EQ(text.substr(ascii.size()), "7;Ren\xC3\xA9;K\xC3\xB6ln\n");
  EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos);

  Highlight(MakeFile(L"late.log", ascii + "7;Ren\xC3\xA9;K\xC3\xB6ln\n"));
  EXPECT_EQ(EditorText().substr(ascii.size()), "7;Ren\xC3\xA9;K\xC3\xB6ln\n");

  Highlight(MakeFile(L"crash.log", "started \xE2\x9C\x93\n" + std::string(1, '\0') + "restarted\n"));
  EXPECT_EQ(View().Mode(), TTextViewMode::tvText);
}

// Sends the queue's messages as the polling loop's pass does, with a slow message among them
// (a paint, a plugin's timer): an answer that comes meanwhile waits for the next pass.
class TSlowMessage {
 public:
  TSlowMessage() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
      if (msg == WM_APP) Sleep(static_cast<DWORD>(wParam));
      return DefWindowProcW(wnd, msg, wParam, lParam);
    };
    wc.lpszClassName = L"GlintSlowMessage";
    RegisterClassW(&wc);
    FWindow = CreateWindowW(L"GlintSlowMessage", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  }
  ~TSlowMessage() { DestroyWindow(FWindow); }
  void Pass(DWORD slowMs) {
    PostMessageW(FWindow, WM_APP, slowMs, 0);
    frmMain->actRefresh.Execute();
    Application->ProcessMessages();
  }

 private:
  HWND FWindow;
};

// An 8 MB log comes in pieces, one per pass of the loop however many its messages are, and
// the next highlight is followed at the next pass, before any further piece of the log.
TEST_F(TextView, ALongTextComesOnePiecePerPassAndTheNextHighlightFirst) {
  std::string text;
  while (text.size() < (8u << 20)) text += "2024-05-01 12:00:00 INFO request served in 3 ms\r\n";
  const std::wstring log = MakeFile(L"server.log", text);
  const std::wstring next = MakeFile(L"next.txt", "the next file\n");
  TSlowMessage slow;
  Order("highlight " + Utf16ToUtf8(log));
  slow.Pass(0);
  ASSERT_TRUE(frmMain->TextReader());
  TTextReader& reader = *frmMain->TextReader();
  int passes = 0;
  uint64_t delivered = reader.PiecesDelivered();
  uint64_t most = 0;
  while (reader.Busy() && passes < 400 && reader.PiecesDelivered() - delivered < 6) {
    const uint64_t before = reader.PiecesDelivered();
    slow.Pass(60);  // the reader has its next piece ready well within this
    most = std::max(most, reader.PiecesDelivered() - before);
    ++passes;
  }
  EXPECT_EQ(most, 1u) << "one piece per pass";
  ASSERT_TRUE(reader.Busy()) << "the log is still being read";
  ASSERT_EQ(View().FileName(), log);

  Order("highlight " + Utf16ToUtf8(next));
  const uint64_t beforeNext = reader.PiecesDelivered();
  slow.Pass(0);
  EXPECT_EQ(Caption(), L"next.txt - Glintbox");
  for (int i = 0; i < 100 && View().FileName() != next; ++i) slow.Pass(10);
  EXPECT_EQ(View().FileName(), next);
  EXPECT_EQ(EditorText(), "the next file\n");
  // Only the next file's own piece came after its highlight.
  EXPECT_EQ(reader.PiecesDelivered() - beforeNext, 1u);
}

// Lines of any length: the first screen shows, long lines are broken for display (and the
// note says so), the text shown is the file's, copy and find work on it, and the next
// highlight is followed.
TEST_F(TextView, LongLinesAreShownWrappedAndTheNextHighlightIsFollowed) {
  auto script = [](size_t bytes) {
    std::string s;
    for (int i = 0; s.size() < bytes; ++i) s += "var v" + std::to_string(i) + "=f(" + std::to_string(i) + ");";
    return s;
  };
  std::string lines100k, ordinary;
  for (int i = 0; i < 30; ++i) lines100k += script(100u << 10) + "\n";
  for (int i = 0; i < 200; ++i) ordinary += "ordinary line " + std::to_string(i) + "\r\n";
  struct TCase {
    const wchar_t* Name;
    std::string Bytes;
  } cases[] = {
      {L"bundle.min.js", script(6u << 20) + "MARKER"},
      {L"records.json", lines100k + "MARKER\n"},
      {L"mixed.log", ordinary + script(2u << 20) + "MARKER\r\nafter\r\n"},
  };
  const std::wstring next = MakeFile(L"next.txt", "next\n");
  TSlowMessage slow;
  for (const TCase& c : cases) {
    const std::wstring path = MakeFile(c.Name, c.Bytes);
    // The first screen, and the next highlight followed while the rest is read.
    Order("highlight " + Utf16ToUtf8(path));
    int passes = 0;
    for (; passes < 200 && View().FileName() != path; ++passes) slow.Pass(10);
    EXPECT_EQ(View().FileName(), path) << c.Name;
    EXPECT_TRUE(IsWindowVisible(Editor())) << c.Name;
    Order("highlight " + Utf16ToUtf8(next));
    slow.Pass(0);
    EXPECT_EQ(Caption(), L"next.txt - Glintbox") << c.Name;
    for (int i = 0; i < 100 && View().FileName() != next; ++i) slow.Pass(10);
    EXPECT_EQ(EditorText(), "next\n") << c.Name;

    Highlight(path);
    ASSERT_EQ(View().Mode(), TTextViewMode::tvText) << c.Name;
    const auto lines = SendMessageW(Editor(), SCI_GETLINECOUNT, 0, 0);
    LRESULT longest = 0;
    for (LRESULT line = 0; line < lines; ++line)
      longest = std::max(longest, SendMessageW(Editor(), SCI_LINELENGTH, line, 0));
    EXPECT_LE(longest, static_cast<LRESULT>(TTextReader::kLongLine + 2)) << c.Name;
    EXPECT_NE(View().NoteText().find(L"Lines longer than 1000 characters are shown wrapped."),
              std::wstring::npos) << c.Name;
    // The file's text, broken where it was too long.
    std::string shown = EditorText(), file = c.Bytes;
    std::erase(shown, '\n');
    std::erase(file, '\n');
    EXPECT_TRUE(shown == file) << c.Name;

    // Find goes to the marker at the end; copy takes what is shown.
    SendMessageW(Editor(), SCI_GOTOPOS, 0, 0);
    frmMain->ListerCommands.Update();
    frmMain->ListerCommands.SearchBox = [](HWND, const TSearchRequest&) {
      return std::optional<TSearchRequest>(TSearchRequest{L"MARKER", true, true, false});
    };
    frmMain->ListerCommands.actListSearch.Execute();
    const auto at = static_cast<size_t>(SendMessageW(Editor(), SCI_GETSELECTIONSTART, 0, 0));
    EXPECT_EQ(at, EditorText().find("MARKER")) << c.Name;
    ClearClipboard();
    PostShortCut(Editor(), scCtrl | 'C');
    PumpFor(50);
    ReleaseModifiers();
    EXPECT_EQ(ClipboardText(), L"MARKER") << c.Name;
    DeleteFileW(path.c_str());
  }
}

TEST_F(TextView, AHugeSparseFileShowsInHexAndItsEndIsOneKeyAway) {
  const std::wstring path = FFolder + L"disk.img";
  {
    TFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD bytes = 0;
    DeviceIoControl(file.Get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &bytes, nullptr);
    LARGE_INTEGER size;
    size.QuadPart = 1ll << 30;
    SetFilePointerEx(file.Get(), size, nullptr, FILE_BEGIN);
    SetEndOfFile(file.Get());
  }
  const uint64_t before = frmMain->TextReader() ? frmMain->TextReader()->BytesRead() : 0;
  Highlight(path);
  ASSERT_EQ(View().Mode(), TTextViewMode::tvHex);
  EXPECT_LE(frmMain->TextReader()->BytesRead() - before, 64u << 10);
  SendMessageW(View().Handle(), WM_KEYDOWN, VK_END, 0);
  RECT r;
  GetClientRect(View().Handle(), &r);
  // The last line on screen is the file's last: its offset is the size less 16.
  const uint64_t top = View().HexTopOffset();
  EXPECT_GT(top, (1ull << 30) - 16 * 200);
  EXPECT_EQ(((1ull << 30) - top) % 16, 0u);
  Highlight(MakeFile(L"next.txt", "next"));
  EXPECT_EQ(View().Mode(), TTextViewMode::tvText);
  DeleteFileW(path.c_str());
}

// Records the marked calls, as the watcher's board would.
class TCallLog : public IForeignCallListener {
 public:
  void CallChanged(const TForeignCall* current) noexcept override {
    if (current && current->Kind() == TForeignKind::fkTextView) {
      Viewer = current->Viewer();
      File = current->File();
    }
  }
  void ViewersChanged() noexcept override {}
  std::wstring Viewer, File;
};

WNDPROC gEditorProc = nullptr;
LRESULT CALLBACK FaultAtPaint(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
  }
  return CallWindowProcW(gEditorProc, wnd, msg, wParam, lParam);
}

TEST_F(TextView, TheComponentIsAViewerItsCallsAreMarkedAndItsFaultsShowInThePanel) {
  TCallLog log;
  SetForeignCallListener(&log);
  const std::wstring path = MakeFile(L"marked.py", "print('hi')\n");
  Highlight(path);
  SetForeignCallListener(nullptr);
  EXPECT_EQ(log.Viewer, kTextViewName);
  EXPECT_EQ(log.File, path);
  // A hang in its window's paint is put down to it.
  const TForeignViewerList& viewers = ForeignViewers();
  EXPECT_TRUE(std::any_of(viewers.begin(), viewers.end(), [this](const TForeignViewerEntry& v) {
    return v.Kind == TForeignKind::fkTextView && v.Window == Editor();
  }));

  // The component faults as it paints: the red panel, once; the following goes on.
  gEditorProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(Editor(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FaultAtPaint)));
  InvalidateRect(Editor(), nullptr, TRUE);
  EXPECT_TRUE(PumpUntil([this] { return ErrorShown(); }, 5000));
  EXPECT_TRUE(FReported.empty()) << "no message box";
  const HWND faulted = Editor();
  SetWindowLongPtrW(faulted, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(gEditorProc));
  Highlight(MakeFile(L"after.txt", "after\n"));
  EXPECT_FALSE(ErrorShown());
  EXPECT_EQ(EditorText(), "after\n");
  EXPECT_NE(Editor(), faulted) << "a fresh component after a fault inside";
  EXPECT_FALSE(IsWindow(faulted));
}

// What the watcher would read while the component's code runs: the innermost mark.
TForeignKind gMarkKind = TForeignKind::fkNone;
std::wstring gMarkFile;
class TMarkNow : public IForeignCallListener {
 public:
  void CallChanged(const TForeignCall* current) noexcept override {
    gMarkKind = current ? current->Kind() : TForeignKind::fkNone;
    gMarkFile = current ? current->File() : std::wstring();
  }
  void ViewersChanged() noexcept override {}
};

struct TTouch {
  UINT Message;
  TForeignKind Mark;
  std::wstring File;
};
std::vector<TTouch> gTouches;
bool gFaultAtPaint = false;

// Stands in for a component that spins (or faults) in what it is sent: each message of a
// touch is noted with the mark that was set around it.
LRESULT CALLBACK NoteTouches(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT:
    case WM_SIZE:
    case WM_WINDOWPOSCHANGED:
    case WM_SHOWWINDOW:
    case WM_SETFOCUS:
    case WM_DESTROY:
      gTouches.push_back({msg, gMarkKind, gMarkFile});
      if (msg == WM_PAINT && gFaultAtPaint) {
        volatile int* volatile nowhere = nullptr;
        *nowhere = 1;
      }
      break;
    default:
      break;
  }
  return CallWindowProcW(gEditorProc, wnd, msg, wParam, lParam);
}

TEST_F(TextView, EveryTouchOfTheComponentIsMarkedAsTheTextViewFirstPaintMoveShowFocusAndEnd) {
  Highlight(MakeFile(L"first.py", "print('first')\n"));
  const HWND editor = Editor();
  gTouches.clear();
  gFaultAtPaint = false;
  gEditorProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(editor, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(NoteTouches)));
  TMarkNow marks;
  SetForeignCallListener(&marks);
  const std::wstring second = MakeFile(L"second.json", "{\"a\": 1}\n");
  Highlight(second);
  frmMain->SetClientSize(700, 420);
  PumpFor(50);
  View().FocusView();
  Highlight(MakeFile(L"binary.bin", std::string("\0\1\2\3", 4)));
  ASSERT_EQ(View().Mode(), TTextViewMode::tvHex);
  const std::wstring third = MakeFile(L"third.sql", "select 1;\n");
  Highlight(third);
  // A fault at the first paint of the next text: an error of the text view, and a fresh
  // component, whose predecessor ends under the mark as well.
  gFaultAtPaint = true;
  const std::wstring fourth = MakeFile(L"fourth.xml", "<a/>\n");
  Highlight(fourth);
  EXPECT_TRUE(PumpUntil([this] { return ErrorShown(); }, 5000));
  gFaultAtPaint = false;
  Highlight(MakeFile(L"fifth.txt", "fifth\n"));
  SetForeignCallListener(nullptr);
  EXPECT_NE(Editor(), editor);
  EXPECT_EQ(EditorText(), "fifth\n");
  EXPECT_TRUE(FReported.empty()) << "no message box";

  std::set<UINT> seen;
  for (const TTouch& touch : gTouches) {
    seen.insert(touch.Message);
    EXPECT_EQ(touch.Mark, TForeignKind::fkTextView) << "message " << std::hex << touch.Message;
    EXPECT_FALSE(touch.File.empty()) << "message " << std::hex << touch.Message;
  }
  for (const UINT message : {WM_PAINT, WM_WINDOWPOSCHANGED, WM_SHOWWINDOW, WM_SETFOCUS, WM_DESTROY})
    EXPECT_TRUE(seen.count(message)) << "no message " << std::hex << message;
  // The first paint of each new text is put down to that text's file.
  for (const std::wstring& file : {second, third, fourth})
    EXPECT_TRUE(std::any_of(gTouches.begin(), gTouches.end(), [&](const TTouch& t) {
      return t.Message == WM_PAINT && t.File == file;
    })) << Utf16ToUtf8(file);
}

HANDLE gReleaseStalled = nullptr;
// A share that stops answering for one file: its reads wait until the test lets them go.
size_t StallingRead(const std::wstring& file, uint64_t offset, uint8_t* buffer, size_t count) {
  if (file.find(L"stalled") != std::wstring::npos) WaitForSingleObject(gReleaseStalled, 30000);
  return THexReader::ReadFromFile(file, offset, buffer, count);
}

TEST_F(TextView, AHexViewWhoseReadStopsAnsweringNeverHoldsTheFollowing) {
  TKernelHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  gReleaseStalled = release.Get();
  THexReader::SetRead(&StallingRead);
  const TScopeExit restore([] {
    SetEvent(gReleaseStalled);
    THexReader::SetRead(nullptr);
  });
  std::string bytes(4096, '\0');
  bytes.replace(16, 5, "hello");
  const std::wstring stalled = MakeFile(L"stalled.bin", bytes);
  Highlight(stalled);
  ASSERT_EQ(View().Mode(), TTextViewMode::tvHex);
  PumpFor(100);
  std::vector<std::wstring> rows = View().HexRows();
  ASSERT_FALSE(rows.empty());
  EXPECT_NE(rows[0].find(L"reading..."), std::wstring::npos) << Utf16ToUtf8(rows[0]);

  // The next highlight is followed while the read still hangs, and so is the one after.
  Highlight(MakeFile(L"next.txt", "next\n"));
  EXPECT_EQ(View().Mode(), TTextViewMode::tvText);
  EXPECT_EQ(EditorText(), "next\n");
  Highlight(stalled);
  ASSERT_EQ(View().Mode(), TTextViewMode::tvHex);

  // Once the share answers, the lines show the bytes.
  SetEvent(release.Get());
  EXPECT_TRUE(PumpUntil(
      [this, &rows] {
        rows = View().HexRows();
        return rows.size() > 1 && rows[1].find(L"68 65 6C 6C 6F") != std::wstring::npos;
      },
      5000))
      << (rows.size() > 1 ? Utf16ToUtf8(rows[1]) : std::string("no rows"));
  EXPECT_EQ(rows[0].substr(0, 10), L"00000000  ");
}

}  // namespace
}  // namespace glint::testing
