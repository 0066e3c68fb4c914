#include "cmdline/Tarn.CommandLineParser.h"

#include <algorithm>

#include "patterns/Tarn.DateUtils.h"
#include "columns/Tarn.Security.User.h"
#include "enumerators/Tarn.Enumerators.NTApi.h"
#include "messages/Tarn.Messages.MessageManager.h"
#include "messages/Tarn.Messages.Secrets.h"
#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Platform.Files.h"
#include "platform/Tarn.Platform.Smb.h"

namespace {
constexpr int EXIT_INVALID_PARAMETER = 87;
constexpr int EXIT_BAD_ARGUMENTS = 160;
constexpr const char* IGNORABLE_VALUE_MARK = " %IGNORABLEVALUE%";

// A function-local static exists from its first use on, whatever the order in which other statics
// are built.
std::vector<std::string>& ProcessArgumentStore() {
  static std::vector<std::string> sArguments;
  return sArguments;
}

// Only A to Z change. The bytes of multi-byte UTF-8 characters lie outside that range and pass
// through untouched.
std::string LowerCaseAscii(std::string pText) {
  for (char& c : pText)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return pText;
}

// The test for empty text is needed because substr(1) throws on an empty string.
std::string WithoutFirstCharacter(const std::string& pText) {
  return pText.empty() ? std::string() : pText.substr(1);
}

// FindItem and IsIgnorable both drop the first character, so a bare name needs one put in front
// before it is passed to them.
std::string WithIndicator(const std::string& pName) {
  return (!pName.empty() && pName[0] == '/') ? pName : "/" + pName;
}

bool HasMoment(TTimeMoments pMoments, TTimeMoment pMoment) { return (pMoments & Moments(pMoment)) != 0; }

// The number of the lowest set bit: a mask of tmCreate and tmFinalize has bits 1 and 5 and gives
// 1. An empty mask gives 8, which is above every moment.
int EarliestMoment(TTimeMoments pMoments) {
  for (int i = 0; i < 8; ++i)
    if (pMoments & (1u << i)) return i;
  return 8;
}

// „ “ ”
bool IsTypographicQuote(std::string_view pText, bool pAtEnd) {
  // Each mark takes three bytes in UTF-8, so it is compared as a string and not as a single char.
  static const std::string_view MARKS[] = {"\xE2\x80\x9E", "\xE2\x80\x9C", "\xE2\x80\x9D"};
  for (auto lMark : MARKS)
    if (pAtEnd ? pText.ends_with(lMark) : pText.starts_with(lMark)) return true;
  return false;
}

bool IsFolderPath(const std::string& pPath) {
  try {
    return TCustomNTApiEnumerator::CreateForObject(pPath, THierarchicalEnumeratorOptions::Empty())
        ->IsFolder();
  } catch (const EOSError& lError) {
    // A share that cannot be reached or read is a folder the listing
    // reports, with the reason; only a name that is not there is no path.
    return TSmb::IsSharePath(pPath) && lError.Code() != ERROR_FILE_NOT_FOUND_CODE &&
           lError.Code() != ERROR_PATH_NOT_FOUND_CODE;
  }
}

// Whatever exists and is not a folder counts as a file. A failed status query just answers false,
// and its error is dropped.
bool IsExistingFile(const std::string& pPath) {
  TFileStatus lStatus;
  TOSError lError;
  return TFiles::StatPath(pPath, true, lStatus, lError) && lStatus.Kind != TEntryKind::ekFolder;
}
}  // namespace

TCommandLineItem::TCommandLineItem(const std::string& pParameter, TParameterCommand pCommand,
                                   TTimeMoments pTimeMoments, TValueExpected pHasValue,
                                   bool pIsParent, TValidateEvent pValidate, bool pIsLowPriority)
    : fTimeMoments(pTimeMoments),
      fParameter(pParameter),
      fHasValue(pHasValue),
      fIsParent(pIsParent),
      fCommand(std::move(pCommand)),
      fValidate(std::move(pValidate)),
      fIsLowPriority(pIsLowPriority) {
  // HasMoment would answer false for every moment with an empty mask, so the switch would be
  // recognised but never fired.
  if (pTimeMoments == 0)
    throw EInvalidArgumentValue(
        "pTimeMoments",
        "A registered parameter needs a moment it should be evaluated. To ignore a parameter, use "
        "RegisterParametersToIgnore",
        "[]");
}

