#include "info/F_Sentinel.h"

#include <cstdio>

#include "platform/ScopeExit.h"

namespace glint {

TfrmInfoSentinel* frmInfoSentinel = nullptr;

namespace {

// The two groups, by index and by GroupID.
constexpr int kFileGroup = 0;
constexpr int kProblemsGroup = 1;

std::wstring Decimal(uint32_t value) { return std::to_wstring(value); }

// "0x" and at least four upper-case hexadecimal digits, never cut.
std::wstring Hexadecimal(uint32_t value) {
  wchar_t text[16];
  std::swprintf(text, std::size(text), L"0x%04X", static_cast<unsigned>(value));
  return text;
}

// The byte as the system's ANSI code page reads it; a zero byte stays a U+0000 character.
std::wstring AnsiCharacter(char c) {
  wchar_t wide[2];
  const int n = MultiByteToWideChar(CP_ACP, 0, &c, 1, wide, 2);
  return std::wstring(wide, n > 0 ? n : 0);
}

int AddRow(TListView& list, const std::wstring& label, const std::wstring& value,
           const std::wstring& characters) {
  return list.AddItem({label, {value, characters}, kFileGroup});
}

int AddNumberRow(TListView& list, const std::wstring& label, uint32_t number) {
  return AddRow(list, label, Decimal(number), L"");
}

int AddCharRow(TListView& list, const std::wstring& label, char c) {
  return AddRow(list, label, Decimal(static_cast<unsigned char>(c)), AnsiCharacter(c));
}

int AddTextRow(TListView& list, const std::wstring& label, const std::wstring& text) {
  return AddRow(list, label, L"(" + Decimal(static_cast<uint32_t>(text.size())) + L")", text);
}

// How the reader learns of a new pamphlet: at once, or at its next poll.
std::wstring ReaderWaking(const TDadeSentinelFile& Sentinel) {
  if (Sentinel.WokenByChanges()) return L"woken by changes";
  if (Sentinel.PollsOnlyReason().empty()) return L"polls only";
  return L"polls only: " + Sentinel.PollsOnlyReason();
}

// The pieces between CR LF pairs; empty ones are dropped, a last one without a break counts.
std::vector<std::wstring> ProblemLines(const std::wstring& problem) {
  std::vector<std::wstring> lines;
  size_t start = 0;
  while (start <= problem.size()) {
    size_t end = problem.find(L"\r\n", start);
    if (end == std::wstring::npos) end = problem.size();
    if (end > start) lines.push_back(problem.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace

TfrmInfoSentinel::TfrmInfoSentinel(TComponent* AOwner)
    : TInfoToolWindow(AOwner, kInfoSentinelWindowClass, idLvwFields) {
  SetCaption(L"Sentinel Info");
  SetClientSize(585, 443);
  SetDesignedPosition(794, 372);
  SetUpFields();
}

TfrmInfoSentinel::~TfrmInfoSentinel() {
  if (frmInfoSentinel == this) frmInfoSentinel = nullptr;
}

void TfrmInfoSentinel::SetUpFields() {
  lvwFields.AddColumn(L"Field");
  lvwFields.AddColumn(L"Value", TAlignment::taRightJustify);
  lvwFields.AddColumn(L"Character(s)", TAlignment::taLeftJustify, 250);
  lvwFields.AddGroup(0, L"File");
  lvwFields.AddGroup(1, L"Problems");
  lvwFields.SetGroupView(true);
}

void TfrmInfoSentinel::Populate(const TDadeSentinelFile& Sentinel) {
  lvwFields.BeginUpdate();
  const TScopeExit endUpdate([this] { lvwFields.EndUpdate(); });
  lvwFields.ClearItems();
  lvwFields.SetGroupHeader(kFileGroup, Sentinel.Filename());
  try {
    AddFieldRows(Sentinel);
    if (Sentinel.HasProblem()) PopulateProblems(Sentinel, false);
  } catch (...) {
    // The error is shown where the problems are: the group must not stay hidden then.
    const std::wstring description = CurrentExceptionDescription();
    ShowProblemsGroup(true);
    AddProblemRow(description);
  }
  FitColumns();
}

void TfrmInfoSentinel::AddFieldRows(const TDadeSentinelFile& Sentinel) {
  const TDadePamphletHeader_2 pamphlet = Sentinel.Pamphlet();
  TListView& list = lvwFields;
  AddNumberRow(list, L"Sequence", pamphlet.Sequence);
  AddRow(list, L"HWnd", Hexadecimal(pamphlet.HWnd), Decimal(pamphlet.HWnd));
  AddCharRow(list, L"Handshake", pamphlet.Handshake);
  AddCharRow(list, L"Screen status", pamphlet.ScreenStatus);
  AddCharRow(list, L"Command", pamphlet.Command);
  AddCharRow(list, L"Command char", pamphlet.CommandChar);
  AddCharRow(list, L"Page", pamphlet.Page);
  AddNumberRow(list, L"Block size", pamphlet.BlockSize);
  AddNumberRow(list, L"Revision", pamphlet.Revision);
  AddCharRow(list, L"Stats", pamphlet.Stats);
  AddTextRow(list, L"This path", Sentinel.ThisPath());
  AddTextRow(list, L"Other path", Sentinel.OtherPath());
  AddTextRow(list, L"Entry line", Sentinel.EntryLine());
  AddRow(list, L"Checksum", Hexadecimal(Sentinel.Checksum()), Decimal(Sentinel.Checksum()));
  AddNumberRow(list, L"Sequence", Sentinel.CheckSeq());
  AddRow(list, L"Reader", L"", ReaderWaking(Sentinel));
}

void TfrmInfoSentinel::PopulateProblems(const TDadeSentinelFile& Sentinel, bool ClearFirst) {
  if (ClearFirst) lvwFields.ClearItems();
  ShowProblemsGroup(Sentinel.HasProblem());
  if (!Sentinel.HasProblem()) return;
  for (const std::wstring& line : ProblemLines(Sentinel.Problem())) AddProblemRow(line);
}

// Only the hidden flag changes; the group's other flags stay as they are.
void TfrmInfoSentinel::ShowProblemsGroup(bool visible) {
  const TListGroupState state = lvwFields.Groups()[kProblemsGroup].State;
  lvwFields.SetGroupState(kProblemsGroup, visible ? state & ~lgsHidden : state | lgsHidden);
}

void TfrmInfoSentinel::AddProblemRow(const std::wstring& text) {
  lvwFields.AddItem({L"", {L"", text}, kProblemsGroup});
}

}  // namespace glint
