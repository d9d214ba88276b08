// The pictures that our own decoders take where WIC declines (WebP, PSD, TGA, HDR, PNM,
// camera RAW previews), in the main window beside a host stand-in: each drawn where the fit
// says, to the pixel, with Image Info naming its decoder; and nothing left behind by many
// updates through them.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "info/ImageInfoRows.h"
#include "lister/WlxTestSupport.h"
#include "picture/PictureFit.h"
#include "platform/Handles.h"
#include "platform/TextConv.h"
#include "preview/FixtureRegistration.h"

namespace glint::testing {
namespace {

std::wstring Picture(const char* name) {
  return Utf8ToUtf16(GLINTBOX_TEST_PICTURES) + L"\\" + Utf8ToUtf16(name);
}

// Starts the host for every test and gives them one step that takes a picture from the order to
// the screen.
class OwnFormatsView : public TMainFormFixture {
 protected:
  void SetUp() override {
    TMainFormFixture::SetUp();
    StartHost();
  }
  // Decoding may outlast the refresh, so this pumps until no picture is pending, for at most 10
  // seconds, and then a little longer so that the result gets painted.
  void Highlight(const std::wstring& path) {
    Order("highlight " + Utf16ToUtf8(path));
    frmMain->actRefresh.Execute();
    PumpUntil([] { return !frmMain->PicturePending(); }, 10000);
    PumpFor(30);
  }
  HWND Box() const { return frmMain->pbxPicture.Handle(); }
};

// Takes the colour at the middle of the expected rectangle, then looks for the bounds of that
// colour in the captured box. A picture that is shifted or wrongly scaled moves an edge by more
// than the one pixel allowed.
TEST_F(OwnFormatsView, EachFormatIsDrawnWhereTheFitSaysAndImageInfoNamesItsDecoder) {
  struct TCase {
    const char* Name;
    int Width, Height;  // as shown
    // Compared as a prefix, so "libjpeg-turbo at " accepts any scale after it.
    const wchar_t* DecodedBy;
  };
  const TCase cases[] = {
      {"own-lossy.webp", 1600, 800, L"libwebp, scaled by its codec"},
      {"own-lossless.webp", 800, 1600, L"libwebp, scaled by its codec"},
      {"own-8bit.psd", 1600, 800, L"stb_image at full size"},
      {"own.psb", 1600, 800, L"stb_image at full size"},
      {"own-rle.tga", 1600, 800, L"stb_image at full size"},
      {"own.hdr", 1600, 800, L"stb_image at full size"},
      {"own.ppm", 1600, 800, L"stb_image at full size"},
      {"own-turned.nef", 1600, 2400, L"libjpeg-turbo at "},
      {"own-thumb.psd", 160, 80, L"libjpeg-turbo at full size"},
  };
  frmMain->actViewImageInfo.Execute();
  for (const TCase& c : cases) {
    Highlight(Picture(c.Name));
    ASSERT_TRUE(IsWindowVisible(Box())) << c.Name;
    const RECT want = FitPictureRect(frmMain->pbxPicture.ClientWidth(),
                                     frmMain->pbxPicture.ClientHeight(), c.Width, c.Height);
    const TWindowCapture capture(frmMain->Handle());
    const COLORREF colour =
        capture.At(Box(), (want.left + want.right) / 2, (want.top + want.bottom) / 2);
    const RECT got = capture.BoundsOf(Box(), colour, 12);
    EXPECT_NEAR(got.left, want.left, 1) << c.Name;
    EXPECT_NEAR(got.top, want.top, 1) << c.Name;
    EXPECT_NEAR(got.right, want.right, 1) << c.Name;
    EXPECT_NEAR(got.bottom, want.bottom, 1) << c.Name;
    // Stays empty if there is no such row, and then the prefix check fails.
    std::wstring decodedBy;
    for (const auto& [label, value] : ImageInfoRows(TfrmImageInfo::igPicture))
      if (label == L"Decoded by") decodedBy = value;
    EXPECT_EQ(decodedBy.rfind(c.DecodedBy, 0), 0u) << c.Name << ": " << Utf16ToUtf8(decodedBy);
  }
  EXPECT_TRUE(FReported.empty());
}

// The list mixes formats with a corrupt file and a plain text, so that failed decoding and the
// change between picture and text are repeated too.
TEST_F(OwnFormatsView, AThousandUpdatesThroughTheNewFormatsLeaveNothingBehind) {
  const std::vector<std::wstring> files = {
      Picture("own-lossy.webp"),  Picture("own-anim.webp"),
      Picture("own-8bit.psd"),    Picture("own-thumb.psd"),
      Picture("own-rle.tga"),     Picture("own-light.hdr"),
      Picture("own.pgm"),         Picture("own-turned.nef"),
      Picture("corrupt-own.hdr"), MakeFile(L"between.txt", "text\n")};
  auto update = [&](int i) {
    Order("highlight " + Utf16ToUtf8(files[static_cast<size_t>(i) % files.size()]));
    frmMain->actRefresh.Execute();
    PumpUntil([] { return !frmMain->PicturePending(); }, 10000);
  };
  // Five rounds through the ten files first, so that what is allocated once and kept does not
  // count as a leak.
  for (int i = 0; i < 50; ++i) update(i);
  const size_t memory = wlxtest::WorkingSet(), handles = wlxtest::HandleCount();
  for (int i = 0; i < 1000; ++i) update(i);
  // The 1000 updates show each file a hundred times. A growth of 4 MiB is about 4 KB an update, so
  // a single decoded picture left behind each time would go far beyond it.
  EXPECT_LT(wlxtest::WorkingSet(), memory + 4 * 1024 * 1024)
      << "working set " << memory << " -> " << wlxtest::WorkingSet();
  // Two handles of slack for the whole run: one lost per round would already add up to a hundred.
  EXPECT_LE(wlxtest::HandleCount(), handles + 2) << handles << " -> " << wlxtest::HandleCount();
  EXPECT_TRUE(FReported.empty());
}

}  // namespace
}  // namespace glint::testing
