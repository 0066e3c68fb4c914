// Portable devices against a real MTP responder. tests/support/mtp-lab.sh
// boots a throw-away guest in which umtprd serves two fixture folders as the
// storages of a device on a virtual USB bus; the program runs there, every
// case of the table in one boot, and the results are compared here with what
// the host's stat, md5sum and sha256sum say about the same files.
//
// The lab needs qemu and the guest's packages (scripts/install-deps.sh and
// the lab script bring them); without them the test is skipped, or fails
// where DIRTALLY_REQUIRE_MTPLAB=1 (the CI) says the lab must run.
// DIRTALLY_KEEP_MTPLAB=FOLDER keeps what the guest wrote (each case's
// command, output, errors and exit code, the console) in FOLDER.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Dirtally.Cli.Target.h"

namespace {
const std::string DEVICE = "Viveris Technologies";
const std::string INTERNAL = "Internal storage";
const std::string CARD = "SD card";
const std::string STATUS_MARK = " lines/s  ";
constexpr int LAB_UNAVAILABLE = 77;

// The host's own view of one file of a storage.
struct THostFile {
  std::string Path;  // relative to the storage, with "/"
  unsigned long long Size = 0;
  long long Modified = 0;
  std::string Md5, Sha256;
};

// The output of a shell command; empty when it fails.
std::string Shell(const std::string& pCommand) {
  std::string lText;
  FILE* lPipe = popen(pCommand.c_str(), "r");
  if (lPipe == nullptr) return lText;
  char lBuffer[65536];
  for (size_t lRead; (lRead = fread(lBuffer, 1, sizeof lBuffer, lPipe)) > 0;) lText.append(lBuffer, lRead);
  if (pclose(lPipe) != 0) ADD_FAILURE() << "failed: " << pCommand;
  return lText;
}

std::string Quoted(const std::string& pText) {
  std::string lQuoted = "'";
  for (char c : pText) lQuoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return lQuoted + "'";
}

std::vector<std::string> Lines(const std::string& pText) {
  std::vector<std::string> lLines;
  std::istringstream lStream(pText);
  for (std::string lLine; std::getline(lStream, lLine);) lLines.push_back(lLine);
  return lLines;
}

// Every file below pRoot as stat sees it, and the files under 1 GB as
// md5sum and sha256sum see them.
std::vector<THostFile> HostFiles(const std::string& pRoot) {
  std::map<std::string, THostFile> lFiles;
  const std::string lIn = "cd " + Quoted(pRoot) + " && find . -type f -print0 | xargs -0 ";
  const std::string lSmall = "cd " + Quoted(pRoot) + " && find . -type f -size -1000000k -print0 | xargs -0 ";
  for (const std::string& lLine : Lines(Shell(lIn + "stat -c '%s %Y %n'"))) {
    std::istringstream lFields(lLine);
    THostFile lFile;
    lFields >> lFile.Size >> lFile.Modified;
    std::getline(lFields, lFile.Path);
    lFile.Path = lFile.Path.substr(3);  // " ./"
    lFiles[lFile.Path] = lFile;
  }
  for (const auto& [lTool, lField] : {std::pair{"md5sum", &THostFile::Md5}, {"sha256sum", &THostFile::Sha256}})
    for (const std::string& lLine : Lines(Shell(lSmall + lTool))) {
      const size_t lGap = lLine.find("  ./");
      lFiles.at(lLine.substr(lGap + 4)).*lField = lLine.substr(0, lGap);
    }
  std::vector<THostFile> lList;
  for (auto& [lPath, lFile] : lFiles) lList.push_back(lFile);
  return lList;
}

// The folders below pRoot (relative, with "/"), pRoot itself as "".
std::vector<std::string> HostFolders(const std::string& pRoot) {
  std::vector<std::string> lFolders;
  for (const std::string& lLine : Lines(Shell("cd " + Quoted(pRoot) + " && find . -type d | sort"))) {
    lFolders.push_back(lLine == "." ? std::string() : lLine.substr(2));
  }
  return lFolders;
}

int Depth(const std::string& pRelative) { return static_cast<int>(std::count(pRelative.begin(), pRelative.end(), '/')) + 1; }

// A time as the listing writes it with /ISO.
std::string Iso(long long pSeconds) {
  time_t lTime = static_cast<time_t>(pSeconds);
  struct tm lUtc;
  gmtime_r(&lTime, &lUtc);
  char lText[40];
  std::strftime(lText, sizeof lText, "%Y-%m-%dT%H:%M:%S.000Z", &lUtc);
  return lText;
}

std::string DevicePath(const std::string& pStorage, const std::string& pRelative = std::string()) {
  return "Computer/" + DEVICE + "/" + pStorage + (pRelative.empty() ? "" : "/" + pRelative);
}

// A storage of a few hundred files in nested folders, names in several
// scripts, an empty file and one of several 4 MiB pieces; each file with a
// modification time of its own.
void MakeInternalStorage(const std::string& pRoot) {
  const char* TOP[] = {"Фотографии", "Μουσική", "日本語の書類", "مستندات", "Camera", "♫ symbols ✓ №"};
  const char* SUB[] = {"2021", "Ünïcødé", "수학", "deep"};
  long long lTime = 1600000000;  // 2020-09-13
  int lNumber = 0;
  auto lFile = [&](const std::string& pPath, const std::string& pContent) {
    WriteFile(pPath, pContent);
    SetTimes(pPath, lTime, lTime);
    lTime += 86400 + 3617;
  };
  for (const char* lTop : TOP)
    for (const char* lSub : SUB)
      for (int i = 0; i < 12; ++i, ++lNumber) {
        const std::string lFolder = pRoot + "/" + lTop + "/" + lSub + (std::strcmp(lSub, "deep") == 0 ? "/er/est" : "");
        const char* lExtension = i % 3 == 0 ? ".txt" : i % 3 == 1 ? ".jpg" : ".тест";
        lFile(lFolder + "/файл " + std::to_string(i) + lExtension, std::string(static_cast<size_t>(lNumber * 7 % 500), 'a' + i % 26) + std::to_string(lNumber));
      }
  lFile(pRoot + "/empty.txt", "");
  lFile(pRoot + "/readme.txt", "top level file\n");
  std::string lPieces(9 * 1024 * 1024 + 123, '\0');
  for (size_t i = 0; i < lPieces.size(); ++i) lPieces[i] = static_cast<char>((i * 2654435761u) >> 13);
  lFile(pRoot + "/Camera/video piece.bin", lPieces);
}

// The read-only card: a file over 4 GiB (sparse here) and two small ones.
void MakeCard(const std::string& pRoot) {
  WriteFile(pRoot + "/card.txt", "on the card\n");
  SetTimes(pRoot + "/card.txt", 1500000000, 1500000000);
  WriteFile(pRoot + "/Movies/big film.mkv", "");
  ASSERT_EQ(truncate((pRoot + "/Movies/big film.mkv").c_str(), 4294967296LL + 4097), 0);
  SetTimes(pRoot + "/Movies/big film.mkv", 1700000000, 1700000000);
  WriteFile(pRoot + "/Movies/notes.txt", "n");
  SetTimes(pRoot + "/Movies/notes.txt", 1710000000, 1710000000);
}

// How the guest runs a case.
enum class TGuestRun {
  Plain,      // both streams to files
  Terminal,   // standard error on a terminal (the status line), standard output to a file
  Leaving,    // the device is pulled out once some lines are written
};

struct TLabCase {
  const char* Name;
  TGuestRun Run;
  std::vector<std::string> Arguments;
  int ExitCode;
  std::vector<std::string> Allowed;   // every line of the list must be one of these
  std::vector<std::string> Required;  // and these must all be there
  std::string ErrorPart;              // in standard error; empty: standard error stays empty
};

// The texts of the status line as it was drawn, one per drawing.
std::vector<std::string> StatusDrawings(const std::string& pErr) {
  std::vector<std::string> lDrawings;
  for (size_t lStart = 0; lStart < pErr.size();) {
    size_t lEnd = pErr.find('\r', lStart);
    if (lEnd == std::string::npos) lEnd = pErr.size();
    const std::string lPiece = pErr.substr(lStart, lEnd - lStart);
    if (lPiece.find(STATUS_MARK) != std::string::npos) lDrawings.push_back(lPiece);
    lStart = lEnd + 1;
  }
  return lDrawings;
}

// The guest's lines of a list: byte-order mark and CR dropped.
std::vector<std::string> ListLines(std::string pOut) {
  if (pOut.starts_with("\xEF\xBB\xBF")) pOut.erase(0, 3);
  std::vector<std::string> lLines = SplitCrLf(pOut);
  return lLines;
}

std::string Row(const std::vector<std::string>& pFields) {
  std::string lRow;
  for (const std::string& lField : pFields) lRow += (lRow.empty() ? "" : "\t") + lField;
  return lRow;
}


bool LabRequired() {
  const char* lValue = std::getenv("DIRTALLY_REQUIRE_MTPLAB");
  return lValue != nullptr && std::strcmp(lValue, "1") == 0;
}
}  // namespace

