#include "cmdline/Tarn.CommandLineParser.h"

#include <gtest/gtest.h>

#include "columns/Tarn.Security.User.h"
#include "patterns/Tarn.PathUtils.h"
#include "messages/Tarn.Messages.Capture.h"
#include "support/Tarn.TestSupport.h"

namespace {
// What the parser did, in order: "NAME=value" for switches, "folder:", "file:"
// and "invalid:" for other arguments.
struct TParserLog {
  // One list serves switches and path events alike, so comparing it also checks the order between
  // the two kinds.
  std::vector<std::string> Events;
};

// The program name takes index 0, so the first real argument has index 1, which is the index the
// path events report.
std::vector<std::string> Args(std::initializer_list<std::string> pArguments) {
  std::vector<std::string> lArgs{"dirtally"};
  lArgs.insert(lArgs.end(), pArguments);
  return lArgs;
}

// The command keeps a reference to the log, so the log must outlive the parser. The name is logged
// as the switch was registered, not as it was typed: "-noheader" gives "NOHEADER=", with nothing
// after the sign when there is no value.
TParameterCommand Logging(TParserLog& pLog) {
  return [&pLog](const ICommandLineItemPtr& pItem) {
    pLog.Events.push_back(pItem->GetParameter() + "=" + pItem->GetValue());
  };
}

void AssignPathEvents(TTarnCommandLineParser& pParser, TParserLog& pLog) {
  pParser.SetOnFolderFound([&pLog](const std::string& pPath, int) { pLog.Events.push_back("folder:" + pPath); });
  pParser.SetOnFileFound([&pLog](const std::string& pPath, int) { pLog.Events.push_back("file:" + pPath); });
  pParser.SetOnInvalidParameter([&pLog](const std::string& pPath, int) { pLog.Events.push_back("invalid:" + pPath); });
}

// A parser with a few switches of each kind registered for tmCreate.
struct TParserFixture {
  TParserLog Log;
  TTarnCommandLineParser Parser;
  explicit TParserFixture(const std::vector<std::string>& pArgs, bool pKeepsValueQuotes = false)
      : Parser(pArgs, false) {
    Parser.SetKeepsValueQuotes(pKeepsValueQuotes);
    const TTimeMoments lCreate = Moments(tmCreate);
    Parser.RegisterCmdLineSwitch("NOHEADER", Logging(Log), lCreate, veNo);
    Parser.RegisterCmdLineSwitch(std::vector<std::string>{"INCLUDE", "F"}, Logging(Log), lCreate, veYes);
    Parser.RegisterCmdLineSwitch("LEGACY", Logging(Log), lCreate, veOptional);
    Parser.RegisterCmdLineSwitch("CHILD", Logging(Log), lCreate, veNo, false);
    Parser.RegisterCmdLineSwitch("INIT", Logging(Log), Moments(tmInitialize), veYes);
    Parser.RegisterCmdLineSwitch(
        "COLUMNS",
        [this](const ICommandLineItemPtr& pItem) {
          if (pItem->GetValue() == "bad") throw ECommandLineParserException("Unknown Column: bad.");
          Log.Events.push_back("COLUMNS=" + pItem->GetValue());
        },
        lCreate, veYes);
    Parser.RegisterCmdLineSwitch(
        "GIVEBACK",
        [](const ICommandLineItemPtr& pItem) { pItem->SetWasOptionalValueUsed(false); }, lCreate,
        veOptional);
    // As the program does: the first moment fires before the path events are
    // assigned.
    Parser.FireMoment(tmInitialize);
    AssignPathEvents(Parser, Log);
  }
};
}  // namespace

