#pragma once
// The info windows made in this process beside a bare main form, with the actions they keep
// in step, readers of pamphlets held in memory, and the sentinel window's list read back as
// the user sees it.
#include <windows.h>

#include <gtest/gtest.h>

#include "common/Pump.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/PamphletEncoder.h"
#include "info/F_ImageInfo.h"
#include "info/F_Sentinel.h"
#include "info/ListViewProbe.h"
#include "platform/gui/Application.h"

namespace glint::testing {

inline constexpr wchar_t kSentinelPath[] = L"C:\\Program Files\\ZTreeWin\\zbar.dat";

// A reader that has just read these bytes as a new pamphlet.
std::unique_ptr<TDadeSentinelFile> ReaderOf(const std::vector<uint8_t>& bytes,
                                            const std::wstring& fileName = kSentinelPath);
// What a list view shows of a text: everything before its first U+0000.
std::wstring Displayed(const std::wstring& text);

enum class TListKind { WithoutGroups, WithGroups };

class TInfoWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  TListView& List() const { return frmInfoSentinel->lvwFields; }
  HWND ListWindow() const { return List().Handle(); }
  // Shows the window and puts a probe before its list that plays a system list view of
  // this kind; group view is then asked for again, as when the list's window is made.
  void UseList(TListKind kind);
  // The window's rows as the user sees them, grouped.
  TShown Shown() const { return ShownRows(ListWindow(), *FProbe); }
  // The rows of the list's model, in the same form, with their GroupID.
  std::vector<std::pair<int, TRow>> ModelRows() const;

  std::unique_ptr<TApplication> FApplication;
  TForm* FMain = nullptr;
  TAction FViewAction{nullptr, nullptr};
  TAction FImageInfoAction{nullptr, nullptr};
  std::unique_ptr<TListViewProbe> FProbe;
};

}  // namespace glint::testing
