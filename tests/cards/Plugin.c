/* A Lister plugin's entry points, never called by the card: its detect string is a constant,
   or (PLUGIN_BUILT_DETECT) made when asked, which only running it would tell. */
#include <windows.h>

__attribute__((dllexport)) HWND WINAPI ListLoad(HWND parent, char* file, int flags) {
  (void)parent, (void)file, (void)flags;
  return NULL;
}

__attribute__((dllexport)) void WINAPI ListGetDetectString(char* detect, int max) {
#ifdef PLUGIN_BUILT_DETECT
  /* Each character one above its own: the string itself is nowhere in the file. */
  static const char shifted[] = "FYU>#RRR#";
  int i = 0;
  for (; shifted[i] && i < max - 1; ++i) detect[i] = (char)(shifted[i] - 1);
  detect[i] = 0;
#else
  lstrcpynA(detect, "EXT=\"LOG\" | EXT=\"TRACE\"", max);
#endif
}
