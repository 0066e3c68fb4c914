// The MD5 and SHA256 columns over small fixture trees.
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "cli/Dirtally.Cli.Target.h"
#include "support/Tarn.TestSupport.h"

namespace {
const std::string BOM = "\xEF\xBB\xBF";
const std::string EMPTY_MD5 = "d41d8cd98f00b204e9800998ecf8427e";
const std::string EMPTY_SHA256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string ABC_MD5 = "900150983cd24fb0d6963f7d28e17f72";
const std::string ABC_SHA256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// The data lines of a /NOTITLE run (header dropped), sorted.
std::vector<std::string> DataLines(const TRunResult& pResult) {
  std::string lOut = pResult.Out;
  if (lOut.starts_with(BOM)) lOut.erase(0, BOM.size());
  std::vector<std::string> lLines = SplitCrLf(lOut);
  if (lLines.empty()) return {};
  lLines.erase(lLines.begin());
  std::sort(lLines.begin(), lLines.end());
  return lLines;
}

std::string Line(const std::string& pName, const std::string& pMD5, const std::string& pSHA256) {
  // Digest fields are quoted even when empty.
  return "\"" + pName + "\",\"" + pMD5 + "\",\"" + pSHA256 + "\"";
}

struct timespec AccessTime(const std::string& pPath) {
  struct stat lStatus {};
  EXPECT_EQ(stat(pPath.c_str(), &lStatus), 0) << pPath;
  return lStatus.st_atim;
}
}  // namespace

TEST(CliDigests, SwitchesAndColumnNamesGiveTheDigestsOfFilesOnly) {
  TTempDir lDir;
  WriteFile(lDir / "t/empty.txt");
  WriteFile(lDir / "t/sub/abc.bin", "abc");
  const std::vector<std::string> EXPECTED = {Line("abc.bin", ABC_MD5, ABC_SHA256),
                                             Line("empty.txt", EMPTY_MD5, EMPTY_SHA256)};
  const std::vector<std::vector<std::string>> SWITCHES = {
      {"/USECOLUMNS", "NAME", "/MD5", "/SHA256"},
      {"/USECOLUMNS", "NAME,MD5,SHA256"},
      {"/USECOLUMNS", "NAME,MD5 Checksum,SHA256 Checksum"},
  };
  for (const auto& lSwitches : SWITCHES) {
    std::vector<std::string> lArguments = lSwitches;
    lArguments.push_back("/NOTITLE");
    lArguments.push_back(TCliTarget::Path(lDir / "t"));
    TRunResult lResult = TCliTarget::Run(lArguments);
    EXPECT_EQ(lResult.ExitStatus, 0) << lSwitches[1] << "\n" << lResult.Err;
    EXPECT_EQ(DataLines(lResult), EXPECTED) << lSwitches[1] << "\n" << lResult.Out;
  }
}

