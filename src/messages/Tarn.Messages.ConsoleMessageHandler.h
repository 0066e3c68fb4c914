// Writes errors and warnings to standard error and every other level to
// standard output.
#pragma once

#include "messages/Tarn.Messages.MessageHandler.h"

class TConsoleMessageHandler : public TAbstractStringMessageHandler {
 protected:
  void WriteMessage(const std::string& pMessage, const std::string& pExceptionText,
                    const std::string& pCategory, TMessageLevel pLevel) override;
};