// ---- process-wide instance ----

void TTarnCommandLineParser::SetProcessArguments(const std::vector<std::string>& pArguments) {
  // Has to come before the first GetInstance, because the parser copies the list when it is built
  // and does not look at the store again.
  ProcessArgumentStore() = pArguments;
}

const std::vector<std::string>& TTarnCommandLineParser::ProcessArguments() {
  return ProcessArgumentStore();
}

TTarnCommandLineParser& TTarnCommandLineParser::GetInstance() {
  static TTarnCommandLineParser sInstance(ProcessArgumentStore(), true);
  return sInstance;
}

// The list is copied, so later changes to the caller's vector do not reach the parser.
TTarnCommandLineParser::TTarnCommandLineParser(const std::vector<std::string>& pParams,
                                               bool pRegisterStandardOptions)
    : fParams(pParams) {
  // Index 0 is the program path and every walk starts at 1, so one empty entry stands for a
  // command line without arguments.
  if (fParams.empty()) fParams.emplace_back("");
  // No moment has fired yet, so the standard switches only wait here. They run with the first
  // FireMoment.
  if (pRegisterStandardOptions) RegisterStandardOptions();
}

// Registered switches stay in place; only the arguments they are matched against change.
void TTarnCommandLineParser::SetParams(const std::vector<std::string>& pParams) {
  fParams = pParams;
  if (fParams.empty()) fParams.emplace_back("");
  // Without a last moment the next firing begins at tmInitialize again, so the new arguments pass
  // through the early moments too.
  fLastTimeMoment.reset();
}

// ---- lookups ----

ICommandLineItemPtr TTarnCommandLineParser::FindItem(const std::string& pArgument) const {
  // Null means "not a switch". An empty argument is sorted out first because it has no first
  // character to look at.
  if (pArgument.empty() || fSwitchIndicators.find(pArgument[0]) == std::string::npos) return nullptr;
  return FindItemByName(pArgument.substr(1));
}

std::vector<std::string> TTarnCommandLineParser::SwitchNames() const {
  std::vector<std::string> lNames;
  for (const auto& lItem : fList) lNames.push_back(lItem->GetParameter());
  return lNames;
}

// Registration removes an item of the same name before it adds one, so at most one item can match,
// whatever the case.
ICommandLineItemPtr TTarnCommandLineParser::FindItemByName(const std::string& pName) const {
  for (const auto& lItem : fList)
    if (SameTextAscii(lItem->GetParameter(), pName)) return lItem;
  return nullptr;
}

// The first character is dropped unchecked and the rest lowercased: "/DebugLog" is looked up as
// "debuglog", the form in which RegisterParametersToIgnore stores names.
bool TTarnCommandLineParser::IsIgnorable(const std::string& pArgument) const {
  std::string lName = LowerCaseAscii(WithoutFirstCharacter(pArgument));
  return std::find(fParametersToIgnore.begin(), fParametersToIgnore.end(), lName) !=
         fParametersToIgnore.end();
}

// Lets a caller leave out a firing nobody registered for, which would also fire the moments before
// it.
bool TTarnCommandLineParser::IsTimeMomentUsed(TTimeMoment pTimeMoment) const {
  return std::any_of(fList.begin(), fList.end(), [&](const ICommandLineItemPtr& pItem) {
    return HasMoment(pItem->GetTimeMoments(), pTimeMoment);
  });
}

// ---- registration ----

