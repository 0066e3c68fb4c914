// A message handler that keeps what it is given, for tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "messages/Tarn.Messages.MessageHandler.h"
#include "messages/Tarn.Messages.MessageManager.h"

class TCaptureHandler : public TAbstractStringMessageHandler {
 public:
  std::vector<std::string> Messages;  // as formatted by the handler

 protected:
  void WriteMessage(const std::string& pMessage, const std::string& pExceptionText,
                    const std::string& pCategory, TMessageLevel pLevel) override {
    Messages.push_back(FormatMessage(pMessage, pExceptionText, pCategory, pLevel));
  }
};

// Enregisters a capture handler with the process-wide manager for one test,
// with the bare message as its format.
class TCapturedMessages {
 public:
  explicit TCapturedMessages(TMessageLevel pLevel = mlDebug) : fHandler(std::make_shared<TCaptureHandler>()) {
    fHandler->SetMessageLevel(pLevel);
    fHandler->SetMessageFormat("%MESSAGELEVEL% %MESSAGE%");
    TCommonMessageManager::Enregister(fHandler);
  }
  ~TCapturedMessages() { TCommonMessageManager::Instance().DeregisterHandler(fHandler); }
  const std::vector<std::string>& Messages() const { return fHandler->Messages; }

 private:
  std::shared_ptr<TCaptureHandler> fHandler;
};
