// The message manager hands every message to its handlers, one message at a
// time; TCommonMessageManager is the process-wide one.
#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "messages/Tarn.Messages.MessageHandler.h"

class TMessageManager {
 public:
  void ClearHandlers();
  // Removes the first occurrence.
  void DeregisterHandler(const std::shared_ptr<IMessageHandler>& pHandler);
  // Appends; a handler enregistered twice gets every message twice.
  void EnregisterHandler(const std::shared_ptr<IMessageHandler>& pHandler);
  void OverwriteHandlersCategories(const std::vector<std::string>& pCategories);
  void OverwriteHandlersMessageLevel(TMessageLevel pLevel);
  void WriteToHandlers(const std::string& pMessage, const std::string& pExceptionText,
                       const std::string& pCategory, TMessageLevel pLevel);

 private:
  std::vector<std::shared_ptr<IMessageHandler>> fHandlers;
  std::recursive_mutex fWriteLock;
};

class TCommonMessageManager {
 public:
  static TMessageManager& Instance();
  static void Enregister(const std::shared_ptr<IMessageHandler>& pHandler);
  static void Write(const std::string& pMessage, TMessageLevel pLevel,
                    const std::string& pCategory = std::string());
  static void WriteError(const std::string& pMessage, const std::string& pCategory = std::string());
  static void WriteError(const std::exception& pException,
                         const std::string& pCategory = std::string());
  static void WriteDebug(const std::string& pMessage, const std::string& pCategory = std::string());
  // "<class name>: <message>" of an exception.
  static std::string ExceptionText(const std::exception& pException);
};
