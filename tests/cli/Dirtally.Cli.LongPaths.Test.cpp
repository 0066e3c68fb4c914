// Every column that reads a file itself (digests, owner, access lists,
// extended attributes, versions, documents, pictures, PDFs, videos, links)
// for files whose full path is far longer than the system takes in one call.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "cli/Dirtally.Cli.Target.h"
#include "support/Tarn.DocumentFixture.h"
#include "support/Tarn.PEFixture.h"
#include "support/Tarn.PictureFixtures.h"
#include "support/Tarn.TestSupport.h"
#include "support/Tarn.VideoFixtures.h"

namespace {
const std::string BOM = "\xEF\xBB\xBF";
// 30 folders of 200-byte names: some 6 000 bytes, beyond the 4 096 of PATH_MAX.
constexpr int LEVELS = 30;
const std::string LEVEL_NAME(200, 'd');

const std::string COLUMNS =
    "NAME,MD5,SHA256,OWNERS,PERMISSIONS,OWNPERMISSIONS,ADS,VERSIONS,AUTHORS,LINKTARGET,System.Title,"
    "System.FileVersion,System.Image.Dimensions,System.Document.PageCount,System.Video.FrameWidth,"
    "System.Media.Duration";

std::vector<std::string> Fields(const std::string& pLine) {
  std::vector<std::string> lFields;
  size_t lStart = 0;
  for (;;) {
    size_t lTab = pLine.find('\t', lStart);
    lFields.push_back(pLine.substr(lStart, lTab - lStart));
    if (lTab == std::string::npos) return lFields;
    lStart = lTab + 1;
  }
}

// The listing of pRoot as rows of fields by file name, with the column
// titles under the name "".
std::map<std::string, std::vector<std::string>> Rows(const TRunResult& pResult) {
  std::string lOut = pResult.Out;
  if (lOut.starts_with(BOM)) lOut.erase(0, BOM.size());
  std::map<std::string, std::vector<std::string>> lRows;
  std::vector<std::string> lLines = SplitCrLf(lOut);
  for (size_t i = 0; i < lLines.size(); ++i) {
    std::vector<std::string> lFields = Fields(lLines[i]);
    lRows[i == 0 ? std::string() : lFields.at(0)] = lFields;
  }
  return lRows;
}

// A shell command run inside the folder pLevels deep below pBase, entered
// one name at a time ("-P": the shell does not build the whole path), so
// that no call sees the whole path.
std::string RunInside(const std::string& pBase, int pLevels, const std::string& pCommand) {
  std::string lScript = "cd '" + pBase + "'";
  for (int i = 0; i < pLevels; ++i) lScript += " && cd -P " + LEVEL_NAME;
  TRunResult lResult = RunProgram("sh", {"-c", lScript + " && " + pCommand});
  EXPECT_EQ(lResult.ExitStatus, 0) << pCommand << "\n" << lResult.Err;
  return lResult.Out;
}

std::string FirstWord(const std::string& pText) { return pText.substr(0, pText.find_first_of(" \n")); }

// The same files in a shallow folder and at the bottom of a deep one.
class TFixtureFiles {
 public:
  explicit TFixtureFiles(const TTempDir& pDir) : fDir(pDir) {
    MakeDirs(pDir / "short");
    int lFd = open((pDir / "deep").c_str(), O_RDONLY | O_DIRECTORY);
    if (lFd < 0) {
      mkdir((pDir / "deep").c_str(), 0755);
      lFd = open((pDir / "deep").c_str(), O_RDONLY | O_DIRECTORY);
    }
    fDeepPath = pDir / "deep";
    for (int i = 0; i < LEVELS; ++i) {
      mkdirat(lFd, LEVEL_NAME.c_str(), 0755);
      int lNext = openat(lFd, LEVEL_NAME.c_str(), O_RDONLY | O_DIRECTORY);
      close(lFd);
      lFd = lNext;
      fDeepPath += "/" + LEVEL_NAME;
    }
    fDeepFd = lFd;
  }
  ~TFixtureFiles() { close(fDeepFd); }
  const std::string& DeepPath() const { return fDeepPath; }

