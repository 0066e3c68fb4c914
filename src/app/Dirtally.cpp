// Program entry.
#include <string>
#include <vector>

#include "app/Dirtally.Main.h"
#include "app/Dirtally.StatusLine.h"
#include "app/Dirtally.Switches.h"
#include "cmdline/Tarn.CommandLineParser.h"
#include "enumerators/Tarn.Enumerators.Base.h"
#include "enumerators/Tarn.Enumerators.WPD.h"
#include "messages/Tarn.Console.h"
#include "messages/Tarn.Debug.h"
#include "messages/Tarn.Messages.Secrets.h"
#include "messages/Tarn.Messages.ConsoleMessageHandler.h"
#include "messages/Tarn.Messages.MessageManager.h"
#include "patterns/Tarn.PathUtils.h"
#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Platform.Files.h"
#include "platform/Tarn.Platform.System.h"
#include "platform/Tarn.Security.Privileges.h"

namespace {
int RunParser(TTarnCommandLineParser& pParser);
int FinalizeParser(TTarnCommandLineParser& pParser, int pExitCode);

int Run(const std::vector<std::string>& pArguments) {
  if (pArguments.size() < 2 || pArguments[1] == "/?") {
    // The help screen reads no folder.
    TPrivilege::GiveUpBackupPrivilege();
    TConsole::Write(HelpScreenText());
    if (pArguments.size() < 2) {
      TConsole::WriteError("Press enter to exit ..");
      TStdStreams::ReadLine();
    }
    return 0;
  }

  RegisterEnumeratorClasses();
  // Device items of the listing answer with their shell items too.
  ProvideItemIdLists() = true;
  // The console handler comes first, so that errors of the parser's own
  // options reach standard error too. Warnings (an archive entry listed
  // under another name than it holds) go there as well.
  auto lConsoleHandler = std::make_shared<TConsoleMessageHandler>();
  lConsoleHandler->SetMessageLevel(mlWarning);
  TCommonMessageManager::Enregister(lConsoleHandler);
  TTarnCommandLineParser::SetProcessArguments(pArguments);
  TTarnCommandLineParser& lParser = TTarnCommandLineParser::GetInstance();
  int lExitCode = RunParser(lParser);
  // The listing is over: what is left reads no folder the user may not read.
  TPrivilege::GiveUpBackupPrivilege();
  return FinalizeParser(lParser, lExitCode);
}

// The switches registered for the end of the program run last.
int FinalizeParser(TTarnCommandLineParser& pParser, int pExitCode) {
  if (!pParser.IsTimeMomentUsed(tmFinalize)) return pExitCode;
  int lFired;
  try {
    lFired = pParser.FireMoment(tmFinalize);
  } catch (const ECommandLineParserCriticalException& lError) {
    lFired = lError.ExitCode() != 0 ? lError.ExitCode() : int(ERROR_INVALID_PARAMETER_CODE);
  }
  return pExitCode != 0 ? pExitCode : lFired;
}

int RunParser(TTarnCommandLineParser& pParser) {
  try {
    pParser.FireMoment(tmInitialize);
  } catch (const ECommandLineParserCriticalException& lError) {
    // Already reported by the parser. The standard options' errors carry the
    // exit code 0, which would report a refused command line as success.
    return lError.ExitCode() != 0 ? lError.ExitCode() : int(ERROR_INVALID_PARAMETER_CODE);
  }

  DirtallyParameters().Initialize();
  RegisterDirtallySwitches(pParser);

  TDirtallyState& lState = DirtallyState();
  try {
    int lFired = pParser.FireMoment(tmCreate);
    // A failed walk keeps its error number; the firing's own result only
    // replaces it when it is an error.
    if (lFired != 0) lState.ExitCode = lFired;
  } catch (const ECommandLineParserCriticalException& lError) {
    return lError.ExitCode();
  }

  if (lState.ExitCode == 0 && !lState.PathGiven) {
    DirtallyParameters().RootPath = TFiles::GetCurrentDir();
    try {
      PrintDirtally(DirtallyParameters());
    } catch (const ECommandLineParserCriticalException& lError) {
      TCommonMessageManager::WriteError(lError.Message());
      return lError.ExitCode();
    }
  }
  return lState.ExitCode;
}
}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts, so that none starts with it raised.
  TPrivilege::LowerAtStart();
  TProcess::Initialize();
  std::vector<std::string> lArguments = TProcess::Arguments(argc, argv);
  // Passwords are masked in every message from here on, and other users no
  // longer see them in the process list.
  const std::vector<std::string> lSecrets = TSecrets::FindInArguments(lArguments);
  TSecrets::Add(lSecrets);
  for (const std::string& lSecret : lSecrets) TProcess::HideInCommandLine(lSecret);
  int lExitCode;
  try {
    TDebug::Start();
    lExitCode = Run(lArguments);
    TConsole::Flush();
  } catch (const EInOutError& lError) {
    // A closed pipe ends the listing quietly; any other failed write is said.
    if (!lError.IsBrokenPipe()) {
      try {
        TConsole::WriteError(lError.Message());
      } catch (...) {
      }
    }
    lExitCode = static_cast<int>(lError.Code());
  } catch (const std::exception& lError) {
    // The unhandled-exception report: the class and message of what ended
    // the program, on standard error (and in the debug log).
    try {
      TDebug::WriteException("Unhandled exception", lError);
    } catch (...) {
    }
    try {
      // Writing the error hands the buffered list lines over first.
      TConsole::WriteError("Unhandled exception: " + TCommonMessageManager::ExceptionText(lError));
    } catch (...) {
    }
    lExitCode = static_cast<int>(ERROR_GEN_FAILURE_CODE);
  }
  // The terminal is left as it was found, whatever ended the run.
  TStatusLine::Stop();
  TDebug::SwitchOff();
  return TProcess::ExitStatus(lExitCode);
}
