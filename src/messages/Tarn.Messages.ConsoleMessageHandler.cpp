/*
 * Formats a message that has passed the level and category tests of the base class's Write, then
 * picks the TConsole call by its level.
 */
#include "messages/Tarn.Messages.ConsoleMessageHandler.h"

#include "messages/Tarn.Console.h"

void TConsoleMessageHandler::WriteMessage(const std::string& pMessage,
                                          const std::string& pExceptionText,
                                          const std::string& pCategory, TMessageLevel pLevel) {
  std::string lText = FormatMessage(pMessage, pExceptionText, pCategory, pLevel);
  if (pLevel == mlError || pLevel == mlWarning) TConsole::WriteError(lText);
  else TConsole::Write(lText);
}
