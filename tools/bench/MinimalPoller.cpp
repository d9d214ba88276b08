// The least a sentinel follower can do, as a yardstick for Glintbox's idle CPU: read the
// first 14 bytes of "zbar.dat" at Glintbox's rate (two reads 100 ms apart per pass, the
// second followed at once by the first of the next) and sleep in between; nothing else.
//   MinimalPoller.exe <zbar.dat> <seconds>
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: MinimalPoller <zbar.dat> <seconds>\n");
    return 2;
  }
  HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "MinimalPoller: cannot open the sentinel file\n");
    return 1;
  }
  const ULONGLONG end = GetTickCount64() + 1000ull * static_cast<ULONGLONG>(_wtoi(argv[2]));
  unsigned char header[14];
  unsigned long long reads = 0;
  auto read = [&] {
    DWORD got = 0;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    ReadFile(file, header, sizeof header, &got, nullptr);
    ++reads;
  };
  while (GetTickCount64() < end) {
    read();
    Sleep(100);
    read();
  }
  CloseHandle(file);
  std::printf("minimal poller: %llu reads\n", reads);
  return 0;
}
