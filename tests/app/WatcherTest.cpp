// The pieces of the watcher that run without a second process: the marks of viewer calls and
// of the steps on other threads, the list of viewers and their windows, the shared board, the
// last chance of a fault that nothing caught, whom an incident is put down to, what the
// restarted Glintbox and the last message box say, and what it leaves out.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/FaultGuard.h"
#include "platform/FaultOrigin.h"
#include "watch/ForeignCall.h"
#include "platform/Handles.h"
#include "platform/TextConv.h"
#include "platform/gui/Application.h"
#include "preview/uHostPreview.h"
#include "views/TextReader.h"
#include "watch/Incident.h"
#include "watch/LastChance.h"
#include "platform/gui/Worker.h"
#include "watch/SetAside.h"
#include "watch/WatchBoard.h"

namespace glint {
namespace {

class TRecorder final : public IForeignCallListener {
 public:
  std::vector<std::wstring> Seen;
  void CallChanged(const TForeignCall* Current) noexcept override {
    Seen.push_back(Current ? Current->Viewer() + L" " + Current->File() : L"-");
  }
  void ViewersChanged() noexcept override {}
};

TEST(ForeignCall, TheListenerSeesTheInnermostCallAndTheOuterOneAgainWhenItEnds) {
  TRecorder recorder;
  SetForeignCallListener(&recorder);
  const std::wstring plugin = L"a.wlx", handler = L"{h}", one = L"1.txt", two = L"2.txt";
  uint64_t outerStart = 0;
  {
    const TForeignCall outer(TForeignKind::fkListerPlugin, plugin, one);
    outerStart = outer.StartTick();
    {
      const TForeignCall inner(TForeignKind::fkPreviewHandler, handler, two);
      EXPECT_GE(inner.StartTick(), outerStart);
    }
  }
  SetForeignCallListener(nullptr);
  { const TForeignCall unheard(TForeignKind::fkListerPlugin, plugin, one); }
  EXPECT_EQ(recorder.Seen,
            (std::vector<std::wstring>{L"a.wlx 1.txt", L"{h} 2.txt", L"a.wlx 1.txt", L"-"}));
}

// A message that the loop hands to a viewer's window in one of our forms, or to a window
// inside it, runs that viewer's code: it is marked as a call of that viewer, whichever viewer
// shows the file (a handler's window over the plugin's hidden one, or a picture), and
// nothing else is.
TEST(ForeignCall, ADispatchToAViewersWindowIsACallOfThatViewer) {
  TApplication application;
  MarkForeignDispatches(application);
  TForm form(nullptr, L"TForeignDispatchTestForm");
  form.HandleNeeded();
  struct TWindow {
    HWND Handle;
    ~TWindow() { DestroyWindow(Handle); }
  };
  const auto child = [](HWND parent) {
    return CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr,
                           nullptr);
  };
  const TWindow pluginWindow{child(form.Handle())}, handlerHost{child(form.Handle())},
      loose{child(form.Handle())};
  const TWindow inPlugin{child(pluginWindow.Handle)}, inHandler{child(handlerHost.Handle)};
  const TWindow alone{CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                      nullptr, nullptr)};
  ASSERT_TRUE(inPlugin.Handle && inHandler.Handle && loose.Handle && alone.Handle);
  TRecorder recorder;
  SetForeignCallListener(&recorder);
  const auto post = [&](HWND to) {
    PostMessageW(to, WM_APP, 0, 0);
    application.ProcessMessages();
  };

  post(inPlugin.Handle);  // no viewer is listed
  {
    TForeignViewer plugin(TForeignKind::fkListerPlugin, L"a.wlx");
    plugin.SetFile(L"1.txt");
    plugin.SetWindow(pluginWindow.Handle);
    post(inPlugin.Handle);  // a picture shows the file: the plugin's window is still the plugin's
    TForeignViewer handler(TForeignKind::fkPreviewHandler, L"{h}");
    handler.SetFile(L"2.gbfile");
    handler.SetWindow(handlerHost.Handle);
    post(inPlugin.Handle);
    post(pluginWindow.Handle);
    post(inHandler.Handle);
    post(loose.Handle);
    post(alone.Handle);
    post(form.Handle());
  }
  post(inPlugin.Handle);  // the plugin is gone
  SetForeignCallListener(nullptr);
  EXPECT_EQ(recorder.Seen,
            (std::vector<std::wstring>{L"a.wlx 1.txt", L"-", L"a.wlx 1.txt", L"-", L"a.wlx 1.txt",
                                       L"-", L"{h} 2.gbfile", L"-"}));
}

