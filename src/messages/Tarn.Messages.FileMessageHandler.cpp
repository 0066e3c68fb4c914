/*
 * Appends formatted messages to a log file that is addressed by path at each write. The first
 * message after construction or a change of path runs OpenFile, which applies the append or
 * overwrite mode, the size rule and the header; later ones go straight to Append. The tolerant
 * subclass wraps the same path, turns the first failure into one console line and drops what
 * follows.
 */
#include "messages/Tarn.Messages.FileMessageHandler.h"

#include "messages/Tarn.Messages.ConsoleMessageHandler.h"
#include "messages/Tarn.Messages.Secrets.h"
#include "patterns/Tarn.PathUtils.h"
#include "platform/Tarn.Platform.Errors.h"
#include "platform/Tarn.Platform.Files.h"

// The exception text carries the path, while fReason stays without it for callers that name the
// path themselves, as Report does.
ELogFileError::ELogFileError(const TOSError& pError, const std::string& pPath, const std::string& pReason)
    : EOSError(TOwnText{}, pError.Code, pReason + " Path: " + pPath), fReason(pReason) {}

TFileMessageHandler::TFileMessageHandler()
    : fFilePath(TPath::Combine(TFiles::GetCurrentDir(), "Tarn-Messages.log")) {}

void TFileMessageHandler::SetFilePath(const std::string& pPath) {
  std::string lPath = TPath::MakeCanonic(pPath);
  // Compared in canonic form, so another spelling of the same path does not reopen the file, which
  // in overwrite mode would delete it.
  if (lPath != fFilePath) {
    fFilePath = lPath;
    fFileClosed = true;
  }
}

std::string TFileMessageHandler::BackupFileName(const std::string& pFilePath, int pIndex) {
  std::string lExtension = TPath::ExtractFileExtension(pFilePath, 0);
  std::string lStem = pFilePath.substr(0, pFilePath.size() - lExtension.size());
  return lStem + ".bak" + std::to_string(pIndex) + lExtension;
}

void TFileMessageHandler::Append(const std::string& pText) {
  std::string lData;
  // A file that is empty when first written to gets the byte-order mark.
  if (TFiles::FileSize(fFilePath) <= 0) lData = "\xEF\xBB\xBF";
  // The mark and the first text go out in a single append.
  lData += pText;
  TOSError lError;
  std::string lReason;
  if (!TFiles::AppendToFile(fFilePath, lData, lError, lReason)) throw ELogFileError(lError, fFilePath, lReason);
}

// Runs only when the file is opened. With three backups, bak2 is deleted, bak1 becomes bak2, bak0
// becomes bak1 and the log becomes bak0; with none, the log is deleted. A failed step ends the
// rotation, and the log goes on growing.
void TFileMessageHandler::ApplySizeRule() {
  int64_t lSize = TFiles::FileSize(fFilePath);
  // Widened before multiplying, as 2048 megabytes would already overflow an int. The default of 50
  // rotates from 52428800 bytes on.
  if (lSize < static_cast<int64_t>(fMaxFileSize) * 1048576) return;
  TOSError lError;
  if (fMaxBakFileCount > 0) {
    std::string lOldest = BackupFileName(fFilePath, fMaxBakFileCount - 1);
    if (TFiles::FileExists(lOldest) && !TFiles::DeleteFile(lOldest, lError)) return;
    // From the oldest down, so that each target name has been vacated before the rename.
    for (int i = fMaxBakFileCount - 1; i >= 1; --i) {
      std::string lFrom = BackupFileName(fFilePath, i - 1);
      if (TFiles::FileExists(lFrom) && !TFiles::RenameFile(lFrom, BackupFileName(fFilePath, i), lError))
        return;
    }
    if (!TFiles::RenameFile(fFilePath, BackupFileName(fFilePath, 0), lError)) return;
    return;
  }
  TFiles::DeleteFile(fFilePath, lError);
}

void TFileMessageHandler::OpenFile() {
  bool lExists = TFiles::FileExists(fFilePath);
  bool lWriteHeader = fPrintHeader && !(lExists && fAppend == fmhmAppend);
  TOSError lError;
  if (lExists && fAppend == fmhmOverwrite) TFiles::DeleteFile(fFilePath, lError);
  if (TFiles::FileExists(fFilePath)) ApplySizeRule();
  // Must be cleared, or in overwrite mode the next message would delete the file again.
  fFileClosed = false;
  if (lWriteHeader) Append(GetMessageFormat() + "\r\n");
}

void TFileMessageHandler::WriteMessage(const std::string& pMessage,
                                       const std::string& pExceptionText,
                                       const std::string& pCategory, TMessageLevel pLevel) {
  // Held over opening and appending, so that two threads cannot both open the file or both find it
  // empty and write the mark.
  std::lock_guard<std::mutex> lLock(fFileLock);
  if (fFileClosed) OpenFile();
  Append(FormatMessage(pMessage, pExceptionText, pCategory, pLevel) + "\r\n");
}

void TTolerantFileMessageHandler::WriteMessage(const std::string& pMessage, const std::string& pExceptionText,
                                               const std::string& pCategory, TMessageLevel pLevel) {
  if (fFailed.load()) return;
  try {
    TFileMessageHandler::WriteMessage(pMessage, pExceptionText, pCategory, pLevel);
  } catch (const ELogFileError& lError) {
    Report(lError.Reason());
  } catch (const std::exception& lError) {
    Report(lError.what());
  }
}

void TTolerantFileMessageHandler::Report(const std::string& pReason) {
  // The exchange lets exactly one of several failing threads report.
  if (fFailed.exchange(true)) return;
  // Straight to standard error, formatted as the other error lines are: the
  // message manager would hand it to the logs too, this one among them, and
  // the desktop log fails before the manager has a console handler.
  TConsoleMessageHandler lConsole;
  lConsole.SetMessageLevel(mlError);
  lConsole.Write(TSecrets::Mask("The log " + GetFilePath() + " cannot be written, it is left out: " + pReason), "", "",
                 mlError);
}
