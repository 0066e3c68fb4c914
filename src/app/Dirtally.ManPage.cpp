/*
 * Turns the help screen and the column names into roff source, and fills a template with finished
 * pieces of text. HelpSwitchesAsRoff goes through the screen line by line and tells what a line is
 * from how it begins and whether a table is open. HelpInLinuxWords looks for phrases in the raw
 * screen, CR LF included, so it has to run before HelpSwitchesAsRoff, which takes the lines apart.
 * The roff functions pass each piece of foreign text through RoffTextLine. A phrase or mark that
 * is not found raises an exception rather than being skipped.
 */
#include "app/Dirtally.ManPage.h"

#include <regex>

#include "platform/Tarn.Exceptions.h"

namespace {
// The help screen's layout: descriptions begin in this column, and the
// descriptions in a table of values or columns in the second one.
constexpr size_t TEXT_COLUMN = 17;
// Both columns count from 0, so the word of a table row has the 16 places from 17 to 32, at least
// one of them blank.
constexpr size_t TABLE_TEXT_COLUMN = 33;

std::string TrimRight(std::string_view pText) {
  while (!pText.empty() && (pText.back() == ' ' || pText.back() == '\r')) pText.remove_suffix(1);
  return std::string(pText);
}

std::string TrimLeft(std::string_view pText) {
  while (!pText.empty() && pText.front() == ' ') pText.remove_prefix(1);
  return std::string(pText);
}

// True when exactly pCount blanks come before the first other character. A line of blanks alone
// gives false, as the search then finds nothing.
bool IsBlankPrefix(std::string_view pLine, size_t pCount) {
  return pLine.size() > pCount && pLine.find_first_not_of(' ') == pCount;
}

// A row of a table: a word in the text column, its description in the
// table's text column.
bool IsTableRow(std::string_view pLine) {
  if (!IsBlankPrefix(pLine, TEXT_COLUMN) || pLine.size() <= TABLE_TEXT_COLUMN) return false;
  const std::string_view lKey = pLine.substr(TEXT_COLUMN, TABLE_TEXT_COLUMN - TEXT_COLUMN);
  // The key must be a single word with a blank behind it inside its 16 places. Wrapped text that
  // starts in column 17 usually has a second word there, and so is not taken for a row.
  const size_t lKeyEnd = lKey.find(' ');
  return lKeyEnd != std::string_view::npos && lKey.find_first_not_of(' ', lKeyEnd) == std::string_view::npos &&
         pLine[TABLE_TEXT_COLUMN] != ' ';
}

std::vector<std::string> SplitLines(std::string_view pText) {
  std::vector<std::string> lLines;
  size_t lStart = 0;
  // Blank lines are kept as empty strings, which HelpSwitchesAsRoff needs to see where a table
  // ends. A line end at the very end of the text adds no further line.
  while (lStart < pText.size()) {
    size_t lEnd = pText.find('\n', lStart);
    if (lEnd == std::string_view::npos) lEnd = pText.size();
    lLines.push_back(TrimRight(pText.substr(lStart, lEnd - lStart)));
    lStart = lEnd + 1;
  }
  return lLines;
}
}  // namespace

std::string RoffTextLine(std::string_view pText) {
  std::string lLine;
  // Roff would read a line with a leading dot or apostrophe as a request and not print it; the
  // zero-width \& in front prevents that.
  if (!pText.empty() && (pText.front() == '.' || pText.front() == '\'')) lLine = "\\&";
  for (char lChar : pText) {
    if (lChar == '\\')
      lLine += "\\e";
    else
      lLine += lChar;
  }
  return lLine;
}