// Special files are never opened: reading a FIFO without a writer would
// block, /dev/zero would never end.
TEST(CliDigests, SpecialFilesHaveNoDigestAndDoNotBlock) {
  SKIP_ON_WINDOWS_TARGET("FIFOs, sockets and device links are POSIX objects");
  TTempDir lDir;
  WriteFile(lDir / "t/abc.bin", "abc");
  ASSERT_EQ(mkfifo((lDir / "t/fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", (lDir / "t/zero").c_str()), 0);
  int lSocket = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(lSocket, 0);
  sockaddr_un lAddress{};
  lAddress.sun_family = AF_UNIX;
  std::string lSocketPath = lDir / "t/socket";
  ASSERT_LT(lSocketPath.size(), sizeof(lAddress.sun_path));
  std::strcpy(lAddress.sun_path, lSocketPath.c_str());
  ASSERT_EQ(bind(lSocket, reinterpret_cast<sockaddr*>(&lAddress), sizeof(lAddress)), 0);

  TRunResult lResult = TCliTarget::Run({"/USECOLUMNS", "NAME,MD5,SHA256", "/NOTITLE", lDir / "t"});
  close(lSocket);
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  std::vector<std::string> lLines = DataLines(lResult);
  for (const char* lName : {"fifo", "socket", "zero"})
    EXPECT_NE(std::find(lLines.begin(), lLines.end(), Line(lName, "", "")), lLines.end())
        << lName << "\n" << lResult.Out;
  EXPECT_NE(std::find(lLines.begin(), lLines.end(), Line("abc.bin", ABC_MD5, ABC_SHA256)), lLines.end())
      << lResult.Out;
}

// The row of a link describes the link, not what it leads to, and a link
// has no content of its own: its digests are empty, without an error line.
// What it leads to has its digests in the row of its own.
TEST(CliDigests, LinksHaveNoDigestsOfTheirOwn) {
  SKIP_ON_WINDOWS_TARGET("Wine shows the Unix links of its drives as what they lead to");
  TTempDir lDir;
  WriteFile(lDir / "t/abc.bin", "abc");
  WriteFile(lDir / "t/sub/empty.txt");
  struct TCase {
    const char* Link;
    const char* Target;
  };
  const TCase CASES[] = {
      {"to-abc", "abc.bin"},
      {"to-empty", "sub/empty.txt"},
      {"to-abc-absolute", ""},  // the absolute path of abc.bin
      {"to-folder", "sub"},
      {"broken", "nowhere"},
  };
  std::vector<std::string> lExpected = {Line("abc.bin", ABC_MD5, ABC_SHA256), Line("empty.txt", EMPTY_MD5, EMPTY_SHA256)};
  for (const TCase& lCase : CASES) {
    std::string lTarget = *lCase.Target ? lCase.Target : lDir / "t/abc.bin";
    ASSERT_EQ(symlink(lTarget.c_str(), (lDir / "t/" + lCase.Link).c_str()), 0) << lCase.Link;
    lExpected.push_back(Line(lCase.Link, "", ""));
  }
  std::sort(lExpected.begin(), lExpected.end());
  for (const char* lParallel : {"0", "1"}) {
    TRunOptions lOptions;
    lOptions.Environment["DIRTALLY_PARALLEL"] = lParallel;
    TRunResult lResult = TCliTarget::Run({"/USECOLUMNS", "NAME,MD5,SHA256", "/NOTITLE", lDir / "t"}, lOptions);
    EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
    EXPECT_TRUE(lResult.Err.empty() || lResult.Err == BOM) << lResult.Err;
    EXPECT_EQ(DataLines(lResult), lExpected) << "reading ahead: " << lParallel;
  }
}

TEST(CliDigests, UnreadableFileHasAnEmptyFieldAndTheWalkGoesOn) {
  SKIP_ON_WINDOWS_TARGET("file modes and capabilities are POSIX");
  if (!CanDropCapabilities()) GTEST_SKIP() << "setpriv cannot drop capabilities here";
  TTempDir lDir;
  WriteFile(lDir / "t/a.bin", "abc");
  WriteFile(lDir / "t/locked.bin", "secret");
  WriteFile(lDir / "t/z.bin");
  ASSERT_EQ(chmod((lDir / "t/locked.bin").c_str(), 0), 0);
  TRunOptions lOptions;
  lOptions.Prefix = DropCapabilitiesPrefix();
  TRunResult lResult = TCliTarget::Run({"/USECOLUMNS", "NAME,MD5,SHA256", "/NOTITLE", lDir / "t"}, lOptions);
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  EXPECT_EQ(DataLines(lResult), (std::vector<std::string>{Line("a.bin", ABC_MD5, ABC_SHA256),
                                                          Line("locked.bin", "", ""),
                                                          Line("z.bin", EMPTY_MD5, EMPTY_SHA256)}))
      << lResult.Out;
}

// An access time older than the modification is one that a read would move
// on every common mount option short of noatime.
TEST(CliDigests, HashingKeepsTheAccessTime) {
  SKIP_ON_WINDOWS_TARGET("Wine keeps no access times of its own to compare");
  TTempDir lDir;
  std::string lPath = lDir / "t/data.bin";
  WriteFile(lPath, std::string(100000, 'x'));
  SetTimes(lPath, 1000000000, 1600000000);
  struct timespec lBefore = AccessTime(lPath);
  TRunResult lResult = TCliTarget::Run({"/USECOLUMNS", "NAME,MD5,SHA256", "/NOTITLE", lDir / "t"});
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  ASSERT_EQ(DataLines(lResult).size(), 1u) << lResult.Out;
  EXPECT_NE(DataLines(lResult)[0], Line("data.bin", "", ""));
  struct timespec lAfter = AccessTime(lPath);
  EXPECT_EQ(lAfter.tv_sec, lBefore.tv_sec);
  EXPECT_EQ(lAfter.tv_nsec, lBefore.tv_nsec);
}

// Digests are read ahead by worker threads, and the lines still leave in
// walk order: a listing with them and one read file by file on the walk's
// own thread are the same bytes, error lines included where they fall
// between the lines (both streams go to one file).
TEST(CliDigests, ReadingAheadGivesTheSameBytesAsReadingInTurn) {
  TTempDir lDir;
  const std::string lRoot = lDir / "t";
  for (int lFolder = 0; lFolder < 30; ++lFolder) {
    const std::string lPath = lRoot + "/d" + std::to_string(lFolder);
    for (int lFile = 0; lFile < 12; ++lFile)
      WriteFile(lPath + "/f" + std::to_string(lFile) + ".bin",
                std::string(static_cast<size_t>((lFolder * 7919 + lFile * 104729) % 300000), char('a' + lFile)));
  }
  WriteFile(lRoot + "/d3/say \"hi\", then; go.txt", "abc");
  WriteFile(lRoot + "/d3/tab\there.txt", "tab");
  WriteFile(lRoot + "/d4/empty.txt");
  ASSERT_EQ(symlink("../d3/tab\there.txt", (lRoot + "/d4/link.txt").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (lRoot + "/d4/broken.txt").c_str()), 0);
  ASSERT_EQ(mkfifo((lRoot + "/d5/fifo").c_str(), 0600), 0);
  WriteFile(lRoot + "/d6/locked.bin", "secret");
  WriteFile(lRoot + "/d7/closed/inside.bin", "x");
  const bool lDropped = !TCliTarget::IsWindows() && CanDropCapabilities();
  if (lDropped) {
    ASSERT_EQ(chmod((lRoot + "/d6/locked.bin").c_str(), 0), 0);
    ASSERT_EQ(chmod((lRoot + "/d7/closed").c_str(), 0), 0);
  }

  const std::vector<std::string> CASES = {
      "/USECOLUMNS Name,PathWithoutName,Size,MD5,SHA256",
      "/SHA256 /USECOLUMNS Name,Size",
      "/A '*' /USECOLUMNS Name,Size,Files,MD5",
      "/LISTSEPARATOR TAB /USECOLUMNS MD5,Name,SHA256",
      "/MAXLEVEL 2 /USECOLUMNS Name,Size,MD5",
  };
  for (const std::string& lCase : CASES) {
    std::string lOutputs[2];
    for (int lParallel = 0; lParallel < 2; ++lParallel) {
      TRunOptions lOptions;
      lOptions.Environment["DIRTALLY_PARALLEL"] = lParallel == 0 ? "0" : "1";
      if (lDropped) lOptions.Prefix = DropCapabilitiesPrefix();
      lOutputs[lParallel] = TCliTarget::CombinedListing(lCase, lRoot, lDir / "out", lOptions);
    }
    EXPECT_NE(lOutputs[0].find("f11.bin"), std::string::npos) << lCase << "\n" << lOutputs[0];
    EXPECT_EQ(lOutputs[1], lOutputs[0]) << lCase;
  }
}

// A file rewritten at the same size while it is hashed (the preloaded library
// rewrites it right after its first bytes are read). Rewritten once, it is
// read again and has the digests of its new content, as md5sum and sha256sum
// give them afterwards; rewritten during the second reading too, its fields
// are empty, an error line after its line names it, and the walk goes on.
// The same whether the digests are read ahead or in turn. A file rewritten
// longer after the walk read its status, before its content is read, has
// the digests of its whole new content too.
TEST(CliDigests, AFileRewrittenWhileHashedIsReadAgainOrHasNoDigest) {
  SKIP_ON_WINDOWS_TARGET("the rewriting library is preloaded into a Linux process");
  struct TCase {
    int Rewrites;
    const char* Parallel;
    bool MD5, SHA256;
    bool BeforeReading = false;
  };
  const TCase CASES[] = {
      {1, "1", true, true}, {1, "0", true, true},  {1, "1", true, false}, {1, "0", false, true},
      {2, "1", true, true}, {2, "0", true, true},  {2, "1", false, true}, {2, "0", true, false},
      {1, "scan", true, true, true}, {1, "0", true, false, true}, {1, "1", false, true, true},
  };
  TTempDir lDir;
  const std::string lFile = lDir / "t/rewritten.bin";
  auto lToolDigest = [](const char* pTool, const std::string& pPath) {
    TRunResult lTool = RunProgram(pTool, {pPath});
    EXPECT_EQ(lTool.ExitStatus, 0) << pTool;
    return lTool.Out.substr(0, lTool.Out.find(' '));
  };
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(testing::Message() << lCase.Rewrites << " rewrites, reading ahead " << lCase.Parallel << ", "
                                    << lCase.MD5 << lCase.SHA256 << (lCase.BeforeReading ? ", before reading" : ""));
    std::string lContent;
    for (int i = 0; i < 5000; ++i) lContent += std::to_string(i % 10);
    WriteFile(lFile, lContent);
    WriteFile(lDir / "t/steady.bin", "abc");
    std::string lColumns = "NAME";
    if (lCase.MD5) lColumns += ",MD5";
    if (lCase.SHA256) lColumns += ",SHA256";
    TRunOptions lOptions;
    lOptions.Environment["DIRTALLY_PARALLEL"] = lCase.Parallel;
    lOptions.Environment["LD_PRELOAD"] = DIRTALLY_REWRITE_PRELOAD;
    lOptions.Environment["DIRTALLY_TEST_REWRITES"] = std::to_string(lCase.Rewrites);
    if (lCase.BeforeReading) lOptions.Environment["DIRTALLY_TEST_REWRITE_FIRST"] = "1";
    lOptions.Environment["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    TRunResult lResult = TCliTarget::Run({"/USECOLUMNS", lColumns, "/NOTITLE", lDir / "t"}, lOptions);

    // The fixture did what it is for: the file holds the last rewrite.
    ASSERT_EQ(ReadText(lFile),
              std::string(lContent.size() * (lCase.BeforeReading ? 2 : 1), char('a' + lCase.Rewrites)));
    const bool lDigests = lCase.Rewrites == 1;
    auto lLine = [&](const std::string& pName, const std::string& pMD5, const std::string& pSHA256) {
      std::string lText = "\"" + pName + "\"";
      if (lCase.MD5) lText += ",\"" + pMD5 + "\"";
      if (lCase.SHA256) lText += ",\"" + pSHA256 + "\"";
      return lText;
    };
    const std::vector<std::string> lExpected = {
        lLine("rewritten.bin", lDigests ? lToolDigest("md5sum", lFile) : "",
              lDigests ? lToolDigest("sha256sum", lFile) : ""),
        lLine("steady.bin", ABC_MD5, ABC_SHA256)};
    EXPECT_EQ(DataLines(lResult), lExpected);
    if (lDigests) {
      EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
      EXPECT_TRUE(lResult.Err.empty()) << lResult.Err;
      continue;
    }
    EXPECT_EQ(lResult.ExitStatus, TCliTarget::ItemFailureStatus(32));
    const std::vector<std::string> lErrors = SplitCrLf(lResult.Err.substr(std::min(lResult.Err.size(), BOM.size())));
    ASSERT_EQ(lErrors.size(), 1u) << lResult.Err;
    EXPECT_EQ(lErrors[0].substr(std::min<size_t>(19, lErrors[0].size())),
              " -- ERRR [] Caught Error EFileChangedException: The file changed while it was read, twice Path: " +
                  lFile + " at path " + lDir / "t");
  }
}

// Files whose status does not tell their length are read to their end, as
// md5sum reads them: a file of /proc says 0 bytes and holds text, an
// attribute of /sys says 4096 and holds a line. A plain file beside them.
TEST(CliDigests, FilesAreReadToTheirEndWhateverTheirStatusSays) {
  SKIP_ON_WINDOWS_TARGET("/proc and /sys are Linux's");
  TTempDir lDir;
  std::string lPlain;
  for (int i = 0; i < 100000; ++i) lPlain += char('a' + i % 26);
  WriteFile(lDir / "plain.txt", lPlain);
  struct TCase {
    std::string File;
    int64_t StatusSize;  // what its status says; -1: its real length
  };
  const TCase CASES[] = {
      {"/proc/version", 0},
      {"/proc/filesystems", 0},
      {"/sys/devices/system/cpu/online", 4096},
      {"/sys/devices/system/cpu/possible", 4096},
      {lDir / "plain.txt", -1},
  };
  auto lToolDigest = [](const char* pTool, const std::string& pPath) {
    TRunResult lTool = RunProgram(pTool, {pPath});
    EXPECT_EQ(lTool.ExitStatus, 0) << pTool;
    return lTool.Out.substr(0, lTool.Out.find(' '));
  };
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.File);
    struct stat lStatus {};
    ASSERT_EQ(stat(lCase.File.c_str(), &lStatus), 0);
    ASSERT_EQ(lStatus.st_size, lCase.StatusSize < 0 ? int64_t(lPlain.size()) : lCase.StatusSize);
    // The file alone, through a wildcard in its last letter.
    TRunResult lResult = TCliTarget::Run(
        {"/NOTITLE", "/NOHEADER", "/LS", "TAB", "/USECOLUMNS", "FULLPATH,MD5,SHA256", lCase.File.substr(0, lCase.File.size() - 1) + "?"});
    EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
    EXPECT_EQ(lResult.Err, "");
    std::string lOut = lResult.Out;
    if (lOut.starts_with(BOM)) lOut.erase(0, BOM.size());
    EXPECT_EQ(SplitCrLf(lOut), std::vector<std::string>{lCase.File + "\t" + lToolDigest("md5sum", lCase.File) + "\t" +
                                                        lToolDigest("sha256sum", lCase.File)});
  }
}

