#pragma once
// The host stand-in's order language: the pamphlet it keeps and what each order line does
// to it. Portable; the Win32 program around it writes the files and keeps the window.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/PamphletEncoder.h"

namespace glint {

struct TOrderResult {
  std::string Answer;                            // one line, without its line end
  std::optional<std::vector<uint8_t>> Sentinel;  // new whole content of "zbar.dat"
  std::optional<std::vector<uint8_t>> PidFile;   // new whole content of "ztw.pid"
  uint32_t PauseMs = 0;                          // wait this long before the answer
  bool Quit = false;
};

class THostOrders {
 public:
  // keepsSentinel false: a host started without "/ZB"; orders that write zbar.dat fail.
  THostOrders(uint32_t hwnd, bool keepsSentinel);

  // Nothing for a blank line or a "#" comment; otherwise what the order does and its answer.
  std::optional<TOrderResult> Execute(std::string_view line);

  // The fields of the ready and info lines that do not change: "pid=..\thwnd=..\t..".
  void SetInfo(std::string pidHex, std::string sentinel, std::string folder);
  // prefix, then the info fields separated by tabs.
  std::string InfoLine(const std::string& prefix) const;

  const TPamphletFields& Fields() const { return FFields; }
  std::vector<uint8_t> Pamphlet() const { return EncodePamphlet(FFields); }
  bool KeepsSentinel() const { return FKeepsSentinel; }

 private:
  TOrderResult Set(std::string_view field, std::string_view value);
  TOrderResult Broken(std::string_view how);
  void NextSequence();
  TOrderResult Written(std::vector<uint8_t> bytes) const;

  TPamphletFields FFields;
  bool FKeepsSentinel;
  std::string FPidHex, FSentinel, FFolder;
};

// "1A 2b" or "1a2B" to bytes; blanks between pairs allowed. Raises std::invalid_argument.
std::vector<uint8_t> ParseHexBytes(std::string_view text);

}  // namespace glint
