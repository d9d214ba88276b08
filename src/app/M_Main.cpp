#include "app/M_Main.h"

#include <cmath>
#include <numbers>

#include "app/F_Main.h"

namespace glint {

TmodMain* modMain = nullptr;

namespace {

constexpr uint32_t kRefreshColor = 0xFF2E7D32;
constexpr uint32_t kAutorefreshColor = 0xFF1565C0;
constexpr uint32_t kEmblemColor = 0xFF1E5AA8;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr TPointF kCentre{8, 8};

// The head of an arrow running clockwise round the centre, its base across the ring at
// angle degrees (clockwise from twelve o'clock).
void ArrowHead(TIconPainter& p, float radius, float angle, uint32_t color) {
  const float a = angle * std::numbers::pi_v<float> / 180;
  const TPointF radial{std::sin(a), -std::cos(a)};
  const TPointF tangent{std::cos(a), std::sin(a)};
  const TPointF base{kCentre.X + radius * radial.X, kCentre.Y + radius * radial.Y};
  constexpr float half = 3.2f, length = 3.6f;
  p.FillPolygon({{base.X + half * radial.X, base.Y + half * radial.Y},
                 {base.X - half * radial.X, base.Y - half * radial.Y},
                 {base.X + length * tangent.X, base.Y + length * tangent.Y}},
                color);
}

void PaintRefresh(TIconPainter& p) {
  p.FillArc(kCentre, 4.2f, 6.4f, 50, 320, kRefreshColor);
  ArrowHead(p, 5.3f, 320, kRefreshColor);
}

void PaintAutorefresh(TIconPainter& p) {
  p.FillArc(kCentre, 4.2f, 6.4f, 20, 150, kAutorefreshColor);
  ArrowHead(p, 5.3f, 150, kAutorefreshColor);
  p.FillArc(kCentre, 4.2f, 6.4f, 200, 330, kAutorefreshColor);
  ArrowHead(p, 5.3f, 330, kAutorefreshColor);
}

void PaintZEmblem(TIconPainter& p) {
  // A rounded square with a "Z" cut out in white.
  constexpr float lo = 1, hi = 15, r = 2.5f;
  p.FillPolygon({{lo + r, lo},
                 {hi - r, lo},
                 {hi, lo + r},
                 {hi, hi - r},
                 {hi - r, hi},
                 {lo + r, hi},
                 {lo, hi - r},
                 {lo, lo + r}},
                kEmblemColor);
  for (TPointF corner : {TPointF{lo + r, lo + r}, TPointF{hi - r, lo + r}, TPointF{hi - r, hi - r},
                         TPointF{lo + r, hi - r}})
    p.FillCircle(corner, r, kEmblemColor);
  p.FillPolygon({{4, 3.5f},
                 {12, 3.5f},
                 {12, 5.5f},
                 {6.9f, 10.5f},
                 {12, 10.5f},
                 {12, 12.5f},
                 {4, 12.5f},
                 {4, 10.5f},
                 {9.1f, 5.5f},
                 {4, 5.5f}},
                kWhite);
}

}  // namespace

TmodMain::TmodMain(TComponent* AOwner) : TDataModule(AOwner), imlMain(this), tmrStart(this) {
  SetName(L"modMain");
  imlMain.SetSize(16, 16);
  imlMain.AddPainted(PaintRefresh);
  imlMain.AddPainted(PaintAutorefresh);
  imlMain.AddPainted(PaintZEmblem);
  // The main window names our image list for its actions; it gets it now that it exists.
  if (frmMain) frmMain->ActionManager.SetImages(&imlMain);
  tmrStart.SetInterval(250);
  tmrStart.SetEnabled(true);
  tmrStart.SetOnTimer(Handler(this, &TmodMain::tmrStartTimer));
}

TmodMain::~TmodMain() {
  if (modMain == this) modMain = nullptr;
}

void TmodMain::tmrStartTimer(TObject* /*Sender*/) {
  tmrStart.SetEnabled(false);
  if (frmMain) frmMain->actAutorefresh.Execute();
}

}  // namespace glint
