/*
 * Filters messages by level and category, then gives string handlers a common text form. Write is
 * the entry point: what passes its tests goes to the subclass's WriteMessage, which can call
 * FormatMessage to fill the placeholders of the format.
 */
#include "messages/Tarn.Messages.MessageHandler.h"

#include <algorithm>
#include <cstdio>

#include "platform/Tarn.Platform.System.h"

const char* MessageLevelText(TMessageLevel pLevel) {
  static const char* const TEXTS[] = {"SLNT", "ERRR", "WARN", "INFO", "DTAL", "DBUG"};
  // The texts stand in the order of the level values, which index them; a value above mlDebug
  // gives an empty text.
  return pLevel <= mlDebug ? TEXTS[pLevel] : "";
}

void TAbstractMessageHandler::Write(const std::string& pMessage, const std::string& pExceptionText,
                                    const std::string& pCategory, TMessageLevel pLevel) {
  // A higher value means more detail: a handler at mlWarning takes errors and warnings but not
  // infos. An empty category list takes every category.
  if (fMessageLevel == mlSilent || pLevel > fMessageLevel) return;
  if (!fCategories.empty() &&
      std::find(fCategories.begin(), fCategories.end(), pCategory) == fCategories.end())
    return;
  WriteMessage(pMessage, pExceptionText, pCategory, pLevel);
}

// The search goes on behind the inserted value, so a value holding its own placeholder cannot
// loop. pPlaceholder must not be empty.
void ReplaceAll(std::string& pText, const std::string& pPlaceholder, const std::string& pValue) {
  size_t lPos = 0;
  while ((lPos = pText.find(pPlaceholder, lPos)) != std::string::npos) {
    pText.replace(lPos, pPlaceholder.size(), pValue);
    lPos += pValue.size();
  }
}

std::string TAbstractStringMessageHandler::FormatMessage(const std::string& pMessage,
                                                         const std::string& pExceptionText,
                                                         const std::string& pCategory,
                                                         TMessageLevel pLevel) const {
  // A bare exception text is returned without date, level or the rest of the format.
  if (pMessage.empty()) return pExceptionText;
  TLocalDateTime lNow;
  TClock::ToLocal(TClock::NowUtc(), lNow);
  char lDate[16], lTime[16];
  const char lSeparator = TLocale::Settings().TimeSeparator;
  std::snprintf(lDate, sizeof lDate, "%04d-%02d-%02d", lNow.Year, lNow.Month, lNow.Day);
  std::snprintf(lTime, sizeof lTime, "%02d%c%02d%c%02d", lNow.Hour, lSeparator, lNow.Minute,
                lSeparator, lNow.Second);
  std::string lText = fMessageFormat;
  ReplaceAll(lText, "%DATE%", lDate);
  ReplaceAll(lText, "%TIME%", lTime);
  ReplaceAll(lText, "%MESSAGELEVEL%", MessageLevelText(pLevel));
  ReplaceAll(lText, "%CATEGORY%", pCategory);
  // Filled last, so that text like %DATE% inside a message stays as written.
  ReplaceAll(lText, "%MESSAGE%", pMessage);
  if (!pExceptionText.empty()) lText += " " + pExceptionText;
  return lText;
}
