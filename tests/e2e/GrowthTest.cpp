// Nothing grows: Glintbox.exe follows over a thousand pamphlet updates while its memory,
// handles and GDI and USER objects stay flat. Wine 8 reports no handle, GDI or USER counts
// and no private bytes; there the handles are counted in the system's handle table, the
// windows one by one, and the memory and open files read as Linux sees them.
#include <windows.h>

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/F_Main.h"
#include "e2e/E2EFixture.h"

namespace glint::e2e {
namespace {

// The program polls every 100 ms; changes that come faster than it reads are partly
// skipped, so the stand-in makes three for each update that the test waits for. The two
// between are pictures (JPEGs of every kind among them), of which most are cancelled while
// they decode, and files that cannot be decoded; the one waited for goes to our own viewer in
// turn as text, hex and cards (a folder, an empty file, a file that is gone).
constexpr int kChanges = 3900;
constexpr int kFollowEvery = 3;
// Pictures settle later than text: each one's first decode, the kept pictures and the heap
// that their threads leave behind; the warm point comes after several rounds of each. With
// eleven kinds of file the heap still grew by 1.2 MB up to change 2100 and by 0.5 MB more up
// to 5100, then by 8 kB from 3000 to 6000.
constexpr int kWarmUp = 1800;

// Growth from warm-up to the end that still counts as flat: a leak of 2 kB, one handle or
// one window per update would be far beyond these after 700 updates. The decoding threads
// leave Wine's heap a little larger now and then, not in step with the updates: +656 kB over
// these 2100 changes in one run, +508 kB over 6300 in another.
constexpr int64_t kMemorySlackKb = 1024;
constexpr int64_t kOpenFilesSlack = 8;
constexpr int64_t kHandleSlack = 20;
constexpr int64_t kGuiObjectSlack = 10;
constexpr int64_t kWindowSlack = 2;

int64_t Growth(uint64_t from, uint64_t to) {
  return static_cast<int64_t>(to) - static_cast<int64_t>(from);
}

// Compares a counter when it is reported, and says so when it is not.
void CheckFlat(const char* what, uint64_t warm, uint64_t end, int64_t slack, const char* unit) {
  if (warm == 0 && end == 0) {
    E2E_FIGURE("%-24s not reported (0 at both points)", what);
    return;
  }
  E2E_FIGURE("%-24s %llu -> %llu %s (%+lld)", what, static_cast<unsigned long long>(warm),
             static_cast<unsigned long long>(end), unit, static_cast<long long>(Growth(warm, end)));
  EXPECT_LE(Growth(warm, end), slack) << what << " grew";
}

using TGlintboxGrowth = TEndToEnd;

TEST_F(TGlintboxGrowth, NothingGrowsOverAThousandUpdates) {
  // The files for our own viewer, in a folder of this run.
  wchar_t temp[MAX_PATH] = L"";
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"glint-growth-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  CreateDirectoryW((folder + L"\\a folder").c_str(), nullptr);
  auto write = [&folder](const wchar_t* name, const std::string& bytes) {
    const std::wstring path = folder + L"\\" + name;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
  };
  std::string source;
  for (int i = 0; i < 2000; ++i) source += "int f" + std::to_string(i) + "() { return \"x\"; } // line\n";
  write(L"source.cpp", source);
  write(L"data.bin", std::string("\x7F" "ELF\0\0\0\0\1\2\3", 12) + std::string(100000, '\0'));
  write(L"empty.log", "");
  const std::vector<std::string> followed = {"source.cpp", "data.bin", "a folder", "empty.log",
                                             "gone.txt"};
  const std::string base = Utf16ToUtf8(folder) + "\\";
  standin::THostStandIn& host = StartHost("C:\\growth\\start.txt");
  TGlintbox& app = StartGlintbox();
  ASSERT_TRUE(app.WaitForMainWindow());
  ASSERT_TRUE(app.WaitForCaption(CaptionFor(L"start.txt")));

  std::unique_ptr<TLinuxProcess> unixSide;
  const std::vector<unsigned> pids = TLinuxProcess::FindByCommandLine(AppFolderAndName());
  if (pids.size() == 1) unixSide = std::make_unique<TLinuxProcess>(pids[0]);
  if (unixSide)
    E2E_FIGURE("Linux pid %u for Windows pid %lu", unixSide->Pid(),
               static_cast<unsigned long>(app.Pid()));
  else
    E2E_FIGURE("no Linux process for %s (%zu candidates)", AppFolderAndName().c_str(), pids.size());

  // Both points are taken the same way: the caption has caught up, then a short rest.
  auto sample = [&] {
    Sleep(300);
    return app.Usage(unixSide.get());
  };
  TUsage warm;
  TStopwatch clock;
  // JPEGs of every kind (libjpeg-turbo's), a 24-megapixel one that is mostly cancelled
  // mid-way, WIC's pictures, and files that nothing decodes.
  static const char* const kPictures[] = {
      "photo.jpg",     "broken.png", "portrait.jpg",          "solid.png",      "stripes.png",
      "framed.jpg",    "text.txt",   "kinds-progressive.jpg", "kinds-cmyk.jpg", "kinds-cut.jpg",
      "kinds-gray.jpg"};
  // Each picture shown once to the end, so that it is among the kept pictures before the warm
  // point: in the loop most decodes are cancelled, and one that first completes after the warm
  // point would count its kept pixels (3.3 MB for the photo) as growth.
  const HWND box = ChildById(app.MainWindow(), idPbxPicture);
  for (const char* picture : kPictures) {
    if (std::string(picture) == "broken.png" || std::string(picture) == "text.txt") continue;
    Highlight(host, "C:\\growth\\before.txt");
    ASSERT_TRUE(WaitUntil([&] { return !IsWindowVisible(box); }, 5000));
    Highlight(host, std::string(GLINTBOX_TEST_PICTURES) + "\\" + picture);
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(box) != FALSE; }, 10000)) << picture;
  }
  for (int i = 1; i <= kChanges; ++i) {
    const std::string name = followed[static_cast<size_t>(i / kFollowEvery) % followed.size()];
    if (i % kFollowEvery != 0)
      Highlight(host, std::string(GLINTBOX_TEST_PICTURES) + "\\" +
                          kPictures[static_cast<size_t>(i) % std::size(kPictures)]);
    else
      Highlight(host, base + name);
    if (i % kFollowEvery == 0) {
      ASSERT_TRUE(app.WaitForCaption(CaptionFor(Utf8ToUtf16(name)), 5000))
          << "the caption did not follow change " << i << "; " << app.Describe();
    }
    if (i == kWarmUp) warm = sample();
  }
  const double elapsedMs = clock.ElapsedMs();
  const TUsage end = sample();
  for (const wchar_t* name : {L"source.cpp", L"data.bin", L"empty.log"})
    DeleteFileW((folder + L"\\" + name).c_str());
  RemoveDirectoryW((folder + L"\\a folder").c_str());
  RemoveDirectoryW(folder.c_str());
  E2E_FIGURE("%d changes (two in three pictures) in %.1f s; the caption showed at least %d of them",
             kChanges, elapsedMs / 1000.0, kChanges / kFollowEvery);
  ASSERT_TRUE(app.Running());
  EXPECT_TRUE(app.Dialogs().empty()) << app.Describe();

  CheckFlat("working set", warm.WorkingSet / 1024, end.WorkingSet / 1024, kMemorySlackKb, "kB");
  CheckFlat("private bytes", warm.PrivateBytes / 1024, end.PrivateBytes / 1024, kMemorySlackKb,
            "kB");
  CheckFlat("handles", warm.Handles, end.Handles, kHandleSlack, "");
  CheckFlat("GDI objects", warm.GdiObjects, end.GdiObjects, kGuiObjectSlack, "");
  CheckFlat("USER objects", warm.UserObjects, end.UserObjects, kGuiObjectSlack, "");
  if (warm.TableHandles && end.TableHandles)
    CheckFlat("system handle table", *warm.TableHandles, *end.TableHandles, kHandleSlack, "");
  else
    E2E_FIGURE("%-24s not readable", "system handle table");
  CheckFlat("windows", warm.Windows, end.Windows, kWindowSlack, "");
  if (unixSide) {
    ASSERT_TRUE(warm.LinuxRssKb && end.LinuxRssKb && warm.LinuxDataKb && end.LinuxDataKb &&
                warm.LinuxOpenFiles && end.LinuxOpenFiles)
        << "cannot read Z:\\proc\\" << unixSide->Pid();
    CheckFlat("Linux VmRSS", *warm.LinuxRssKb, *end.LinuxRssKb, kMemorySlackKb, "kB");
    CheckFlat("Linux VmData", *warm.LinuxDataKb, *end.LinuxDataKb, kMemorySlackKb, "kB");
    CheckFlat("Linux open files", *warm.LinuxOpenFiles, *end.LinuxOpenFiles, kOpenFilesSlack, "");
  } else {
    // On Windows every counter is reported; without them and without Linux, nothing is measured.
    EXPECT_TRUE(end.PrivateBytes && end.Handles && end.GdiObjects)
        << "neither Windows nor Linux reports this process's resources";
  }
}

}  // namespace
}  // namespace glint::e2e