TEST(WatchBoard, IsSharedThroughItsHandleAndRefusesAnyOtherHandleWithoutClosingIt) {
  TWatchBoard board;
  ASSERT_TRUE(board.Valid());
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), board.Section(), GetCurrentProcess(), &copy, 0,
                              FALSE, DUPLICATE_SAME_ACCESS));
  {
    TWatchBoard other(copy);
    ASSERT_TRUE(other.Valid());
    other->Heartbeat = 41;
    CopyToBoard(other->Call.File, L"C:\\seen.txt");
  }
  EXPECT_EQ(board->Heartbeat, 41);
  EXPECT_EQ(FromBoard(board->Call.File), L"C:\\seen.txt");

  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  {
    TWatchBoard notABoard(event);
    EXPECT_FALSE(notABoard.Valid());
  }
  EXPECT_TRUE(SetEvent(event)) << "the handle was closed";
  CloseHandle(event);
  EXPECT_FALSE(TWatchBoard(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7FFC))).Valid());
}

TEST(WatchBoard, CutsTextToTheFieldAndReadsAFieldWithoutATerminator) {
  wchar_t field[4];
  CopyToBoard(field, L"abcdef");
  EXPECT_EQ(FromBoard(field), L"abc");
  const wchar_t full[3] = {L'x', L'y', L'z'};
  EXPECT_EQ(FromBoard(full), L"xyz");
}

// A handler class registered with a name, in the machine's classes (where Wine's
// HKEY_CLASSES_ROOT reads), removed at the end.
class TNamedHandler {
 public:
  static constexpr wchar_t kClassId[] = L"{5C3E0B1A-7D2F-4A6E-8B19-3F0C2D4E6A7B}";
  static constexpr wchar_t kName[] = L"Named Preview Handler";
  TNamedHandler() {
    EXPECT_EQ(
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, Key().c_str(), nullptr, REG_SZ, kName, sizeof kName),
        ERROR_SUCCESS);
  }
  ~TNamedHandler() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, Key().c_str()); }

 private:
  static std::wstring Key() { return std::wstring(L"Software\\Classes\\CLSID\\") + kClassId; }
};

// A codec registered as WIC lists it: its name in FriendlyName, no default value.
class TFriendlyCodec {
 public:
  static constexpr wchar_t kClassId[] = L"{5C3E0B1A-7D2F-4A6E-8B19-3F0C2D4E6A7C}";
  static constexpr wchar_t kName[] = L"Friendly Codec";
  TFriendlyCodec() {
    EXPECT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, Key().c_str(), L"FriendlyName", REG_SZ, kName,
                              sizeof kName),
              ERROR_SUCCESS);
  }
  ~TFriendlyCodec() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, Key().c_str()); }

 private:
  static std::wstring Key() { return std::wstring(L"Software\\Classes\\CLSID\\") + kClassId; }
};