TEST(CommandLineParser, ArgumentsAreMatchedAndClassified) {
  TTempDir lDir;
  WriteFile(lDir / "file.txt");
  struct TCase {
    std::vector<std::string> Arguments;
    std::vector<std::string> Events;
  };
  const TCase CASES[] = {
      {{"-noheader", "/NoHeader"}, {"NOHEADER=", "NOHEADER="}},
      {{"/NOHEADERS"}, {"invalid:/NOHEADERS"}},
      {{"/F", "/x"}, {"F=/x"}},
      {{lDir.Path(), lDir / "file.txt", lDir / "missing"},
       {"folder:" + lDir.Path(), "file:" + lDir / "file.txt", "invalid:" + lDir / "missing"}},
      // A switch of another moment is skipped with its value.
      {{"/INIT", "value", "/NOHEADER"}, {"INIT=value", "NOHEADER="}},
      // Optional values are taken, unless the command gives them back.
      {{"/LEGACY", "yes", "/LEGACY", "/NOHEADER"}, {"LEGACY=yes", "LEGACY=", "NOHEADER="}},
      {{"/GIVEBACK", lDir.Path()}, {"folder:" + lDir.Path()}},
      // Children are collected after their parent.
      {{"/NOHEADER", "/CHILD", "/CHILD"}, {"NOHEADER="}},
      // Internal switches and empty arguments are passed over or handled without harm.
      {{"/TARN_ForceNTEnumerator", ""}, {"invalid:"}},
  };
  for (const TCase& lCase : CASES) {
    std::vector<std::string> lArgs{"dirtally"};
    lArgs.insert(lArgs.end(), lCase.Arguments.begin(), lCase.Arguments.end());
    TParserFixture lFixture(lArgs);
    EXPECT_EQ(lFixture.Parser.FireMoment(tmCreate), 0);
    EXPECT_EQ(lFixture.Log.Events, lCase.Events) << lCase.Arguments[0];
  }
}

TEST(CommandLineParser, EnclosingQuotesAreTakenOffWhereTheProgramSplitsItsCommandLine) {
  struct TCase {
    std::vector<std::string> Arguments;
    bool KeepsValueQuotes;
    std::vector<std::string> Events;
  };
  const TCase CASES[] = {
      {{"/include", "\"*.txt\""}, false, {"INCLUDE=*.txt"}},
      // A lone quote loses its first and last character: the value is empty,
      // and the quote is looked at again as an argument of its own.
      {{"/INCLUDE", "\"", "/INCLUDE", "\"\""}, false, {"INCLUDE=", "invalid:\"", "INCLUDE=", "invalid:\"\""}},
      {{"/F", "\"aa\";\"bb\""}, false, {"F=aa\";\"bb"}},
      // Where a shell split the command line, the quotes left are the user's.
      {{"/include", "\"*.txt\""}, true, {"INCLUDE=\"*.txt\""}},
      {{"/INCLUDE", "\"", "/INCLUDE", "\"\""}, true, {"INCLUDE=\"", "INCLUDE=\"\""}},
      {{"/F", "\"aa\";\"bb\""}, true, {"F=\"aa\";\"bb\""}},
  };
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.Arguments.back() + (lCase.KeepsValueQuotes ? " kept" : " taken off"));
    std::vector<std::string> lArgs{"dirtally"};
    lArgs.insert(lArgs.end(), lCase.Arguments.begin(), lCase.Arguments.end());
    TParserFixture lFixture(lArgs, lCase.KeepsValueQuotes);
    EXPECT_EQ(lFixture.Parser.FireMoment(tmCreate), 0);
    EXPECT_EQ(lFixture.Log.Events, lCase.Events);
  }
  // Each system's own rule is the default.
  TTarnCommandLineParser lParser(Args({}), false);
  EXPECT_EQ(lParser.GetKeepsValueQuotes(), NATIVE_PATH_STYLE == TPathStyle::psPosix);
}