std::string HelpSwitchesAsRoff(std::string_view pHelpText) {
  const std::vector<std::string> lLines = SplitLines(pHelpText);
  // When no line starts with a slash, i runs to the end and the result is empty.
  size_t i = 0;
  while (i < lLines.size() && !lLines[i].starts_with('/')) ++i;
  std::string lRoff;
  bool lInTable = false;
  // Does nothing when no table is open, so any branch can call it. Without it, the entries after a
  // table would stay indented and without space between them.
  auto lEndTable = [&] {
    if (lInTable) lRoff += ".PD\n.RE\n";
    lInTable = false;
  };
  for (; i < lLines.size(); ++i) {
    const std::string& lLine = lLines[i];
    if (lLine.empty()) {
      lEndTable();
      continue;
    }
    if (lLine.starts_with('/')) {
      lEndTable();
      const size_t lNameEnd = lLine.find(' ');
      lRoff += ".TP\n.B " + RoffTextLine(lLine.substr(0, lNameEnd)) + "\n";
      // A switch alone on its line still gets its tag; its description then comes from the lines
      // below.
      if (lNameEnd != std::string::npos) lRoff += RoffTextLine(TrimLeft(lLine.substr(lNameEnd))) + "\n";
    } else if (IsTableRow(lLine)) {
      if (!lInTable) lRoff += ".RS\n.PD 0\n";
      lInTable = true;
      lRoff += ".TP 16\n" + RoffTextLine(TrimRight(lLine.substr(TEXT_COLUMN, TABLE_TEXT_COLUMN - TEXT_COLUMN))) +
               "\n" + RoffTextLine(lLine.substr(TABLE_TEXT_COLUMN)) + "\n";
    } else if (lInTable && IsBlankPrefix(lLine, TABLE_TEXT_COLUMN)) {
      // The rest of a wrapped description goes out as plain text, which roff joins to the row
      // above.
      lRoff += RoffTextLine(TrimLeft(lLine)) + "\n";
    } else {
      // Any other indent ends the table, so the line belongs to the switch again and not to the
      // last row.
      lEndTable();
      const std::string lText = TrimLeft(lLine);
      if (lText.starts_with("Dirtally "))
        lRoff += ".br\n\\fB" + RoffTextLine(lText) + "\\fR\n.br\n";
      else
        lRoff += RoffTextLine(lText) + "\n";
    }
  }
  lEndTable();
  return lRoff;
}

std::string HelpInLinuxWords(std::string_view pHelpText) {
  struct TRewrite {
    std::string_view From, To;
    bool Every;
  };
  // The phrases are matched byte for byte, with line breaks and indent, so a screen with bare LF
  // line ends raises at the second entry at the latest.
  static constexpr TRewrite REWRITES[] = {
      {"*\\System32\\*.DLL may be used as well.", "*/lib/*.so may be used as well.", true},
      {"By default the list separator from the \"Regional Settings\" of \r\n"
       "                 the Windows Control Panel is used. Add the new list separator \r\n",
       "By default the list separator of the locale is used: a semicolon where\r\n"
       "                 the decimal separator is a comma, else a comma. Add the new list separator\r\n",
       false},
      {"MS Office documents.", "office documents (Word, Excel, PowerPoint, OpenDocument).", true},
      {"Adds a column with the unique NTFS file reference\r\n                                 number.",
       "Adds a column with the inode number of each file.", false},
  };
  std::string lText(pHelpText);
  for (const TRewrite& lRewrite : REWRITES) {
    size_t lPos = lText.find(lRewrite.From);
    if (lPos == std::string::npos)
      throw EInvalidArgumentValue("pHelpText", "the help screen no longer says this", std::string(lRewrite.From));
    // The search goes on behind the inserted text, so a replacement that contained its own phrase
    // would not be rewritten without end.
    for (; lPos != std::string::npos; lPos = lText.find(lRewrite.From, lPos + lRewrite.To.size())) {
      lText.replace(lPos, lRewrite.From.size(), lRewrite.To);
      if (!lRewrite.Every) break;
    }
  }
  return lText;
}

std::string ColumnNamesAsRoff(const std::vector<TColumnName>& pNames) {
  std::string lRoff = ".PD 0\n";
  for (const TColumnName& lName : pNames)
    lRoff += ".TP 24\n.B " + RoffTextLine(lName.Name) + "\n" + RoffTextLine(lName.Title) + "\n";
  // The bare .PD brings back the default distance for whatever follows on the page.
  return lRoff + ".PD\n";
}

std::string FillTemplate(std::string_view pTemplate, const std::map<std::string, std::string>& pValues) {
  std::string lText(pTemplate);
  for (const auto& [lKey, lValue] : pValues) {
    const std::string lMark = "@" + lKey + "@";
    size_t lPos = lText.find(lMark);
    if (lPos == std::string::npos)
      throw EInvalidArgumentValue("pTemplate", "the template has no " + lMark, std::string(pTemplate.substr(0, 40)));
    // Going on behind the inserted value keeps a value that holds its own mark from looping.
    for (; lPos != std::string::npos; lPos = lText.find(lMark, lPos + lValue.size()))
      lText.replace(lPos, lMark.size(), lValue);
  }
  std::smatch lLeft;
  // The check reads the filled text, so a mark that came in with a value raises too. The pattern
  // takes capitals and underscores only: @Name@ or @V2@ pass as plain text.
  if (std::regex_search(lText, lLeft, std::regex("@[A-Z_]+@")))
    throw EInvalidArgumentValue("pValues", "no value for " + lLeft.str(), lLeft.str());
  return lText;
}