  // Writes pContent as pName in both places; with pNote, an extended
  // attribute, with pAccessList, a POSIX access list (setfacl's -m text).
  void Write(const std::string& pName, const std::string& pContent, const std::string& pNote = "",
             const std::string& pAccessList = "") {
    WriteFile(fDir / ("short/" + pName), pContent);
    int lFd = openat(fDeepFd, pName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(lFd, 0) << pName;
    ASSERT_EQ(write(lFd, pContent.data(), pContent.size()), static_cast<ssize_t>(pContent.size()));
    if (!pNote.empty()) {
      EXPECT_EQ(fsetxattr(lFd, "user.note", pNote.data(), pNote.size(), 0), 0) << pName;
      EXPECT_EQ(setxattr((fDir / ("short/" + pName)).c_str(), "user.note", pNote.data(), pNote.size(), 0), 0);
    }
    close(lFd);
    if (!pAccessList.empty()) {
      ASSERT_EQ(std::system(("setfacl -m " + pAccessList + " '" + fDir / ("short/" + pName) + "'").c_str()), 0);
      RunInside(fDir / "deep", LEVELS, "setfacl -m " + pAccessList + " " + pName);
    }
  }

  void Link(const std::string& pName, const std::string& pTarget) {
    ASSERT_EQ(symlink(pTarget.c_str(), (fDir / ("short/" + pName)).c_str()), 0);
    ASSERT_EQ(symlinkat(pTarget.c_str(), fDeepFd, pName.c_str()), 0);
  }

 private:
  const TTempDir& fDir;
  std::string fDeepPath;
  int fDeepFd = -1;
};
}  // namespace

TEST(CliLongPaths, EveryColumnThatReadsAFileReadsItAtAnyDepth) {
  SKIP_ON_WINDOWS_TARGET("the path limit and the tools compared with are Linux's");
  TTempDir lDir;
  TFixtureFiles lFiles(lDir);
  ASSERT_GT(lFiles.DeepPath().size(), 6000u);
  const bool lAccessLists = std::system(("setfacl -m u:0:r '" + lDir.Path() + "' 2>/dev/null").c_str()) == 0;
  lFiles.Write("notes.txt", "deep down\n", "kept", lAccessLists ? "u:daemon:r" : "");
  lFiles.Write("tool.exe", PEFixture::AsString(PEFixture::SampleExecutable()));
  TCompoundFixture lDocument;
  lDocument.Title = "Depths";
  lDocument.Author = "Ann Author";
  WriteCompoundDocument(lDir / "report.doc", lDocument);
  lFiles.Write("report.doc", ReadText(lDir / "report.doc"));
  lFiles.Write("photo.jpg", TinyJpeg());
  lFiles.Write("survey.pdf", Pdf("<< /Title (Soundings) >>", 3));
  lFiles.Write("clip.mp4", TVideoFixtures::Movie("isom", false, 1000, 65000, 320, 240));
  lFiles.Link("link", "notes.txt");

  TRunResult lShort = TCliTarget::Run({"/NOTITLE", "/LISTSEPARATOR", "TAB", "/USECOLUMNS", COLUMNS, lDir / "short"});
  TRunResult lDeep = TCliTarget::Run({"/NOTITLE", "/LISTSEPARATOR", "TAB", "/USECOLUMNS", COLUMNS, lDir / "deep"});
  EXPECT_EQ(lDeep.ExitStatus, 0) << lDeep.Err.substr(0, 300);
  EXPECT_EQ(lDeep.Err.substr(0, 300), lShort.Err.substr(0, 300));
  auto lShortRows = Rows(lShort), lDeepRows = Rows(lDeep);
  const std::vector<std::string>& lTitles = lDeepRows[""];

  // What the tools read from inside the deep folder.
  const std::string lMD5 = FirstWord(RunInside(lDir / "deep", LEVELS, "md5sum notes.txt"));
  const std::string lSHA256 = FirstWord(RunInside(lDir / "deep", LEVELS, "sha256sum notes.txt"));
  const std::string lOwner = FirstWord(RunInside(lDir / "deep", LEVELS, "stat -c %U notes.txt"));
  struct TCase {
    const char* File;
    const char* Column;
    std::string Expected;  // empty: the shallow copy's value, which must not be empty
  };
  const TCase CASES[] = {
      {"notes.txt", "MD5 Checksum", lMD5},
      {"notes.txt", "SHA256 Checksum", lSHA256},
      {"notes.txt", "Owner", lOwner},
      {"notes.txt", "Permissions", ""},
      {"notes.txt", "Own Permissions", ""},
      {"notes.txt", "Alternate Data Streams", ""},
      {"tool.exe", "File Version", ""},
      {"tool.exe", "File version", ""},
      {"report.doc", "Author", "Ann Author"},
      {"report.doc", "Title", "Depths"},
      {"photo.jpg", "Dimensions", "640 x 480"},
      {"survey.pdf", "Pages", "3"},
      {"survey.pdf", "Title", "Soundings"},
      {"clip.mp4", "Frame width", "320"},
      {"clip.mp4", "Length", "0:01:05"},
      {"link", "Link Target", "notes.txt"},
  };
  for (const TCase& lCase : CASES) {
    auto lColumn = std::find(lTitles.begin(), lTitles.end(), lCase.Column);
    ASSERT_NE(lColumn, lTitles.end()) << lCase.Column;
    const size_t lIndex = static_cast<size_t>(lColumn - lTitles.begin());
    ASSERT_EQ(lShortRows[lCase.File].size(), lTitles.size()) << lCase.File << "\n" << lShort.Out;
    ASSERT_EQ(lDeepRows[lCase.File].size(), lTitles.size()) << lCase.File << "\n" << lDeep.Out.substr(0, 2000);
    const std::string& lShortValue = lShortRows[lCase.File][lIndex];
    const std::string& lDeepValue = lDeepRows[lCase.File][lIndex];
    if (lCase.Expected.empty()) EXPECT_NE(lShortValue, "") << lCase.File << " " << lCase.Column;
    else EXPECT_EQ(lShortValue, lCase.Expected) << lCase.File << " " << lCase.Column;
    EXPECT_EQ(lDeepValue, lShortValue) << lCase.File << " " << lCase.Column;
  }
  // The whole rows agree as well, the fields no case names included.
  for (const auto& [lName, lRow] : lShortRows) EXPECT_EQ(lDeepRows[lName], lRow) << lName;

  // The access list as getfacl reads it from inside: the named user's entry.
  if (lAccessLists) {
    EXPECT_NE(RunInside(lDir / "deep", LEVELS, "getfacl -c notes.txt").find("user:daemon:r--"), std::string::npos);
    const std::string& lPermissions =
        lDeepRows["notes.txt"][std::find(lTitles.begin(), lTitles.end(), "Permissions") - lTitles.begin()];
    EXPECT_NE(lPermissions.find("daemon: +r"), std::string::npos) << lPermissions;
  }
}