TEST(CommandLineParser, ShellItemsGoToTheirOwnEventAndOnlyWhenItIsAssigned) {
  TTempDir lDir;
  // The network root and an address range are shell items on every system;
  // a missing path and a plain word are not.
  const std::vector<std::string> lArgs = Args({"//*", "192.168.7.1?", lDir / "missing", "no-such-shell-item"});
  TParserLog lLog;
  TTarnCommandLineParser lParser(lArgs, false);
  EXPECT_EQ(lParser.FireMoment(tmInitialize), 0);
  AssignPathEvents(lParser, lLog);
  std::vector<std::string> lShown;
  // This handler is asked before an argument counts as invalid. The missing path and the plain
  // word still reach the invalid event, so it does not swallow everything that is unknown.
  lParser.SetOnItemIdListFound([&](const std::string& pPath, int pIndex, const IItemIdListPtr& pItem) {
    lLog.Events.push_back("shell:" + pPath + "@" + std::to_string(pIndex));
    lShown.push_back(pItem->DisplayPath());
  });
  EXPECT_EQ(lParser.FireMoment(tmCreate), 0);
  EXPECT_EQ(lLog.Events, (std::vector<std::string>{"shell://*@1", "shell:192.168.7.1?@2", "invalid:" + lDir / "missing",
                                                   "invalid:no-such-shell-item"}));
  ASSERT_EQ(lShown.size(), 2u);
  EXPECT_TRUE(TTarnItemIdList::Parse("//*")->IsSpecialFolder(SF_NETWORK));
  EXPECT_EQ(lShown[1], "192.168.7.1?");
  // Without the event the same texts are invalid parameters.
  TParserLog lPlainLog;
  // A second parser without the shell event shows that the event, and not the text, decides how
  // the argument is classified.
  TTarnCommandLineParser lPlain(Args({"192.168.7.1?"}), false);
  EXPECT_EQ(lPlain.FireMoment(tmInitialize), 0);
  AssignPathEvents(lPlain, lPlainLog);
  EXPECT_EQ(lPlain.FireMoment(tmCreate), 0);
  EXPECT_EQ(lPlainLog.Events, std::vector<std::string>{"invalid:192.168.7.1?"});
}

TEST(CommandLineParser, CriticalErrorsStopWithTheirExitCodes) {
  struct TCase {
    std::vector<std::string> Arguments;
    std::string Message;
    int ExitCode;
    std::vector<std::string> EventsBefore;
  };
  // A registered switch is never taken as a mandatory value, so "/INCLUDE /NOHEADER" fails instead
  // of reading "/NOHEADER" as text. What came before the error has already run, as the first case
  // shows, and what follows it, such as "never", is not looked at.
  const TCase CASES[] = {
      {{"/NOHEADER", "/INCLUDE"}, "Mandatory value missing", 160, {"NOHEADER="}},
      {{"/INCLUDE", "/NOHEADER", "never"}, "Mandatory value missing", 160, {}},
      {{"/CHILD", "later"}, "Child-switch without parent detected", 87, {}},
      {{"/INCLUDE", "\xE2\x80\x9E" "x" "\xE2\x80\x9C"},
       "Unsupported quotation marks: \xE2\x80\x9E" "x" "\xE2\x80\x9C", 160, {}},
  };
  for (const TCase& lCase : CASES) {
    std::vector<std::string> lArgs{"dirtally"};
    lArgs.insert(lArgs.end(), lCase.Arguments.begin(), lCase.Arguments.end());
    TParserFixture lFixture(lArgs);
    // Capturing starts after the fixture has fired tmInitialize, so the list holds only what
    // tmCreate reports.
    TCapturedMessages lMessages;
    try {
      lFixture.Parser.FireMoment(tmCreate);
      ADD_FAILURE() << "no error for " << lCase.Arguments[0];
    } catch (const ECommandLineParserCriticalException& lError) {
      EXPECT_EQ(lError.Message(), lCase.Message);
      EXPECT_EQ(lError.ExitCode(), lCase.ExitCode);
    }
    EXPECT_EQ(lFixture.Log.Events, lCase.EventsBefore);
    // The error is both reported as a message and thrown, and it must be reported exactly once.
    EXPECT_EQ(lMessages.Messages(), std::vector<std::string>{"ERRR " + lCase.Message});
  }
}

TEST(CommandLineParser, NonCriticalErrorIsReportedAndParsingGoesOnWithTheValue) {
  TParserFixture lFixture(Args({"/COLUMNS", "bad", "/COLUMNS", "good"}));
  TCapturedMessages lMessages;
  EXPECT_EQ(lFixture.Parser.FireMoment(tmCreate), 0);
  // The refused value is looked at again as an argument of its own, which is where "invalid:bad"
  // comes from. The second /COLUMNS then works as usual, and the moment still returns 0.
  EXPECT_EQ(lFixture.Log.Events, (std::vector<std::string>{"invalid:bad", "COLUMNS=good"}));
  EXPECT_EQ(lMessages.Messages(), std::vector<std::string>{"ERRR Unknown Column: bad."});
}

