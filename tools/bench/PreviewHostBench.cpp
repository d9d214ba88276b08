// Benchmark: the preview handler host on the test suite's recorder handler, registered in
// this Wine prefix for the run. For each initialisation (path, stream, shell item) and
// for a file without a handler, over the given rounds (default 100), it prints the median,
// mean, best and worst of:
//   first pixel  from the FileName assignment to the end of the handler's first paint
//   assignment   the FileName assignment alone (lookup, creation, initialisation, SetWindow)
//   free         freeing the host (Unload, the window, the release)
//   open+free    a host made, given its file, painted and freed
//   PreviewHostBench.exe [rounds]
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/preview/PreviewFixtureClasses.h"
#include "platform/Handles.h"
#include "platform/gui/Application.h"
#include "platform/gui/Form.h"
#include "preview/uHostPreview.h"

namespace glint {
namespace {

// Ends in a backslash, so a key relative to it, such as an extension or "CLSID\\...", is appended
// as it stands.
constexpr wchar_t kClasses[] = L"Software\\Classes\\";
// Goes straight after an extension; the default value of the resulting key holds the class id of
// that extension's preview handler.
constexpr wchar_t kShellEx[] = L"\\shellex\\{8895b1c6-b41f-4c1c-a562-0d564250836f}";

// Keeps the trailing backslash, so a file name can be appended directly:
// C:\bench\PreviewHostBench.exe gives C:\bench\.
std::wstring OwnFolder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

// Creates the key with any missing parents, or opens it if it exists. An empty name writes the
// key's default value, which is where COM looks for the server's path.
void SetValue(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY h = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kClasses + key).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                      nullptr, &h, nullptr) != ERROR_SUCCESS)
    throw std::runtime_error("cannot write HKLM\\Software\\Classes");
  TRegKey owner(h);
  // The size is in bytes and counts the terminating null: "Apartment" has 9 characters, so 20
  // bytes are written.
  RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// The recorder's classes, registered for the run and removed after.
class TRegistration {
 public:
  explicit TRegistration(const std::wstring& dll) {
    for (const fixture::TFixtureClass& c : fixture::kFixtureClasses) {
      const std::wstring server = L"CLSID\\" + std::wstring(c.ClassId) + L"\\InprocServer32";
      SetValue(server, L"", dll);
      SetValue(server, L"ThreadingModel", L"Apartment");
      SetValue(c.Extension + std::wstring(kShellEx), L"", c.ClassId);
    }
  }
  ~TRegistration() {
    // Deletes each extension's whole key, not just the values written above, so the fixture's
    // extensions must be ones that nothing else in the prefix uses.
    for (const fixture::TFixtureClass& c : fixture::kFixtureClasses) {
      RegDeleteTreeW(HKEY_LOCAL_MACHINE, (kClasses + std::wstring(c.Extension)).c_str());
      RegDeleteKeyW(HKEY_LOCAL_MACHINE, (kClasses + std::wstring(c.Extension)).c_str());
      // One level above the InprocServer32 key that the constructor filled, so the class key goes
      // with it.
      const std::wstring server = kClasses + (L"CLSID\\" + std::wstring(c.ClassId));
      RegDeleteTreeW(HKEY_LOCAL_MACHINE, server.c_str());
      RegDeleteKeyW(HKEY_LOCAL_MACHINE, server.c_str());
    }
  }
  // A copy's destructor would remove the keys while the original still relies on them.
  TRegistration(const TRegistration&) = delete;
  TRegistration& operator=(const TRegistration&) = delete;
};

// Takes performance counter ticks. At a frequency of 10,000,000 per second, a difference of 25,000
// ticks gives 2.5 ms.
double Ms(LONGLONG from, LONGLONG to) {
  static const LONGLONG frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  return static_cast<double>(to - from) * 1000.0 / static_cast<double>(frequency);
}

LONGLONG Now() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t.QuadPart;
}

// Takes its own copy because it sorts. With an even count the median is the upper of the two
// middle values: for 100 rounds, index 50, the 51st smallest.
void PrintFigure(const char* kind, const char* what, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  const double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size());
  std::printf("  %-10s %-12s median %7.3f ms  mean %7.3f  best %7.3f  worst %7.3f\n", kind, what,
              ms[ms.size() / 2], mean, ms.front(), ms.back());
}

std::wstring WriteSample(const std::wstring& folder, const std::wstring& name) {
  const std::wstring path = folder + name;
  TFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  if (!file) throw std::runtime_error("cannot write a sample file");
  const char text[] = "The first line of the sample\r\nand a second one\r\n";
  DWORD put = 0;
  // Leaves out the literal's terminating null, so the file holds text only.
  WriteFile(file.Get(), text, sizeof text - 1, &put, nullptr);
  return path;
}

using THost = std::unique_ptr<THostPreviewHandler, TComponentDeleter>;

// Keeps pointers into the fixture DLL and a reference to the form, so both must outlive it.
class TBench {
 public:
  TBench(HMODULE fixture, TForm& form)
      : FFirstPaint(reinterpret_cast<fixture::TFixtureFirstPaint>(
            reinterpret_cast<void*>(GetProcAddress(fixture, "GlintPreviewFixtureFirstPaint")))),
        FReset(reinterpret_cast<fixture::TFixtureReset>(
            reinterpret_cast<void*>(GetProcAddress(fixture, "GlintPreviewFixtureReset")))),
        FForm(form) {}