void TTarnCommandLineParser::RegisterCmdLineSwitch(const std::string& pParameter,
                                                   TParameterCommand pCommand,
                                                   TTimeMoments pTimeMoments, TValueExpected pHasValue,
                                                   bool pIsParent, TValidateEvent pValidate,
                                                   bool pIsLowPriority) {
  // An ignorable name keeps its role: the new registration is dropped with no more than a debug
  // message.
  if (IsIgnorable(WithIndicator(pParameter))) {
    TCommonMessageManager::WriteDebug("Parameter " + pParameter +
                                      " was already registered as an ignorable switch. "
                                      "It cannot be registered as a normal switch again.");
    return;
  }
  // A low-priority registration acts as a default: it never displaces a normal one, while a normal
  // one replaces it silently. With equal priority the later registration wins and leaves a debug
  // message.
  if (auto lExisting = FindItemByName(pParameter)) {
    if (pIsLowPriority && !lExisting->GetIsLowPriority()) return;
    if (pIsLowPriority == lExisting->GetIsLowPriority())
      TCommonMessageManager::WriteDebug("Parameter " + pParameter +
                                        " was already registered with same priority. "
                                        "Will now register new handler!");
    // The replacement goes to the end of the list, which changes its place in SwitchNames.
    // FireMoment holds its own pointer to the item, so a command may replace the very switch it
    // runs for.
    fList.erase(std::find(fList.begin(), fList.end(), lExisting));
  }
  auto lItem = std::make_shared<TCommandLineItem>(pParameter, std::move(pCommand), pTimeMoments,
                                                  pHasValue, pIsParent, std::move(pValidate),
                                                  pIsLowPriority);
  fList.push_back(lItem);
  // A moment that has already fired does not come again, so its occurrences are processed now.
  // After tmCreate (1), a switch for tmInitialize (0) runs at once; after tmInitialize alone, a
  // switch for tmCreate waits.
  if (fLastTimeMoment && static_cast<int>(*fLastTimeMoment) >= EarliestMoment(pTimeMoments))
    ProcessLateRegistration(lItem);
}

void TTarnCommandLineParser::RegisterCmdLineSwitch(const std::vector<std::string>& pParameters,
                                                   TParameterCommand pCommand,
                                                   TTimeMoments pTimeMoments, TValueExpected pHasValue,
                                                   bool pIsParent, TValidateEvent pValidate,
                                                   bool pIsLowPriority) {
  // Each name gets an item of its own with a copy of the command, so the aliases keep separate
  // values and positions.
  for (const auto& lName : pParameters)
    RegisterCmdLineSwitch(lName, pCommand, pTimeMoments, pHasValue, pIsParent, pValidate,
                          pIsLowPriority);
}

void TTarnCommandLineParser::RegisterParametersToIgnore(const std::vector<std::string>& pParameters,
                                                        bool pAlsoIgnoreValues) {
  for (const auto& lParameter : pParameters) {
    if (FindItem(WithIndicator(lParameter))) {
      TCommonMessageManager::WriteDebug("Parameter " + lParameter +
                                        " was already registered as a normal switch. "
                                        "It cannot be registered as an ignorable switch again.");
      return;
    }
    // Names may be given with or without slashes; they are stored without, since IsIgnorable
    // removes the indicator before it compares.
    std::string lName = lParameter;
    while (!lName.empty() && lName[0] == '/') lName.erase(0, 1);
    lName = LowerCaseAscii(lName);
    fParametersToIgnore.push_back(lName);
    if (pAlsoIgnoreValues) fParametersToIgnore.push_back(lName + IGNORABLE_VALUE_MARK);
  }
}

// ---- walking the arguments ----

bool TTarnCommandLineParser::ValueFollows(const ICommandLineItemPtr& pItem, size_t pIndex) const {
  // False at the end of the arguments too, so callers may pass the index after the last one.
  if (pItem->GetHasValue() == veNo || pIndex >= fParams.size()) return false;
  const std::string& lArgument = fParams[pIndex];
  // Only registered switches and ignorable names are refused as values. An unregistered "-5" after
  // a switch that takes a value is therefore its value.
  return !FindItem(lArgument) && !IsIgnorable(lArgument);
}

