#include "messages/Tarn.Messages.MessageManager.h"

#include "messages/Tarn.Messages.Secrets.h"

#include <algorithm>

#include "platform/Tarn.Exceptions.h"

void TMessageManager::ClearHandlers() {
  std::lock_guard<std::recursive_mutex> lLock(fWriteLock);
  fHandlers.clear();
}

void TMessageManager::DeregisterHandler(const std::shared_ptr<IMessageHandler>& pHandler) {
  std::lock_guard<std::recursive_mutex> lLock(fWriteLock);
  auto lFound = std::find(fHandlers.begin(), fHandlers.end(), pHandler);
  if (lFound != fHandlers.end()) fHandlers.erase(lFound);
}

void TMessageManager::EnregisterHandler(const std::shared_ptr<IMessageHandler>& pHandler) {
  std::lock_guard<std::recursive_mutex> lLock(fWriteLock);
  fHandlers.push_back(pHandler);
}

void TMessageManager::OverwriteHandlersCategories(const std::vector<std::string>& pCategories) {
  std::lock_guard<std::recursive_mutex> lLock(fWriteLock);
  for (auto& lHandler : fHandlers) lHandler->SetCategories(pCategories);
}

void TMessageManager::OverwriteHandlersMessageLevel(TMessageLevel pLevel) {
  std::lock_guard<std::recursive_mutex> lLock(fWriteLock);
  for (auto& lHandler : fHandlers) lHandler->SetMessageLevel(pLevel);
}

void TMessageManager::WriteToHandlers(const std::string& pMessage, const std::string& pExceptionText,
                                      const std::string& pCategory, TMessageLevel pLevel) {
  // No password reaches a log or a stream, whatever path or URL a message names.
  const std::string lMessage = TSecrets::Mask(pMessage);
  const std::string lExceptionText = TSecrets::Mask(pExceptionText);
  std::lock_guard<std::recursive_mutex> lLock(fWriteLock);
  for (auto& lHandler : fHandlers) lHandler->Write(lMessage, lExceptionText, pCategory, pLevel);
}

TMessageManager& TCommonMessageManager::Instance() {
  static TMessageManager sInstance;
  return sInstance;
}

void TCommonMessageManager::Enregister(const std::shared_ptr<IMessageHandler>& pHandler) {
  Instance().EnregisterHandler(pHandler);
}

void TCommonMessageManager::Write(const std::string& pMessage, TMessageLevel pLevel,
                                  const std::string& pCategory) {
  Instance().WriteToHandlers(pMessage, "", pCategory, pLevel);
}

void TCommonMessageManager::WriteError(const std::string& pMessage, const std::string& pCategory) {
  Instance().WriteToHandlers(pMessage, "", pCategory, mlError);
}

void TCommonMessageManager::WriteError(const std::exception& pException,
                                       const std::string& pCategory) {
  Instance().WriteToHandlers(pException.what(), ExceptionText(pException), pCategory, mlError);
}

void TCommonMessageManager::WriteDebug(const std::string& pMessage, const std::string& pCategory) {
  Instance().WriteToHandlers(pMessage, "", pCategory, mlDebug);
}

std::string TCommonMessageManager::ExceptionText(const std::exception& pException) {
  if (auto* lTarn = dynamic_cast<const ETarnException*>(&pException))
    return lTarn->ClassName() + ": " + lTarn->Message();
  return std::string("Exception: ") + pException.what();
}
