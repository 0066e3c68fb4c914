#include "app/Dirtally.Switches.h"

#include "app/Dirtally.Main.h"
#include "patterns/Tarn.PathUtils.h"
#include "patterns/Tarn.StringUtils.h"

#include <utility>
#include <vector>
#include "platform/Tarn.Platform.Errors.h"
#include "platform/Tarn.Platform.System.h"

namespace {
constexpr const char* HELP_LINES[] = {
    "",
    "Prints a list of all files in a file system branch",
    "",
    "DIRTALLY [/OPTION] Path(s) [>list.csv]",
    "",
    "",
    "/ADDITIONALCOLUMNS Includes a set of comma-separated columns. For accepted columns, see /USECOLUMNS",
    "",
    "/ATTRIBUTEFILTER Allows to specify one or more attributes. Example: To show",
    "                 hidden readonly files call",
    "                 Dirtally /ATTRIBUTEFILTER RH",
    "                 Accepted filters are:",
    "                 *               Show all files and folders",
    "                 R               Readonly files",
    "                 H               Hidden files",
    "                 S               System files",
    "                 D               Folders",
    "                 A               Archive files",
    "                 C               Compressed files",
    "                 P               Sparse files",
    "                 T               Temporary files",
    "                 O               Offline files",
    "                 L               Reparse points",
    "                 E               Alternate and encrypted files",
    "",
    "/DATEFORMAT      Allows to specify a format for date values. Possible formats are: ",
    "                 Date            Formats the displayed time to show the date only.",
    "                 DateTimeShort   Shows the date and time as hours and minutes.",
    "                 DateTimeLong    Shows the date and time including also seconds.",
    "                 DateTimeISO     Formats the displayed time to ISO-Standard.",
    "                 TimeShort       Formats the displayed time to show hours and minutes only.",
    "",
    "/EXCLUDE         Allows to specify one or more exclude filters, separated with semicolons.",
    "                 Each path must not match any of the filters to be included.",
    "                 The wildcards * and ? may be used. Path fragments like",
    "                 *\\System32\\*.DLL may be used as well.",
    "",
    "/FULLPATH        Outputs full path of each file instead of separate columns for",
    "                 file name and file path",
    "",
    "/INCLUDE         Allows to specify one or more include filters, separated with semicolons.",
    "                 Each path has to match at least one of the filters to be included.",
    "                 The wildcards * and ? may be used. Path fragments like",
    "                 *\\System32\\*.DLL may be used as well.",
    "",
    "/LISTSEPARATOR   Allows you to set the character used for separating the columns.",
    "                 By default the list separator from the \"Regional Settings\" of ",
    "                 the Windows Control Panel is used. Add the new list separator ",
    "                 character after /LISTSEPARATOR separated by a space.",
    "                 Use TAB to assign the tabulator as separator between columns. When",
    "                 using the tabulator, columns will be exported without quotes.",
    "",
    "/MAXDATE         Only files whose last change date is older than given date",
    "                 will be displayed. Use format \"yyyy-mm-dd\"",
    "",
    "/MAXLEVEL        Only files whose directoy level is below or equal to the given value",
    "                 will be displayed. See also: DIRLEVEL",
    "",
    "/MINDATE         Only files whose last change date is younger than given date",
    "                 will be displayed. Use format \"yyyy-mm-dd\"",
    "",
    "/MINLEVEL        Only files whose directoy level is greater than or equal to the given value",
    "                 will be displayed. See also: DIRLEVEL",
    "",
    "/MINPATHLENGTH   Allows to specify a minimum path lenght. Files whose full path has less",
    "                 characters then the given value will be excluded from the list.",
    "",
    "/MINSIZE         Allows to specify a minimum file size in Bytes. Files which",
    "                 have a size smaller than the given value will be excluded ",
    "                 from the list.",
    "",
    "/NOHEADER        Leaves out the column headers and only prints the raw data",
    "",
    "/NOTITLE         Omits the two title lines",
    "",
    "/PRINTSHELLCOLUMNLIST Prints a list of all shell columns available for the specified folder.",
    "",
    "/USECOLUMNS      Allows to specify a list of columns and their order to use. Default columns will",
    "                 not be extended, but replaced. Accepted are the following predefined columns and all",
    "                 columns available with the shell (referenced by their canonic name):",
    "                 NAME            Adds a column with the name of each file.",
    "                 PATHWITHOUTNAME Shows the containing path of each file.",
    "                 FULLPATH        Adds a column with the combined path and name of each file.",
    "                 SIZE            Adds a column with the size of each file.",
    "                 ALLOCATED       Adds a column with the size on disk (allocated space) of each file.",
    "                 LASTACCESS      Adds a column with the date each file has been last accessed.",
    "                 LASTCHANGE      Adds a column with the date each file has been last changed.",
    "                 CREATIONDATE    Adds a column with the date each file has been created.",
    "                 EXTENSION       Extracts the extension part of each file.",
    "                 AUTHORS         Extracts the name of the author from",
    "                                 MS Office documents.",
    "                 LASTSAVEDATE    Extracts the last save date from MS Office documents.",
    "                 OWNERS          Adds a column with the owner of each file.",
    "                 DIRLEVEL        Shows the depth of each file. This is relative to the ",
    "                                 initial path.",
    "                 VERSIONS        Extracts the version number of binary files.",
    "                 ATTRIBUTES      Adds a column with the attributes that are set",
    "                                 for each file.",
    "                 MD5             Adds a column with the MD5 checksum of each file.",
    "                 FRN             Adds a column with the unique NTFS file reference",
    "                                 number.",
    "                 SHA256          Adds a column with the SHA256 checksum of each file.",
    "                 PATHLENGTH      Adds a column with the length of the full path of each file.",
    "",
};

constexpr int EXIT_NOT_A_FOLDER = 267;

// A file path: listed when it is (or lies inside) a zip archive.
void ListFilePath(const std::string& pPath) {
  if (!TextContains(pPath, ".zip", true))
    throw ECommandLineParserCriticalException(
        "Passed File: " + pPath + ". This application can scan folders and zip files only",
        EXIT_NOT_A_FOLDER);
  DirtallyState().PathGiven = true;
  DirtallyParameters().RootPath = pPath;
  PrintDirtally(DirtallyParameters());
}
}  // namespace