std::string TTarnCommandLineParser::ValueText(size_t pIndex) const {
  const std::string& lArgument = fParams[pIndex];
  if (IsTypographicQuote(lArgument, false) && IsTypographicQuote(lArgument, true))
    // The value of a password switch is said as it stands in the masked arguments.
    throw ECommandLineParserCriticalException(
        "Unsupported quotation marks: " + TSecrets::MaskedArguments(fParams)[pIndex], EXIT_BAD_ARGUMENTS);
  // The first and last characters go; a lone quote is both, and leaves
  // nothing. Quotes that were the shell's are gone already: those left are
  // the user's (an exact name in a filter).
  if (!fKeepsValueQuotes && !lArgument.empty() && lArgument.front() == '"' && lArgument.back() == '"')
    return lArgument.size() < 2 ? std::string() : lArgument.substr(1, lArgument.size() - 2);
  return lArgument;
}

// Takes the non-parent switches that directly follow a parent, each with its value, and answers
// the index of the first argument it leaves. Child commands and validators are not run here; the
// parent's command finds the children in its list.
size_t TTarnCommandLineParser::CollectChildren(const ICommandLineItemPtr& pParent, size_t pIndex) {
  while (pIndex < fParams.size()) {
    ICommandLineItemPtr lChild = FindItem(fParams[pIndex]);
    if (!lChild || lChild->GetIsParent()) break;
    // A position other than -1 means the registered item already holds an occurrence. In "/P /C 1
    // /C 2" the first /C fills the registered item with 1 and the second gets a copy for 2, so
    // that neither overwrites the other.
    if (lChild->GetPosition() != -1)
      lChild = std::make_shared<TCommandLineItem>(lChild->GetParameter(), lChild->GetCommand(),
                                                  lChild->GetTimeMoments(), lChild->GetHasValue(),
                                                  lChild->GetIsParent(), nullptr, false);
    lChild->SetPosition(static_cast<int>(pIndex));
    ++pIndex;
    if (ValueFollows(lChild, pIndex)) {
      lChild->SetValue(ValueText(pIndex));
      // An empty value leaves the index where it is, so that argument is looked at again on its
      // own.
      if (!lChild->GetValue().empty()) ++pIndex;
    }
    pParent->GetChildren().push_back(lChild);
  }
  return pIndex;
}

// Gives back optional values that a command declined through SetWasOptionalValueUsed(false): they
// are handled as if they stood alone. Has to run before ResetOccurrence, which wipes value and
// position.
void TTarnCommandLineParser::AfterCommand(const ICommandLineItemPtr& pItem) {
  std::vector<ICommandLineItemPtr> lItems{pItem};
  if (pItem->GetIsParent())
    lItems.insert(lItems.end(), pItem->GetChildren().begin(), pItem->GetChildren().end());
  for (const auto& lItem : lItems) {
    // The value stands right after its switch: for a switch at index 3 the path event is told
    // index 4.
    if (lItem->GetHasValue() == veOptional && !lItem->GetValue().empty() &&
        !lItem->GetWasOptionalValueUsed())
      HandleNonSwitch(lItem->GetValue(), static_cast<size_t>(lItem->GetPosition() + 1));
  }
}

// Tries folder, file and shell item in that order and reports an invalid parameter last. A test is
// made only when its event is set, so with no events set an argument is passed over in silence.
void TTarnCommandLineParser::HandleNonSwitch(const std::string& pArgument, size_t pIndex) {
  if (IsIgnorable(pArgument)) return;
  // Arguments such as "/TARN_X" are skipped; the prefix is compared with case. compare shortens
  // its range at the end of the text, so a lone "/" is no problem and does not match.
  if (!pArgument.empty() && fSwitchIndicators.find(pArgument[0]) != std::string::npos &&
      pArgument.compare(1, 5, "TARN_") == 0)
    return;
  if (pIndex >= 1 && pIndex - 1 < fParams.size() &&
      IsIgnorable(fParams[pIndex - 1] + IGNORABLE_VALUE_MARK))
    return;
  const int lIndex = static_cast<int>(pIndex);
  // A path on a drive is made full first ("D:dir" from the drive's current
  // folder, "D:/dir" with the system's delimiter), so that the path tested
  // is the path listed.
  const std::string lArgument = TFiles::ExpandDrivePath(pArgument);
  if (fOnFolderFound && IsFolderPath(lArgument)) {
    fOnFolderFound(lArgument, lIndex);
    return;
  }
  if (fOnFileFound && IsExistingFile(lArgument)) {
    fOnFileFound(lArgument, lIndex);
    return;
  }
  if (fOnItemIdListFound) {
    IItemIdListPtr lItem = TTarnItemIdList::Parse(lArgument);
    if (!lItem->IsInvalid()) {
      // The handler gets the parsed item along with the text and need not parse it again.
      fOnItemIdListFound(lArgument, lIndex, lItem);
      return;
    }
  }
  // The event gets the expanded path, not the argument as typed.
  if (fOnInvalidParameter) fOnInvalidParameter(lArgument, lIndex);
}

