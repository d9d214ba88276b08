// The card of a program: what our own reader finds in programs of each kind that the build
// made, and what it says of hostile headers; never loading or running them.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cards/ProgramCard.h"
#include "cards/ProgramReader.h"
#include "views/FactsView.h"

namespace glint::testing {
namespace {

// Hands back an empty vector when the file cannot be opened, after marking the test as failed; the
// checks that follow then run on no bytes at all.
std::vector<uint8_t> Bytes(const std::wstring& path) {
  TFileHandle file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(file) << "missing " << std::string(path.begin(), path.end());
  LARGE_INTEGER size{};
  GetFileSizeEx(file.Get(), &size);
  std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
  DWORD got = 0;
  ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  bytes.resize(got);
  return bytes;
}

std::wstring Program(const wchar_t* name) {
  return std::wstring(L"" GLINTBOX_TEST_PROGRAMS L"\\") + name;
}

// Gives the facts alone. They are copied out of the card, so they outlive both the card and the
// source it was read from.
TFacts CardOf(const std::vector<uint8_t>& bytes) {
  TMemorySource source(bytes.data(), bytes.size());
  TFactsCard card;
  const std::atomic<bool> cancel{false};
  ReadProgramCard(source, L"", card, cancel);
  return card.Facts;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::string Dump(const TFacts& facts) { return Narrow(facts.Text(L"card")); }

// The expected rows mirror how each fixture was built. Library.c exports First, Second and Third
// by name, hence "3 (3 by name)". The plugin fixtures differ in whether the detect string lies in
// the file as a constant or is put together on the call, and only the constant can be shown
// without running the plugin.
TEST(ProgramCard, EachKindOfProgramShowsWhatItIs) {
  struct TCase {
    const wchar_t* File;
    std::vector<std::pair<std::wstring, std::wstring>> Rows;  // name, value; empty: no such row
  } cases[] = {
      {L"console64.exe",
       {{L"", L"Program (x64, console)"},
        {L"Machine", L"x64 (0x8664)"},
        {L"Subsystem", L"Console"},
        {L"Marks", L"Large address aware"},
        {L"Linked", L"None (left out by the linker)"},
        {L"Code", L"Native"},
        {L"Description", L""},
        {L"Signature", L"No embedded signature"}}},
      {L"gui64.exe",
       {{L"", L"Program (x64, GUI)"},
        {L"Subsystem", L"Windows GUI"},
        {L"Marks", L"Large address aware, ASLR, High-entropy ASLR, DEP"},
        {L"Description", L"Card test program"},
        {L"Company", L"Glintbox tests"},
        {L"Product", L"Card fixtures"},
        {L"File version", L"1.2.3.4"},
        {L"Product version", L"5.6"},
        {L"Copyright", L"Copyright (C) Nobody"},
        {L"Original file name", L"original.exe"}}},
      {L"console32.exe",
       {{L"", L"Program (x86, console)"},
        {L"Machine", L"x86 (0x014C)"},
        {L"Format", L"PE32 (32-bit)"},
        {L"Marks", L"Large address aware, ASLR, DEP"},
        {L"Description", L"Card test program"}}},
      {L"library64.dll",
       {{L"", L"Library (DLL) (x64)"},
        {L"Type", L"Library (DLL)"},
        {L"Functions", L"3 (3 by name)"},
        {L"KERNEL32.dll", L""},  // checked below: some count of functions
        {L"Description", L""}}},
      {L"clr.exe",
       {{L"", L"Program (x64, console, .NET)"},
        {L"Code", L".NET, runtime v4.0.30319, IL only"},
        {L"Linked", L"Reproducible build (the time stamp is a hash: 0xA1B2C3D4)"}}},
      {L"signed64.exe",
       {{L"Signer", L"Glintbox Test Signer"}, {L"Issued by", L"Glintbox Test Signer"}}},
      {L"plugin64.wlx",
       {{L"Loads in Glintbox", L"Yes (64-bit)"},
        {L"Detect string", L"EXT=\"LOG\" | EXT=\"TRACE\" (read from its data, not asked of it)"}}},
      {L"plugin32.wlx",
       {{L"Loads in Glintbox", L"No: it is built for x86, and this Glintbox is a 64-bit program"},
        {L"Detect string", L"EXT=\"LOG\" | EXT=\"TRACE\" (read from its data, not asked of it)"}}},
      {L"built-detect64.wlx",
       {{L"Detect string",
         L"Only the plugin can tell: it makes the string when it is called, and Glintbox does not "
         L"run it to show this card"}}},
  };
  for (const TCase& c : cases) {
    const TFacts facts = CardOf(Bytes(Program(c.File)));
    SCOPED_TRACE(Narrow(c.File) + "\n" + Dump(facts));
    EXPECT_TRUE(facts.Problems.empty());
    // A row is compared in one of three ways: an empty name stands for the card's kind,
    // KERNEL32.dll needs only some count of functions, and all others must match exactly. An empty
    // expected value there means that the card must not have the row.
    for (const auto& [name, value] : c.Rows) {
      if (name.empty())
        EXPECT_EQ(facts.Kind, value);
      else if (name == L"KERNEL32.dll")
        EXPECT_NE(facts.Value(name).find(L"function"), std::wstring::npos);
      else
        EXPECT_EQ(facts.Value(name), value) << Narrow(name);
    }
  }
}

TEST(ProgramCard, DelayLoadedLibrariesAreMarked) {
  const TFacts facts = CardOf(Bytes(Program(L"delayed.exe")));
  SCOPED_TRACE(Dump(facts));
  // A delay-loaded library shows this mark in the place where an ordinary import shows its count
  // of functions.
  EXPECT_EQ(facts.Value(L"late.dll"), L"delay-loaded");
  EXPECT_TRUE(facts.Problems.empty());
}

// Our own program, as a user would walk past it: a few megabytes, hundreds of imports.
TEST(ProgramCard, GlintboxItself) {
  const TFacts facts = CardOf(Bytes(L"" GLINTBOX_EXE_DIR L"/Glintbox.exe"));
  SCOPED_TRACE(Dump(facts));
  EXPECT_EQ(facts.Value(L"Original file name"), L"Glintbox.exe");
  // The plural is asked for here, so a single imported function would not pass; the exact number
  // may change with each build.
  EXPECT_NE(facts.Value(L"KERNEL32.dll").find(L"functions"), std::wstring::npos);
  EXPECT_EQ(facts.Value(L"Loads in Glintbox"), L"") << "not a plugin";
  EXPECT_TRUE(facts.Problems.empty());
}

// Each case spoils one structure that the reader has to follow: an offset, a count, a tree or a
// table. The card must still name a kind and report the trouble, and the reader must come to an
// end, also on the tree that loops.
TEST(ProgramCard, HostileHeadersEndInACardThatSaysWhatCouldNotBeRead) {
  const std::vector<uint8_t> gui = Bytes(Program(L"gui64.exe"));
  // Inside TCase the name Bytes is the member; in the initializers below it is again the function
  // that reads a file.
  struct TCase {
    std::string Name;
    std::vector<uint8_t> Bytes;
    std::wstring Problem;
  } cases[] = {
      {"header past the end", Bytes(Program(L"header-past-end.exe")),
       L"PE header lies past the end"},
      {"65,535 sections", Bytes(Program(L"sections-65535.exe")), L"claims 65,535 sections"},
      {"looping resource tree", Bytes(Program(L"looped-resources.dll")), L"loops back on itself"},
      {"imports past the end", Bytes(Program(L"imports-past-end.exe")),
       L"import table lies outside"},
      {"cut short", std::vector<uint8_t>(gui.begin(), gui.begin() + 1200), L"outside the file"},
      {"an MS-DOS program", std::vector<uint8_t>(gui.begin(), gui.begin() + 128), L""},
  };
  for (TCase& c : cases) {
    // An empty problem marks the MS-DOS case, the only one whose bytes are changed before reading.
    if (c.Problem.empty()) {
      // An old program: its PE header's place holds no PE header.
      c.Bytes[60] = 0x40, c.Bytes[61] = c.Bytes[62] = c.Bytes[63] = 0;
      c.Problem = L"no PE header";
    }
    const TFacts facts = CardOf(c.Bytes);
    SCOPED_TRACE(c.Name + "\n" + Dump(facts));
    // However broken the headers are, the card must still say what kind of file it is.
    EXPECT_FALSE(facts.Kind.empty());
    // Joined into one text because a broken file may give several problems, and the expected one
    // can stand anywhere among them.
    std::wstring problems;
    for (const std::wstring& p : facts.Problems) problems += p + L"\n";
    EXPECT_NE(problems.find(c.Problem), std::wstring::npos);
  }
}

TEST(ProgramCard, ClaimsMzFilesOnly) {
  const std::vector<uint8_t> gui = Bytes(Program(L"gui64.exe"));
  EXPECT_TRUE(ClaimsProgram(gui.data(), gui.size(), gui.size()));
  // Every character here is 0x20 or more, so any four of them read as a header offset give at
  // least 0x20202020, far past the end of a text of 76 bytes.
  const std::string text =
      "MZ is how this text starts, and it goes on for a while longer than 64 bytes.";
  EXPECT_FALSE(
      ClaimsProgram(reinterpret_cast<const uint8_t*>(text.data()), text.size(), text.size()));
  // 40 bytes end before offset 60, where the place of the PE header is stored, so even a real
  // program cut this short is not claimed.
  EXPECT_FALSE(ClaimsProgram(gui.data(), 40, 40));
}

}  // namespace
}  // namespace glint::testing
