// The host on the fixture handlers: the calls a handler sees and their order, what the
// control shows, the errors of a load, the file that a stream-initialised preview holds,
// and a second file for the same control.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "preview/PreviewTestSupport.h"
#include "platform/TextConv.h"
#include "platform/gui/Color.h"

namespace glint::testing {
namespace {

using TCalls = std::vector<std::wstring>;

std::string Narrow(const std::wstring& text) { return Utf16ToUtf8(text); }

std::string Joined(const TCalls& calls) {
  std::string text;
  for (const std::wstring& call : calls) text += "  " + Narrow(call) + "\n";
  return text;
}

size_t CountOf(const TCalls& calls, const std::wstring& call) {
  return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
}

// The recorder's window in the host: one, with the file's first line as its text.
HWND ViewOf(const THostPreviewHandler& host) {
  const std::vector<HWND> views = ChildWindows(host.Handle(), fixture::kViewClassName);
  // Null stands for no view and for several alike, so a test that asserts on the result checks
  // that there is exactly one.
  return views.size() == 1 ? views[0] : nullptr;
}

// Pixels in the colour of "No preview available." on the control as the screen shows it.
int TextPixels(const THostPreviewHandler& host) {
  // Pixels must match the text colour exactly, so blended edges from font smoothing do not count.
  // The callers therefore test for zero or more than zero, not for an exact number.
  const TCapture capture = TCapture::OfScreen(host.Handle());
  return capture.Count(ColorToRGB(clWindowText), {0, 0, capture.Width(), capture.Height()});
}

using THostPreview = TPreviewTest;

// Follows one handler per row from creation to release and compares the whole log, so an extra,
// missing or misplaced call fails the row.
TEST_F(THostPreview, CallsComeInOrderForEachInitialisation) {
  struct TCase {
    const wchar_t* Extension;
    std::vector<std::wstring> Queries;
    const wchar_t* Kind;
  };
  // The host asks for file, stream and item in that order and stops at the first interface it
  // gets. Queries lists the questions up to that point: one for a file handler, three for an item
  // handler.
  const TCase cases[] = {
      {L".gbfile", {L"IInitializeWithFile"}, L"file"},
      // Both offered: the path wins and no file is opened.
      {L".gbboth", {L"IInitializeWithFile"}, L"file"},
      {L".gbstream", {L"IInitializeWithFile", L"IInitializeWithStream"}, L"stream"},
      {L".gbitem",
       {L"IInitializeWithFile", L"IInitializeWithStream", L"IInitializeWithItem"},
       L"item"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Narrow(c.Extension));
    const std::wstring line = std::wstring(L"First line of ") + c.Extension;
    // The extension is part of both the name and the first line, so the view's text proves that
    // the handler read this row's file and not an earlier one.
    const std::wstring path =
        MakeFile(L"order" + std::wstring(c.Extension), Narrow(line) + "\r\nsecond line\r\n");
    TFixtureLog::Reset();
    THost host = Show(path);
    const HWND wnd = host->Handle();

    const HWND view = ViewOf(*host);
    ASSERT_TRUE(view);
    EXPECT_EQ(Narrow(WindowText(view)), Narrow(line));
    // The view must have painted before the pixel is read, or the capture could still show the
    // bare control.
    EXPECT_TRUE(PumpUntil([&] { return TFixtureLog::FirstPaint() != 0; }));
    EXPECT_EQ(TCapture::OfScreen(wnd).Pixel(10, 10), fixture::kViewColor);
    // Only a stream initialisation holds the file open.
    const bool stream = std::wstring(c.Kind) == L"stream";
    // An exclusive open fails while another handle to the file exists, so the result shows whether
    // the live preview holds one. It has to run before the host is freed.
    EXPECT_EQ(RunFileOp(L"exclusive \"" + path + L"\""), stream ? ERROR_SHARING_VIOLATION : 0u);

    // Unload and the final Release are logged during destruction, so the log is read after it. The
    // window handle was saved earlier because the expected SetWindow line still needs it. Unload
    // has to come while the window exists, Release after it is gone.
    host.reset();
    TCalls expected = {L"Create", L"QueryInterface IPreviewHandler"};
    for (const std::wstring& q : c.Queries) expected.push_back(L"QueryInterface " + q);
    expected.push_back(L"Initialize " + std::wstring(c.Kind) + L" " + path + L" 0");
    expected.push_back(L"SetWindow " + HandleText(wnd) + L" 0,0,400,300");
    expected.insert(expected.end(), {L"DoPreview", L"SetFocus", L"Unload (window alive)",
                                     L"Release (window gone)"});
    const TCalls calls = TFixtureLog::Calls();
    EXPECT_EQ(calls, expected) << Joined(calls);
    EXPECT_EQ(TFixtureLog::LiveObjects(), 0);
  }
}

TEST_F(THostPreview, DoPreviewComesOnceAtTheFirstPaintFollowedBySetFocus) {
  THost host = NewHost();
  host->SetFileName(MakeFile(L"paints.gbfile", "paints\n"));
  TCalls calls = TFixtureLog::Calls();
  // Assigning the file initialises the handler but does not start the preview; that waits for a
  // paint.
  EXPECT_EQ(CountOf(calls, L"DoPreview"), 0u) << "before the first paint";

  host->Invalidate();
  Application->ProcessMessages();
  // Each round paints in several ways: a queued paint, an immediate redraw with the children, and
  // PrintWindow. None of them may start the preview again.
  for (int i = 0; i < 10; ++i) {
    host->Invalidate();
    RedrawWindow(host->Handle(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    TCapture::OfPrintWindow(host->Handle());
    Application->ProcessMessages();
  }
  calls = TFixtureLog::Calls();
  EXPECT_EQ(CountOf(calls, L"DoPreview"), 1u) << Joined(calls);
  EXPECT_EQ(CountOf(calls, L"SetFocus"), 1u) << Joined(calls);
  const auto doPreview = std::find(calls.begin(), calls.end(), L"DoPreview");
  ASSERT_NE(doPreview, calls.end());
  // DoPreview could be the last entry, so the position after it is checked before it is read.
  ASSERT_NE(doPreview + 1, calls.end());
  EXPECT_EQ(*(doPreview + 1), L"SetFocus");
}

TEST_F(THostPreview, EachResizeSetsTheNewClientRectangle) {
  THost host = Show(MakeFile(L"resize.gbfile", "resize\n"));
  const HWND view = ViewOf(*host);
  ASSERT_TRUE(view);
  // Drops the calls of the first load, leaving just those caused by the resizes.
  TFixtureLog::Reset();
  ResizeForm(300, 200);
  ResizeForm(520, 260);
  ResizeForm(520, 260);  // no change, no call
  Application->ProcessMessages();
  const TCalls expected = {L"SetRect 0,0,300,200", L"SetRect 0,0,520,260"};
  EXPECT_EQ(TFixtureLog::Calls(), expected) << Joined(TFixtureLog::Calls());
  // The handler's window follows, and draws up to the new edge.
  RECT r{};
  GetClientRect(view, &r);
  EXPECT_EQ(r.right, 520);
  EXPECT_EQ(r.bottom, 260);
  PumpFor(50);
  // The point (510,250) lies to the right of the original 400-pixel width, so the view's colour
  // there shows that the added area was painted too.
  EXPECT_EQ(TCapture::OfScreen(host->Handle()).Pixel(510, 250), fixture::kViewColor);
}

TEST_F(THostPreview, AHandlerWithoutInitialisationIsUnloadedAtOnceAndLeavesTheControlBlank) {
  THost host = Show(MakeFile(L"none.gbnoinit", "none\n"));
  const TCalls expected = {L"Create",
                           L"QueryInterface IPreviewHandler",
                           L"QueryInterface IInitializeWithFile",
                           L"QueryInterface IInitializeWithStream",
                           L"QueryInterface IInitializeWithItem",
                           L"Unload",
                           L"Release"};
  EXPECT_EQ(TFixtureLog::Calls(), expected) << Joined(TFixtureLog::Calls());
  // The class ID stays readable although the handler has been dropped. A class was found, which is
  // why the control stays blank and shows no "No preview available." text.
  EXPECT_EQ(host->PreviewGUIDStr(), FixtureClass(L".gbnoinit").ClassId);
  EXPECT_TRUE(FReported.empty());
  // Without a handler, resizes and paints call nothing.
  TFixtureLog::Reset();
  // Both a resize and a paint would reach a handler that was still attached, so an empty log shows
  // that the host let go of it.
  ResizeForm(300, 200);
  host->Invalidate();
  PumpFor(50);
  EXPECT_TRUE(TFixtureLog::Calls().empty()) << Joined(TFixtureLog::Calls());
  EXPECT_EQ(TextPixels(*host), 0);
}

// The system's text for a COM error code; Wine has none for some of them.
std::wstring OleText(int32_t code) {
  const std::wstring text = SystemText(static_cast<DWORD>(code));
  if (!text.empty()) return text;
  wchar_t fallback[32];
  // The cast to unsigned prints the code as eight hexadecimal digits: 0x80040154 becomes "OLE
  // error 80040154".
  std::swprintf(fallback, 32, L"OLE error %.8X", static_cast<unsigned>(code));
  return fallback;
}

// One row of the failure table: what the assignment raises, and the state it leaves.
struct TFailure {
  const char* Name;
  // Called inside the loop, after the log reset, so a row's file is made when the row runs. The
  // row for the missing file returns a path and creates nothing.
  std::function<std::wstring()> FileName;
  std::wstring ClassName;
  // The exact message; given the error code for the errors that carry one.
  std::function<std::wstring(int32_t code)> Message;
  // What the host reports after the error: the class ID if the lookup got that far, otherwise
  // empty.
  std::wstring PreviewGUIDStr;
  // The complete log for the row; it must be the same before and after the host is destroyed.
  TCalls Calls;
  // True where the lookup gave no class ID, false where a class was named but could not be used.
  bool NoPreviewText;
};

// Each row makes a fresh host, lets the assignment fail, and then checks the exception, the state
// left in the host, a paint after the failure and the destruction.
TEST_F(THostPreview, EachFailedLoadRaisesItsTextAndLeavesItsState) {
  const std::wstring existing = MakeFile(L"exists.txt", "");
  // Takes the run folder from a file that exists, up to and including the backslash, and adds a
  // name that is not created, so the open fails on the file and not on its folder.
  const std::wstring missing = existing.substr(0, existing.rfind(L'\\') + 1) + L"missing.gbstream";
  const TFailure failures[] = {
      {"malformed CLSID",
       [] { return MakeFile(L"x.gbbadclsid", "x\n"); },
       L"EOleSysError",
       [](int32_t code) { return OleText(code); },
       kBadClassIdText,
       {},
       false},
      {"server DLL missing",
       [] { return MakeFile(L"x.gbnodll", "x\n"); },
       L"EOleSysError",
       [](int32_t code) { return OleText(code) + L", ClassID: " + kMissingDllClassId; },
       kMissingDllClassId,
       {},
       false},
      {"no IPreviewHandler",
       [] { return MakeFile(L"x.gbnoph", "x\n"); },
       L"EIntfCastError",
       [](int32_t) { return std::wstring(L"Interface not supported"); },
       FixtureClass(L".gbnoph").ClassId,
       {L"Create", L"QueryInterface IPreviewHandler", L"Release"},
       false},
      // The handler is not kept: it would be asked to preview without a file or a window.
      {"stream file cannot be opened",
       [&] { return missing; },
       L"EFOpenError",
       [&](int32_t) {
         return L"Cannot open file \"" + missing + L"\". " + SystemText(ERROR_FILE_NOT_FOUND);
       },
       FixtureClass(L".gbstream").ClassId,
       {L"Create", L"QueryInterface IPreviewHandler", L"QueryInterface IInitializeWithFile",
        L"QueryInterface IInitializeWithStream", L"Unload", L"Release"},
       false},
      {"value not a string",
       [] { return MakeFile(L"x.gbdword", "x\n"); },
       L"ERegistryException",
       [](int32_t) { return std::wstring(L"Invalid data type for ''"); },
       L"",
       {},
       true},
  };
  for (const TFailure& f : failures) {
    SCOPED_TRACE(f.Name);
    TFixtureLog::Reset();
    THost host = NewHost();
    const std::wstring fileName = f.FileName();
    try {
      host->SetFileName(fileName);
      // Reached when the assignment returns normally. The failure is recorded without leaving the
      // test, so the state checks below still run.
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(Narrow(e.ClassName()), Narrow(f.ClassName));
      int32_t code = 0;
      // The code can differ between systems, so it is taken from the exception and passed to the
      // row's Message function; the test itself asks only that it be negative, as failing HRESULTs
      // are. Other exceptions leave it 0, and their rows ignore it.
      if (auto* ole = dynamic_cast<const EOleSysError*>(&e)) {
        code = ole->ErrorCode();
        EXPECT_LT(code, 0) << "a failure code";
      }
      EXPECT_EQ(Narrow(e.Message()), Narrow(f.Message(code)));
    }
    // The new name is kept even though its load failed.
    EXPECT_EQ(host->FileName(), fileName);
    EXPECT_EQ(Narrow(host->PreviewGUIDStr()), Narrow(f.PreviewGUIDStr));
    // A paint is what starts a preview, so a handler wrongly kept after the error would show up in
    // the log here.
    host->Invalidate();
    PumpFor(30);
    EXPECT_EQ(TFixtureLog::Calls(), f.Calls) << Joined(TFixtureLog::Calls());
    EXPECT_EQ(TextPixels(*host) > 0, f.NoPreviewText);
    host.reset();
    // The handler was released when the load failed, so destroying the host must not unload or
    // release it a second time.
    EXPECT_EQ(TFixtureLog::Calls(), f.Calls) << "nothing more at destruction";
    EXPECT_EQ(TFixtureLog::LiveObjects(), 0);
  }
}

TEST_F(THostPreview, WithoutAParentWindowNothingIsLookedUp) {
  // Built directly with the form as owner and no parent set, so the control cannot create a
  // window. The empty class ID and log below show that the load stopped before any handler was
  // involved.
  THost host(new THostPreviewHandler(FForm.get()));
  const std::wstring fileName = MakeFile(L"orphan.gbfile", "orphan\n");
  try {
    host->SetFileName(fileName);
    ADD_FAILURE() << "no error";
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(Narrow(e.Message()), "Control '' has no parent window");
  }
  EXPECT_EQ(host->Handle(), nullptr);
  EXPECT_EQ(host->PreviewGUIDStr(), L"");
  EXPECT_TRUE(TFixtureLog::Calls().empty());
}

TEST_F(THostPreview, NoPreviewAvailableIsDrawnOnlyWhereNoHandlerIsRegistered) {
  struct TCase {
    const wchar_t* Name;
    bool Text;
  };
  // The first four names lead to no class ID and get the text. The last four name a class, or at
  // least a value meant as one, and stay blank even though the load comes to nothing.
  const TCase cases[] = {
      {L"plain.gbunknown", true}, {L"empty.gbempty", true},  {L"novalue.gbnovalue", true},
      {L"noextension", true},     {L"none.gbnoinit", false}, {L"bad.gbbadclsid", false},
      {L"noph.gbnoph", false},    {L"nodll.gbnodll", false},
  };
  // The text's size in the canvas's default font, to tell it from anything else in black.
  TWindowDC screen(nullptr);
  // A negative height asks for a character height of 11 pixels, without the internal leading that
  // a positive height would include.
  TGdiObject font(
      CreateFontW(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma"));
  const HGDIOBJ old = SelectObject(screen.Get(), font.Get());
  SIZE extent{};
  GetTextExtentPoint32W(screen.Get(), L"No preview available.", 21, &extent);
  // A font must not be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(screen.Get(), old);

  for (const TCase& c : cases) {
    SCOPED_TRACE(Narrow(c.Name));
    THost host = NewHost();
    try {
      // Some rows raise here and others do not; this test looks at the drawing alone, so either is
      // accepted.
      host->SetFileName(MakeFile(c.Name, "text\n"));
    } catch (const Exception&) {
    }
    host->Invalidate();
    PumpFor(30);
    const TCapture capture = TCapture::OfScreen(host->Handle());
    const COLORREF text = ColorToRGB(clWindowText);
    // The box starts inside out, at 400,300,0,0 for a 400 by 300 capture, so the first matching
    // pixel sets all four sides. Right and bottom are exclusive: a single pixel at (5,7) gives
    // 5,7,6,8. With no match, left stays at or beyond right, which the checks below use as the
    // sign of an empty box.
    RECT box{capture.Width(), capture.Height(), 0, 0};
    for (int y = 0; y < capture.Height(); ++y)
      for (int x = 0; x < capture.Width(); ++x)
        if (capture.Pixel(x, y) == text)
          box = {std::min<LONG>(box.left, x), std::min<LONG>(box.top, y),
                 std::max<LONG>(box.right, x + 1), std::max<LONG>(box.bottom, y + 1)};
    if (!c.Text) {
      EXPECT_GE(box.left, box.right) << "something drawn in the text colour";
      continue;
    }
    ASSERT_LT(box.left, box.right) << "no text";
    // One line, centred both ways, as wide as the text.
    EXPECT_NEAR(box.right - box.left, extent.cx, 6);
    // The inked rows are fewer than the font's full line height, so this is an upper limit; a text
    // wrapped onto two lines would exceed it.
    EXPECT_LE(box.bottom - box.top, extent.cy);
    // Dividing by 2.0 keeps half pixels. A box from 146 to 254 has its centre at 200, the middle
    // of a 400-pixel control.
    EXPECT_NEAR((box.left + box.right) / 2.0, capture.Width() / 2.0, 3.0);
    EXPECT_NEAR((box.top + box.bottom) / 2.0, capture.Height() / 2.0, 3.0);
    EXPECT_EQ(host->PreviewGUIDStr(), L"");
  }
}

TEST_F(THostPreview, AStreamPreviewedFileStaysFreeToReadWriteRenameAndDelete) {
  const std::wstring path = MakeFile(L"shared.gbstream", "Shared first line\n");
  THost host = Show(path);
  const HWND view = ViewOf(*host);
  ASSERT_TRUE(view);
  EXPECT_EQ(Narrow(WindowText(view)), "Shared first line") << "read through our IStream";

  // These succeed only if the preview's open handle shares reading, writing and deleting; renaming
  // needs delete sharing as well.
  EXPECT_EQ(RunFileOp(L"readwrite \"" + path + L"\""), 0u);
  const std::wstring renamed = path + L".renamed";
  EXPECT_EQ(RunFileOp(L"rename \"" + path + L"\" \"" + renamed + L"\""), 0u);
  // Uses the new name, since the file has just been moved.
  EXPECT_EQ(RunFileOp(L"delete \"" + renamed + L"\""), 0u);

  // The preview goes on.
  InvalidateRect(view, nullptr, TRUE);
  PumpFor(30);
  EXPECT_EQ(TCapture::OfScreen(host->Handle()).Pixel(10, 10), fixture::kViewColor);
  EXPECT_TRUE(FReported.empty());
  // The file goes at once, or (where the system waits for the last handle) with the preview.
  host.reset();
  EXPECT_EQ(GetFileAttributesW(renamed.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(THostPreview, AStreamPreviewedFileIsReleasedWithTheControl) {
  const std::wstring path = MakeFile(L"held.gbstream", "held\n");
  THost host = Show(path);
  // Shows that the file is held at first; without this, the check after the reset would also pass
  // for a preview that had not opened it.
  EXPECT_EQ(RunFileOp(L"exclusive \"" + path + L"\""), ERROR_SHARING_VIOLATION);
  host.reset();
  EXPECT_EQ(RunFileOp(L"exclusive \"" + path + L"\""), 0u);
}

// The program gives each control one file; a second assignment replaces the first load
// completely: its handler unloaded and released, its file closed.
TEST_F(THostPreview, ASecondFileNameReplacesTheFirstLoad) {
  // A stream handler comes first because it keeps its file open, which gives the replacement
  // something to close.
  const std::wstring first = MakeFile(L"first.gbstream", "first\n");
  const std::wstring second = MakeFile(L"second.gbfile", "second\n");
  THost host = NewHost();
  host->SetFileName(first);
  host->Invalidate();
  PumpFor(30);
  TFixtureLog::Reset();

  host->SetFileName(second);
  host->Invalidate();
  PumpFor(30);
  // Release is logged with the window alive, unlike at destruction, because the control keeps its
  // window while the handler is exchanged. The old handler is gone before the new one is created.
  const TCalls replaced = {L"Unload (window alive)",
                           L"Release (window alive)",
                           L"Create",
                           L"QueryInterface IPreviewHandler",
                           L"QueryInterface IInitializeWithFile",
                           L"Initialize file " + second + L" 0",
                           L"SetWindow " + HandleText(host->Handle()) + L" 0,0,400,300",
                           L"DoPreview",
                           L"SetFocus"};
  EXPECT_EQ(TFixtureLog::Calls(), replaced) << Joined(TFixtureLog::Calls());
  // One live object is the second handler; two would mean that the first had leaked.
  EXPECT_EQ(TFixtureLog::LiveObjects(), 1);
  EXPECT_EQ(RunFileOp(L"exclusive \"" + first + L"\""), 0u) << "the first file is closed";
  // Also fails if the first handler's window is still there, as two views give null.
  ASSERT_TRUE(ViewOf(*host));
  EXPECT_EQ(Narrow(WindowText(ViewOf(*host))), "second");

  // A file without a handler leaves only the text.
  TFixtureLog::Reset();
  host->SetFileName(MakeFile(L"third.gbunknown", "third\n"));
  host->Invalidate();
  PumpFor(30);
  // No Create follows, since the extension has no registered class; the old handler still has to
  // go.
  const TCalls dropped = {L"Unload (window alive)", L"Release (window alive)"};
  EXPECT_EQ(TFixtureLog::Calls(), dropped) << Joined(TFixtureLog::Calls());
  EXPECT_EQ(TFixtureLog::LiveObjects(), 0);
  EXPECT_EQ(host->PreviewGUIDStr(), L"");
  EXPECT_GT(TextPixels(*host), 0);
  host.reset();
  // With no handler left, destroying the control adds nothing to the log.
  EXPECT_EQ(TFixtureLog::Calls(), dropped);
}

}  // namespace
}  // namespace glint::testing