// Without this the next occurrence of the switch would start with the value and children of this
// one.
void TTarnCommandLineParser::ResetOccurrence(const ICommandLineItemPtr& pItem) {
  auto lReset = [](const ICommandLineItemPtr& pOne) {
    pOne->SetValue("");
    pOne->SetPosition(-1);
    pOne->SetWasOptionalValueUsed(true);
  };
  lReset(pItem);
  if (pItem->GetIsParent()) {
    // Children are reset before the list is emptied because most are the registered items
    // themselves and live on. One left with a position would look occupied to CollectChildren.
    for (const auto& lChild : pItem->GetChildren()) lReset(lChild);
    pItem->GetChildren().clear();
  }
}

// On an exception the occurrence is left half filled; the callers clear it in their handlers.
size_t TTarnCommandLineParser::ProcessSwitch(const ICommandLineItemPtr& pItem, size_t pIndex,
                                             TTimeMoment pMoment, bool pLateRegistration) {
  pItem->SetPosition(static_cast<int>(pIndex));
  size_t lNext = pIndex + 1;
  // A switch that is not due is stepped over with its value, so that the value is not taken for a
  // path. Its children are then met by the walk itself, which refuses a child without a parent if
  // it is due. Children therefore should not be registered for moments their parent lacks.
  if (!HasMoment(pItem->GetTimeMoments(), pMoment) && !pLateRegistration) {
    // The value's text is not examined here, so bad quotation marks raise their error only when
    // the switch is due.
    if (ValueFollows(pItem, pIndex + 1)) ++lNext;
    return lNext;
  }
  // The value comes before the children: it is the argument directly after the switch.
  if (ValueFollows(pItem, lNext)) {
    pItem->SetValue(ValueText(lNext));
    if (!pItem->GetValue().empty()) ++lNext;
  } else if (pItem->GetHasValue() == veYes) {
    throw ECommandLineParserCriticalException("Mandatory value missing", EXIT_BAD_ARGUMENTS);
  }
  // A child in its proper place was already consumed by its parent's CollectChildren, so a
  // non-parent that gets this far stands alone.
  if (pItem->GetIsParent())
    lNext = CollectChildren(pItem, lNext);
  else if (pLateRegistration)
    throw ECommandLineParserCriticalException(
        "Child-switches are not allowed in TimeMoment tmInitialize", EXIT_INVALID_PARAMETER);
  else
    throw ECommandLineParserCriticalException("Child-switch without parent detected",
                                              EXIT_INVALID_PARAMETER);
  // The validator sees the value and the children, and a refusal comes before the command has had
  // any effect.
  if (auto lValidate = pItem->GetValidate(); lValidate && !lValidate(pItem))
    throw ECommandLineParserCriticalException(
        "Commandline arguments invalid for parameter:\"" + pItem->GetParameter() + "\"",
        EXIT_BAD_ARGUMENTS);
  if (auto lCommand = pItem->GetCommand()) lCommand(pItem);
  AfterCommand(pItem);
  return lNext;
}

