// The list view on its own: its groups follow every change of the model, on a system list
// view that shows groups and on one that does not.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include "info/InfoWindowFixture.h"

namespace glint::testing {
namespace {

// Runs each test once per TListKind. The expectations can be the same for both because ShownRows
// turns real groups and header rows into the same TShown.
class ListViewGroups : public ::testing::TestWithParam<TListKind> {
 protected:
  void SetUp() override {
    FApplication = std::make_unique<TApplication>();
    Application->Initialize();
    FForm = std::make_unique<TForm>(nullptr, L"TListViewTestForm");
    FForm->Show();
    FList = std::make_unique<TListView>(nullptr, FForm.get());
    // Attached before SetGroupView below, so that the list's group messages already meet the
    // probe's answers rather than the system's.
    FProbe = std::make_unique<TListViewProbe>(FList->Handle(), GetParam() == TListKind::WithGroups);
    for (const wchar_t* caption : {L"A", L"B", L"C"}) FList->AddColumn(caption);
    FList->SetGroupView(true);
  }
  // The reverse of SetUp: the probe takes its subclass off while the list's window still exists,
  // and the list goes before the form it was made on.
  void TearDown() override {
    FProbe.reset();
    FList.reset();
    FForm.reset();
    FApplication.reset();
  }
  TShown Shown() const { return ShownRows(FList->Handle(), *FProbe); }
  void Add(const wchar_t* caption, int groupId) { FList->AddItem({caption, {L"x"}, groupId}); }

  std::unique_ptr<TApplication> FApplication;
  std::unique_ptr<TForm> FForm;
  std::unique_ptr<TListView> FList;
  std::unique_ptr<TListViewProbe> FProbe;
};

// The row Add produces, as read from the window: the caption, the fixed "x", and an empty third
// column because Add passes only one further text.
TRow Row(const wchar_t* caption) { return {caption, L"x", L""}; }

TEST_P(ListViewGroups, FollowEveryChangeOfTheModel) {
  ASSERT_TRUE(FList->Handle()) << "a list on a form already shown has its window at once";
  EXPECT_EQ(FList->GroupViewInWindow(), GetParam() == TListKind::WithGroups);

  Add(L"a", 7);
  EXPECT_EQ(Shown(), TShown{}) << "a row of a group that does not exist shows nowhere";
  // The row added earlier with group 7 must now appear without being added again.
  FList->AddGroup(7, L"Seven");
  EXPECT_EQ(Shown(), (TShown{{L"Seven", {Row(L"a")}}}));
  FList->AddGroup(3, L"Three");
  Add(L"b", 3);
  Add(L"c", 7);
  // Seven comes first because it was added first, although its ID is the larger; c joins a there
  // despite being added after b.
  const TShown both{{L"Seven", {Row(L"a"), Row(L"c")}}, {L"Three", {Row(L"b")}}};
  EXPECT_EQ(Shown(), both) << "groups in their order, rows in theirs";

  // The argument is a position, not an ID: 1 is the group with ID 3, and 0 below is the one with
  // ID 7.
  FList->SetGroupHeader(1, L"Drei");
  EXPECT_EQ(Shown(), (TShown{both[0], {L"Drei", {Row(L"b")}}}));
  FList->SetGroupState(0, lgsHidden);
  EXPECT_EQ(Shown(), (TShown{{L"Drei", {Row(L"b")}}}));
  FList->SetGroupState(0, lgsNormal);
  EXPECT_EQ(Shown().size(), 2u);

  FList->SetGroupView(false);
  EXPECT_EQ(Shown(), (TShown{{L"", {Row(L"a"), Row(L"b"), Row(L"c")}}}))
      << "without group view every row shows, in the order added";
  // Grouping is turned back on so that the clearing is checked with groups in use.
  FList->SetGroupView(true);
  FList->ClearItems();
  EXPECT_EQ(Shown(), TShown{});
  EXPECT_EQ(FList->Groups().size(), 2u) << "clearing keeps the groups";
}

TEST_P(ListViewGroups, ARowTheWindowRefusesIsNotKept) {
  FList->AddGroup(1, L"One");
  Add(L"a", 1);
  // Armed after a is in, so only b meets the refusal. The throw must leave both the model and the
  // window with a alone, and adding c shows that the list still works.
  FProbe->FailInsertOf(L"b");
  EXPECT_THROW(Add(L"b", 1), EInvalidOperation);
  EXPECT_EQ(FList->Items().size(), 1u);
  Add(L"c", 1);
  EXPECT_EQ(Shown(), (TShown{{L"One", {Row(L"a"), Row(L"c")}}}));
}

INSTANTIATE_TEST_SUITE_P(Lists, ListViewGroups,
                         ::testing::Values(TListKind::WithoutGroups, TListKind::WithGroups),
                         [](const auto& info) {
                           // The returned text ends the test's name, where GoogleTest allows no
                           // spaces or punctuation and needs a distinct name for each value.
                           return std::string(info.param == TListKind::WithGroups
                                                  ? "ListViewWithGroups"
                                                  : "ListViewWithoutGroups");
                         });

}  // namespace
}  // namespace glint::testing
