// The host stand-in itself: the traces it leaves, the pamphlets it writes as the sentinel
// reader sees them, and how it ends.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <stdexcept>

#include "common/PamphletEncoder.h"
#include "discovery/Sandbox.h"
#include "platform/FileName.h"
#include "platform/OSError.h"
#include "platform/Exceptions.h"
#include "platform/TextConv.h"
#include "sentinel/U_DadeSentinel2.h"

namespace glint {
namespace {

using testing::ReadWholeFile;
using testing::TSandbox;
using testing::WriteWholeFile;

std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(HostStandIn, LeavesTheTracesOfAHost) {
  TSandbox box;
  const std::wstring exe = box.HostCopy(L"A");
  const auto& host = box.Start(exe);
  const auto& info = host.Info();

  EXPECT_EQ(info.Pid, GetProcessId(host.Process()));
  EXPECT_EQ(ExtractFilePath(info.Folder), box.Temp());
  EXPECT_EQ(ExtractFileName(info.Folder).substr(0, 4), L"ZTMP");
  char pid[16];
  // Upper-case hex with no prefix, padding or line end, since the whole file is compared: pid 6699
  // must stand there as 1A2B.
  std::snprintf(pid, sizeof pid, "%X", static_cast<unsigned>(info.Pid));
  EXPECT_EQ(Text(ReadWholeFile(info.Folder + L"\\ztw.pid")), pid);

  ASSERT_TRUE(IsWindow(info.Window));
  EXPECT_EQ(GetAncestor(info.Window, GA_ROOT), info.Window);
  DWORD windowPid = 0;
  GetWindowThreadProcessId(info.Window, &windowPid);
  EXPECT_EQ(windowPid, info.Pid);

  EXPECT_EQ(info.Sentinel, ExtractFilePath(exe) + L"zbar.dat");
  TDadeSentinelFile reader(info.Sentinel);
  EXPECT_TRUE(reader.Refresh());
  EXPECT_FALSE(reader.HasProblem());
  EXPECT_EQ(reader.Pamphlet().HWnd, info.HWnd);
  EXPECT_EQ(reader.Pamphlet().Sequence, info.Sequence);

  // One that cannot make its working folder says so and ends, leaving the taken one be.
  try {
    // The constructor throws inside make_unique, before push_back runs, so the sandbox gets no
    // entry for the failed start and the first host's entry is untouched.
    box.Start(exe, L"/Folder:" + ExtractFileName(info.Folder));
    ADD_FAILURE() << "started";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("HostStandIn: "), std::string::npos) << e.what();
  }
  EXPECT_TRUE(FileExists(info.Folder + L"\\ztw.pid"));