TEST(CliDeviceLab, TheProgramAgainstARealMtpResponder) {
  SKIP_ON_WINDOWS_TARGET("the lab runs the Linux build inside a Linux guest");
  TTempDir lDir;
  const std::string lInternal = lDir / "internal", lCard = lDir / "card", lOut = lDir / "out";
  MakeInternalStorage(lInternal);
  MakeCard(lCard);
  MakeDirs(lOut);

  const std::vector<THostFile> lInternalFiles = HostFiles(lInternal);
  const std::vector<THostFile> lCardFiles = HostFiles(lCard);
  ASSERT_GT(lInternalFiles.size(), 250u);

  // The columns of most cases: full path, size, modification date, digests.
  const std::vector<std::string> WALK = {"/NOHEADER", "/ISO", "/LS", "TAB", "/USECOLUMNS", "FULLPATH,SIZE,LASTCHANGE,MD5,SHA256"};
  const std::vector<std::string> NAMES = {"/NOHEADER", "/LS", "TAB", "/USECOLUMNS", "FULLPATH,SIZE"};
  auto lWalk = [&](const std::vector<std::string>& pMore) {
    std::vector<std::string> lArguments = WALK;
    lArguments.insert(lArguments.end(), pMore.begin(), pMore.end());
    return lArguments;
  };
  auto lNames = [&](const std::vector<std::string>& pMore) {
    std::vector<std::string> lArguments = NAMES;
    lArguments.insert(lArguments.end(), pMore.begin(), pMore.end());
    return lArguments;
  };

  std::vector<std::string> lInternalRows, lInternalNameRows, lFiltered;
  for (const THostFile& lFile : lInternalFiles) {
    const std::string lPath = (DevicePath(INTERNAL, lFile.Path));
    lInternalRows.push_back(Row({lPath, std::to_string(lFile.Size), Iso(lFile.Modified), (lFile.Md5), (lFile.Sha256)}));
    lInternalNameRows.push_back(Row({lPath, std::to_string(lFile.Size)}));
    if (Depth(lFile.Path) <= 2 && lFile.Path.ends_with(".txt"))
      lFiltered.push_back(Row({lPath, std::to_string(lFile.Size)}));
  }
  // The card's small files are digested; the one over 4 GiB is shown by
  // name, size and date only (its digest takes minutes over the emulated bus).
  std::vector<std::string> lCardDigestRows, lMovieRows;
  for (const THostFile& lFile : lCardFiles) {
    if (lFile.Path.starts_with("Movies/"))
      lMovieRows.push_back(Row({DevicePath(CARD, lFile.Path), std::to_string(lFile.Size), Iso(lFile.Modified)}));
    if (!lFile.Md5.empty())
      lCardDigestRows.push_back(Row({DevicePath(CARD, lFile.Path), std::to_string(lFile.Size), Iso(lFile.Modified),
                                     lFile.Md5, lFile.Sha256}));
  }
  // Folder rows: the sizes of everything below them summed.
  std::vector<std::string> lFolderRows;
  unsigned long long lInternalSum = 0, lCardSum = 0;
  for (const THostFile& lFile : lInternalFiles) lInternalSum += lFile.Size;
  for (const THostFile& lFile : lCardFiles) lCardSum += lFile.Size;
  // The root's own row too, named as it was given.
  const std::vector<std::string> lStorageRows = {Row({"Computer/" + DEVICE, std::to_string(lInternalSum + lCardSum)}),
                                                 Row({DevicePath(INTERNAL), std::to_string(lInternalSum)}),
                                                 Row({DevicePath(CARD), std::to_string(lCardSum)})};
  for (const std::string& lFolder : HostFolders(lInternal)) {
    unsigned long long lSum = 0;
    for (const THostFile& lFile : lInternalFiles)
      if (lFolder.empty() || lFile.Path.starts_with(lFolder + "/")) lSum += lFile.Size;
    lFolderRows.push_back(Row({lFolder.empty() ? DevicePath(INTERNAL) : DevicePath(INTERNAL, lFolder), std::to_string(lSum)}));
  }
  // After the device leaves, the next path of the command line is listed.
  const std::string lAfter = "/tmp/after/kept.txt";
  // The file being read when the device leaves has no digest, and an error
  // line of its own.
  std::vector<std::string> lLeaving;
  for (const THostFile& lFile : lInternalFiles) {
    lLeaving.push_back(Row({DevicePath(INTERNAL, lFile.Path), std::to_string(lFile.Size), lFile.Md5}));
    lLeaving.push_back(Row({DevicePath(INTERNAL, lFile.Path), std::to_string(lFile.Size), ""}));
  }
  const std::string lAfterRow = Row({lAfter, "5", "5d41402abc4b2a76b9719d911017c592"});
  lLeaving.push_back(lAfterRow);

  const std::string lStorage = DEVICE + "/" + INTERNAL;
  const std::vector<TLabCase> CASES = {
      {"device list", TGuestRun::Plain, {"/SHOWDEVICES"}, 0,
       {"Found 1 device:", "1: \"Computer/" + DEVICE + "\" (ID: usb:1d6b:0100:01234567)", ""}, {}, ""},
      {"Computer/<name> lists the storages", TGuestRun::Plain,
       lNames({"/A", "D", "/MAXLEVEL", "1", "Computer/" + DEVICE}), 0, lStorageRows, lStorageRows, ""},
      {"<name>/<storage>: every file, its size, date and digests", TGuestRun::Plain, lWalk({lStorage}), 0,
       lInternalRows, lInternalRows, ""},
      {"mtp://: the read-only storage with a file over 4 GiB", TGuestRun::Plain,
       lWalk({"/EXCLUDE", "big film.mkv", "mtp://" + DEVICE + "/" + CARD}), 0, lCardDigestRows, lCardDigestRows, ""},
      {"the file over 4 GiB: name, size and date", TGuestRun::Plain,
       {"/NOHEADER", "/ISO", "/LS", "TAB", "/USECOLUMNS", "FULLPATH,SIZE,LASTCHANGE", "Computer/" + DEVICE + "/" + CARD + "/Movies"}, 0,
       lMovieRows, lMovieRows, ""},
      {"a path below the device that names nothing", TGuestRun::Plain,
       lNames({"Computer/" + DEVICE + "/" + INTERNAL + "/no such folder"}), 3, {}, {},
       "Computer/" + DEVICE + "/" + INTERNAL + "/no such folder"},
      {"folder rows", TGuestRun::Plain, lNames({"/A", "D", lStorage}), 0, lFolderRows, lFolderRows, ""},
      {"a filter and a level limit", TGuestRun::Plain, lNames({"/INCLUDE", "*.txt", "/MAXLEVEL", "2", lStorage}), 0,
       lFiltered, lFiltered, ""},
      {"the status line moves while a slow device is read", TGuestRun::Terminal, lWalk({lStorage}), 0,
       lInternalRows, lInternalRows, STATUS_MARK},
      // Last: the device is gone afterwards.
      // Each folder not yet read is an error line naming it by its path;
      // the next path is listed.
      {"the device leaves in the middle of a walk", TGuestRun::Leaving, lNames({"/C", "MD5", lStorage, "/tmp/after"}), TCliTarget::ItemFailureStatus(3),
       lLeaving, {lAfterRow}, "Caught Error EOSError: No such file or directory Path: " + DevicePath(INTERNAL) + "/"},
  };

  // The guest's script: each case's command in a file of its own, so that
  // no argument has to pass two shells.
  std::string lScript = "mkdir -p /tmp/after && printf hello > " + lAfter + "\n";
  for (size_t i = 0; i < CASES.size(); ++i) {
    const TLabCase& lCase = CASES[i];
    std::string lCommand = "export TERM=xterm LSAN_OPTIONS=suppressions=/out/lsan.supp:print_suppressions=0\nexec timeout 600 dirtally";
    for (const std::string& lArgument : lCase.Arguments) lCommand += " " + Quoted(lArgument);
    WriteFile(lOut + "/case" + std::to_string(i) + ".sh", lCommand + "\n");
    const std::string lBase = "/out/case" + std::to_string(i);
    switch (lCase.Run) {
      case TGuestRun::Plain:
        lScript += "sh " + lBase + ".sh > " + lBase + ".out 2> " + lBase + ".err; echo $? > " + lBase + ".rc\n";
        break;
      case TGuestRun::Terminal:
        lScript += "script -q -e -c 'sh " + lBase + ".sh > " + lBase + ".out' " + lBase + ".err > /dev/null; echo $? > " +
                   lBase + ".rc\n";
        break;
      case TGuestRun::Leaving:
        // The list is there before the program starts, so that its lines
        // can be counted at once.
        lScript += ": > " + lBase + ".out\n"
                   "sh " + lBase + ".sh >> " + lBase + ".out 2> " + lBase + ".err & p=$!\n"
                   "n=0; while [ $(wc -l < " + lBase + ".out) -lt 20 ] && [ $n -lt 3000 ]; do sleep 0.1; n=$((n+1)); done\n"
                   "echo > \"$LAB_UDC_FILE\"\n"
                   "wait $p; echo $? > " + lBase + ".rc\n";
        break;
    }
  }
  WriteFile(lOut + "/lab.sh", lScript);
  // For the sanitizer build: libmtp 1.1.20 loses a block of every object's
  // property list it reads (and a transfer buffer when the device leaves);
  // those are its own, not the program's.
  WriteFile(lOut + "/lsan.supp", "leak:libmtp.so\n");

  TRunOptions lOptions;
  lOptions.Environment["PATH"] = "/usr/sbin:/usr/bin:/sbin:/bin";
  lOptions.Environment["LAB_BINS"] = std::string(DIRTALLY_BINARY) + " /usr/bin/script";
  lOptions.Environment["LAB_CPUS"] = "0-10";
  const TRunResult lLab = RunProgram(
      DIRTALLY_SOURCE_DIR "/tests/support/mtp-lab.sh",
      {DIRTALLY_BUILD_DIR "/mtp-lab", lOut, lOut + "/lab.sh", lInternal + "|" + INTERNAL + "|rw", lCard + "|" + CARD + "|ro"},
      lOptions);
  if (lLab.ExitStatus == LAB_UNAVAILABLE) {
    if (LabRequired()) FAIL() << lLab.Err;
    GTEST_SKIP() << lLab.Err;
  }
  if (const char* lKeep = std::getenv("DIRTALLY_KEEP_MTPLAB")) (void)std::system(("rm -rf " + Quoted(lKeep) + " && cp -a " + Quoted(lOut) + " " + Quoted(lKeep)).c_str());
  ASSERT_EQ(lLab.ExitStatus, 0) << lLab.Out << lLab.Err;
  std::printf("%s", lLab.Err.c_str());

  for (size_t i = 0; i < CASES.size(); ++i) {
    const TLabCase& lCase = CASES[i];
    SCOPED_TRACE(lCase.Name);
    const std::string lBase = lOut + "/case" + std::to_string(i);
    const std::string lOutText = ReadText(lBase + ".out"), lErr = ReadText(lBase + ".err");
    EXPECT_EQ(std::atoi(ReadText(lBase + ".rc").c_str()), lCase.ExitCode) << lErr;
    const std::vector<std::string> lGot = ListLines(lOutText);
    const std::set<std::string> lAllowed(lCase.Allowed.begin(), lCase.Allowed.end());
    const std::set<std::string> lGotSet(lGot.begin(), lGot.end());
    for (const std::string& lLine : lGot) EXPECT_TRUE(lAllowed.count(lLine)) << "unexpected line: " << lLine;
    for (const std::string& lLine : lCase.Required) EXPECT_TRUE(lGotSet.count(lLine)) << "missing line: " << lLine;
    EXPECT_EQ(lGot.size(), lGotSet.size()) << "a line came twice";
    if (lCase.ErrorPart.empty())
      EXPECT_EQ(lErr, "");
    else
      EXPECT_NE(lErr.find(lCase.ErrorPart), std::string::npos) << lErr;
    if (lCase.Run == TGuestRun::Leaving) {
      // A line without a digest is a failed read: an error line names it.
      for (const std::string& lLine : lGot) {
        const size_t lTab = lLine.find('\t');
        if (lTab == std::string::npos || !lLine.ends_with("\t")) continue;
        EXPECT_NE(lErr.find("Path: " + lLine.substr(0, lTab) + " at path "), std::string::npos)
            << "no error line for " << lLine << "\n" << lErr;
      }
      // Each error line names a file or folder of the storage by the path
      // its row would have, in the folder it is in.
      std::set<std::string> lFolderPaths, lFilePaths;
      for (const std::string& lFolder : HostFolders(lInternal))
        if (!lFolder.empty()) lFolderPaths.insert(DevicePath(INTERNAL, lFolder));
      for (const THostFile& lFile : lInternalFiles) lFilePaths.insert(DevicePath(INTERNAL, lFile.Path));
      std::set<std::string> lNamed;
      for (std::string lErrLine : Lines(lErr)) {
        if (lErrLine.ends_with("\r")) lErrLine.pop_back();
        const size_t lPath = lErrLine.find(" Path: "), lAt = lErrLine.rfind(" at path ");
        if (lPath == std::string::npos || lAt == std::string::npos || lAt < lPath) continue;
        const std::string lItem = lErrLine.substr(lPath + 7, lAt - lPath - 7);
        EXPECT_EQ(lErrLine.substr(lAt + 9), lItem.substr(0, lItem.rfind('/'))) << lErrLine;
        EXPECT_TRUE(lFolderPaths.count(lItem) || lFilePaths.count(lItem)) << lErrLine;
        lNamed.insert(lItem);
      }
      // Nothing is lost without a word: every file of the storage is listed,
      // or an error line names it or a folder it is in.
      std::set<std::string> lListed;
      for (const std::string& lLine : lGot) lListed.insert(lLine.substr(0, lLine.find('\t')));
      for (const THostFile& lFile : lInternalFiles) {
        const std::string lPath = DevicePath(INTERNAL, lFile.Path);
        bool lAccounted = lListed.count(lPath) > 0;
        for (std::string lAbove = lPath; !lAccounted && lAbove.find('/') != std::string::npos;
             lAbove.erase(lAbove.rfind('/')))
          lAccounted = lNamed.count(lAbove) > 0;
        EXPECT_TRUE(lAccounted) << "neither listed nor named by an error line: " << lPath << "\n" << lErr;
      }
    }
    if (lCase.Run == TGuestRun::Terminal) {
      // Drawn again and again, with counts that change as the walk goes on.
      const std::vector<std::string> lDrawings = StatusDrawings(lErr);
      EXPECT_GE(lDrawings.size(), 3u) << lErr;
      EXPECT_GE(std::set<std::string>(lDrawings.begin(), lDrawings.end()).size(), 3u) << lErr;
    }
  }
}
