// Writes messages to a UTF-8 log file, one per line, with an optional header
// line and size-based rotation.
#pragma once

#include <atomic>
#include <mutex>

#include "messages/Tarn.Messages.MessageHandler.h"
#include "platform/Tarn.Exceptions.h"

enum TFileMessageHandlerModes : uint8_t { fmhmAppend, fmhmOverwrite };

// A log file that cannot be written: the system's error, and why in words
// (what on the way was refused, or the system's text).
class ELogFileError : public EOSError {
 public:
  ELogFileError(const TOSError& pError, const std::string& pPath, const std::string& pReason);
  std::string ClassName() const override { return "EOSError"; }
  const std::string& Reason() const { return fReason; }

 private:
  std::string fReason;
};

class TFileMessageHandler : public TAbstractStringMessageHandler {
 public:
  TFileMessageHandler();
  TFileMessageHandlerModes GetAppend() const { return fAppend; }
  std::string GetFilePath() const { return fFilePath; }
  int GetMaxBakFileCount() const { return fMaxBakFileCount; }
  int GetMaxFileSize() const { return fMaxFileSize; }
  bool GetPrintHeader() const { return fPrintHeader; }
  void SetAppend(TFileMessageHandlerModes pMode) { fAppend = pMode; }
  // A relative path is taken against the current folder; a new path reopens.
  void SetFilePath(const std::string& pPath);
  void SetMaxBakFileCount(int pCount) { fMaxBakFileCount = pCount < 0 ? 0 : pCount; }
  // Megabytes, at least 1.
  void SetMaxFileSize(int pMegabytes) { fMaxFileSize = pMegabytes < 1 ? 1 : pMegabytes; }
  void SetPrintHeader(bool pPrintHeader) { fPrintHeader = pPrintHeader; }
  // The name of backup pIndex: the file name with ".bak<n>" before its extension.
  static std::string BackupFileName(const std::string& pFilePath, int pIndex);

 protected:
  // Raises ELogFileError when the file cannot be written.
  void WriteMessage(const std::string& pMessage, const std::string& pExceptionText,
                    const std::string& pCategory, TMessageLevel pLevel) override;

 private:
  void OpenFile();
  void ApplySizeRule();
  void Append(const std::string& pText);

  TFileMessageHandlerModes fAppend = fmhmOverwrite;
  bool fFileClosed = true;
  std::string fFilePath;
  int fMaxBakFileCount = 0;
  int fMaxFileSize = 50;
  bool fPrintHeader = true;
  std::mutex fFileLock;
};

// A log beside the listing: a file that cannot be written must not end the
// run nor change its exit code. The first failure is said once on standard
// error, with the log's path and the reason, as an error line of its own
// that reaches no log; then the handler stays silent.
class TTolerantFileMessageHandler : public TFileMessageHandler {
 protected:
  void WriteMessage(const std::string& pMessage, const std::string& pExceptionText,
                    const std::string& pCategory, TMessageLevel pLevel) override;

 private:
  void Report(const std::string& pReason);

  std::atomic<bool> fFailed{false};
};
