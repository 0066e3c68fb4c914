#include "messages/Tarn.Debug.h"

#include <gtest/gtest.h>

TEST(DebugLog, OnlyTheExactSwitchNamesTurnDebugModeOn) {
  struct TCase {
    std::vector<std::string> Arguments;
    bool Expected;
  };
  const TCase CASES[] = {
      {{"dirtally", "/DEBUGLOG"}, true},
      {{"dirtally", "/debuglog"}, true},
      {{"dirtally", "-DebugMode", "/tmp"}, true},
      {{"dirtally", "/tmp", "/DEBUGMODE"}, true},
      {{"dirtally", "/DEBUGLOGX"}, false},
      {{"dirtally", "/DEBUG"}, false},
      {{"dirtally", "DEBUGLOG"}, false},
      {{"dirtally", "//DEBUGLOG"}, false},
      {{"dirtally", "/DEBUGLOG:1"}, false},
      // The program's own name is no argument.
      {{"/DEBUGLOG"}, false},
      {{}, false},
  };
  for (const TCase& lCase : CASES) {
    std::string lLine;
    for (const auto& lArgument : lCase.Arguments) lLine += lArgument + " ";
    EXPECT_EQ(TDebug::HasDebugSwitch(lCase.Arguments), lCase.Expected) << lLine;
  }
}

TEST(DebugLog, CommandLineShowsEverythingButThePassword) {
  struct TCase {
    std::vector<std::string> Arguments;
    std::string Expected;
  };
  const TCase CASES[] = {
      {{"dirtally", "/USERNAME", "me", "/PASSWORD", "secret", "/DEBUGMODE", "/tmp"},
       "dirtally /USERNAME me /PASSWORD ******** /DEBUGMODE /tmp"},
      {{"dirtally", "-password", "secret", "/tmp"}, "dirtally -password ******** /tmp"},
      {{"dirtally", "/EncryptedPassword", "c2VjcmV0"}, "dirtally /EncryptedPassword ********"},
      {{"dirtally", "/PASSWORD:secret", "/tmp"}, "dirtally /PASSWORD:******** /tmp"},
      {{"dirtally", "/PASSWORD=secret"}, "dirtally /PASSWORD=********"},
      // A password with blanks is hidden whole; other arguments with blanks are quoted.
      {{"dirtally", "/PASSWORD", "two words", "/tmp/my files"}, "dirtally /PASSWORD ******** \"/tmp/my files\""},
      // Names that only begin like the switch are not it.
      {{"dirtally", "/PASSWORDS", "kept"}, "dirtally /PASSWORDS kept"},
      // The switch as the last argument has no value to hide.
      {{"dirtally", "/PASSWORD"}, "dirtally /PASSWORD"},
      {{"/opt/dirtally/dirtally", "/PASSWORD", "/PASSWORD", "x"}, "/opt/dirtally/dirtally /PASSWORD ******** x"},
  };
  for (const TCase& lCase : CASES) EXPECT_EQ(TDebug::MaskedCommandLine(lCase.Arguments), lCase.Expected);
}

TEST(DebugLog, NestingDepthStaysBetweenZeroAndTwenty) {
  TDebug::ResetNestingDepthForTesting();
  std::string lLine;
  for (int i = 0; i < 25; ++i) lLine = TDebug::IndentLine("x", +1);
  EXPECT_EQ(lLine, std::string(20, ' ') + "x");
  EXPECT_EQ(TDebug::NestingDepth(), TDebug::MAX_NESTING_DEPTH);
  // A closing line is still indented; the lines after it are not.
  EXPECT_EQ(TDebug::IndentLine("close", -20), std::string(20, ' ') + "close");
  EXPECT_EQ(TDebug::IndentLine("after", 0), "after");
  EXPECT_EQ(TDebug::IndentLine("below zero", -1), "below zero");
  EXPECT_EQ(TDebug::NestingDepth(), 0);
  EXPECT_EQ(TDebug::IndentLine("open", +2), "  open");
  EXPECT_EQ(TDebug::IndentLine("inside", 0), "  inside");
  EXPECT_EQ(TDebug::IndentLine("far below", -1000), "  far below");
  EXPECT_EQ(TDebug::IndentLine("far above", 1000), std::string(20, ' ') + "far above");
  TDebug::ResetNestingDepthForTesting();
}

