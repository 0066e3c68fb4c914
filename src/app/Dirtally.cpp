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
TExitCode RunParser(TTarnCommandLineParser& pParser);
TExitCode FinalizeParser(TTarnCommandLineParser& pParser, const TExitCode& pExit);

// A refusal of the parser. The standard options' errors carry the exit
// code 0, which would report a refused command line as success.
TExitCode Refusal(int pCode) {
  if (pCode == 0) pCode = int(ERROR_INVALID_PARAMETER_CODE);
  return {ExitKindOfRefusal(pCode), uint32_t(pCode)};
}

TExitCode Run(const std::vector<std::string>& pArguments) {
  const TStartRequest lRequest = StartRequestOf(pArguments);
  if (lRequest == TStartRequest::srHelp || lRequest == TStartRequest::srHelpAndWait) {
    // The help screen reads no folder.
    TPrivilege::GiveUpBackupPrivilege();
    TConsole::Write(HelpScreenText());
    if (lRequest == TStartRequest::srHelpAndWait) {
      TConsole::WriteError("Press enter to exit ..");
      TStdStreams::ReadLine();
    }
    return {};
  }
  if (lRequest == TStartRequest::srVersion) {
    TPrivilege::GiveUpBackupPrivilege();
    // The bare line, without the byte-order mark of a redirected list, so
    // that $(dirtally --version) is the version and nothing else.
    const std::string lLine = VersionLine() + "\n";
    TOSError lError;
    if (!TStdStreams::WriteAll(TStdStream::ssOutput, lLine.data(), lLine.size(), lError)) throw EInOutError(lError);
    return {};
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
  const TExitCode lExit = RunParser(lParser);
  // The listing is over: what is left reads no folder the user may not read.
  TPrivilege::GiveUpBackupPrivilege();
  return FinalizeParser(lParser, lExit);
}

// The switches registered for the end of the program run last.
TExitCode FinalizeParser(TTarnCommandLineParser& pParser, const TExitCode& pExit) {
  if (!pParser.IsTimeMomentUsed(tmFinalize)) return pExit;
  int lFired;
  try {
    lFired = pParser.FireMoment(tmFinalize);
  } catch (const ECommandLineParserCriticalException& lError) {
    lFired = Refusal(lError.ExitCode()).Code;
  }
  return pExit.Code != 0 ? pExit : Refusal(lFired);
}

TExitCode RunParser(TTarnCommandLineParser& pParser) {
  try {
    pParser.FireMoment(tmInitialize);
  } catch (const ECommandLineParserCriticalException& lError) {
    // Already reported by the parser.
    return Refusal(lError.ExitCode());
  }

  DirtallyParameters().Initialize();
  RegisterDirtallySwitches(pParser);

  TDirtallyState& lState = DirtallyState();
  try {
    int lFired = pParser.FireMoment(tmCreate);
    // A failed walk keeps its error number; the firing's own result only
    // replaces it when it is an error.
    if (lFired != 0) {
      lState.ExitCode = lFired;
      lState.ExitKind = ExitKindOfRefusal(lFired);
    }
  } catch (const ECommandLineParserCriticalException& lError) {
    return Refusal(lError.ExitCode());
  }

  if (lState.ExitCode == 0 && !lState.PathGiven) {
    DirtallyParameters().RootPath = TFiles::GetCurrentDir();
    try {
      PrintDirtally(DirtallyParameters());
    } catch (const ECommandLineParserCriticalException& lError) {
      TCommonMessageManager::WriteError(lError.Message());
      return Refusal(lError.ExitCode());
    }
  }
  return StateExitCode(lState);
}

// What a failed write of the list says to a script.
TExitCode OutputFailure(const EInOutError& pError) {
  if (pError.IsBrokenPipe()) return {TExitKind::ekBrokenPipe, ERROR_BROKEN_PIPE_CODE};
  switch (pError.Code()) {
    case ERROR_INVALID_HANDLE_CODE: return {TExitKind::ekOutputClosed, pError.Code()};
    case ERROR_DISK_FULL_CODE: return {TExitKind::ekDiskFull, pError.Code()};
    default: return {TExitKind::ekOutputFailed, pError.Code()};
  }
}
}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts, so that none starts with it raised.
  TPrivilege::LowerAtStart();
  TProcess::Initialize();
  std::vector<std::string> lArguments = TProcess::Arguments(argc, argv);
  // Passwords are masked in every message from here on, and other users no
  // longer see them in the process list.
  TSecrets::Add(lArguments);
  for (const TSecrets::TPlace& lPlace : TSecrets::FindInArguments(lArguments))
    TProcess::HideInCommandLine(lPlace.Argument, lPlace.Offset, lPlace.Length);
  TExitCode lExit;
  try {
    TDebug::Start();
    lExit = Run(lArguments);
    TConsole::Flush();
  } catch (const EInOutError& lError) {
    // A closed pipe ends the listing quietly; any other failed write is said.
    if (!lError.IsBrokenPipe()) {
      try {
        TConsole::WriteError(lError.Message());
      } catch (...) {
      }
    }
    lExit = OutputFailure(lError);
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
    lExit = {TExitKind::ekInternalError, ERROR_GEN_FAILURE_CODE};
  }
  // The terminal is left as it was found, whatever ended the run.
  TStatusLine::Stop();
  TDebug::SwitchOff();
  if (lExit.Kind == TExitKind::ekBrokenPipe) TProcess::EndByBrokenPipe();
  return TProcess::ExitStatus(lExit);
}
