// Another process that acts on a file as the user's file manager would, for the tests of
// the previewed file's sharing. Exit code: 0, or the system's error code.
//   PreviewFileOp delete <path> | rename <from> <to> | readwrite <path> | exclusive <path>
#include <windows.h>

#include <cwchar>

namespace {

DWORD Result(BOOL ok) { return ok ? 0 : GetLastError(); }

// Opens the file as an editor would (others may only read), reads it and appends a byte.
DWORD ReadWrite(const wchar_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  char byte = 0;
  DWORD count = 0;
  BOOL ok = ReadFile(file, &byte, 1, &count, nullptr);
  if (ok) ok = SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER;
  if (ok) ok = WriteFile(file, "\n", 1, &count, nullptr);
  const DWORD result = Result(ok);
  CloseHandle(file);
  return result;
}

// Opens the file with no sharing at all: only possible when nobody else holds it.
DWORD Exclusive(const wchar_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(file);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wcscmp(argv[1], L"delete") == 0) return Result(DeleteFileW(argv[2]));
  if (argc == 4 && std::wcscmp(argv[1], L"rename") == 0)
    return Result(MoveFileExW(argv[2], argv[3], 0));
  if (argc == 3 && std::wcscmp(argv[1], L"readwrite") == 0) return ReadWrite(argv[2]);
  if (argc == 3 && std::wcscmp(argv[1], L"exclusive") == 0) return Exclusive(argv[2]);
  return ERROR_INVALID_PARAMETER;
}
