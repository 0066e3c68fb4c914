// Message handlers: each takes the messages up to its level (and, when it
// has categories, of those categories) and writes them to its medium.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum TMessageLevel : uint8_t { mlSilent, mlError, mlWarning, mlInformation, mlDetail, mlDebug };

// "SLNT", "ERRR", "WARN", "INFO", "DTAL", "DBUG".
const char* MessageLevelText(TMessageLevel pLevel);

class IMessageHandler {
 public:
  virtual ~IMessageHandler() = default;
  virtual std::vector<std::string> GetCategories() const = 0;
  virtual TMessageLevel GetMessageLevel() const = 0;
  virtual void SetCategories(const std::vector<std::string>& pCategories) = 0;
  virtual void SetMessageLevel(TMessageLevel pLevel) = 0;
  virtual void Write(const std::string& pMessage, const std::string& pExceptionText,
                     const std::string& pCategory, TMessageLevel pLevel) = 0;
};

class TAbstractMessageHandler : public IMessageHandler {
 public:
  std::vector<std::string> GetCategories() const override { return fCategories; }
  TMessageLevel GetMessageLevel() const override { return fMessageLevel; }
  void SetCategories(const std::vector<std::string>& pCategories) override { fCategories = pCategories; }
  void SetMessageLevel(TMessageLevel pLevel) override { fMessageLevel = pLevel; }
  // The filter: level first, then categories; then the medium's write.
  void Write(const std::string& pMessage, const std::string& pExceptionText,
             const std::string& pCategory, TMessageLevel pLevel) override;

 protected:
  virtual void WriteMessage(const std::string& pMessage, const std::string& pExceptionText,
                            const std::string& pCategory, TMessageLevel pLevel) = 0;

 private:
  TMessageLevel fMessageLevel = mlSilent;
  std::vector<std::string> fCategories;
};

inline constexpr const char* DEFAULT_MESSAGE_FORMAT =
    "%DATE%T%TIME% -- %MESSAGELEVEL% [%CATEGORY%] %MESSAGE%";

class TAbstractStringMessageHandler : public TAbstractMessageHandler {
 public:
  std::string GetMessageFormat() const { return fMessageFormat; }
  void SetMessageFormat(const std::string& pFormat) { fMessageFormat = pFormat; }
  // The message in this handler's format, with the current local date and time.
  std::string FormatMessage(const std::string& pMessage, const std::string& pExceptionText,
                            const std::string& pCategory, TMessageLevel pLevel) const;

 private:
  std::string fMessageFormat = DEFAULT_MESSAGE_FORMAT;
};

// Replaces every occurrence of pPlaceholder in pText.
void ReplaceAll(std::string& pText, const std::string& pPlaceholder, const std::string& pValue);
