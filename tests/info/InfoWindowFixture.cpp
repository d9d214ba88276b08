/*
 * Builds the application, a bare main form and both info windows before each test and takes them
 * down afterwards, so tests in one process share no windows. An exception reported to the
 * application fails the running test. A test that reads the sentinel list back calls UseList
 * first, which puts in the probe that Shown needs.
 */
#include "info/InfoWindowFixture.h"

#include "platform/TextConv.h"

namespace glint::testing {
namespace {

class TBareMainForm : public TForm {
 public:
  explicit TBareMainForm(TComponent* AOwner) : TForm(AOwner, L"TInfoTestMain") {
    SetCaption(L"Main");
  }
};

}  // namespace

std::unique_ptr<TDadeSentinelFile> ReaderOf(const std::vector<uint8_t>& bytes,
                                            const std::wstring& fileName) {
  auto reader =
      std::make_unique<TDadeSentinelFile>(std::make_unique<TMemoryStream>(bytes), fileName);
  EXPECT_TRUE(reader->Refresh());
  return reader;
}

std::wstring Displayed(const std::wstring& text) { return text.substr(0, text.find(L'\0')); }

void TInfoWindowFixture::SetUp() {
  FApplication = std::make_unique<TApplication>();
  Application->Initialize();
  Application->SetTitle(L"Glintbox");
  Application->OnException = [](TObject*, const Exception& e) {
    ADD_FAILURE() << "reported: " << Utf16ToUtf8(e.Message());
  };
  TBareMainForm* main = nullptr;
  Application->CreateForm(main);
  FMain = main;
  FMain->Show();
  Application->CreateForm(frmInfoSentinel);
  frmInfoSentinel->SetViewAction(&FViewAction);
  Application->CreateForm(frmImageInfo);
  frmImageInfo->SetViewAction(&FImageInfoAction);
}

void TInfoWindowFixture::TearDown() {
  // The probe goes before the application that owns the windows; messages still queued, a WM_QUIT
  // among them, are then removed so that the next test does not receive them.
  FProbe.reset();
  FApplication.reset();
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

void TInfoWindowFixture::UseList(TListKind kind) {
  // Showing comes first because the list has no window handle until then.
  frmInfoSentinel->Show();
  FProbe = std::make_unique<TListViewProbe>(ListWindow(), kind == TListKind::WithGroups);
  List().SetGroupView(true);
  ASSERT_EQ(List().GroupViewInWindow(), kind == TListKind::WithGroups);
}

std::vector<std::pair<int, TRow>> TInfoWindowFixture::ModelRows() const {
  std::vector<std::pair<int, TRow>> rows;
  for (const TListItem& item : List().Items())
    rows.push_back({item.GroupID, {item.Caption, item.SubItems.at(0), item.SubItems.at(1)}});
  return rows;
}

}  // namespace glint::testing