TEST(Incident, NamesTheViewerTheFileAndHangOrCrash) {
  struct TCase {
    TIncidentKind Kind;
    TForeignKind Viewer;
    const wchar_t* Name;
    const wchar_t* File;
    uint32_t Code;
    const wchar_t* Module;
    const wchar_t* Said;
    const wchar_t* Restart;
  };
  const TCase cases[] = {
      {TIncidentKind::ikHang, TForeignKind::fkListerPlugin, L"C:\\p\\Slow.wlx64", L"C:\\d\\a.txt",
       0, L"",
       L"Glintbox stopped responding in the Lister plugin \"Slow.wlx64\" while it showed "
       L"\"a.txt\".",
       L" It was started again without the plugin."},
      {TIncidentKind::ikCrash, TForeignKind::fkPreviewHandler, L"{1234}", L"C:\\d\\b.pdf",
       EXCEPTION_STACK_OVERFLOW, L"",
       L"Glintbox crashed (Stack overflow) in the preview handler {1234} while it showed "
       L"\"b.pdf\".",
       L" It was started again without that handler for \".pdf\" files."},
      {TIncidentKind::ikCrash, TForeignKind::fkNone, L"", L"", 0xE0001234u, L"C:\\w\\codec.dll",
       L"Glintbox crashed (exception E0001234) in \"codec.dll\".", L" It was started again."},
      {TIncidentKind::ikHang, TForeignKind::fkTextView, L"Scintilla", L"C:\\d\\huge.sql", 0, L"",
       L"Glintbox stopped responding in the text view while it showed \"huge.sql\".",
       L" It was started again without colours for \".sql\" files."},
      {TIncidentKind::ikCrash, TForeignKind::fkListerPlugin, L"C:\\p\\Deep.wlx", L"", 0, L"",
       L"Glintbox crashed (its window's thread ended) in the Lister plugin \"Deep.wlx\".",
       L" It was started again without the plugin."},
      {TIncidentKind::ikCrash, TForeignKind::fkPreviewHandler, TNamedHandler::kClassId,
       L"C:\\d\\c.gbnamed", 0xC0000374u, L"",
       L"Glintbox crashed (Heap corruption) in the preview handler \"Named Preview Handler\" "
       L"{5C3E0B1A-7D2F-4A6E-8B19-3F0C2D4E6A7B} while it showed \"c.gbnamed\".",
       L" It was started again without that handler for \".gbnamed\" files."},
      {TIncidentKind::ikCrash, TForeignKind::fkCodec, TNamedHandler::kClassId, L"C:\\d\\e.gbpic",
       0xC0000602u, L"",
       L"Glintbox crashed (exception C0000602) in the codec \"Named Preview Handler\" "
       L"{5C3E0B1A-7D2F-4A6E-8B19-3F0C2D4E6A7B} while it decoded \"e.gbpic\".",
       L" It was started again without that codec for \".gbpic\" files."},
      {TIncidentKind::ikCrash, TForeignKind::fkCodec, TFriendlyCodec::kClassId, L"C:\\d\\h.gbwic",
       kFailFast, L"",
       L"Glintbox crashed (Stack buffer overrun or fail-fast) in the codec \"Friendly Codec\" "
       L"{5C3E0B1A-7D2F-4A6E-8B19-3F0C2D4E6A7C} while it decoded \"h.gbwic\".",
       L" It was started again without that codec for \".gbwic\" files."},
      {TIncidentKind::ikCrash, TForeignKind::fkCodec, L"libjpeg-turbo", L"C:\\d\\f.jpg",
       EXCEPTION_ACCESS_VIOLATION, L"",
       L"Glintbox crashed (Access violation) in the codec \"libjpeg-turbo\" while it decoded "
       L"\"f.jpg\".",
       L" It was started again without that codec for \".jpg\" files."},
      {TIncidentKind::ikCrash, TForeignKind::fkCard, L"", L"C:\\d\\g.gbicon", kHeapCorruption, L"",
       L"Glintbox crashed (Heap corruption) in the shell while it looked up the icon and type of "
       L"\"g.gbicon\".",
       L" It was started again without the shell's icons and type names for \".gbicon\" files."},
      {TIncidentKind::ikCrash, TForeignKind::fkCard, L"program", L"C:\\d\\k.dll", kHeapCorruption,
       L"",
       L"Glintbox crashed (Heap corruption) in the reader of the program card while it read "
       L"\"k.dll\".",
       L" It was started again without the program card for \".dll\" files."},
      {TIncidentKind::ikHang, TForeignKind::fkArchive, L"libarchive", L"C:\\d\\old.rar", 0, L"",
       L"Glintbox stopped responding in the archive reader while it read \"old.rar\".",
       L" It was started again without reading \".rar\" files as archives."},
  };
  const TNamedHandler named;
  const TFriendlyCodec friendly;
  for (const TCase& c : cases) {
    auto board = std::make_unique<TBoard>();
    board->Incident = c.Kind;
    board->IncidentCode = c.Code;
    board->IncidentViewer.Kind = c.Viewer;
    CopyToBoard(board->IncidentViewer.Viewer, c.Name);
    CopyToBoard(board->IncidentViewer.File, c.File);
    CopyToBoard(board->IncidentModule, c.Module);
    EXPECT_EQ(Utf16ToUtf8(DescribeIncident(*board)), Utf16ToUtf8(c.Said));
    EXPECT_EQ(Utf16ToUtf8(DescribeRestart(*board)), Utf16ToUtf8(std::wstring(c.Said) + c.Restart));
  }
}