TEST(CommandLineParser, MomentsFireOnceAndInOrder) {
  TParserLog lLog;
  TTarnCommandLineParser lParser(Args({"/INIT", "a", "/NOHEADER"}), false);
  lParser.RegisterCmdLineSwitch("NOHEADER", Logging(lLog), Moments(tmCreate), veNo);
  lParser.RegisterCmdLineSwitch("INIT", Logging(lLog), Moments(tmInitialize), veYes);
  EXPECT_EQ(lParser.FireMoment(tmCreate), 0);  // fires tmInitialize first
  EXPECT_EQ(lLog.Events, (std::vector<std::string>{"INIT=a", "NOHEADER="}));
  // Firing a moment again must neither run a switch nor report an argument, so this handler fails
  // the test if it is called.
  lParser.SetOnInvalidParameter([&](const std::string&, int) { ADD_FAILURE(); });
  EXPECT_EQ(lParser.FireMoment(tmCreate), 0);
  EXPECT_EQ(lParser.FireMoment(tmInitialize), 0);
  EXPECT_EQ(lLog.Events.size(), 2u);
}

TEST(CommandLineParser, LateRegistrationRunsAtOnceAndIgnoredSwitchesAreSkipped) {
  TParserLog lLog;
  TTarnCommandLineParser lParser(Args({"/LATE", "v", "/INSTALLCERTIFICATE", "after"}), false);
  lParser.RegisterParametersToIgnore({"INSTALLCERTIFICATE"}, false);
  // The path events are assigned before the first firing here, so unknown arguments are reported
  // during tmInitialize. At that point /LATE is unknown too, and both it and its value count as
  // invalid.
  AssignPathEvents(lParser, lLog);
  lParser.FireMoment(tmInitialize);
  EXPECT_EQ(lLog.Events, (std::vector<std::string>{"invalid:/LATE", "invalid:v", "invalid:after"}));
  lLog.Events.clear();
  // tmInitialize has already passed, so the command runs inside the registration call, and "v" now
  // becomes its value.
  lParser.RegisterCmdLineSwitch("LATE", Logging(lLog), Moments(tmInitialize), veYes);
  EXPECT_EQ(lLog.Events, std::vector<std::string>{"LATE=v"});
  // An ignored name cannot become a switch.
  lParser.RegisterCmdLineSwitch("INSTALLCERTIFICATE", Logging(lLog), Moments(tmCreate), veNo);
  // The log stays as it was: the ignored name does not run as a switch, and arguments reported
  // during tmInitialize are not reported a second time.
  lParser.FireMoment(tmCreate);
  EXPECT_EQ(lLog.Events, std::vector<std::string>{"LATE=v"});
}

TEST(CommandLineParser, LateRegistrationThatFailsEndsParsingWithItsExitCode) {
  // The late switch needs a value and has none; it is registered either
  // between two firings or by a command while tmCreate fires.
  for (bool lFromCommand : {false, true}) {
    SCOPED_TRACE(lFromCommand);
    TParserLog lLog;
    // /LATE is followed by a registered switch, which cannot serve as its value, so its
    // registration has to fail. "never" stands behind it to show whether parsing went on.
    TTarnCommandLineParser lParser(Args({"/REGISTER", "first", "/LATE", "/NOHEADER", "never"}), false);
    lParser.RegisterCmdLineSwitch("NOHEADER", Logging(lLog), Moments(tmCreate), veNo);
    auto lRegisterLate = [&] {
      lParser.RegisterCmdLineSwitch("LATE", Logging(lLog), Moments(tmInitialize), veYes);
    };
    lParser.RegisterCmdLineSwitch(
        "REGISTER",
        [&](const ICommandLineItemPtr&) {
          if (lFromCommand) lRegisterLate();
        },
        Moments(tmCreate), veNo);
    // tmInitialize must have passed before /LATE is registered for it; otherwise the registration
    // would only be noted and not run at once.
    lParser.FireMoment(tmInitialize);
    AssignPathEvents(lParser, lLog);
    // Set up before the registration, since in the first round the error is reported there and not
    // while a moment fires.
    TCapturedMessages lMessages;
    if (!lFromCommand) lRegisterLate();
    // A failure during late registration is not thrown to the caller. The parser keeps it and
    // returns its exit code 160 from the firing, whereas the critical errors above leave
    // FireMoment as exceptions.
    EXPECT_EQ(lParser.FireMoment(tmCreate), 160);
    EXPECT_EQ(lMessages.Messages(), std::vector<std::string>{"ERRR Mandatory value missing"});
    // Nothing after the failure is processed.
    EXPECT_EQ(lLog.Events, std::vector<std::string>{});
    // The failure sticks: a later moment returns the same code.
    EXPECT_EQ(lParser.FireMoment(tmFinalize), 160);
  }
}

