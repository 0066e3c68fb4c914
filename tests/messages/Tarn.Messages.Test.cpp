/*
 * Tests how message handlers filter, format and store messages, from the manager that passes a
 * message on down to the bytes in a log file. The first two tests attach a TCaptureHandler to a
 * local TMessageManager, so nothing reaches the process-wide one. The file tests write through a
 * TFileMessageHandler into a TTempDir and compare what ReadAll finds there, so byte order mark,
 * header and line ends count too. Handlers whose output is read back live in an inner scope or
 * lambda and are gone before the file is opened.
 */
#include <regex>

#include <gtest/gtest.h>

#include "messages/Tarn.Messages.Capture.h"
#include "messages/Tarn.Messages.FileMessageHandler.h"
#include "platform/Tarn.Exceptions.h"
#include "support/Tarn.TestSupport.h"

namespace {
// Binary mode keeps \r\n and the byte order mark as they are on disk. "<missing>" sets a file that
// cannot be opened apart from an empty one, which gives "".
std::string ReadAll(const std::string& pPath) {
  FILE* lFile = fopen(pPath.c_str(), "rb");
  if (!lFile) return "<missing>";
  std::string lText;
  char lBuffer[4096];
  size_t lRead;
  while ((lRead = fread(lBuffer, 1, sizeof lBuffer, lFile)) > 0) lText.append(lBuffer, lRead);
  fclose(lFile);
  return lText;
}
}  // namespace

TEST(MessageHandlers, LevelsAndCategoriesDecideWhatIsWritten) {
  struct TCase {
    TMessageLevel HandlerLevel;
    std::vector<std::string> Categories;
    std::vector<std::string> Expected;
  };
  // An empty category list lets all three messages through to the level check. With {"mine"} the
  // two messages without a category are dropped, although mlDebug would admit both.
  const TCase CASES[] = {
      {mlError, {}, {"ERRR error", "ERRR other category"}},
      {mlDebug, {}, {"ERRR error", "DBUG debug", "ERRR other category"}},
      {mlSilent, {}, {}},
      {mlDebug, {"mine"}, {"ERRR other category"}},
  };
  for (const TCase& lCase : CASES) {
    TMessageManager lManager;
    auto lHandler = std::make_shared<TCaptureHandler>();
    lHandler->SetMessageLevel(lCase.HandlerLevel);
    lHandler->SetCategories(lCase.Categories);
    lHandler->SetMessageFormat("%MESSAGELEVEL% %MESSAGE%");
    lManager.EnregisterHandler(lHandler);
    lManager.WriteToHandlers("error", "", "", mlError);
    lManager.WriteToHandlers("debug", "", "", mlDebug);
    lManager.WriteToHandlers("other category", "", "mine", mlError);
    EXPECT_EQ(lHandler->Messages, lCase.Expected) << int(lCase.HandlerLevel);
  }
}

// Registrations are not merged: two give two copies of "once". One DeregisterHandler call takes
// away a single registration, so "again" adds one copy and the total is 3.
TEST(MessageHandlers, HandlerEnregisteredTwiceWritesTwice) {
  TMessageManager lManager;
  auto lHandler = std::make_shared<TCaptureHandler>();
  lHandler->SetMessageLevel(mlError);
  lManager.EnregisterHandler(lHandler);
  lManager.EnregisterHandler(lHandler);
  lManager.WriteToHandlers("once", "", "", mlError);
  EXPECT_EQ(lHandler->Messages.size(), 2u);
  lManager.DeregisterHandler(lHandler);
  lManager.WriteToHandlers("again", "", "", mlError);
  EXPECT_EQ(lHandler->Messages.size(), 3u);
}