// A registration of a handler for two extensions, in the machine's classes (where Wine's
// HKEY_CLASSES_ROOT reads), removed at the end.
class TTwoExtensions {
 public:
  static constexpr wchar_t kClassId[] = L"{6B3F0C2E-5D1A-4C7E-9A41-2F8E7D6C5B4A}";
  TTwoExtensions() {
    for (const wchar_t* ext : {L".gbskipone", L".gbskiptwo"}) {
      const std::wstring key = std::wstring(L"Software\\Classes\\") + ext +
                               L"\\shellex\\{8895b1c6-b41f-4c1c-a562-0d564250836f}";
      EXPECT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, REG_SZ, kClassId,
                                sizeof kClassId),
                ERROR_SUCCESS);
    }
  }
  ~TTwoExtensions() {
    for (const wchar_t* ext : {L".gbskipone", L".gbskiptwo"})
      RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(L"Software\\Classes\\") + ext).c_str());
  }
};

TEST(SkippedHandler, IsNotUsedForTheExtensionItFailedOnAndStillForOthers) {
  const TTwoExtensions registered;
  ASSERT_EQ(GetPreviewGUIDStr(L"C:\\a.gbskipone"), TTwoExtensions::kClassId);
  // As the board carries it: the extension as the file had it, the CLSID in any case.
  SkipPreviewHandler(L".GBSKIPONE", L"{6b3f0c2e-5d1a-4c7e-9a41-2f8e7d6c5b4a}");
  EXPECT_EQ(GetPreviewGUIDStr(L"C:\\a.gbskipone"), L"");
  EXPECT_FALSE(THostPreviewHandler::CanPreview(L"C:\\b.gbskipone"));
  EXPECT_EQ(GetPreviewGUIDStr(L"C:\\a.gbskiptwo"), TTwoExtensions::kClassId);
  EXPECT_TRUE(THostPreviewHandler::CanPreview(L"C:\\b.gbskiptwo"));
}

__attribute__((noinline)) void RaiseSoftware(DWORD code) { RaiseException(code, 0, 0, nullptr); }

// Without a watcher, a fault that nothing caught goes on to the system's own report, as it
// would without us: the last chance neither records it nor ends the process. A watcher that
// has ended is no watcher either.
TEST(LastChance, WithoutAWatcherTheFaultGoesOnToTheSystem) {
  auto board = std::make_unique<TBoard>();
  TLastChance lastChance(*board);
  CONTEXT context{};
  RtlCaptureContext(&context);
  EXCEPTION_RECORD record{};
  record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  record.ExceptionAddress = reinterpret_cast<void*>(context.Rip);
  EXCEPTION_POINTERS pointers{&record, &context};
  EXPECT_EQ(LastChanceFilter(&pointers), EXCEPTION_CONTINUE_SEARCH);

  TKernelHandle ended(CreateThread(
      nullptr, 0, [](void*) -> DWORD { return 0; }, nullptr, 0, nullptr));
  ASSERT_EQ(WaitForSingleObject(ended.Get(), 10000), WAIT_OBJECT_0);
  lastChance.SetWatcher(std::move(ended));
  EXPECT_EQ(LastChanceFilter(&pointers), EXCEPTION_CONTINUE_SEARCH);
  EXPECT_EQ(board->Faulted, 0);
}

// An exception raised through the system (as a runtime raises a C++ exception or a corrupt
// heap for the code that caused it) is put down to the raiser's module, and the modules of
// the code on the stack go on the board without the system's own.
TEST(LastChance, RecordsTheRaiserAndTheModulesOnTheStack) {
  static TBoard* target = nullptr;
  auto board = std::make_unique<TBoard>();
  target = board.get();
  constexpr DWORD kCode = 0xE0424243;
  const PVOID handler = AddVectoredExceptionHandler(1, [](EXCEPTION_POINTERS* p) -> LONG {
    if (p->ExceptionRecord->ExceptionCode != kCode) return EXCEPTION_CONTINUE_SEARCH;
    RecordFault(*target, *p);
    return EXCEPTION_CONTINUE_EXECUTION;
  });
  ASSERT_TRUE(handler);
  RaiseSoftware(kCode);
  RemoveVectoredExceptionHandler(handler);

  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  EXPECT_EQ(board->Faulted, 1);
  EXPECT_EQ(board->FaultThreadId, GetCurrentThreadId());
  EXPECT_EQ(board->FaultCode, kCode);
  EXPECT_EQ(Utf16ToUtf8(FromBoard(board->FaultModule)), Utf16ToUtf8(exe));
  EXPECT_EQ(ModuleOfAddress(reinterpret_cast<void*>(board->FaultAddress)),
            GetModuleHandleW(nullptr));
  ASSERT_GE(board->FaultModuleCount, 1u);
  EXPECT_EQ(board->FaultModules[0], reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr)));
  for (uint32_t i = 0; i < board->FaultModuleCount; ++i)
    for (const wchar_t* system : {L"ntdll.dll", L"kernelbase.dll", L"kernel32.dll"})
      EXPECT_NE(board->FaultModules[i], reinterpret_cast<uintptr_t>(GetModuleHandleW(system)))
          << Utf16ToUtf8(system);
}

