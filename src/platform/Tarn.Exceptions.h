// The exception hierarchy shared by every unit. All of the program's own
// failures derive from ETarnException; an operating-system failure is EOSError.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

struct TOSError;

class ETarnException : public std::exception {
 public:
  explicit ETarnException(std::string pMessage) : fMessage(std::move(pMessage)) {}
  const char* what() const noexcept override { return fMessage.c_str(); }
  const std::string& Message() const { return fMessage; }
  // The class name as error lines show it ("Caught Error EOSError: ...").
  virtual std::string ClassName() const { return "ETarnException"; }

 private:
  std::string fMessage;
};

#define TARN_EXCEPTION_CLASS(Name, Base)                             \
  class Name : public Base {                                         \
   public:                                                           \
    using Base::Base;                                                \
    std::string ClassName() const override { return #Name; }         \
  }

TARN_EXCEPTION_CLASS(ENotSupportedException, ETarnException);
TARN_EXCEPTION_CLASS(ENotImplemented, ETarnException);
TARN_EXCEPTION_CLASS(EConvertError, ETarnException);
TARN_EXCEPTION_CLASS(EUnknownEnumException, ETarnException);
TARN_EXCEPTION_CLASS(EUnknownValueException, ETarnException);
TARN_EXCEPTION_CLASS(EInvalidPathException, ETarnException);
TARN_EXCEPTION_CLASS(EInvalidOperation, ETarnException);

// "The parameter <name> was invalid: "<value>"     (<error>)", or
// "The parameter <name> must not be empty." when value and error are both empty.
class EInvalidArgumentValue : public ETarnException {
 public:
  EInvalidArgumentValue(const std::string& pParameterName, const std::string& pError,
                        const std::string& pParameterValue);
  std::string ClassName() const override { return "EInvalidArgumentValue"; }
};

// An operating-system error. Code is the Windows error number (exit codes and
// "Error 3: ..." texts depend on it); the message is the platform's own text,
// followed by " Path: <path>" when a path is given.
class EOSError : public ETarnException {
 public:
  EOSError(uint32_t pCode, const std::string& pPath = std::string());
  EOSError(const TOSError& pError, const std::string& pPath = std::string());
  uint32_t Code() const { return fCode; }
  std::string ClassName() const override { return "EOSError"; }

 protected:
  // An error whose text is the program's own, not the platform's.
  struct TOwnText {};
  EOSError(TOwnText, uint32_t pCode, std::string pMessage)
      : ETarnException(std::move(pMessage)), fCode(pCode) {}

 private:
  uint32_t fCode;
};

// An item's own failure met while a walk moves on to it (a filter or a total
// that could not read the item's status): the item fails, and the rest of its
// folder is still walked. Its text is the error's own.
class EItemError : public EOSError {
 public:
  explicit EItemError(const EOSError& pError) : EOSError(pError) {}
};

// A failed write to standard output or standard error. Not an EOSError on
// purpose: the walk goes on after an item's EOSError, but a dead output stream
// has to end the program.
class EInOutError : public ETarnException {
 public:
  EInOutError(const TOSError& pError);
  uint32_t Code() const { return fCode; }
  bool IsBrokenPipe() const { return fBrokenPipe; }
  std::string ClassName() const override { return "EInOutError"; }

 private:
  uint32_t fCode;
  bool fBrokenPipe;
};
