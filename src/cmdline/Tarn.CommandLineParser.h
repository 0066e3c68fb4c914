// A general command-line parser: switches are registered with the moments of
// the program's life at which they run; firing a moment walks the arguments
// from left to right, runs every switch registered for it and hands every
// other argument to the path events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "enumerators/Tarn.Enumerators.Shell.h"
#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Platform.System.h"

enum TTimeMoment : uint8_t { tmInitialize, tmCreate, tmShow, tmHide, tmDestroy, tmFinalize };
using TTimeMoments = uint8_t;  // bit n stands for moment n
constexpr TTimeMoments Moments(TTimeMoment pMoment) { return static_cast<TTimeMoments>(1u << pMoment); }

enum TValueExpected : uint8_t { veYes, veNo, veOptional };

// A parser error: reported, and parsing goes on.
class ECommandLineParserException : public ETarnException {
 public:
  using ETarnException::ETarnException;
  std::string ClassName() const override { return "ECommandLineParserException"; }
};

// A parser error that ends parsing with an exit code.
class ECommandLineParserCriticalException : public ECommandLineParserException {
 public:
  ECommandLineParserCriticalException(const std::string& pMessage, int pExitCode)
      : ECommandLineParserException(pMessage), fExitCode(pExitCode) {}
  int ExitCode() const { return fExitCode; }
  std::string ClassName() const override { return "ECommandLineParserCriticalException"; }

 private:
  int fExitCode;
};

class ICommandLineItem;
using ICommandLineItemPtr = std::shared_ptr<ICommandLineItem>;
using TParameterCommand = std::function<void(const ICommandLineItemPtr&)>;
using TValidateEvent = std::function<bool(const ICommandLineItemPtr&)>;
using TCommandLineEvent = std::function<void(const std::string& pPath, int pIndex)>;
// A non-switch argument that names a shell item; pItemIdList is that item.
using TItemIdListFoundEvent =
    std::function<void(const std::string& pPath, int pIndex, const IItemIdListPtr& pItemIdList)>;
using TCommandLineParserCriticalExceptionEvent =
    std::function<void(const ICommandLineItemPtr& pItem, const std::string& pMessage, int pExitCode,
                       bool& pHandled)>;

// One registered switch name, and its current occurrence.
class ICommandLineItem {
 public:
  virtual ~ICommandLineItem() = default;
  virtual TTimeMoments GetTimeMoments() const = 0;
  virtual std::string GetParameter() const = 0;
  virtual std::string GetValue() const = 0;
  virtual int GetPosition() const = 0;
  virtual TValueExpected GetHasValue() const = 0;
  virtual bool GetIsParent() const = 0;
  virtual std::vector<ICommandLineItemPtr>& GetChildren() = 0;
  virtual TParameterCommand GetCommand() const = 0;
  virtual bool GetWasOptionalValueUsed() const = 0;
  virtual TValidateEvent GetValidate() const = 0;
  virtual bool GetIsLowPriority() const = 0;
  virtual void SetValue(const std::string& pValue) = 0;
  virtual void SetPosition(int pPosition) = 0;
  // A command sets this false to give an optional value back as an ordinary argument.
  virtual void SetWasOptionalValueUsed(bool pUsed) = 0;
};

class TCommandLineItem : public ICommandLineItem {
 public:
  // Raises EInvalidArgumentValue when pTimeMoments is empty.
  TCommandLineItem(const std::string& pParameter, TParameterCommand pCommand,
                   TTimeMoments pTimeMoments, TValueExpected pHasValue, bool pIsParent,
                   TValidateEvent pValidate, bool pIsLowPriority);
  TTimeMoments GetTimeMoments() const override { return fTimeMoments; }
  std::string GetParameter() const override { return fParameter; }
  std::string GetValue() const override { return fValue; }
  int GetPosition() const override { return fPosition; }
  TValueExpected GetHasValue() const override { return fHasValue; }
  bool GetIsParent() const override { return fIsParent; }
  std::vector<ICommandLineItemPtr>& GetChildren() override { return fChildren; }
  TParameterCommand GetCommand() const override { return fCommand; }
  bool GetWasOptionalValueUsed() const override { return fWasOptionalValueUsed; }
  TValidateEvent GetValidate() const override { return fValidate; }
  bool GetIsLowPriority() const override { return fIsLowPriority; }
  void SetValue(const std::string& pValue) override { fValue = pValue; }
  void SetPosition(int pPosition) override { fPosition = pPosition; }
  void SetWasOptionalValueUsed(bool pUsed) override { fWasOptionalValueUsed = pUsed; }

 private:
  TTimeMoments fTimeMoments;
  std::string fParameter;
  std::string fValue;
  int fPosition = -1;
  TValueExpected fHasValue;
  bool fIsParent;
  std::vector<ICommandLineItemPtr> fChildren;
  TParameterCommand fCommand;
  bool fWasOptionalValueUsed = true;
  TValidateEvent fValidate;
  bool fIsLowPriority;
};

class TTarnCommandLineParser {
 public:
  // The process-wide parser over the process's arguments; created, with its
  // standard options, on first use.
  static TTarnCommandLineParser& GetInstance();
  // The arguments GetInstance parses (index 0 is the program path); set once
  // by the program entry.
  static void SetProcessArguments(const std::vector<std::string>& pArguments);
  static const std::vector<std::string>& ProcessArguments();