TEST(CommandLineParser, EmptyMomentsAreRefused) {
  TTarnCommandLineParser lParser(Args({}), false);
  // A switch with an empty set of moments could never run, so the registration is refused at once
  // instead of being silently without effect.
  EXPECT_THROW(lParser.RegisterCmdLineSwitch("X", nullptr, 0, veNo), EInvalidArgumentValue);
}

TEST(CommandLineParser, StandardOptionsKeepLoginsAndRefuseMissingUserNames) {
  {
    TTarnCommandLineParser lParser(Args({"/USERNAME", "alice", "/PASSWORD", "pw1"}), true);
    EXPECT_EQ(lParser.FireMoment(tmInitialize), 0);
    EXPECT_TRUE(TUser::HasLogin("alice"));
    EXPECT_EQ(TUser::PasswordOf("alice"), "pw1");
  }
  struct TCase {
    std::vector<std::string> Arguments;
    std::string Message;
  };
  const TCase CASES[] = {
      {{"/PASSWORD", "pw"},
       "You must not call command line parameter /PASSWORD without defining a user name via /USERNAME parameter before"},
      {{"/USERNAME", "\"\""}, "You must not pass an empty string as value of /USERNAME parameter."},
      {{"/USERNAME", "bob", "/PASSWORD", "a", "/ENCRYPTEDPASSWORD", "b"},
       "You must not call command line parameter /ENCRYPTEDPASSWORD in combination with /PASSWORD"},
      {{"/USERNAME", "bob", "/ENCRYPTEDPASSWORD", "b"},
       "Command line parameter /ENCRYPTEDPASSWORD was given but no Crypt Provider registered."},
  };
  for (const TCase& lCase : CASES) {
    std::vector<std::string> lArgs{"dirtally"};
    lArgs.insert(lArgs.end(), lCase.Arguments.begin(), lCase.Arguments.end());
    TTarnCommandLineParser lParser(lArgs, true);
    lParser.SetKeepsValueQuotes(false);
    TCapturedMessages lMessages;
    try {
      lParser.FireMoment(tmInitialize);
      ADD_FAILURE() << lCase.Message;
    } catch (const ECommandLineParserCriticalException& lError) {
      EXPECT_EQ(lError.Message(), lCase.Message);
    }
    for (const auto& lMessage : lMessages.Messages()) EXPECT_EQ(lMessage.find("pw"), std::string::npos);
  }
  EXPECT_FALSE(TUser::HasLogin("bob"));
}

TEST(CommandLineParser, RawCommandLineHelpers) {
  const std::vector<std::string> lArgs = Args({"/debugmode", "-PASSWORD", "\"s e\"", "/last"});
  EXPECT_TRUE(TTarnCommandLineParser::FindSwitch("DEBUGMODE", lArgs));
  EXPECT_FALSE(TTarnCommandLineParser::FindSwitch("DEBUG", lArgs));
  EXPECT_EQ(TTarnCommandLineParser::FindPathAfterSwitch("password", lArgs, false), "s e");
  EXPECT_EQ(TTarnCommandLineParser::FindPathAfterSwitch("password", lArgs, true), "\"s e\"");
  EXPECT_EQ(TTarnCommandLineParser::FindPathAfterSwitch("last", lArgs), "");
}