// Goes through all arguments but acts only on occurrences of this one item. Stepping by one is
// enough, as neither its value nor its children can be the item itself.
void TTarnCommandLineParser::ProcessLateRegistration(const ICommandLineItemPtr& pItem) {
  for (size_t i = 1; i < fParams.size(); ++i) {
    if (FindItem(fParams[i]) != pItem) continue;
    try {
      // The last argument lets the switch run although the moment passed in may not be one of its
      // own.
      ProcessSwitch(pItem, i, *fLastTimeMoment, true);
      ResetOccurrence(pItem);
    } catch (const ECommandLineParserCriticalException& lError) {
      ResetOccurrence(pItem);
      TCommonMessageManager::WriteError(lError.Message());
      // The code is kept instead of thrown, so the registering caller carries on and the next
      // check in FireMoment ends parsing.
      fLateExitCode = lError.ExitCode();
      return;
    } catch (const ECommandLineParserException& lError) {
      // An ordinary error costs only this occurrence; the later ones are still tried.
      ResetOccurrence(pItem);
      TCommonMessageManager::WriteError(lError.Message());
    }
  }
}

// May be called only while fLateExitCode holds a value. A stored 160 stays 160, a stored 0 becomes
// 87.
int TTarnCommandLineParser::LateRegistrationResult() const {
  // A refused command line never reads as success.
  return *fLateExitCode != 0 ? *fLateExitCode : EXIT_INVALID_PARAMETER;
}

int TTarnCommandLineParser::FireMoment(TTimeMoment pTimeMoment) {
  // A switch registered late whose occurrence failed critically has ended parsing.
  if (fLateExitCode) return LateRegistrationResult();
  int lResult = 0;
  // Fires skipped moments first, one level of recursion for each. With tmCreate (1) as the last
  // moment, firing tmFinalize (5) walks the arguments for 2, 3 and 4 before 5.
  if (pTimeMoment > tmInitialize &&
      (!fLastTimeMoment || static_cast<int>(*fLastTimeMoment) < static_cast<int>(pTimeMoment) - 1)) {
    lResult = FireMoment(static_cast<TTimeMoment>(pTimeMoment - 1));
    // An exit code from an earlier moment ends the chain, and the requested moment is not fired.
    if (lResult != 0) return lResult;
  }
  // A moment fires once; asking for it again answers 0 without a walk.
  if (fLastTimeMoment && *fLastTimeMoment >= pTimeMoment) return lResult;
  // Set before the walk, so that a switch which a command registers for this same moment is
  // treated as late.
  fLastTimeMoment = pTimeMoment;

  // The invalid-parameter event has to be assigned again for every firing.
  struct TClearEvent {
    TCommandLineEvent& Event;
    // A destructor clears the event on every way out, exceptions included. Moments fired by the
    // recursion above clear it as well.
    ~TClearEvent() { Event = nullptr; }
  } lClear{fOnInvalidParameter};

  size_t i = 1;
  while (i < fParams.size()) {
    ICommandLineItemPtr lItem = FindItem(fParams[i]);
    const size_t lFailedAt = i;
    try {
      if (lItem) {
        i = ProcessSwitch(lItem, i, pTimeMoment, false);
        // The item is cleared as soon as its command is done, because the same switch may come
        // again further right.
        ResetOccurrence(lItem);
      } else {
        HandleNonSwitch(fParams[i], i);
        ++i;
      }
    } catch (const ECommandLineParserException& lError) {
      // The item is cleared before the critical-error event sees it, so the event finds no value
      // and position -1. For an argument that is no switch it gets a null item.
      if (lItem) ResetOccurrence(lItem);
      TCommonMessageManager::WriteError(lError.Message());
      auto* lCritical = dynamic_cast<const ECommandLineParserCriticalException*>(&lError);
      if (lCritical) {
        // A bare throw passes the original exception on with its type and exit code.
        if (!fOnCriticalException) throw;
        bool lHandled = false;
        fOnCriticalException(lItem, lCritical->Message(), lCritical->ExitCode(), lHandled);
        // Termination is checked before lHandled and therefore wins even if the event left the
        // error unhandled.
        if (fTerminated) return lCritical->ExitCode();
        if (!lHandled) throw;
      }
      // The walk resumes directly after the failed switch. If that stood at 2 with its value at 3,
      // the value is now looked at as an argument of its own.
      i = lFailedAt + 1;
    } catch (...) {
      // Errors that are not the parser's own are passed on unreported; only the item is cleared.
      if (lItem) ResetOccurrence(lItem);
      throw;
    }
    // A command may have registered a switch whose late occurrence failed.
    if (fLateExitCode) return LateRegistrationResult();
  }
  return lResult;
}

