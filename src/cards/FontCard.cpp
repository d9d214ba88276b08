/*
 * Fills a font's card: the facts first, then a drawing of sample lines in the font itself, loaded
 * from memory. ReadFontCard moves the facts into the card before it tries to load, so a font that
 * cannot be drawn still shows them, with a problem saying why. The loaded resource passes to a
 * TFontSample, which unloads it when destroyed, and FaceGiven checks that GDI really uses the font
 * before the card gets the sample. Measuring and painting share one walk over the lines, so that
 * their heights agree.
 */
#include "cards/FontCard.h"

#include <windows.h>

#include <array>
#include <memory>
#include <vector>

#include "cards/FontReader.h"
#include "platform/Handles.h"
#include "platform/OSError.h"
#include "views/FactsView.h"

namespace glint {

namespace {

constexpr std::array<int, 4> kSamplePoints = {12, 18, 24, 36};
constexpr int kScriptPoints = 18;
constexpr int kLabelWidth = 64;

// The sample lines in the font itself: the pangram at a few sizes, then a line of each
// further script that it covers. The font is ours alone while the drawing lives.
class TFontSample final : public TFactsDrawing {
 public:
  // Takes over the font resource: the destructor removes it, so the caller must not.
  TFontSample(HANDLE Resource, TFontFace Face, std::vector<TFontScript> Scripts)
      : FResource(Resource), FFace(std::move(Face)), FScripts(std::move(Scripts)) {}
  ~TFontSample() override { RemoveFontMemResourceEx(FResource); }

  SIZE Extent(HDC dc, int maxWidth, int ppi) override {
    int height = 0;
    ForEachLine(dc, ppi, [&](const std::wstring&, const std::wstring&, HFONT, int lineHeight) {
      height += lineHeight;
    });
    // The width is simply what was offered, since Draw ends a line that is too long with an
    // ellipsis.
    return {maxWidth, height};
  }

