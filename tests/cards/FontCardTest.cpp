// The card of a font: its facts read by our own reader, and the font drawn by itself,
// loaded for this process only; what a cut or refused font still tells.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cards/FontCard.h"
#include "cards/FontReader.h"
#include "platform/Handles.h"
#include "views/FactsView.h"

namespace glint::testing {
namespace {

// A missing file fails the test without stopping it: size and got stay zero, so the caller goes on
// with an empty vector.
std::vector<uint8_t> Bytes(const std::wstring& path) {
  TFileHandle file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(file) << "missing " << std::string(path.begin(), path.end());
  LARGE_INTEGER size{};
  GetFileSizeEx(file.Get(), &size);
  std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
  DWORD got = 0;
  ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  // Keeps only what was really read, so a short read leaves no zero bytes at the end that would
  // pass for font data.
  bytes.resize(got);
  return bytes;
}

// Wine maps drive Z: to the root of the Unix file system, so these two folders are the host's
// installed fonts, which must be there for the tests to pass. The fonts in kMade come from a
// folder that the build names.
const std::wstring kLiberation = L"Z:\\usr\\share\\fonts\\truetype\\liberation\\";
const std::wstring kWineFonts = L"Z:\\usr\\share\\wine\\fonts\\";
const std::wstring kMade = L"" GLINTBOX_TEST_FONTS L"\\";

// The source ends with this function, and callers often pass a temporary vector, yet they draw the
// card afterwards. A drawing must therefore hold all it needs by itself.
TFactsCard CardOf(const std::vector<uint8_t>& bytes) {
  TMemorySource source(bytes.data(), bytes.size());
  TFactsCard card;
  const std::atomic<bool> cancel{false};
  ReadFontCard(source, L"", card, cancel);
  return card;
}

// For messages only: each UTF-16 unit outside ASCII becomes one question mark, so a character made
// of a surrogate pair shows as two.
std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (wchar_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  return narrow;
}

// Dark pixels where the drawing paints itself on white, 600 pixels wide.
int InkOf(TFactsDrawing& drawing) {
  const HDC dc = CreateCompatibleDC(nullptr);
  const SIZE size = drawing.Extent(dc, 600, 96);
  BITMAPINFO info{};
  // The negative height puts the top row first in memory, and 32 bits a pixel make each row
  // exactly 600 values with no padding. The height is at least 1 because a bitmap of no height
  // cannot be made; for an empty drawing the counting loop then runs zero times and the ink is 0.
  info.bmiHeader = {
      sizeof(BITMAPINFOHEADER), 600, -std::max<LONG>(1, size.cy), 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  const TGdiObject bitmap(CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  const HGDIOBJ old = SelectObject(dc, bitmap.Get());
  const RECT box{0, 0, 600, size.cy};
  FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  drawing.Draw(dc, box, 96);
  // GDI may still hold drawing calls in its batch; without the flush the pixels could be read
  // before the text is in them.
  GdiFlush();
  int ink = 0;
  const auto* pixels = static_cast<const uint32_t*>(bits);
  // The low byte of a pixel is its blue part: 255 on the white ground and 0 in black text.
  // Smoothed edges count as ink once they are darker than half.
  for (LONG i = 0; i < 600 * size.cy; ++i) ink += (pixels[i] & 0xFF) < 0x80;
  // A bitmap cannot be deleted while a DC has it selected, so the old one goes back before the
  // bitmap object's destructor runs.
  SelectObject(dc, old);
  DeleteDC(dc);
  return ink;
}

TEST(FontCard, EachKindOfFontTellsItsFactsAndIsDrawn) {
  struct TCase {
    std::wstring File;
    std::vector<std::pair<std::wstring, std::wstring>> Rows;  // "" names the kind
  } cases[] = {
      {kLiberation + L"LiberationSans-Regular.ttf",
       {{L"", L"TrueType font"},
        {L"Family", L"Liberation Sans"},
        {L"Style", L"Regular"},
        {L"Outlines", L"TrueType"},
        {L"Scripts", L"Latin, Greek, Cyrillic"}}},
      {kLiberation + L"LiberationSerif-BoldItalic.ttf",
       {{L"Family", L"Liberation Serif"}, {L"Style", L"Bold Italic"}}},
      {kWineFonts + L"tahoma.ttf", {{L"", L"TrueType font"}, {L"Family", L"Tahoma"}}},
      {kMade + L"collection.ttc",
       {{L"", L"TrueType collection (2 faces)"},
        {L"Family", L"Liberation Sans"},
        {L"1", L"Liberation Sans"},
        {L"2", L"Liberation Serif Bold"}}},
      {kMade + L"packed.woff",
       {{L"", L"WOFF font (TrueType inside)"},
        {L"Family", L"Liberation Serif"},
        {L"Style", L"Bold"}}},
  };
  for (const TCase& c : cases) {
    const TFactsCard card = CardOf(Bytes(c.File));
    SCOPED_TRACE(Narrow(c.File) + "\n" + Narrow(card.Facts.Text(L"card")));
    EXPECT_TRUE(card.Facts.Problems.empty());
    for (const auto& [name, value] : c.Rows)
      EXPECT_EQ(name.empty() ? card.Facts.Kind : card.Facts.Value(name), value) << Narrow(name);
    // Only the presence of these two rows is checked, since their values change with the font
    // release that is installed.
    EXPECT_NE(card.Facts.Value(L"Glyphs"), L"");
    EXPECT_NE(card.Facts.Value(L"Version"), L"");
    ASSERT_TRUE(card.Drawing) << "drawn with the font itself";
    // A floor, not an exact count, as the number of dark pixels varies with the rasterizer and its
    // smoothing.
    EXPECT_GT(InkOf(*card.Drawing), 1000);
  }
}

TEST(FontCard, ARasterFontListsItsSizesAndIsDrawn) {
  const TFactsCard card = CardOf(Bytes(kWineFonts + L"sserife.fon"));
  SCOPED_TRACE(Narrow(card.Facts.Text(L"card")));
  EXPECT_EQ(card.Facts.Kind, L"Windows raster font");
  EXPECT_EQ(card.Facts.Value(L"Family"), L"MS Sans Serif");
  EXPECT_NE(card.Facts.Value(L"Sizes").find(L"pt ("), std::wstring::npos);
  ASSERT_TRUE(card.Drawing) << "drawn with the font itself";
  EXPECT_GT(InkOf(*card.Drawing), 500);
}

TEST(FontCard, ACutFontTellsWhatCouldBeReadAndWhyItIsNotDrawn) {
  const TFactsCard card = CardOf(Bytes(kMade + L"cut.ttf"));
  const std::wstring text = card.Facts.Text(L"card");
  SCOPED_TRACE(Narrow(text));
  EXPECT_EQ(card.Facts.Kind, L"TrueType font");
  EXPECT_NE(text.find(L"cut short"), std::wstring::npos);
  // The system may or may not load a font that is cut short. Both are accepted, but a card without
  // a drawing has to say so.
  if (!card.Drawing) {
    EXPECT_NE(text.find(L"Not drawn"), std::wstring::npos);
  }
}

// Names and a character map but no glyphs: the system will not have it, and the card says so
// under the facts it could read.
TEST(FontCard, AFontTheSystemRefusesShowsItsFactsAndSaysWhy) {
  const TFactsCard card = CardOf(Bytes(kMade + L"no-outlines.ttf"));
  const std::wstring text = card.Facts.Text(L"card");
  SCOPED_TRACE(Narrow(text));
  EXPECT_EQ(card.Facts.Value(L"Family"), L"Liberation Sans");
  EXPECT_EQ(card.Facts.Value(L"Scripts"), L"Latin, Greek, Cyrillic");
  EXPECT_FALSE(card.Drawing);
  // Stops the test here unless there is exactly one problem, as the next lines index the first
  // one.
  ASSERT_EQ(card.Facts.Problems.size(), 1u);
  EXPECT_TRUE(card.Facts.Problems[0].starts_with(L"Windows refused to load the font") ||
              card.Facts.Problems[0].starts_with(L"Windows loaded the font but does not give it"));
}

TEST(FontCard, ClaimsFontsBySignature) {
  for (const std::wstring& file :
       {kLiberation + L"LiberationMono-Regular.ttf", kMade + L"collection.ttc",
        kMade + L"packed.woff", kWineFonts + L"coure.fon"}) {
    const std::vector<uint8_t> bytes = Bytes(file);
    // The claim gets the head of the file and the size of the whole: for a font of 300,000 bytes
    // that is 65,536 bytes and the number 300,000.
    EXPECT_TRUE(ClaimsFont(bytes.data(), std::min<size_t>(bytes.size(), 65536), bytes.size()))
        << Narrow(file);
  }
  // A .fon file is itself an MZ program that carries font resources, so the MZ mark alone must not
  // make a program a font.
  const std::vector<uint8_t> program = Bytes(L"" GLINTBOX_TEST_PROGRAMS L"\\console64.exe");
  EXPECT_FALSE(ClaimsFont(program.data(), program.size(), program.size()));
  // The four letters "true" are also a valid tag at the start of a TrueType file, so a claim has
  // to rest on more than the tag.
  const std::string text = "true words, and more of them, as a settings file may start";
  EXPECT_FALSE(ClaimsFont(reinterpret_cast<const uint8_t*>(text.data()), text.size(), text.size()));
}

}  // namespace
}  // namespace glint::testing