TEST(DebugLog, FilePathsAreMadeValid) {
  struct TCase {
    TPathStyle Style;
    std::string Path;
    std::string Expected;
  };
  const TCase CASES[] = {
      // The file name: every reserved and control character, blanks at both ends.
      {TPathStyle::psWindows, "C:\\Logs\\ a:b*c?d<e>f|g\"h\ti\x7Fj\x01k ", "C:\\Logs\\a_b_c_d_e_f_g_h_i_j_k"},
      {TPathStyle::psPosix, "/logs/ a:b*c?d<e>f|g\"h\\i\tj ", "/logs/a_b_c_d_e_f_g_h_i_j"},
      // A C1 control character is one character.
      {TPathStyle::psPosix, "/logs/a\xC2\x85" "b\xC3\xA9", "/logs/a_b\xC3\xA9"},
      // The folder part: the drive colon stays, other reserved characters go.
      {TPathStyle::psWindows, "C:\\Users\\a:b\\x<y>|z\\log.txt", "C:\\Users\\a_b\\x_y__z\\log.txt"},
      {TPathStyle::psWindows, "C:\\Us\x01" "ers\\log.txt", "C:\\Us_ers\\log.txt"},
      // POSIX folder names may hold what Windows ones may not.
      {TPathStyle::psPosix, "/home/a:b/x<y>|z*/log.txt", "/home/a:b/x<y>|z*/log.txt"},
      {TPathStyle::psPosix, "/home/a\tb/log.txt", "/home/a_b/log.txt"},
      // Blanks next to a delimiter are dropped, inner ones kept.
      {TPathStyle::psWindows, "C:\\ My Desktop \\ Dirtally Debug Logs \\f.txt",
       "C:\\My Desktop\\Dirtally Debug Logs\\f.txt"},
      {TPathStyle::psPosix, "/home/me/ Desk top /f.txt", "/home/me/Desk top/f.txt"},
      // Runs of delimiters are written once, except the two of a network path.
      {TPathStyle::psWindows, "\\\\server\\\\share\\\\\\logs\\f.txt", "\\\\server\\share\\logs\\f.txt"},
      {TPathStyle::psWindows, "C:\\a/\\b\\  \\f.txt", "C:\\a\\b\\f.txt"},
      {TPathStyle::psPosix, "//server//share///logs/f.txt", "//server/share/logs/f.txt"},
      {TPathStyle::psPosix, "/home//me///f.txt", "/home/me/f.txt"},
      {TPathStyle::psPosix, "/f.txt", "/f.txt"},
      {TPathStyle::psPosix, "f.txt", "f.txt"},
  };
  for (const TCase& lCase : CASES)
    EXPECT_EQ(TDebug::MakeValidFilePath(lCase.Path, '_', lCase.Style), lCase.Expected) << lCase.Path;
}

TEST(DebugLog, FileLivesInTheProductsFolderOnTheDesktop) {
  struct TCase {
    TPathStyle Style;
    std::string Desktop, Product, Program, Version;
    std::string Expected;
  };
  const TCase CASES[] = {
      {TPathStyle::psPosix, "/home/me/Desktop", "Dirtally", "/usr/bin/dirtally", "0.1.0",
       "/home/me/Desktop/Dirtally Debug Logs/Dirtally-V0.1.0-DebugLog.txt"},
      {TPathStyle::psWindows, "C:\\Users\\me\\Desktop\\", "Dirtally", "C:\\bin\\dirtally.exe", "1.2.3.4",
       "C:\\Users\\me\\Desktop\\Dirtally Debug Logs\\Dirtally-V1.2.3.4-DebugLog.txt"},
      // Without a product name the program's file name stands in.
      {TPathStyle::psPosix, "/home/me/Desktop", "  ", "/opt/x/tally.bin", "2",
       "/home/me/Desktop/tally Debug Logs/tally-V2-DebugLog.txt"},
      {TPathStyle::psWindows, "C:\\D", "", "C:\\bin\\dirtally.exe", "1",
       "C:\\D\\dirtally Debug Logs\\dirtally-V1-DebugLog.txt"},
      // An odd name or version still makes a valid path.
      {TPathStyle::psWindows, "C:\\D", " A/B: ", "x.exe", "1?2",
       "C:\\D\\A_B_ Debug Logs\\A_B_-V1_2-DebugLog.txt"},
      {TPathStyle::psPosix, "/d", "A/B:", "x", "1", "/d/A_B: Debug Logs/A_B_-V1-DebugLog.txt"},
  };
  for (const TCase& lCase : CASES)
    EXPECT_EQ(TDebug::BuildDebugLogFilePath(lCase.Desktop, lCase.Product, lCase.Program, lCase.Version, lCase.Style),
              lCase.Expected)
        << lCase.Product;
}