TEST(MessageHandlers, DefaultFormatPutsTheMessageInLast) {
  TCaptureHandler lHandler;
  std::string lText = lHandler.FormatMessage("keeps %DATE% and %MESSAGE%", "EOSError: boom", "cat", mlError);
  EXPECT_TRUE(std::regex_match(
      lText, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d -- ERRR \[cat\] keeps %DATE% and %MESSAGE% EOSError: boom)")))
      << lText;
  // With neither message nor category the exception text stands alone, without date, level or
  // separators.
  EXPECT_EQ(lHandler.FormatMessage("", "only the exception", "", mlError), "only the exception");
}

TEST(FileMessageHandler, OverwriteAndAppendModes) {
  TTempDir lDir;
  const std::string lPath = lDir / "logs/debug.log";
  WriteFile(lPath, "left over from an earlier run\r\n");
  {
    // SetAppend is not called, so this shows the default mode: the earlier text goes, yet the
    // second Write still adds to the first. The header line is the format string itself, its
    // placeholders not filled in.
    TFileMessageHandler lHandler;
    lHandler.SetFilePath(lPath);
    lHandler.SetMessageLevel(mlDebug);
    lHandler.SetMessageFormat("%MESSAGELEVEL% %MESSAGE%");
    lHandler.Write("first", "", "", mlDebug);
    lHandler.Write("second", "", "", mlError);
  }
  EXPECT_EQ(ReadAll(lPath), "\xEF\xBB\xBF%MESSAGELEVEL% %MESSAGE%\r\nDBUG first\r\nERRR second\r\n");
  {
    // Appending to a file with content adds neither a second byte order mark nor a header for the
    // new format.
    TFileMessageHandler lHandler;
    lHandler.SetFilePath(lPath);
    lHandler.SetAppend(fmhmAppend);
    lHandler.SetMessageLevel(mlDebug);
    lHandler.SetMessageFormat("%MESSAGE%");
    lHandler.Write("third", "", "", mlDebug);
  }
  EXPECT_EQ(ReadAll(lPath), "\xEF\xBB\xBF%MESSAGELEVEL% %MESSAGE%\r\nDBUG first\r\nERRR second\r\nthird\r\n");
}

TEST(FileMessageHandler, FullFileIsRotatedIntoBackups) {
  TTempDir lDir;
  const std::string lPath = lDir / "app.log";
  // With SetMaxFileSize(1) a file of 1048576 bytes already counts as full.
  const std::string lBig(1048576, 'x');
  WriteFile(TFileMessageHandler::BackupFileName(lPath, 0), "oldest");
  auto lWriteOne = [&](int pBackups) {
    TFileMessageHandler lHandler;
    lHandler.SetFilePath(lPath);
    lHandler.SetAppend(fmhmAppend);
    lHandler.SetMaxFileSize(1);
    lHandler.SetMaxBakFileCount(pBackups);
    lHandler.SetPrintHeader(false);
    lHandler.SetMessageLevel(mlError);
    lHandler.SetMessageFormat("%MESSAGE%");
    lHandler.Write("new", "", "", mlError);
  };
  WriteFile(lPath, lBig);
  // Number 0 is the newest backup: the full file takes that place and "oldest" moves from 0 to 1.
  lWriteOne(2);
  EXPECT_EQ(ReadAll(lPath), "\xEF\xBB\xBFnew\r\n");
  EXPECT_EQ(ReadAll(TFileMessageHandler::BackupFileName(lPath, 0)), lBig);
  EXPECT_EQ(ReadAll(TFileMessageHandler::BackupFileName(lPath, 1)), "oldest");
  EXPECT_EQ(TFileMessageHandler::BackupFileName(lPath, 1), lDir / "app.bak1.log");

  // Without backups a full file starts afresh.
  WriteFile(lPath, lBig);
  lWriteOne(0);
  EXPECT_EQ(ReadAll(lPath), "\xEF\xBB\xBFnew\r\n");
}

TEST(FileMessageHandler, UnwritableFileRaisesTheSystemError) {
  TTempDir lDir;
  WriteFile(lDir / "file");
  TFileMessageHandler lHandler;
  // A regular file stands where the path needs a folder, so the log cannot be opened. The error
  // comes from Write; SetFilePath accepts the path.
  lHandler.SetFilePath(lDir / "file/below-a-file.log");
  lHandler.SetMessageLevel(mlError);
  EXPECT_THROW(lHandler.Write("x", "", "", mlError), EOSError);
}
