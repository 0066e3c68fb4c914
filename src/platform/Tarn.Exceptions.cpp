/*
 * Composes the complete message of each exception before handing it to ETarnException, which
 * offers no way to change it later. System texts come from SystemErrorMessage.
 */
#include "platform/Tarn.Exceptions.h"

#include "platform/Tarn.Platform.Errors.h"

namespace {
std::string InvalidArgumentText(const std::string& pName, const std::string& pError,
                                const std::string& pValue) {
  // An empty value with an error text still takes the longer form, showing "" as the value.
  if (pValue.empty() && pError.empty()) return "The parameter " + pName + " must not be empty.";
  std::string lText = "The parameter " + pName + " was invalid: \"" + pValue + "\"";
  if (!pError.empty()) lText += "     (" + pError + ")";
  return lText;
}

std::string WithPath(const std::string& pText, const std::string& pPath) {
  return pPath.empty() ? pText : pText + " Path: " + pPath;
}
}  // namespace

EInvalidArgumentValue::EInvalidArgumentValue(const std::string& pParameterName,
                                             const std::string& pError,
                                             const std::string& pParameterValue)
    : ETarnException(InvalidArgumentText(pParameterName, pError, pParameterValue)) {}

EOSError::EOSError(uint32_t pCode, const std::string& pPath)
    : ETarnException(WithPath(SystemErrorMessage(pCode), pPath)), fCode(pCode) {}

EOSError::EOSError(const TOSError& pError, const std::string& pPath)
    : ETarnException(WithPath(SystemErrorMessage(pError), pPath)), fCode(pError.Code) {}

// A zero error number is replaced by the general failure code, so Code() does not report 0 for a
// failed write. The broken-pipe test uses the number as it came in.
EInOutError::EInOutError(const TOSError& pError)
    : ETarnException("Write error: " + SystemErrorMessage(pError)),
      fCode(pError.Code ? pError.Code : ERROR_GEN_FAILURE_CODE),
      fBrokenPipe(pError.Code == ERROR_BROKEN_PIPE_CODE) {}