  void Run(const char* kind, const std::wstring& file, int rounds, bool handler) {
    std::vector<double> firstPixel, assignment, freeing, cycle;
    for (int i = 0; i < rounds + 5; ++i) {  // the first five warm up
      // PumpUntilPainted stops at the first nonzero time, so one left from the round before would
      // end the wait at once.
      FReset();
      const LONGLONG start = Now();
      THost host(new THostPreviewHandler(&FForm));
      host->SetParent(&FForm);
      host->SetAlign(TAlign::alClient);
      const LONGLONG assigning = Now();
      host->SetFileName(file);
      const LONGLONG assigned = Now();
      // UpdateWindow in PumpPaint sends a paint only when some area is invalid.
      host->Invalidate();
      const LONGLONG painted = handler ? PumpUntilPainted() : PumpPaint(*host);
      const LONGLONG freeingStart = Now();
      host.reset();
      const LONGLONG freed = Now();
      // Handles what the freeing left in the queue outside the timed spans, so it isn't charged to
      // the next round.
      Application->ProcessMessages();
      if (i < 5) continue;
      // The spans overlap. With start 0, assigning 1, assigned 4, painted and freeingStart 9 and
      // freed 11 ms, first pixel is 8, assignment 3, free 2 and open+free 11.
      firstPixel.push_back(Ms(assigning, painted));
      assignment.push_back(Ms(assigning, assigned));
      freeing.push_back(Ms(freeingStart, freed));
      cycle.push_back(Ms(start, freed));
    }
    PrintFigure(kind, handler ? "first pixel" : "text drawn", firstPixel);
    PrintFigure(kind, "assignment", assignment);
    PrintFigure(kind, "free", freeing);
    PrintFigure(kind, "open+free", cycle);
  }

 private:
  // Until the handler's window has finished its first paint: the time it did.
  LONGLONG PumpUntilPainted() {
    const ULONGLONG end = GetTickCount64() + 10000;
    while (!FFirstPaint()) {
      Application->ProcessMessages();
      // The paint may have happened during ProcessMessages; checking again here skips a needless
      // wait.
      if (FFirstPaint()) break;
      if (GetTickCount64() > end) throw std::runtime_error("the handler never painted");
      // Sleeps until a message arrives or 1 ms passes, so the loop neither spins nor misses a
      // paint that brings no message to this thread.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
    // Returns the time the fixture recorded, not the time the loop noticed it, so the wait above
    // adds nothing to the figure. It must come from the same counter as Now().
    return FFirstPaint();
  }

  // Without a handler the host draws its text itself, in the first paint.
  LONGLONG PumpPaint(THostPreviewHandler& host) {
    // Sends WM_PAINT directly to the window procedure, past the queue, so the paint is over when
    // it returns.
    UpdateWindow(host.Handle());
    return Now();
  }

  fixture::TFixtureFirstPaint FFirstPaint;
  fixture::TFixtureReset FReset;
  TForm& FForm;
};

// The order of the locals matters, as they are destroyed in reverse: form and application first,
// then the registry keys, the fixture module and finally the COM apartment.
int Main(int rounds) {
  TComApartment com;
  const std::wstring folder = OwnFolder();
  const std::wstring dll = folder + L"PreviewFixture.dll";
  TModuleHandle fixture(LoadLibraryW(dll.c_str()));
  if (!fixture) throw std::runtime_error("PreviewFixture.dll is not beside the benchmark");
  TRegistration registration(dll);

  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring samples = std::wstring(temp) + L"GlintPreviewBench\\";
  CreateDirectoryW(samples.c_str(), nullptr);

  TApplication application;
  application.Initialize();
  TForm form(nullptr, L"TPreviewBenchForm");
  form.SetClientSize(640, 480);
  // The form must be visible and its own first paint done before timing starts, as hidden windows
  // get no paint.
  form.Show();
  application.ProcessMessages();

  std::printf("Preview host on the recorder handler, %d rounds each after 5 to warm up:\n", rounds);
  TBench bench(fixture.Get(), form);
  bench.Run("path", WriteSample(samples, L"sample.gbfile"), rounds, true);
  bench.Run("stream", WriteSample(samples, L"sample.gbstream"), rounds, true);
  bench.Run("item", WriteSample(samples, L"sample.gbitem"), rounds, true);
  bench.Run("no handler", WriteSample(samples, L"sample.gbunregistered"), rounds, false);
  for (const wchar_t* name :
       {L"sample.gbfile", L"sample.gbstream", L"sample.gbitem", L"sample.gbunregistered"})
    DeleteFileW((samples + name).c_str());
  // Succeeds only on an empty folder, hence after the samples are deleted.
  RemoveDirectoryW(samples.c_str());
  return 0;
}

}  // namespace
}  // namespace glint

int wmain(int argc, wchar_t** argv) {
  try {
    // _wtoi gives 0 for text that isn't a number, so "abc" runs one round, as does "-5".
    return glint::Main(argc > 1 ? std::max(1, _wtoi(argv[1])) : 100);
  } catch (const glint::Exception& e) {
    std::fwprintf(stderr, L"PreviewHostBench: %ls\n", e.Message().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "PreviewHostBench: %s\n", e.what());
  }
  return 1;
}