std::string HelpScreenText() {
  std::string lText = "Dirtally V" + TProcess::ProductVersion() + "\r\n";
  for (const char* lLine : HELP_LINES) {
    lText += lLine;
    lText += "\r\n";
  }
  return lText;
}

void FolderFoundHandler(const std::string& pPath, int) {
  std::string lPath = TPath::MakeCanonic(pPath);
  DirtallyState().PathGiven = true;
  DirtallyParameters().RootPath = lPath;
  PrintDirtally(DirtallyParameters());
}

void FileFoundHandler(const std::string& pPath, int) { ListFilePath(TPath::MakeCanonic(pPath)); }

void InvalidParameterHandler(const std::string& pArgument, int pIndex) {
  DirtallyState().PathGiven = true;
  // A path inside a zip archive does not exist as a file of its own.
  if (TextContains(pArgument, ".zip", true) && !EndsWithTextAscii(pArgument, ".zip")) {
    ListFilePath(pArgument);
    return;
  }
  const auto& lParams = TTarnCommandLineParser::GetInstance().Params();
  bool lIsLast = static_cast<size_t>(pIndex) + 1 >= lParams.size();
  if (!lIsLast)
    throw ECommandLineParserCriticalException("Invalid Parameter: " + pArgument,
                                              ERROR_INVALID_PARAMETER_CODE);
  throw ECommandLineParserCriticalException(
      "Error 3: " + TrimmedSystemErrorMessage(ERROR_PATH_NOT_FOUND_CODE) + ": " + pArgument,
      ERROR_PATH_NOT_FOUND_CODE);
}

// ---- column and output switches ----