// ---- raw command-line helpers ----

bool TTarnCommandLineParser::FindSwitch(const std::string& pSwitch,
                                        const std::vector<std::string>& pArguments) {
  // Any first character is accepted, not only the switch indicators.
  for (size_t i = 1; i < pArguments.size(); ++i)
    if (!pArguments[i].empty() && SameTextAscii(pArguments[i].substr(1), pSwitch)) return true;
  return false;
}

std::string TTarnCommandLineParser::FindPathAfterSwitch(const std::string& pSwitch,
                                                        const std::vector<std::string>& pArguments,
                                                        bool pKeepQuotes) {
  for (size_t i = 1; i + 1 < pArguments.size(); ++i) {
    if (pArguments[i].empty() || !SameTextAscii(pArguments[i].substr(1), pSwitch)) continue;
    std::string lValue = pArguments[i + 1];
    if (!pKeepQuotes && lValue.size() >= 2 && lValue.front() == '"' && lValue.back() == '"')
      lValue = lValue.substr(1, lValue.size() - 2);
    return lValue;
  }
  return std::string();
}

// ---- standard options ----

void TTarnCommandLineParser::RegisterStandardOptions() {
  const TTimeMoments lInitialize = Moments(tmInitialize);
  RegisterCmdLineSwitch(
      "SETADMINFLAG",
      [](const ICommandLineItemPtr& pItem) {
        // Shell links (.lnk files) do not exist on this system.
        if (EndsWithTextAscii(pItem->GetValue(), ".LNK"))
          TCommonMessageManager::WriteError("Shell links are not supported on this system: " +
                                            pItem->GetValue());
      },
      lInitialize, veYes);
  RegisterCmdLineSwitch(
      "SHORTDATEFORMAT",
      [](const ICommandLineItemPtr& pItem) {
        std::string lPattern = pItem->GetValue();
        char lSeparator = TLocale::Settings().DateSeparator;
        for (char c : lPattern) {
          bool lWordCharacter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                (c >= '0' && c <= '9') || c == '_' || (c & 0x80);
          if (!lWordCharacter) {
            lSeparator = c;
            break;
          }
        }
        TDateUtils::SetShortDateFormat(lPattern, lSeparator);
      },
      lInitialize, veYes);
  RegisterCmdLineSwitch(
      "USERNAME",
      [this](const ICommandLineItemPtr& pItem) {
        if (pItem->GetValue().empty())
          throw ECommandLineParserCriticalException(
              "You must not pass an empty string as value of /USERNAME parameter.", 0);
        bool lPassword = FindSwitch("PASSWORD", fParams);
        bool lEncrypted = FindSwitch("ENCRYPTEDPASSWORD", fParams);
        if (lPassword && lEncrypted)
          throw ECommandLineParserCriticalException(
              "You must not call command line parameter /ENCRYPTEDPASSWORD in combination with "
              "/PASSWORD",
              0);
        if (lEncrypted)
          throw ECommandLineParserCriticalException(
              "Command line parameter /ENCRYPTEDPASSWORD was given but no Crypt Provider registered.",
              0);
        TUser::SupplyUser(pItem->GetValue(), FindPathAfterSwitch("PASSWORD", fParams, fKeepsValueQuotes));
      },
      lInitialize, veYes);
  for (const char* lName : {"PASSWORD", "ENCRYPTEDPASSWORD"}) {
    std::string lSwitch = lName;
    RegisterCmdLineSwitch(
        lSwitch,
        [this, lSwitch](const ICommandLineItemPtr&) {
          if (!FindSwitch("USERNAME", fParams))
            throw ECommandLineParserCriticalException(
                "You must not call command line parameter /" + lSwitch +
                    " without defining a user name via /USERNAME parameter before",
                0);
        },
        lInitialize, veYes);
  }
  // The debug log reads its own switches from the process's command line;
  // the parser passes over them rather than taking them for paths.
  RegisterParametersToIgnore({"INSTALLCERTIFICATE", "DEBUGLOG", "DEBUGMODE"}, false);
}