  // Raw pid text on request; no zbar.dat for a host started without /ZB.
  const std::wstring noZb = box.HostCopy(L"B");
  // The digits are byte pairs in either case: 41 62 0d 0A become A, b, CR, LF.
  auto& raw = box.Start(noZb, L"/NoZB /PidHex:41620d0A");
  EXPECT_EQ(Text(ReadWholeFile(raw.Info().Folder + L"\\ztw.pid")), "Ab\r\n");
  EXPECT_TRUE(raw.Info().Sentinel.empty());
  EXPECT_EQ(raw.Order("highlight C:\\x.txt").rfind("error ", 0), 0u);
  EXPECT_FALSE(FileExists(ExtractFilePath(noZb) + L"zbar.dat"));
}

// Each order as the reader, holding the file open all along, sees its result.
TEST(HostStandIn, PamphletsReadBackThroughTheReader) {
  TSandbox box;
  auto& host = box.Start(box.HostCopy(L"A"));
  TDadeSentinelFile reader(host.Info().Sentinel);
  ASSERT_TRUE(reader.Refresh());

  enum TRefresh { trNew, trSame, trRangeError };
  const std::string path = "C:\\Bilder\\\xC3\x86r\xC3\xB8 \xE2\x80\x93 \xE6\x9D\xB1.jpg";
  // The steps run in order on one host and build on each other: a field once set keeps its value
  // for later pamphlets, so moving a step can change what the next ones should see.
  const struct {
    std::string order;
    TRefresh refresh;
    std::wstring problem;
    std::function<void(const TDadeSentinelFile&)> check;
  } steps[] = {
      {"highlight " + path, trNew, L"",
       [&](auto& r) {
         EXPECT_EQ(r.ThisPath(), Utf8ToUtf16(path));
         EXPECT_EQ(r.Pamphlet().Command, 0);
       }},
      // Set alone keeps Sequence and HWnd: the reader sees no new pamphlet.
      {"set otherpath D:\\other", trSame, L"", nullptr},
      {"set entryline  entry line ", trSame, L"", nullptr},
      {"set handshake H", trSame, L"", nullptr},
      {"set screenstatus S", trSame, L"", nullptr},
      {"set page 0x50", trSame, L"", nullptr},
      {"set revision 7", trSame, L"", nullptr},
      {"set stats 0xFF", trSame, L"", nullptr},
      {"set blocksize 6", trSame, L"", nullptr},
      {"set block 00 01 02", trSame, L"", nullptr},
      {"bump", trNew, L"",
       [&](auto& r) {
         const auto& p = r.Pamphlet();
         EXPECT_EQ(r.ThisPath(), Utf8ToUtf16(path));
         EXPECT_EQ(r.OtherPath(), L"D:\\other");
         // One space ends the field name; the second one and the trailing one belong to the value.
         EXPECT_EQ(r.EntryLine(), L" entry line ");
         EXPECT_EQ(p.Handshake, 'H');
         EXPECT_EQ(p.ScreenStatus, 'S');
         EXPECT_EQ(p.Page, 'P');
         EXPECT_EQ(p.Revision, 7);
         EXPECT_EQ(static_cast<uint8_t>(p.Stats), 0xFF);
         EXPECT_EQ(p.BlockSize, 6);
       }},
      {"command F", trNew, L"",
       [](auto& r) {
         EXPECT_EQ(r.Pamphlet().Command, '^');
         EXPECT_EQ(r.Pamphlet().CommandChar, 'F');
       }},
      {"set hwnd 0x1234", trNew, L"", [](auto& r) { EXPECT_EQ(r.Pamphlet().HWnd, 0x1234u); }},
      {"highlight x", trNew, L"", [](auto& r) { EXPECT_EQ(r.Pamphlet().Command, 0); }},
      {"broken checksum", trNew, L"Invalid checksum!", nullptr},
      {"broken closing", trNew, L"Sequence at start and end of pamphlet do not match!", nullptr},
      {"broken cut 20", trNew, L"Pamphlet incomplete!", nullptr},
      {"broken blocksize2", trRangeError, L"", nullptr},
      {"raw 01 02 03", trSame, L"Sentinel file is smaller than pamphlet header size.", nullptr},
      {"set sequence 300", trNew, L"",
       [](auto& r) {
         // 300 does not fit in a byte: cut to eight bits, either of the two would read as 44.
         EXPECT_EQ(r.Pamphlet().Sequence, 300);
         EXPECT_EQ(r.CheckSeq(), 300);
       }},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.order);
    const std::string answer = host.Order(s.order);
    ASSERT_EQ(answer.substr(0, 2), "ok") << answer;
    switch (s.refresh) {
      case trNew:
        // True for broken pamphlets as well, whose fault shows in Problem(). The refresh must come
        // before the answer is compared, as Pamphlet() holds the previous one until then.
        EXPECT_TRUE(reader.Refresh());
        // "ok <Sequence>" names the pamphlet just written.
        EXPECT_EQ(answer, "ok " + std::to_string(reader.Pamphlet().Sequence));
        break;
      case trSame:
        // False means no new pamphlet, not that all is well: the three bytes of the raw step give
        // false and a problem.
        EXPECT_FALSE(reader.Refresh());
        break;
      case trRangeError:
        // The bad pamphlet throws once; a second Refresh() on the unchanged file returns false
        // rather than throwing again.
        EXPECT_THROW(reader.Refresh(), ERangeError);
        EXPECT_FALSE(reader.Refresh());
        break;
    }
    EXPECT_EQ(reader.Problem(), s.problem);
    if (s.check) s.check(reader);
  }