// A step on a thread of ours holds a place of the marks, with its thread, for as long as it
// runs; the places can be the board's, and a step that finds none free is simply not marked.
TEST(ThreadStep, MarksTheStepWithItsThreadWhileItRuns) {
  auto board = std::make_unique<TBoard>();
  SetThreadMarkPlaces(board->Threads);
  struct TRun {
    TKernelHandle Entered{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    TKernelHandle Leave{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    DWORD Thread = 0;
  } run;
  const TKernelHandle thread(CreateThread(
      nullptr, 0,
      [](void* context) -> DWORD {
        auto& r = *static_cast<TRun*>(context);
        r.Thread = GetCurrentThreadId();
        {
          const TThreadStep step(TForeignKind::fkCodec, L"{codec}", L"C:\\d\\a.gbpic");
          SetEvent(r.Entered.Get());
          WaitForSingleObject(r.Leave.Get(), 10000);
        }
        return 0;
      },
      &run, 0, nullptr));
  ASSERT_TRUE(thread);
  ASSERT_EQ(WaitForSingleObject(run.Entered.Get(), 10000), WAIT_OBJECT_0);
  const TThreadMark* mark = nullptr;
  for (const TThreadMark& m : board->Threads)
    if (m.ThreadId) mark = &m;
  ASSERT_TRUE(mark);
  EXPECT_EQ(static_cast<DWORD>(mark->ThreadId), run.Thread);
  EXPECT_EQ(mark->Kind, TForeignKind::fkCodec);
  EXPECT_EQ(FromBoard(mark->Viewer), L"{codec}");
  EXPECT_EQ(FromBoard(mark->File), L"C:\\d\\a.gbpic");
  {
    // More steps than places: those without one go unmarked, and the one running keeps its.
    std::vector<std::unique_ptr<TThreadStep>> more;
    for (size_t i = 0; i < kThreadMarkPlaces + 2; ++i)
      more.push_back(std::make_unique<TThreadStep>(TForeignKind::fkCard, L"", L"x"));
    EXPECT_EQ(static_cast<DWORD>(mark->ThreadId), run.Thread);
  }
  SetEvent(run.Leave.Get());
  ASSERT_EQ(WaitForSingleObject(thread.Get(), 10000), WAIT_OBJECT_0);
  for (const TThreadMark& m : board->Threads) EXPECT_EQ(m.ThreadId, 0);
  SetThreadMarkPlaces(nullptr);
  EXPECT_NE(ThreadMarkPlaces(), board->Threads);
}

// Whom the watcher puts an incident down to, from the board as the process left it.
TEST(Incident, IsPutDownToTheStepOnTheFaultingThreadOrElseTheCallRunning) {
  constexpr uint32_t kMain = 100, kDecoding = 200, kOther = 300;
  struct TCase {
    const char* Name;
    TIncidentKind Kind;
    bool Faulted;
    uint32_t FaultThread;
    bool CallActive;
    bool PluginOnStack;
    std::optional<TForeignKind> Expected;
  };
  const TCase cases[] = {
      {"a fault on the decoding thread is the codec's, not the plugin's call",
       TIncidentKind::ikCrash, true, kDecoding, true, false, TForeignKind::fkCodec},
      {"a fault on an unmarked thread of ours is nobody's", TIncidentKind::ikCrash, true, kOther,
       true, false, std::nullopt},
      {"a fault on the user-interface thread is the call's", TIncidentKind::ikCrash, true, kMain,
       true, false, TForeignKind::fkListerPlugin},
      {"a viewer's code on the faulting stack comes first", TIncidentKind::ikCrash, true, kDecoding,
       false, true, TForeignKind::fkPreviewHandler},
      {"an end with no report is the step that began last", TIncidentKind::ikCrash, false, 0, true,
       false, TForeignKind::fkCodec},
      {"a hang is the call's whatever runs beside it", TIncidentKind::ikHang, false, 0, true, false,
       TForeignKind::fkListerPlugin},
      {"a hang with no call running is nobody's", TIncidentKind::ikHang, false, 0, false, false,
       std::nullopt},
  };
  for (const TCase& c : cases) {
    auto board = std::make_unique<TBoard>();
    board->MainThreadId = kMain;
    board->Call.Kind = TForeignKind::fkListerPlugin;
    CopyToBoard(board->Call.Viewer, L"C:\\p\\a.wlx");
    // A codec written off as hung long ago still holds its mark.
    board->Threads[0].ThreadId = kOther + 1;
    board->Threads[0].Kind = TForeignKind::fkCard;
    board->Threads[0].StartTick = 1000;
    board->Threads[1].ThreadId = kDecoding;
    board->Threads[1].StartTick = 5000;
    board->Threads[1].Kind = TForeignKind::fkCodec;
    CopyToBoard(board->Threads[1].Viewer, L"{codec}");
    CopyToBoard(board->Threads[1].File, L"C:\\d\\a.gbpic");
    board->LiveCount = 1;
    board->Live[0].Viewer.Kind = TForeignKind::fkPreviewHandler;
    board->Live[0].Module = 0x7000;
    board->Faulted = c.Faulted;
    board->FaultThreadId = c.FaultThread;
    board->FaultModuleCount = c.PluginOnStack ? 1 : 0;
    board->FaultModules[0] = 0x7000;
    const std::optional<TBoardViewer> culprit = Culprit(*board, c.Kind, c.CallActive);
    ASSERT_EQ(culprit.has_value(), c.Expected.has_value()) << c.Name;
    if (!culprit) continue;
    EXPECT_EQ(culprit->Kind, *c.Expected) << c.Name;
    if (culprit->Kind == TForeignKind::fkCodec) {
      EXPECT_EQ(FromBoard(culprit->Viewer), L"{codec}") << c.Name;
      EXPECT_EQ(FromBoard(culprit->File), L"C:\\d\\a.gbpic") << c.Name;
    }
  }
}

TEST(SetAside, LeavesTheStepOutForItsExtensionOnlyAndACodecForItselfOnly) {
  SetStepAside(TForeignKind::fkCodec, L"{AB12}", L".GbAsideA");
  SetStepAside(TForeignKind::fkCard, L"", L".gbasideb");
  EXPECT_TRUE(StepSetAside(TForeignKind::fkCodec, L"{ab12}", L"C:\\d\\x.gbasidea"));
  EXPECT_FALSE(StepSetAside(TForeignKind::fkCodec, L"{CD34}", L"C:\\d\\x.gbasidea"));
  EXPECT_FALSE(StepSetAside(TForeignKind::fkCodec, L"{AB12}", L"C:\\d\\x.gbasideb"));
  EXPECT_FALSE(StepSetAside(TForeignKind::fkCard, L"", L"C:\\d\\x.gbasidea"));
  EXPECT_TRUE(StepSetAside(TForeignKind::fkCard, L"", L"C:\\d\\y.GBASIDEB"));
}

// A file with nothing to read shows as a card: with the shell's type name and icon, unless
// the shell's part is set aside for files of its kind.
TEST(SetAside, ACardOfAKindSetAsideComesWithoutTheShellsIconAndTypeName) {
  SetStepAside(TForeignKind::fkCard, L"", L".gbnoshell");
  wchar_t temp[MAX_PATH + 1];
  const std::wstring folder(temp, GetTempPathW(MAX_PATH + 1, temp));
  const std::wstring prefix = folder + L"glint-card-" + std::to_wstring(GetCurrentProcessId());
  TTextReader reader;
  for (const wchar_t* ext : {L".gbshell", L".gbnoshell"}) {
    const std::wstring path = prefix + ext;
    CloseHandle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    std::optional<TFileCard> card;
    reader.OnPiece = [&card](const std::wstring&, TTextPiece& piece) {
      if (piece.Kind == TTextPiece::pkCard) card = piece.Card;
    };
    reader.Read(path);
    const ULONGLONG end = GetTickCount64() + 10000;
    while (!card && GetTickCount64() < end) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      EndMessagePass();
    }
    DeleteFileW(path.c_str());
    ASSERT_TRUE(card) << Utf16ToUtf8(ext);
    const bool shell = std::wstring(ext) == L".gbshell";
    EXPECT_EQ(!card->TypeName.empty(), shell) << Utf16ToUtf8(card->TypeName);
    EXPECT_EQ(card->Icon != nullptr, shell) << Utf16ToUtf8(ext);
  }
}

}  // namespace
}  // namespace glint
