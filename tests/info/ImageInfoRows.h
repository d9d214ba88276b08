#pragma once
// The Image Info window's rows as its list holds them, and the metadata rows of the camera
// that tests/picture/make-pictures.py writes into camera.jpg (and that the stand-in of WIC's
// query reader gives).
#include <string>
#include <utility>
#include <vector>

#include "info/F_ImageInfo.h"

namespace glint::testing {

using TRows = std::vector<std::pair<std::wstring, std::wstring>>;

// Label and value of each row of the group, in order.
inline TRows ImageInfoRows(int group) {
  TRows rows;
  for (const TListItem& item : frmImageInfo->lvwFields.Items())
    if (item.GroupID == group) rows.emplace_back(item.Caption, item.SubItems.at(0));
  return rows;
}

inline const TRows kCameraRows = {
    {L"Date taken", L"2021-05-01 14:03:22"},
    {L"Camera maker", L"Glintbox Optics"},
    {L"Camera model", L"Fixture One"},
    {L"Orientation", L"6 (rotated 90\u00B0 clockwise)"},
    {L"Exposure time", L"1/250 s"},
    {L"F-stop", L"f/2.8"},
    {L"Focal length", L"50 mm"},
    {L"GPS position", L"48\u00B0 51' 29.5\" N, 2\u00B0 17' 40.2\" E"},
};

}  // namespace glint::testing