  // Rewritten in place and cut to length: a short pamphlet after a long one leaves nothing
  // of the long one behind.
  host.Order("highlight " + std::string(300, 'x'));
  host.Order("highlight y");
  // OtherPath and EntryLine still hold what the steps set, so they count towards the length. Only
  // sizes are compared, so fields such as Handshake and Page can keep their defaults.
  TPamphletFields expected;
  expected.ThisPath = "y";
  expected.OtherPath = "D:\\other";
  expected.EntryLine = " entry line ";
  expected.BlockSize = 6;
  EXPECT_EQ(ReadWholeFile(host.Info().Sentinel).size(), EncodePamphlet(expected).size());

  // Each is refused for its own reason: an unknown field, a value one past 65535, two letters
  // where one fits, a missing kind, half a byte, a pause without a number, an unknown order.
  for (const char* bad : {"set nosuchfield 1", "set sequence 65536", "command FF", "broken",
                          "raw 0", "pause soon", "frobnicate"}) {
    EXPECT_EQ(host.Order(bad).rfind("error ", 0), 0u) << bad;
  }
  EXPECT_EQ(host.Order("info").rfind("ok\tpid=", 0), 0u);
}

// However it ends, it takes its working folder with it; killed, it leaves it like a crash.
TEST(HostStandIn, RemovesItsWorkingFolderWhenItEnds) {
  TSandbox box;
  const std::wstring exe = box.HostCopy(L"A");
  const struct {
    const char* name;
    std::function<void(standin::THostStandIn&)> end;
    bool folderStays;
  } ways[] = {
      {"quit", [](auto& h) { EXPECT_EQ(h.Order("quit"), "ok"); }, false},
      {"end of input", [](auto& h) { h.CloseInput(); }, false},
      {"window closed", [](auto& h) { PostMessageW(h.Info().Window, WM_CLOSE, 0, 0); }, false},
      {"killed", [](auto& h) { h.Kill(); }, true},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    auto& host = box.Start(exe);
    // Something of the host's own in its folder goes too.
    WriteWholeFile(host.Info().Folder + L"\\scratch.tmp", "x");
    way.end(host);
    // A posted WM_CLOSE returns before the window has handled it, so the folder can be judged only
    // once the process is gone.
    ASSERT_TRUE(host.WaitForExit(10000));
    EXPECT_EQ(DirectoryExists(host.Info().Folder), way.folderStays);
    if (!way.folderStays) {
      EXPECT_EQ(host.ExitCode(), 0u);
    }
  }
}

TEST(HostStandIn, WalksThroughAScript) {
  TSandbox box;
  const std::wstring exe = box.HostCopy(L"A");
  const std::wstring script = box.Base() + L"walk.txt";
  WriteWholeFile(script,
                 "\xEF\xBB\xBFhighlight C:\\one.txt\r\n# a comment\r\n\r\npause 300\r\n"
                 "highlight C:\\two.txt\r\nfrobnicate\r\nquit\r\n");
  auto& host = box.Start(exe, L"\"/Script:" + script + L"\"");
  const ULONGLONG started = GetTickCount64();
  ASSERT_TRUE(host.WaitForExit(10000));
  EXPECT_GE(GetTickCount64() - started, 250u);  // the pause, with slack for the clock
  EXPECT_EQ(host.ExitCode(), 0u);
  const std::string out = host.Output();
  // Skips the first line, which answers no order of the script. Without a line break npos + 1 is
  // 0, and the comparison below shows the whole output.
  const std::string answers = out.substr(out.find('\n') + 1);
  // The comment and the blank line give no answer. The first highlight is already 2 because it
  // follows the pamphlet written at start-up, and the unknown order neither stops the script nor
  // changes the exit code.
  EXPECT_EQ(answers, "ok 2\r\nok\r\nok 3\r\nerror unknown order \"frobnicate\"\r\nok\r\n");
  TDadeSentinelFile reader(host.Info().Sentinel);
  reader.Refresh();
  EXPECT_EQ(reader.ThisPath(), L"C:\\two.txt");
  EXPECT_EQ(reader.Pamphlet().Sequence, 3);
}

}  // namespace
}  // namespace glint
