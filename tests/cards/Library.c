/* A library with a few exports, which imports from two system libraries. */
#include <windows.h>

__attribute__((dllexport)) int First(void) { return GetTickCount() != 0; }
__attribute__((dllexport)) int Second(void) { return MessageBeep(0); }
__attribute__((dllexport)) int Third(void) { return 3; }