  void Draw(HDC dc, const RECT& box, int ppi) override {
    int y = box.top;
    const int label = MulDiv(kLabelWidth, ppi, 96);
    // Kept because the labels are painted grey; each sample line goes back to the caller's colour,
    // which is also how the DC is left.
    const COLORREF text = GetTextColor(dc);
    ForEachLine(
        dc, ppi,
        [&](const std::wstring& name, const std::wstring& line, HFONT font, int lineHeight) {
          RECT left{box.left, y, box.left + label, y + lineHeight};
          SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
          DrawTextW(dc, name.c_str(), static_cast<int>(name.size()), &left,
                    DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
          SetTextColor(dc, text);
          const HGDIOBJ old = SelectObject(dc, font);
          RECT right{box.left + label, y, box.right, y + lineHeight};
          DrawTextW(dc, line.c_str(), static_cast<int>(line.size()), &right,
                    DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
          // The font must not stay selected, because FontAt may later delete it.
          SelectObject(dc, old);
          y += lineHeight;
        });
  }

 private:
  HFONT FontAt(int points, int ppi) {
    // The cached fonts fit one resolution; when that changes they are all dropped and made again
    // on demand.
    if (FFontsPPI != ppi) {
      for (TGdiObject& font : FFonts) font.Reset();
      FFontsPPI = ppi;
    }
    // Script lines are 18 points, the same as entry 1 of kSamplePoints, so they share its slot.
    // Any other size passed in must be in kSamplePoints, or the index would fall past the end of
    // FFonts.
    const size_t slot =
        points == kScriptPoints
            ? 1
            : static_cast<size_t>(std::find(kSamplePoints.begin(), kSamplePoints.end(), points) -
                                  kSamplePoints.begin());
    if (!FFonts[slot]) {
      LOGFONTW lf{};
      // A negative height asks for the character height without internal leading: 12 points at 96
      // ppi gives -16.
      lf.lfHeight = -MulDiv(points, ppi, 72);
      lf.lfWeight = FFace.Weight;
      lf.lfItalic = FFace.Italic;
      lf.lfCharSet = DEFAULT_CHARSET;
      lf.lfQuality = CLEARTYPE_QUALITY;
      // Copies at most one character less than the field holds; the zeroed structure supplies the
      // terminator.
      FFace.Family.copy(lf.lfFaceName, LF_FACESIZE - 1);
      FFonts[slot].Reset(CreateFontIndirectW(&lf));
    }
    return static_cast<HFONT>(FFonts[slot].Get());
  }

  template <typename F>
  void ForEachLine(HDC dc, int ppi, F each) {
    const auto line = [&](const std::wstring& name, const std::wstring& text, int points) {
      const HFONT font = FontAt(points, ppi);
      const HGDIOBJ old = SelectObject(dc, font);
      // The height comes from the font that GDI really selected, plus a gap of 4 pixels at 96 ppi.
      // The old font is put back before the callback runs, so the callback selects what it needs.
      TEXTMETRICW tm{};
      GetTextMetricsW(dc, &tm);
      SelectObject(dc, old);
      each(name, text, font, tm.tmHeight + tm.tmExternalLeading + MulDiv(4, ppi, 96));
    };
    for (int points : kSamplePoints) line(std::to_wstring(points) + L" pt", kFontSample, points);
    for (const TFontScript& script : FScripts) line(script.Name, script.Sample, kScriptPoints);
  }

  HANDLE FResource;
  TFontFace FFace;
  std::vector<TFontScript> FScripts;
  std::array<TGdiObject, kSamplePoints.size()> FFonts;
  int FFontsPPI = 0;
};

// The face that GDI gives for the family, now that the font is loaded.
std::wstring FaceGiven(const TFontFace& face) {
  LOGFONTW lf{};
  lf.lfHeight = -16;
  lf.lfWeight = face.Weight;
  lf.lfItalic = face.Italic;
  lf.lfCharSet = DEFAULT_CHARSET;
  face.Family.copy(lf.lfFaceName, LF_FACESIZE - 1);
  // GDI makes a font even for a family it does not know and substitutes another face. The
  // substitute's name only shows once the font is selected into a DC, hence the memory DC.
  const TGdiObject font(CreateFontIndirectW(&lf));
  const HDC dc = CreateCompatibleDC(nullptr);
  const HGDIOBJ old = SelectObject(dc, font.Get());
  wchar_t given[LF_FACESIZE] = {};
  GetTextFaceW(dc, LF_FACESIZE, given);
  SelectObject(dc, old);
  DeleteDC(dc);
  return given;
}

}  // namespace

bool ClaimsFont(const uint8_t* head, size_t size, uint64_t /*FileSize*/) {
  return IsFont(head, size);
}

void ReadFontCard(IByteSource& file, const std::wstring& /*FileName*/, TFactsCard& card,
                  const std::atomic<bool>& cancel) {
  TFontFacts font = ReadFont(file, &cancel);
  card.Facts = std::move(font.Facts);
  // Tested after the facts are moved, so a cancelled card may hold only part of them and gets no
  // drawing.
  if (cancel) return;
  if (font.Faces.empty() || font.Faces.front().Family.empty()) {
    card.Facts.Problems.push_back(L"Not drawn: no face name could be read.");
    return;
  }
  if (font.Loadable.empty()) {
    card.Facts.Problems.push_back(L"Not drawn: " + font.NotLoadable + L".");
    return;
  }
  DWORD faces = 0;
  // Windows keeps its own copy of the bytes, so font.Loadable may go when this function returns.
  const HANDLE resource = AddFontMemResourceEx(
      font.Loadable.data(), static_cast<DWORD>(font.Loadable.size()), nullptr, &faces);
  if (!resource || faces == 0) {
    // The error is read before the resource is removed, since that call could overwrite it.
    const DWORD error = GetLastError();
    if (resource) RemoveFontMemResourceEx(resource);
    card.Facts.Problems.push_back(L"Windows refused to load the font, so it is not drawn" +
                                  (error ? L" (" + SysErrorMessage(error) + L")" : std::wstring()) +
                                  L"; the facts above are read from the file.");
    return;
  }
  const TFontFace& first = font.Faces.front();
  // From here the sample owns the resource, so the early return below also unloads the font. It
  // holds a copy of the face, which leaves "first" usable for the check.
  auto sample = std::make_shared<TFontSample>(resource, first, std::move(font.Scripts));
  const std::wstring given = FaceGiven(first);
  if (_wcsicmp(given.c_str(), first.Family.c_str()) != 0) {
    card.Facts.Problems.push_back(L"Windows loaded the font but does not give it by its name \"" +
                                  first.Family + L"\": the sample is not drawn.");
    return;
  }
  card.Drawing = std::move(sample);
}

}  // namespace glint
