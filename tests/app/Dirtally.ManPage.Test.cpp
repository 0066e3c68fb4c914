#include "app/Dirtally.ManPage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "app/Dirtally.Switches.h"
#include "columns/Tarn.Shell.Types.h"
#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Exceptions.h"

TEST(ManPage, TextLinesAreEscapedForRoff) {
  // Roff reads a line that begins with a dot or an apostrophe as a request, so such a line gets a
  // zero-width "\&" in front. Further inside the line both are plain text. A backslash starts an
  // escape anywhere and becomes "\e".
  const std::pair<const char*, const char*> CASES[] = {
      {"plain text", "plain text"},
      {"*\\System32\\*.DLL", "*\\eSystem32\\e*.DLL"},
      {".hidden files", "\\&.hidden files"},
      {"'quoted", "\\&'quoted"},
      {"a.b 'c'", "a.b 'c'"},
  };
  for (const auto& [lText, lExpected] : CASES) EXPECT_EQ(RoffTextLine(lText), lExpected) << lText;
}

TEST(ManPage, HelpEntriesBecomeTaggedParagraphs) {
  // The layout carries the meaning: a switch starts in the first column, its text after 17
  // characters, and the text of a listed value another 16 further on.
  const std::string lHelp =
      "Dirtally V1\r\n"
      "\r\n"
      "DIRTALLY [/OPTION] Path(s)\r\n"
      "\r\n"
      "/FIRST           One line of text \r\n"
      "\r\n"
      "/SECOND          Wrapped text that goes\r\n"
      "                 on here. Example:\r\n"
      "                 Dirtally /SECOND x\r\n"
      "                 Values are:\r\n"
      "                 *               Everything\r\n"
      "                 LONGNAMEOFVALUE Its text that\r\n"
      "                                 goes on.\r\n"
      "\r\n"
      "/A_VERY_LONG_SWITCH Text\r\n";
  // The lines before the first switch give no output. The example line gets breaks on both sides,
  // as roff would otherwise fill it into the surrounding text. The last switch is 19 characters
  // long, past the text column, and is still parted from its text.
  EXPECT_EQ(HelpSwitchesAsRoff(lHelp),
            ".TP\n.B /FIRST\nOne line of text\n"
            ".TP\n.B /SECOND\nWrapped text that goes\non here. Example:\n"
            ".br\n\\fBDirtally /SECOND x\\fR\n.br\n"
            "Values are:\n"
            ".RS\n.PD 0\n.TP 16\n*\nEverything\n.TP 16\nLONGNAMEOFVALUE\nIts text that\ngoes on.\n.PD\n.RE\n"
            ".TP\n.B /A_VERY_LONG_SWITCH\nText\n");
}

TEST(ManPage, TemplatesAreFilledCompletely) {
  // An inserted value is not searched again, so the "@" put in for Y does not pair up with a later
  // one.
  EXPECT_EQ(FillTemplate("a @X@ b @Y@ @X@", {{"X", "1"}, {"Y", "@"}}), "a 1 b @ 1");
  // A value without a mark is refused just like a mark without a value on the next line, so a
  // misspelt name shows up from either side.
  EXPECT_THROW(FillTemplate("a @X@", {{"X", "1"}, {"Z", "2"}}), EInvalidArgumentValue);
  EXPECT_THROW(FillTemplate("a @X@ @LEFT_OVER@", {{"X", "1"}}), EInvalidArgumentValue);
  // Shell words such as ${a[@]} are no marks.
  EXPECT_EQ(FillTemplate("${a[@]} \"$@\" @X@", {{"X", "1"}}), "${a[@]} \"$@\" 1");
}

// The completion and the manual page offer the names the command line
// takes: each one names the column of its title, and every column that the
// help screen lists is among them.
TEST(ManPage, ColumnNamesAreTheCommandLinesOwn) {
  const std::vector<TColumnName> lNames = CommandLineColumnNames();
  for (const TColumnName& lName : lNames) {
    EXPECT_EQ(lName.Name, UpperCaseAscii(lName.Name));
    EXPECT_EQ(GetColumnTitle(ParseColumnName(lName.Name)), lName.Title) << lName.Name;
  }
  const std::string lHelp = HelpScreenText();
  // The blanks after the name find the switch's own entry rather than a mention of it in other
  // text.
  const size_t lColumnList = lHelp.find("/USECOLUMNS      ");
  ASSERT_NE(lColumnList, std::string::npos);
  // A match ends at the first letter of the description, which leaves the next line break free to
  // begin the next row.
  const std::regex lRow("\n {17}([A-Z0-9]+) +[A-Z]");
  int lCount = 0;
  for (std::sregex_iterator lRowMatch(lHelp.begin() + lColumnList, lHelp.end(), lRow), lEnd; lRowMatch != lEnd;
       ++lRowMatch, ++lCount)
    EXPECT_TRUE(std::any_of(lNames.begin(), lNames.end(),
                            [&](const TColumnName& pName) { return pName.Name == (*lRowMatch)[1].str(); }))
        << (*lRowMatch)[1].str();
  // The exact count keeps the loop from passing when the pattern matches too few rows or none.
  EXPECT_EQ(lCount, 19);
  for (const char* lRefused : {"PERCENT", "WASTED", "OWNERSID"})
    EXPECT_TRUE(std::none_of(lNames.begin(), lNames.end(),
                             [&](const TColumnName& pName) { return pName.Name == lRefused; }))
        << lRefused;
}

TEST(ManPage, DateFormatsAreThoseOfTheHelpScreen) {
  const std::vector<std::string> lNames = DateFormatNames();
  for (const char* lName : {"Date", "DateTimeShort", "DateTimeLong", "DateTimeISO", "TimeShort", "TimeLong"})
    EXPECT_NE(std::find(lNames.begin(), lNames.end(), lName), lNames.end()) << lName;
  // With the six different names found above, a size of six rules out any further one.
  EXPECT_EQ(lNames.size(), 6u);
}

// The Linux page says what Linux does: no Control Panel, no NTFS, no
// System32; the switches' entries keep their layout, so the tables stay
// tables. A help screen that no longer has a phrase to rewrite is refused
// rather than printed half in Windows words.
TEST(ManPage, HelpIsInLinuxWords) {
  const std::string lLinux = HelpInLinuxWords(HelpScreenText());
  for (const char* lWindowsWord : {"Control Panel", "Regional Settings", "NTFS", "System32", ".DLL", "MS Office"})
    EXPECT_EQ(lLinux.find(lWindowsWord), std::string::npos) << lWindowsWord;
  const std::string lRoff = HelpSwitchesAsRoff(lLinux);
  for (const char* lSaid : {"*/lib/*.so may be used as well.", "list separator of the locale is used",
                            ".TP 16\nFRN\nAdds a column with the inode number of each file.\n",
                            ".TP 16\nAUTHORS\nExtracts the name of the author from\noffice documents"})
    EXPECT_NE(lRoff.find(lSaid), std::string::npos) << lSaid << "\n" << lRoff;
  std::string lDrifted = HelpScreenText();
  lDrifted.replace(lDrifted.find("Control Panel"), 13, "Settings app");
  EXPECT_THROW(HelpInLinuxWords(lDrifted), EInvalidArgumentValue);
}