  // A parser over pParams (index 0 the program path), with or without the
  // standard options.
  TTarnCommandLineParser(const std::vector<std::string>& pParams, bool pRegisterStandardOptions);

  void RegisterCmdLineSwitch(const std::string& pParameter, TParameterCommand pCommand,
                             TTimeMoments pTimeMoments, TValueExpected pHasValue, bool pIsParent = true,
                             TValidateEvent pValidate = nullptr, bool pIsLowPriority = false);
  void RegisterCmdLineSwitch(const std::vector<std::string>& pParameters, TParameterCommand pCommand,
                             TTimeMoments pTimeMoments, TValueExpected pHasValue, bool pIsParent = true,
                             TValidateEvent pValidate = nullptr, bool pIsLowPriority = false);
  void RegisterParametersToIgnore(const std::vector<std::string>& pParameters, bool pAlsoIgnoreValues);
  // Replaces the arguments and forgets the last moment.
  void SetParams(const std::vector<std::string>& pParams);
  // Fires pTimeMoment (and the moments before it that have not fired). Answers
  // 0, or the exit code of a critical error that the critical-error event
  // handled after the program was asked to terminate, or of a late-registered
  // switch whose occurrence failed critically (then nothing more is parsed). Raises
  // ECommandLineParserCriticalException (already reported) otherwise.
  int FireMoment(TTimeMoment pTimeMoment);

  void SetOnInvalidParameter(TCommandLineEvent pEvent) { fOnInvalidParameter = std::move(pEvent); }
  void SetOnFileFound(TCommandLineEvent pEvent) { fOnFileFound = std::move(pEvent); }
  void SetOnFolderFound(TCommandLineEvent pEvent) { fOnFolderFound = std::move(pEvent); }
  void SetOnItemIdListFound(TItemIdListFoundEvent pEvent) { fOnItemIdListFound = std::move(pEvent); }
  void SetOnCriticalException(TCommandLineParserCriticalExceptionEvent pEvent) {
    fOnCriticalException = std::move(pEvent);
  }
  // Whether quotes that enclose a value are the user's and stay part of it
  // (TProcess::ArgumentQuotesAreTheUsers unless set), or are taken off.
  bool GetKeepsValueQuotes() const { return fKeepsValueQuotes; }
  void SetKeepsValueQuotes(bool pKeep) { fKeepsValueQuotes = pKeep; }
  std::string GetSwitchIndicators() const { return fSwitchIndicators; }
  void SetSwitchIndicators(const std::string& pIndicators) { fSwitchIndicators = pIndicators; }
  bool IsTimeMomentUsed(TTimeMoment pTimeMoment) const;
  // The names of the registered switches, in the order of registration.
  std::vector<std::string> SwitchNames() const;
  const std::vector<std::string>& Params() const { return fParams; }
  // Asks a critical-error event's FireMoment to stop.
  void Terminate() { fTerminated = true; }

  // Whether pSwitch occurs among pArguments (index 0 is skipped), compared
  // without case after each argument's first character.
  static bool FindSwitch(const std::string& pSwitch, const std::vector<std::string>& pArguments);
  // The argument after pSwitch, with one pair of enclosing double quotes
  // removed unless pKeepQuotes; empty when the switch is absent or last.
  static std::string FindPathAfterSwitch(const std::string& pSwitch, const std::vector<std::string>& pArguments,
                                         bool pKeepQuotes = TProcess::ArgumentQuotesAreTheUsers());

 private:
  ICommandLineItemPtr FindItem(const std::string& pArgument) const;
  ICommandLineItemPtr FindItemByName(const std::string& pName) const;
  bool IsIgnorable(const std::string& pArgument) const;
  bool ValueFollows(const ICommandLineItemPtr& pItem, size_t pIndex) const;
  std::string ValueText(size_t pIndex) const;
  size_t CollectChildren(const ICommandLineItemPtr& pParent, size_t pIndex);
  void AfterCommand(const ICommandLineItemPtr& pItem);
  void HandleNonSwitch(const std::string& pArgument, size_t pIndex);
  void ResetOccurrence(const ICommandLineItemPtr& pItem);
  // Runs one switch occurrence for moment pMoment; answers the next index.
  size_t ProcessSwitch(const ICommandLineItemPtr& pItem, size_t pIndex, TTimeMoment pMoment,
                       bool pLateRegistration);
  void ProcessLateRegistration(const ICommandLineItemPtr& pItem);
  void RegisterStandardOptions();
  int LateRegistrationResult() const;

  TCommandLineEvent fOnInvalidParameter;
  TCommandLineParserCriticalExceptionEvent fOnCriticalException;
  TCommandLineEvent fOnFolderFound;
  TCommandLineEvent fOnFileFound;
  TItemIdListFoundEvent fOnItemIdListFound;
  std::string fSwitchIndicators = "-/";
  bool fKeepsValueQuotes = TProcess::ArgumentQuotesAreTheUsers();
  std::vector<std::string> fParams;
  std::optional<TTimeMoment> fLastTimeMoment;
  std::vector<ICommandLineItemPtr> fList;
  std::vector<std::string> fParametersToIgnore;
  bool fTerminated = false;
  // Set when a late-registered switch failed critically; parsing is over then.
  std::optional<int> fLateExitCode;
};