// The threads of a digest run follow the processors the process may run on,
// not the machine's count: each run is traced and the threads it started
// are counted (a thread start is a clone call that shares the memory).
TEST(CliDigests, ThreadsFollowTheProcessorsTheRunMayUse) {
  SKIP_ON_WINDOWS_TARGET("the threads are counted by tracing the Linux program");
  for (const char* lTool : {"/usr/bin/strace", "/usr/bin/taskset"})
    ASSERT_EQ(access(lTool, X_OK), 0) << lTool << " missing: scripts/install-deps.sh installs it";
  cpu_set_t lOwn;
  ASSERT_EQ(sched_getaffinity(0, sizeof lOwn, &lOwn), 0);
  std::vector<int> lCpus;
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &lOwn)) lCpus.push_back(i);
  TTempDir lDir;
  const std::string lRoot = lDir / "t";
  for (int lFolder = 0; lFolder < 20; ++lFolder)
    for (int lFile = 0; lFile < 20; ++lFile)
      WriteFile(lRoot + "/d" + std::to_string(lFolder) + "/f" + std::to_string(lFile), std::to_string(lFile));
  // The threads started by a run on the first pCount processors.
  auto lThreadsStarted = [&](size_t pCount) {
    std::string lList;
    for (size_t i = 0; i < pCount; ++i) lList += (i ? "," : "") + std::to_string(lCpus[i]);
    const std::string lTrace = lDir / ("trace-" + std::to_string(pCount));
    TRunOptions lOptions;
    // Folders read ahead from the first one, so that those threads start too.
    lOptions.Environment["DIRTALLY_READ_AHEAD"] = "always";
    // The leak check of a sanitized build does not run under a tracer.
    lOptions.Environment["ASAN_OPTIONS"] = "detect_leaks=0";
    lOptions.Prefix = {"taskset", "-c", lList, "strace", "-f", "-qq", "-e", "trace=clone,clone3", "-o", lTrace};
    const TRunResult lResult = TCliTarget::Run({"/C", "MD5", "/SHA256", TCliTarget::Path(lRoot)}, lOptions);
    EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
    EXPECT_NE(lResult.Out.find("f19"), std::string::npos);
    std::istringstream lLines(ReadText(lTrace));
    int lThreads = 0;
    for (std::string lLine; std::getline(lLines, lLine);)
      if (lLine.find("clone") != std::string::npos && lLine.find("CLONE_THREAD") != std::string::npos) ++lThreads;
    return lThreads;
  };
  const int lOnOne = lThreadsStarted(1);
  EXPECT_GE(lOnOne, 2);  // the digests are read ahead
  // At most eight threads in all, the main thread one of them.
  EXPECT_LE(lOnOne, 7);
  if (lCpus.size() >= 2) {
    EXPECT_LE(lThreadsStarted(2), 7);
  }
  if (lCpus.size() >= 4) {
    EXPECT_GT(lThreadsStarted(4), lOnOne);
  }
}
