#pragma once
// Reaches the reader's private checksum and problem-list operations from the tests.
#include "sentinel/U_DadeSentinel2.h"

namespace glint {

struct TDadeSentinelFileTestAccess {
  static void UpdateChecksum(uint16_t& sum, uint8_t b) {
    TDadeSentinelFile::UpdateChecksum(sum, b);
  }
  static void UpdateChecksumBytes(uint16_t& sum, std::span<const uint8_t> bytes) {
    TDadeSentinelFile::UpdateChecksumBytes(sum, bytes);
  }
  static void AddProblem(TDadeSentinelFile& f, std::wstring msg) { f.AddProblem(std::move(msg)); }
  static void ClearProblem(TDadeSentinelFile& f) { f.ClearProblem(); }
};

}  // namespace glint