namespace {
// The items of a comma-separated column list. A quoted item may hold commas
// and loses its quotes (a doubled quote inside stands for one); text after
// its closing quote is an item of its own. A quoted part inside an item keeps
// its quotes. Two commas in a row, or a trailing one, give an empty item.
std::vector<std::string> SplitColumnList(const std::string& pText) {
  constexpr char DELIMITER = ',';
  constexpr char QUOTE = '"';
  std::vector<std::string> lItems;
  // The quoted part beginning at pAt, without its quotes; pAt ends after it.
  auto lQuotedPart = [&](size_t& pAt) {
    std::string lPart;
    ++pAt;
    while (pAt < pText.size()) {
      if (pText[pAt] == QUOTE) {
        if (pAt + 1 < pText.size() && pText[pAt + 1] == QUOTE) {
          lPart += QUOTE;
          pAt += 2;
          continue;
        }
        ++pAt;
        break;
      }
      lPart += pText[pAt++];
    }
    return lPart;
  };
  size_t i = 0;
  while (i < pText.size()) {
    std::string lItem;
    if (pText[i] == QUOTE) {
      lItem = lQuotedPart(i);
    } else {
      // Up to the next delimiter; a quoted part inside keeps its quotes.
      size_t lStart = i;
      while (i < pText.size() && pText[i] != DELIMITER) {
        if (pText[i] == QUOTE) lQuotedPart(i);
        else ++i;
      }
      lItem = pText.substr(lStart, i - lStart);
    }
    lItems.push_back(lItem);
    if (i < pText.size() && pText[i] == DELIMITER) {
      if (i + 1 == pText.size()) lItems.emplace_back();
      ++i;
    }
  }
  return lItems;
}

void AddColumnsHandler(const ICommandLineItemPtr& pItem) {
  TMetaDataArray lColumns = DirtallyParameters().ActiveColumns;
  for (const std::string& lName : SplitColumnList(pItem->GetValue())) lColumns.push_back(ParseColumnName(lName));
  DirtallyParameters().AssignActiveColumnsSet(lColumns);
}

void UseColumnsHandler(const ICommandLineItemPtr& pItem) {
  TMetaDataArray& lColumns = DirtallyParameters().ActiveColumns;
  lColumns.clear();
  for (const std::string& lName : SplitColumnList(pItem->GetValue())) lColumns.push_back(ParseColumnName(lName));
}

void FullPathHandler(const ICommandLineItemPtr&) {
  TMetaDataArray lColumns;
  for (const auto& lColumn : DirtallyParameters().ActiveColumns)
    if (!IsBuiltInColumn(lColumn, vt_Name) && !IsBuiltInColumn(lColumn, vt_PathWithoutName))
      lColumns.push_back(lColumn);
  lColumns.push_back(GetColumnId(vt_DisplayPath));
  DirtallyParameters().AssignActiveColumnsSet(lColumns);
}

// The column is named by the switch itself (/MD5, /AU).
void SingleColumnHandler(const ICommandLineItemPtr& pItem) {
  TMetaDataArray lColumns = DirtallyParameters().ActiveColumns;
  lColumns.push_back(ParseColumnName(pItem->GetParameter()));
  DirtallyParameters().AssignActiveColumnsSet(lColumns);
}

void ListSeparatorHandler(const ICommandLineItemPtr& pItem) {
  const std::string lValue = pItem->GetValue();
  if (lValue.empty())
    throw ECommandLineParserException("The parameter " + pItem->GetParameter() + " must not be empty.");
  if (StartsWithTextAscii(lValue, "TAB")) {
    DirtallyState().ListSeparator = "\t";
    return;
  }
  // The first character, with all the bytes it takes.
  unsigned char lLead = static_cast<unsigned char>(lValue[0]);
  size_t lLength = lLead < 0xC0 ? 1 : lLead < 0xE0 ? 2 : lLead < 0xF0 ? 3 : 4;
  if (lLength > lValue.size() || !IsValidUtf8(std::string_view(lValue).substr(0, lLength))) lLength = 1;
  DirtallyState().ListSeparator = lValue.substr(0, lLength);
}

void DateFormatHandler(const ICommandLineItemPtr& pItem) {
  static constexpr std::pair<const char*, TDateFormat> FORMATS[] = {
      {"dfDate", dfDate},           {"dfDateTimeShort", dfDateTimeShort},
      {"dfDateTimeLong", dfDateTimeLong}, {"dfDateTimeISO", dfDateTimeISO},
      {"dfTimeShort", dfTimeShort}, {"dfTimeLong", dfTimeLong},
  };
  const std::string lName = "df" + pItem->GetValue();
  for (const auto& [lFormatName, lFormat] : FORMATS)
    if (SameTextAscii(lName, lFormatName)) {
      DirtallyParameters().TimeFormat = lFormat;
      return;
    }
  throw ECommandLineParserException("Unknown date format: " + pItem->GetValue() + ".");
}

void RegisterColumnSwitches(TTarnCommandLineParser& pParser) {
  const TTimeMoments lCreate = Moments(tmCreate);
  pParser.RegisterCmdLineSwitch(std::vector<std::string>{"LISTSEPARATOR", "LS"}, ListSeparatorHandler,
                                lCreate, veYes);
  pParser.RegisterCmdLineSwitch(std::vector<std::string>{"COLUMNS", "ADDITIONALCOLUMNS", "C"},
                                AddColumnsHandler, lCreate, veYes);
  pParser.RegisterCmdLineSwitch("USECOLUMNS", UseColumnsHandler, lCreate, veYes);
  pParser.RegisterCmdLineSwitch(std::vector<std::string>{"FullPath", "FP"}, FullPathHandler, lCreate,
                                veNo);
  pParser.RegisterCmdLineSwitch(
      "NOHEADER", [](const ICommandLineItemPtr&) { DirtallyParameters().IncludeHeader = false; }, lCreate,
      veNo);
  pParser.RegisterCmdLineSwitch(
      "NOTITLE", [](const ICommandLineItemPtr&) { DirtallyParameters().IncludeTitle = false; }, lCreate,
      veNo);
  pParser.RegisterCmdLineSwitch(
      "ISO", [](const ICommandLineItemPtr&) { DirtallyParameters().TimeFormat = dfDateTimeISO; }, lCreate,
      veNo);
  pParser.RegisterCmdLineSwitch("DATEFORMAT", DateFormatHandler, lCreate, veYes);
  pParser.RegisterCmdLineSwitch(
      std::vector<std::string>{"AUTHORS", "AU", "LASTSAVEDATE", "OWNERS", "DIRLEVEL", "DL", "VERSIONS",
                               "VERSION", "V", "ATTRIBUTES", "MD5", "FRN", "SHA256", "PATHLENGTH"},
      SingleColumnHandler, lCreate, veNo);
}
}  // namespace

void RegisterDirtallySwitches(TTarnCommandLineParser& pParser) {
  RegisterColumnSwitches(pParser);
  pParser.SetOnFileFound(FileFoundHandler);
  pParser.SetOnFolderFound(FolderFoundHandler);
  pParser.SetOnInvalidParameter(InvalidParameterHandler);
}
