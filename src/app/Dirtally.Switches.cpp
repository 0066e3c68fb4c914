/*
 * Turns the command line into a listing: switch handlers store their settings in the shared
 * DirtallyParameters and DirtallyState, and path handlers put the root path there and call
 * PrintDirtally at once. A list is therefore printed with the settings as they stand when its path
 * is handled, and a switch handled later affects later paths alone. Filter switches add
 * predicates, and a predicate that returns true leaves the item out. RegisterDirtallySwitches ties
 * the handlers to the parser and has to run before the arguments are parsed. A refused value ends
 * in an exception that carries the message for the user, and in the critical kind also a code. The
 * help text, the version line and the date parser stand beside the handlers and need no parser.
 */
#include "app/Dirtally.Switches.h"

#include "app/Dirtally.Main.h"
#include "app/Dirtally.RecordWriter.h"
#include "columns/Tarn.Columns.Text.h"
#include "enumerators/Tarn.Enumerators.Base.h"
#include "enumerators/Tarn.Enumerators.FileSystem.h"
#include "enumerators/Tarn.Enumerators.WPD.h"
#include "messages/Tarn.Console.h"
#include "messages/Tarn.Debug.h"
#include "messages/Tarn.Messages.FileMessageHandler.h"
#include "messages/Tarn.Messages.MessageManager.h"
#include "patterns/Tarn.PathUtils.h"
#include "patterns/Tarn.PatternMatchingEx.h"
#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Platform.Errors.h"
#include "platform/Tarn.Platform.Files.h"
#include "platform/Tarn.Platform.System.h"

#include <charconv>
#include <memory>
#include <utility>
#include <vector>
#include "platform/Tarn.Platform.Errors.h"
#include "platform/Tarn.Platform.System.h"

namespace {
// HelpScreenText adds CR LF to each entry, so an entry holds no line end and an empty one prints
// as a blank line. Nothing links these texts to the registrations below: a switch that is added or
// renamed there has to be edited here by hand.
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
    "/FORMAT          Writes the list for programs, for the whole run. Give it before the",
    "                 first path. The kinds are:",
    "                 CSV             RFC 4180: commas, quotes where needed, CR LF.",
    "                 TSV             Tabs; a tab, CR, LF or \\ in a value is \\t \\r \\n \\\\.",
    "                 JSON            JSON Lines: one object a file, numbers as numbers.",
    "                 No title line, one header over all paths, no byte-order mark,",
    "                 dates in UTC (2023-05-06T07:08:09Z), sizes as plain numbers.",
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
  // The test looks at the text alone and opens nothing. It accepts ".zip" at any place, so
  // "/data/a.zip/b.txt" passes as well as "/data/a.zip".
  if (!TextContains(pPath, ".zip", true))
    throw ECommandLineParserCriticalException(
        "Passed File: " + pPath + ". This application can scan folders and zip files only",
        EXIT_NOT_A_FOLDER);
  // Set before printing, because from here on FormatHandler refuses to change the kind of list. A
  // file refused above leaves the flag as it was.
  DirtallyState().PathGiven = true;
  DirtallyParameters().RootPath = pPath;
  PrintDirtally(DirtallyParameters());
}
// A folder with a wildcard part after it ("/data/*.log", "/data/2*/*.log"):
// the folder is listed through a filter of that part. "/?" stays the help
// request that came too late, not the root folder's one-letter names.
bool IsWildcardFolderPath(const std::string& pPath) {
  std::string lWildcardPart;
  // The canonic form of "dir/*" is the folder itself.
  std::string lFolder = THierarchicalEnumeratorFactory::SplitWildcardPart(pPath, lWildcardPart);
  // Without a folder part there is nothing to look up, and the argument goes on to the error
  // reports of InvalidParameterHandler.
  if (lFolder.empty()) return false;
  TFileStatus lStatus;
  TOSError lError;
  // A failed lookup just means "not a wildcard path". The reason in lError is dropped here, since
  // ReportWhyNotOpened looks again with the argument as it was typed.
  return TFiles::StatPath(lFolder, true, lStatus, lError) && lStatus.Kind == TEntryKind::ekFolder;
}

// A path that is there but cannot be opened still ends as an invalid or
// missing path; the user learns the system's reason first.
void ReportWhyNotOpened(const std::string& pPath) {
  TFileStatus lStatus;
  TOSError lError;
  // Two different failures are worth a report: the lookup itself fails, or it finds a folder that
  // then cannot be opened. In the second case TDirectory::Open receives the same lError, so the
  // message below gives the reason of the opening.
  if (TFiles::StatPath(pPath, true, lStatus, lError)) {
    if (lStatus.Kind != TEntryKind::ekFolder || TDirectory::Open(pPath, true, lError)) return;
  } else if (lError.Code == ERROR_FILE_NOT_FOUND_CODE || lError.Code == ERROR_PATH_NOT_FOUND_CODE ||
             lError.Code == ERROR_DIRECTORY_CODE || lError.Code == 123 /* invalid name */ ||
             lError.Code == 0) {
    // These codes say no more than the exception that InvalidParameterHandler throws next, and
    // code 0 holds no reason at all, so nothing extra is written.
    return;
  }
  // This writes and returns. It does not end the run; the caller throws afterwards.
  TCommonMessageManager::WriteError("The folder cannot be opened: " + EOSError(lError, pPath).Message());
}
}  // namespace

// The text has no line end, unlike the lines of HelpScreenText.
std::string VersionLine() { return TProcess::ProductName() + " " + TProcess::ProductVersion(); }

// Only the first argument asks, as "/?" always did: a later one may be a
// switch's value (/EXCLUDE -h) or a path.
TStartRequest StartRequestOf(const std::vector<std::string>& pArguments) {
  // Element 0 is the program itself, so fewer than two elements means that it was called without
  // arguments.
  if (pArguments.size() < 2) return TStartRequest::srHelpAndWait;
  const std::string& lFirst = pArguments[1];
  // The comparison is exact, including case: "--HELP" or "-H" is no help request here and goes to
  // the parser with the rest.
  if (lFirst == "/?" || lFirst == "--help" || lFirst == "-h") return TStartRequest::srHelp;
  if (lFirst == "--version") return TStartRequest::srVersion;
  return TStartRequest::srList;
}

// The version heading comes first, then HELP_LINES in their order, each line ended by CR LF
// including the last.
std::string HelpScreenText() {
  std::string lText = "Dirtally V" + TProcess::ProductVersion() + "\r\n";
  for (const char* lLine : HELP_LINES) {
    lText += lLine;
    lText += "\r\n";
  }
  return lText;
}

// Each folder on the command line overwrites RootPath in the one shared parameter object and is
// listed before this handler returns. The other settings carry over to the next path.
void FolderFoundHandler(const std::string& pPath, int) {
  std::string lPath = TPath::MakeCanonic(pPath);
  DirtallyState().PathGiven = true;
  DirtallyParameters().RootPath = lPath;
  PrintDirtally(DirtallyParameters());
}

// A file that exists still has to pass the ".zip" test of ListFilePath; an ordinary file ends in
// its exception.
void FileFoundHandler(const std::string& pPath, int) { ListFilePath(TPath::MakeCanonic(pPath)); }

// Handles a path that the parser hands over as a shell item. An item without the folder attribute
// is treated as a file and so must name a zip archive. For a folder the root is the item's
// DisplayPath, not pPath, and it is not made canonic here.
void ItemIdListFoundHandler(const std::string& pPath, int, const IItemIdListPtr& pItemIdList) {
  if (!pItemIdList->HasAttributes(SFGAO_FOLDER_FLAG)) {
    ListFilePath(pPath);
    return;
  }
  DirtallyState().PathGiven = true;
  // The network folder is listed as the network root, whatever name the
  // shell shows for it.
  DirtallyParameters().RootPath = pItemIdList->IsSpecialFolder(SF_NETWORK)
                                      ? std::string(2, TPath::Delimiter()) + "*"
                                      : pItemIdList->DisplayPath();
  PrintDirtally(DirtallyParameters());
}

// The last resort for an argument the parser could not place. It tries in turn a path inside a zip
// archive, the folder of the drives and a folder with wildcards; the first that fits is listed and
// ends the call. If none fits, the call ends in an exception.
void InvalidParameterHandler(const std::string& pArgument, int pIndex) {
  // Set before the tests, so an argument that turns out to be wrong counts as a given path too.
  DirtallyState().PathGiven = true;
  // A path inside a zip archive does not exist as a file of its own.
  if (TextContains(pArgument, ".zip", true) && !EndsWithTextAscii(pArgument, ".zip")) {
    // Reached for "/data/a.zip/b.txt" but not for "/data/a.zip": a missing archive falls through
    // to the error reports instead of being listed.
    ListFilePath(pArgument);
    return;
  }
  // The folder of the drives lists every drive.
  if (TDriveEnumerator::IsDrivesFolderPath(pArgument)) {
    DirtallyParameters().RootPath = pArgument;
    PrintDirtally(DirtallyParameters());
    return;
  }
  // The cheap text tests come first, so the file system is asked only about an argument that does
  // hold a wildcard.
  if (pArgument != "/?" && pArgument.find_first_of("*?") != std::string::npos &&
      IsWildcardFolderPath(TPath::MakeCanonic(pArgument))) {
    // The root keeps its wildcard part. The folder that IsWildcardFolderPath split off served for
    // the test and is not stored.
    DirtallyParameters().RootPath = TPath::MakeCanonic(pArgument);
    PrintDirtally(DirtallyParameters());
    return;
  }
  // This has to come before both throws below, which would otherwise leave the system's reason
  // unsaid.
  ReportWhyNotOpened(pArgument);
  const auto& lParams = TTarnCommandLineParser::GetInstance().Params();
  // With three entries in Params(), index 2 gives 3 >= 3 and is the last one, while index 1 gives
  // 2 >= 3 and is not.
  bool lIsLast = static_cast<size_t>(pIndex) + 1 >= lParams.size();
  if (!lIsLast)
    throw ECommandLineParserCriticalException("Invalid Parameter: " + pArgument,
                                              ERROR_INVALID_PARAMETER_CODE);
  // The last argument is taken for a path that does not exist; one with others after it was
  // reported above as an invalid parameter. The two cases also end with different codes.
  throw ECommandLineParserCriticalException(
      "Error 3: " + TrimmedSystemErrorMessage(ERROR_PATH_NOT_FOUND_CODE) + ": " + pArgument,
      ERROR_PATH_NOT_FOUND_CODE);
}

// ---- column and output switches ----

namespace {
// The items of a comma-separated column list; a quoted item may hold commas.
std::vector<std::string> SplitColumnList(const std::string& pText) {
  std::vector<std::string> lItems;
  // The separator is a comma whatever /LISTSEPARATOR says, which concerns the printed list and not
  // the command line.
  SplitDelimited(pText, lItems, ',');
  return lItems;
}

// A list for programs has one header over every path: once it is written,
// a column switch may not change the columns it names.
void CheckHeaderColumnsKept(const ICommandLineItemPtr& pItem) {
  // Called as the last step of each column handler, when the new columns are already stored, so it
  // judges the result and not the switch. Naming the same columns again after the first path is
  // accepted. The ordinary list (ofList) is free to change its columns between paths.
  const TDirtallyState& lState = DirtallyState();
  if (DirtallyParameters().OutputFormat == ofList || !lState.HeaderWritten ||
      DirtallyParameters().ActiveColumns == lState.HeaderColumns)
    return;
  throw ECommandLineParserCriticalException(
      "/" + pItem->GetParameter() +
          " changes the columns after the first path: a list written with /FORMAT has one header for "
          "every path, so its columns are chosen before the first path.",
      ERROR_INVALID_PARAMETER_CODE);
}

void AddColumnsHandler(const ICommandLineItemPtr& pItem) {
  // The new columns are collected in a copy. Should a name be refused with an exception,
  // ActiveColumns is still what it was.
  TMetaDataArray lColumns = DirtallyParameters().ActiveColumns;
  for (const std::string& lName : SplitColumnList(pItem->GetValue())) lColumns.push_back(ParseColumnName(lName));
  DirtallyParameters().AssignActiveColumnsSet(lColumns);
  CheckHeaderColumnsKept(pItem);
}

void UseColumnsHandler(const ICommandLineItemPtr& pItem) {
  // A reference, not a copy: the columns in use are dropped and the named ones take their place in
  // the order typed. The result does not pass through AssignActiveColumnsSet as in the other
  // column handlers.
  TMetaDataArray& lColumns = DirtallyParameters().ActiveColumns;
  lColumns.clear();
  for (const std::string& lName : SplitColumnList(pItem->GetValue())) lColumns.push_back(ParseColumnName(lName));
  CheckHeaderColumnsKept(pItem);
}

void FullPathHandler(const ICommandLineItemPtr& pItem) {
  // Keeps the other columns in their order, drops the name and the path without name, and puts the
  // full path at the end. From name, path and size it collects size and full path.
  TMetaDataArray lColumns;
  for (const auto& lColumn : DirtallyParameters().ActiveColumns)
    if (!IsBuiltInColumn(lColumn, vt_Name) && !IsBuiltInColumn(lColumn, vt_PathWithoutName))
      lColumns.push_back(lColumn);
  lColumns.push_back(GetColumnId(vt_DisplayPath));
  DirtallyParameters().AssignActiveColumnsSet(lColumns);
  CheckHeaderColumnsKept(pItem);
}

// The column is named by the switch itself (/MD5, /AU).
void SingleColumnHandler(const ICommandLineItemPtr& pItem) {
  TMetaDataArray lColumns = DirtallyParameters().ActiveColumns;
  // The switch's own text is looked up as a column name. An alias added to the list in
  // RegisterColumnSwitches therefore has to be known to ParseColumnName as well.
  lColumns.push_back(ParseColumnName(pItem->GetParameter()));
  DirtallyParameters().AssignActiveColumnsSet(lColumns);
  CheckHeaderColumnsKept(pItem);
}

// The kind of list, for the whole run: the header, the byte-order mark and
// the line ends are those of the first path, so the kind cannot change once
// a list has begun.
void FormatHandler(const ICommandLineItemPtr& pItem) {
  TOutputFormat lFormat;
  if (!TryOutputFormatFromName(pItem->GetValue(), lFormat))
    throw ECommandLineParserCriticalException("Unknown list format: " + pItem->GetValue() +
                                                  ". /FORMAT takes CSV, TSV or JSON.",
                                              ERROR_INVALID_PARAMETER_CODE);
  TPrintDirtallyParameters& lParameters = DirtallyParameters();
  // Repeating the kind already in use is harmless and is accepted even after the first path,
  // because it returns before that test.
  if (lFormat == lParameters.OutputFormat) return;
  // The order matters: PrepareForPrograms is called only while no path has been given. Its
  // argument is false for CSV and true for the other kinds, and its refusal is reported like a
  // switch that comes too late.
  if (DirtallyState().PathGiven || !TConsole::PrepareForPrograms(lFormat != ofCSV))
    throw ECommandLineParserCriticalException(
        "/FORMAT " + pItem->GetValue() + " comes after the list has begun: give it before the first path.",
        ERROR_INVALID_PARAMETER_CODE);
  // Stored last, so a refused switch leaves the earlier kind in force.
  lParameters.OutputFormat = lFormat;
}

void ListSeparatorHandler(const ICommandLineItemPtr& pItem) {
  const std::string lValue = pItem->GetValue();
  if (lValue.empty())
    throw ECommandLineParserException("The parameter " + pItem->GetParameter() + " must not be empty.");
  // Tested before the first-character rule, which would make "TAB" the separator "T". It is a
  // prefix test, so a longer value that begins with TAB also selects the tabulator.
  if (StartsWithTextAscii(lValue, "TAB")) {
    DirtallyState().ListSeparator = "\t";
    return;
  }
  // The first character, with all the bytes it takes.
  unsigned char lLead = static_cast<unsigned char>(lValue[0]);
  // The lead byte of a UTF-8 character tells its length: ';' (0x3B) gives 1, and the section sign
  // (0xC2 0xA7) gives 2 because 0xC2 lies from 0xC0 up to 0xDF. A stray continuation byte such as
  // 0xA7 also gives 1 and is then refused by IsValidUtf8.
  size_t lLength = lLead < 0xC0 ? 1 : lLead < 0xE0 ? 2 : lLead < 0xF0 ? 3 : 4;
  // A line break would split every line, and a byte that is no character
  // makes every line invalid text.
  if (lLength > lValue.size() || !IsValidUtf8(std::string_view(lValue).substr(0, lLength)) || lLead == '\r' ||
      lLead == '\n')
    throw ECommandLineParserCriticalException(
        "Invalid list separator: the first character of the value of " + pItem->GetParameter() +
            " must be a character other than a line break.",
        ERROR_INVALID_PARAMETER_CODE);
  // What follows the first character is ignored: ";;" sets ";".
  DirtallyState().ListSeparator = lValue.substr(0, lLength);
}

// Each name must begin with the two letters "df": DateFormatHandler puts them before the user's
// value, and DateFormatNames cuts them off again.
constexpr std::pair<const char*, TDateFormat> DATE_FORMATS[] = {
    {"dfDate", dfDate},           {"dfDateTimeShort", dfDateTimeShort},
    {"dfDateTimeLong", dfDateTimeLong}, {"dfDateTimeISO", dfDateTimeISO},
    {"dfTimeShort", dfTimeShort}, {"dfTimeLong", dfTimeLong},
};

void DateFormatHandler(const ICommandLineItemPtr& pItem) {
  // The user types the name without its prefix: "DateTimeISO" becomes "dfDateTimeISO" and is
  // found, while "dfDate" becomes "dfdfDate" and is refused.
  const std::string lName = "df" + pItem->GetValue();
  for (const auto& [lFormatName, lFormat] : DATE_FORMATS)
    if (SameTextAscii(lName, lFormatName)) {
      DirtallyParameters().TimeFormat = lFormat;
      return;
    }
  throw ECommandLineParserException("Unknown date format: " + pItem->GetValue() + ".");
}

// Each registration gives the names, the handler, the moment and whether a value belongs to the
// switch. Handlers registered with veYes read GetValue; those with veNo do not. Several names in
// one list share one handler.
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
  // A short form of /DATEFORMAT DateTimeISO. Both write the same field, so the one handled later
  // wins.
  pParser.RegisterCmdLineSwitch(
      "ISO", [](const ICommandLineItemPtr&) { DirtallyParameters().TimeFormat = dfDateTimeISO; }, lCreate,
      veNo);
  pParser.RegisterCmdLineSwitch("DATEFORMAT", DateFormatHandler, lCreate, veYes);
  pParser.RegisterCmdLineSwitch("FORMAT", FormatHandler, lCreate, veYes);
  // These texts are switch names and column names at once, as SingleColumnHandler looks them up
  // unchanged.
  pParser.RegisterCmdLineSwitch(
      std::vector<std::string>{"AUTHORS", "AU", "LASTSAVEDATE", "OWNERS", "DIRLEVEL", "DL", "VERSIONS",
                               "VERSION", "V", "ATTRIBUTES", "MD5", "FRN", "SHA256", "PATHLENGTH"},
      SingleColumnHandler, lCreate, veNo);
}
}  // namespace

// ---- filter switches ----

namespace {
constexpr int EXIT_INVALID_MINIMUM_SIZE = 195;
constexpr int EXIT_INVALID_DATE = 1901;
// A plain pointer, so a message that begins with it wraps it in std::string first: a pointer and a
// literal cannot be joined with +.
constexpr const char* CRLF = "\r\n";

// The include and exclude pattern lists: created by the first occurrence of
// their switch, only their texts change afterwards.
struct TFilterPatterns {
  // Null until the first /INCLUDE. The handlers take a null pointer as the sign that their
  // predicate has not been added yet; this holds for Exclude as well.
  std::shared_ptr<TPatternList> Include;
  std::shared_ptr<TPatternList> Exclude;
};

// One pair for the whole process, created at the first call. The predicates hold shared pointers
// to the same lists, which is how a later switch reaches filters already in use.
TFilterPatterns& FilterPatterns() {
  static TFilterPatterns sPatterns;
  return sPatterns;
}

// A filter that could only ever match nothing (or everything) is a mistake
// of the command line, not a filter: no pattern at all, a quoted name
// without its closing quote, an expression that does not compile.
void CheckFilterPatterns(const TPatternList& pList, const std::string& pText) {
  // It always throws, so the code after a call to it is not reached.
  auto lRefuse = [](const std::string& pReason) {
    throw ECommandLineParserCriticalException("Invalid filter: " + pReason, ERROR_INVALID_PARAMETER_CODE);
  };
  if (pList.Patterns().empty()) lRefuse("\"" + pText + "\" holds no pattern.");
  size_t lStart = 0;
  // Goes through the raw text once more, piece by piece, because an unclosed quote has to be
  // looked for in what the user typed. For "a;b" the first round takes "a" and sets lStart to 2;
  // the second finds no semicolon, takes "b" and ends.
  for (;;) {
    const size_t lEnd = pText.find(';', lStart);
    const std::string_view lPiece =
        std::string_view(pText).substr(lStart, lEnd == std::string::npos ? std::string::npos : lEnd - lStart);
    // Each prefix is removed at most once and in the order listed, so that the quote test sees the
    // start of the name itself. lPiece keeps the prefixes for the message.
    std::string_view lText = lPiece;
    for (std::string_view lPrefix : {"<||", "(+)", "(-)"})
      if (lText.starts_with(lPrefix)) lText.remove_prefix(lPrefix.size());
    // A single quote character both begins and ends with a quote, so its size is tested apart.
    // Pieces end at each semicolon, even between quotes, so a quoted name that holds one is
    // refused here.
    if (lText.starts_with('"') && (lText.size() == 1 || !lText.ends_with('"')))
      lRefuse("the quote of " + std::string(lPiece) + " is not closed.");
    if (lEnd == std::string::npos) break;
    lStart = lEnd + 1;
  }
  // The cast gives null for patterns that are no regular expressions, and those pass without this
  // test.
  for (const IPatternPtr& lPattern : pList.Patterns())
    if (auto lRegEx = std::dynamic_pointer_cast<TRegExPattern>(lPattern); lRegEx && !lRegEx->IsValid())
      lRefuse("the regular expression " + lRegEx->Pattern() + " does not compile: " +
              lRegEx->LastValidationErrorMessage() + ".");
}

// Fills pList with the ";"-separated patterns of pText, replacing what an
// earlier occurrence of the switch gave it. An empty text or piece is a
// refused value, not a failure of the program.
void SetFilterPatterns(TPatternList& pList, const std::string& pText, TPatternType pType) {
  // The new patterns are built and checked in a list of their own, and pList is touched only after
  // that. A refused value leaves the earlier patterns complete.
  try {
    // Uses the exception type caught below, so an empty value is reported in the same way as an
    // empty piece.
    if (pText.empty()) throw EInvalidArgumentValue("pString", "Empty patterns are not allowed!", "");
    auto lNew = std::make_shared<TPatternList>(false, pType, false);
    lNew->AddStrings(pText, pType);
    CheckFilterPatterns(*lNew, pText);
    // The existing object is emptied and refilled, not replaced: the predicates have captured a
    // pointer to it and would go on using the old patterns otherwise.
    pList.BeginUpdate();
    pList.Clear();
    for (const IPatternPtr& lPattern : lNew->Patterns()) pList.Add(lPattern);
    pList.EndUpdate();
  } catch (const EInvalidArgumentValue& lError) {
    throw ECommandLineParserCriticalException(lError.Message(), ERROR_INVALID_PARAMETER_CODE);
  }
}

void IncludeFilterHandler(const ICommandLineItemPtr& pItem) {
  std::shared_ptr<TPatternList>& lList = FilterPatterns().Include;
  // Has to be read before the next step creates the list, after which it would always be false.
  const bool lFirst = !lList;
  // Texts without a prefix are includes: an item must match one of them.
  if (lFirst) lList = std::make_shared<TPatternList>(false, ptyInclude, false);
  SetFilterPatterns(*lList, pItem->GetValue(), ptyInclude);
  // The predicate is added once. Later occurrences of the switch change the texts it reads, so the
  // last /INCLUDE replaces the earlier ones instead of narrowing them.
  if (!lFirst) return;
  // Leaves out what the list does not pass; folders are still descended into.
  DirtallyParameters().AddPredicate(
      [lList](IHierarchicalEnumerator& pEnumerator) { return !lList->Matches(pEnumerator, false); });
}

void ExcludeFilterHandler(const ICommandLineItemPtr& pItem) {
  std::shared_ptr<TPatternList>& lList = FilterPatterns().Exclude;
  // As in IncludeFilterHandler, the first occurrence creates the list and adds the predicates, and
  // later ones only replace the texts.
  const bool lFirst = !lList;
  // Texts without a prefix are excludes: an item that matches one is left
  // out; a list of inactive patterns alone leaves out nothing.
  if (lFirst) lList = std::make_shared<TPatternList>(true, ptyExclude, false);
  SetFilterPatterns(*lList, pItem->GetValue(), ptyExclude);
  if (!lFirst) return;
  // Negated just like the include predicate: Matches tells whether an item passes the list, and
  // the exclusion lies in how the list was created.
  TItemPredicate lPredicate = [lList](IHierarchicalEnumerator& pEnumerator) {
    return !lList->Matches(pEnumerator, false);
  };
  // Copied here and moved in the next step. The other way round, the predicate added would be the
  // emptied one.
  DirtallyParameters().AddPredicate(lPredicate);
  // A matching folder is not descended into either.
  DirtallyParameters().ExcludeFilterPredicate = std::move(lPredicate);
}

// What one /ATTRIBUTEFILTER asks for, copied into its predicate. With MatchAll set an item needs
// all the bits of Attributes; without it every item passes, whatever Attributes holds.
struct TAttributeFilter {
  TAttributes Attributes = 0;
  bool MatchAll = false;
};

void AttributeFilterHandler(const ICommandLineItemPtr& pItem) {
  const std::string lValue = pItem->GetValue();
  TAttributeFilter lAttributeFilter;
  try {
    // Letters that cannot be converted arrive as EConvertError and are answered with the list of
    // accepted ones.
    lAttributeFilter.Attributes = TextToAttributes(lValue);
  } catch (const EConvertError&) {
    throw ECommandLineParserCriticalException(
        std::string(CRLF) + "For /ATTRIBUTEFILTER please only insert one of the following Parameters: " + CRLF +
            "readonly (R), hidden  (H), system (S), folder (D), archive (A)," + CRLF +
            "compressed (C), sparse (P), temporary (T), offline (O)," + CRLF +
            "reparse point (L) and encrypted (E) or use asterisk to output all files" + CRLF +
            "and folders (*)." + CRLF,
        ERROR_INVALID_PARAMETER_CODE);
  }
  // Only the exact value "*" switches the test off.
  lAttributeFilter.MatchAll = lValue != "*";
  // The folder bit alone decides about folder rows, and the last /ATTRIBUTEFILTER wins. The
  // predicates add up instead: after RH, an item that has R but not H gives R, which differs from
  // RH, and is left out.
  DirtallyParameters().IncludeFolders = (lAttributeFilter.Attributes & FILE_ATTRIBUTE_DIRECTORY_BIT) != 0;
  DirtallyParameters().AddPredicate([lAttributeFilter](IHierarchicalEnumerator& pEnumerator) {
    return lAttributeFilter.MatchAll &&
           (pEnumerator.GetAttributes() & lAttributeFilter.Attributes) != lAttributeFilter.Attributes;
  });
}

// A decimal integer with an optional sign, and nothing else.
template <class TInteger>
bool TryTextToInteger(const std::string& pText, TInteger& pValue) {
  const char* lBegin = pText.data();
  const char* lEnd = lBegin + pText.size();
  // std::from_chars accepts a minus sign but no plus sign, so one plus is skipped by hand. The
  // next test refuses an empty text, a lone "+" and "++5".
  if (lBegin != lEnd && *lBegin == '+') ++lBegin;
  if (lBegin == lEnd || *lBegin == '+') return false;
  auto lResult = std::from_chars(lBegin, lEnd, pValue);
  // Both conditions are needed: a number too large for TInteger sets ec, and "12k" stops at the
  // "k" before the end. In the second case pValue already holds 12, so a caller must not use it
  // after false.
  return lResult.ec == std::errc() && lResult.ptr == lEnd;
}

void MinSizeHandler(const ICommandLineItemPtr& pItem) {
  // 64 bits, so limits beyond 4 GiB work. With 1024 an item of 1023 bytes is left out and one of
  // 1024 stays. Each /MINSIZE adds its own predicate, so the largest value decides.
  int64_t lMinFileSize;
  if (!TryTextToInteger(pItem->GetValue(), lMinFileSize))
    throw ECommandLineParserCriticalException("Invalid minimum size: " + pItem->GetValue(), EXIT_INVALID_MINIMUM_SIZE);
  // With folder rows a folder's size is the total of its subtree.
  DirtallyParameters().AddPredicate([lMinFileSize](IHierarchicalEnumerator& pEnumerator) {
    return pEnumerator.GetPlainSize() < lMinFileSize;
  });
}

void MinPathLengthHandler(const ICommandLineItemPtr& pItem) {
  int32_t lMinPathLength;
  if (!TryTextToInteger(pItem->GetValue(), lMinPathLength))
    throw ECommandLineParserCriticalException("Invalid minimum path length: " + pItem->GetValue(),
                                              ERROR_INVALID_PARAMETER_CODE);
  // Counted in UTF-16 code units, as the path-length column counts.
  DirtallyParameters().AddPredicate([lMinPathLength](IHierarchicalEnumerator& pEnumerator) {
    // The limit is raised to 0 before the cast. A value of -1 would otherwise become the largest
    // size_t and leave out every item; so it leaves out none.
    return Utf16Length(pEnumerator.GetFullPath()) < static_cast<size_t>(std::max<int32_t>(lMinPathLength, 0));
  });
}

// Run after either level has been stored, so the new value is compared with what the other one
// holds at that moment, given or default. Equal levels are allowed and select a single level.
void CheckLevels() {
  const TPrintDirtallyParameters& lParameters = DirtallyParameters();
  if (lParameters.MaxLevel < lParameters.MinLevel)
    throw ECommandLineParserCriticalException(
        "Error 87: " + TrimmedSystemErrorMessage(ERROR_INVALID_PARAMETER_CODE) + ": MaxLevel (" +
            std::to_string(lParameters.MaxLevel) + ") is not allowed to be smaller than MinLevel (" +
            std::to_string(lParameters.MinLevel) + ").",
        ERROR_INVALID_PARAMETER_CODE);
}

void MaxLevelHandler(const ICommandLineItemPtr& pItem) {
  // Written straight into the shared parameters, without a predicate, so a later /MAXLEVEL
  // replaces an earlier one. After a failed conversion the throw keeps the value from being used.
  if (!TryTextToInteger(pItem->GetValue(), DirtallyParameters().MaxLevel))
    throw ECommandLineParserCriticalException("Invalid value for maximum level: " + pItem->GetValue(),
                                              ERROR_INVALID_PARAMETER_CODE);
  CheckLevels();
}

void MinLevelHandler(const ICommandLineItemPtr& pItem) {
  if (!TryTextToInteger(pItem->GetValue(), DirtallyParameters().MinLevel))
    throw ECommandLineParserCriticalException("Invalid value for minimum level: " + pItem->GetValue(),
                                              ERROR_INVALID_PARAMETER_CODE);
  CheckLevels();
}

// Returns the exception instead of throwing it, so that the throw stands visibly in the handlers.
// The message names the long form of the switch even when the user typed its short one.
ECommandLineParserCriticalException InvalidDate(const std::string& pSwitch) {
  return ECommandLineParserCriticalException(
      std::string(CRLF) + "For /" + pSwitch + " please use time format \"yyyy-mm-dd\"" + CRLF, EXIT_INVALID_DATE);
}

void MinDateHandler(const ICommandLineItemPtr& pItem) {
  TTarnFileTime lMinDate;
  // False takes the date as it stands: it is the first moment that still counts, and an item
  // changed exactly then stays in the list.
  if (!TryTextToFilterDate(pItem->GetValue(), false, lMinDate)) throw InvalidDate("MINDATE");
  DirtallyParameters().AddPredicate([lMinDate](IHierarchicalEnumerator& pEnumerator) {
    return pEnumerator.GetLastChangeDate() < lMinDate;
  });
}

void MaxDateHandler(const ICommandLineItemPtr& pItem) {
  TTarnFileTime lMaxDate;
  // True moves the limit one day on, and the comparison below excludes the limit itself.
  // "2023-05-06 10:00" gives 2023-05-07 10:00, so a change at 09:59 on the 7th is listed and one
  // at 10:00 is not.
  if (!TryTextToFilterDate(pItem->GetValue(), true, lMaxDate)) throw InvalidDate("MAXDATE");
  DirtallyParameters().AddPredicate([lMaxDate](IHierarchicalEnumerator& pEnumerator) {
    return pEnumerator.GetLastChangeDate() >= lMaxDate;
  });
}

void RegisterFilterSwitches(TTarnCommandLineParser& pParser) {
  const TTimeMoments lCreate = Moments(tmCreate);
  // The names in one list share their handler and so its state: /F after /INCLUDE replaces the
  // patterns that /INCLUDE gave.
  pParser.RegisterCmdLineSwitch(std::vector<std::string>{"INCLUDE", "FILTER", "F"}, IncludeFilterHandler, lCreate,
                                veYes);
  pParser.RegisterCmdLineSwitch(std::vector<std::string>{"EXCLUDE", "E"}, ExcludeFilterHandler, lCreate, veYes);
  pParser.RegisterCmdLineSwitch(std::vector<std::string>{"ATTRIBUTEFILTER", "A"}, AttributeFilterHandler, lCreate,
                                veYes);
  pParser.RegisterCmdLineSwitch(std::vector<std::string>{"MINSIZE", "MS"}, MinSizeHandler, lCreate, veYes);
  pParser.RegisterCmdLineSwitch(std::vector<std::string>{"MAXLEVEL", "MAXL"}, MaxLevelHandler, lCreate, veYes);
  pParser.RegisterCmdLineSwitch(std::vector<std::string>{"MINLEVEL", "MINL"}, MinLevelHandler, lCreate, veYes);
  pParser.RegisterCmdLineSwitch(std::vector<std::string>{"MINPATHLENGTH", "MP"}, MinPathLengthHandler, lCreate,
                                veYes);
  pParser.RegisterCmdLineSwitch(std::vector<std::string>{"MINDATE", "MD"}, MinDateHandler, lCreate, veYes);
  pParser.RegisterCmdLineSwitch("MAXDATE", MaxDateHandler, lCreate, veYes);
}

// ---- the other switches ----

TARN_EXCEPTION_CLASS(ETARNTestException, ETarnException);

void DebugHandler(const ICommandLineItemPtr&) {
  auto lHandler = std::make_shared<TTolerantFileMessageHandler>();
  // The log of an earlier run in the same folder is overwritten, not continued.
  lHandler->SetAppend(fmhmOverwrite);
  // Every line of the file is a message of the run; the format's own
  // pattern, unexpanded, would be a line of placeholders.
  lHandler->SetPrintHeader(false);
  lHandler->SetFilePath(TPath::Combine(TFiles::GetCurrentDir(), "Dirtally_debug.log"));
  lHandler->SetMessageLevel(mlDebug);
  // With debug mode on, this log starts as the desktop log did.
  if (TDebug::IsDebugMode())
    for (const std::string& lLine : TDebug::StartLines()) lHandler->Write(lLine, "", "", mlDebug);
  // Registered last, when its settings are complete and the start lines are written, so those
  // lines stand before any message the manager passes on.
  TCommonMessageManager::Enregister(lHandler);
}

void TestExceptionHandler(const ICommandLineItemPtr&) {
  throw ETARNTestException("This is a test Exception of " + TProcess::ProductName());
}

void ShowDevicesHandler(const ICommandLineItemPtr&) {
  // The device list counts as output of the run although no path was named; a /FORMAT that changes
  // the kind of list is refused after it.
  DirtallyState().PathGiven = true;
  TConsole::Write(AvailableDevicesText(TTarnWPDevice::GetAvailableDevices()));
}

// The switch can stand without a value, and any value other than "False" turns the flag on.
// "False" leaves the flag as it is and does not take back an earlier switch.
void UseLegacyEnumeratorHandler(const ICommandLineItemPtr& pItem) {
  // Folders are then read with the classic find-first calls.
  if (!SameTextAscii(pItem->GetValue(), "False"))
    DirtallyParameters().EnumeratorOptions.Flags |= heoLegacy;
}

void RegisterOtherSwitches(TTarnCommandLineParser& pParser) {
  const TTimeMoments lCreate = Moments(tmCreate);
  pParser.RegisterCmdLineSwitch("DEBUG", DebugHandler, lCreate, veNo);
  pParser.RegisterCmdLineSwitch("TESTEXCEPTION", TestExceptionHandler, lCreate, veNo);
  pParser.RegisterCmdLineSwitch("SHOWDEVICES", ShowDevicesHandler, lCreate, veNo);
  // Sets a flag and prints nothing by itself; the path that follows supplies the folder.
  pParser.RegisterCmdLineSwitch(
      "PrintShellColumnList",
      [](const ICommandLineItemPtr&) { DirtallyParameters().PrintShellColumnList = true; }, lCreate, veNo);
  pParser.RegisterCmdLineSwitch("UseLegacyEnumerator", UseLegacyEnumeratorHandler, lCreate, veOptional);
  // Not in the help: the factory reads it from the command line itself.
  pParser.RegisterCmdLineSwitch("TARN_ForceNTEnumerator", [](const ICommandLineItemPtr&) {}, lCreate, veNo);
}
}  // namespace

// Reads the text from left to right, with lPos as the position that both small readers move. Any
// departure from the form gives false, and pTime is not touched before the final conversion. The
// parts are taken as local time.
bool TryTextToFilterDate(const std::string& pText, bool pEndOfDay, TTarnFileTime& pTime) {
  // yyyy-m-d, then optionally blanks and h:n[:s[.z]].
  std::string_view lText = pText;
  while (!lText.empty() && lText.front() == ' ') lText.remove_prefix(1);
  while (!lText.empty() && lText.back() == ' ') lText.remove_suffix(1);
  size_t lPos = 0;
  // Reads at most pMaxDigits digits and stops at the first other character. For "2023-5-6" the
  // month reads one digit and stops at the hyphen. A surplus digit stays unread and makes the next
  // step fail.
  auto lNumber = [&](size_t pMinDigits, size_t pMaxDigits, int& pValue) {
    size_t lStart = lPos;
    pValue = 0;
    while (lPos < lText.size() && lPos - lStart < pMaxDigits && lText[lPos] >= '0' && lText[lPos] <= '9')
      pValue = pValue * 10 + (lText[lPos++] - '0');
    return lPos - lStart >= pMinDigits;
  };
  // Moves on only when the character matches, so it serves for required characters and also to ask
  // whether an optional part follows.
  auto lChar = [&](char pChar) {
    if (lPos >= lText.size() || lText[lPos] != pChar) return false;
    ++lPos;
    return true;
  };
  TLocalDateTime lLocal;
  if (!lNumber(4, 4, lLocal.Year) || !lChar('-') || !lNumber(1, 2, lLocal.Month) || !lChar('-') ||
      !lNumber(1, 2, lLocal.Day))
    return false;
  // A date alone ends here. If more text follows, hour and minute are required, while seconds and
  // milliseconds stay optional.
  if (lPos < lText.size()) {
    if (lText[lPos] != ' ' && lText[lPos] != 'T') return false;
    while (lPos < lText.size() && (lText[lPos] == ' ' || lText[lPos] == 'T')) ++lPos;
    if (!lNumber(1, 2, lLocal.Hour) || !lChar(':') || !lNumber(1, 2, lLocal.Minute)) return false;
    if (lChar(':')) {
      if (!lNumber(1, 2, lLocal.Second)) return false;
      // The digits are a plain count of milliseconds, not a decimal fraction: ".5" is 5
      // milliseconds, ".500" is 500.
      if (lChar('.') && !lNumber(1, 3, lLocal.Millisecond)) return false;
    }
    // Nothing may follow the time, so a zone mark is refused: "07:08:09Z" fails at the Z.
    if (lPos != lText.size()) return false;
  }
  // pMonth must lie from 1 to 12, since it indexes the table directly.
  auto lDaysInMonth = [](int pYear, int pMonth) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The Gregorian rule: 2024 is a leap year, 1900 is not because it divides by 100, and 2000 is
    // because it divides by 400.
    bool lLeap = (pYear % 4 == 0 && pYear % 100 != 0) || pYear % 400 == 0;
    return pMonth == 2 && lLeap ? 29 : DAYS[pMonth - 1];
  };
  // The month is tested before lDaysInMonth is called: month 13 would read past the end of the
  // table. Hour, minute and second need no lower bound, as lNumber reads no sign. 2023-02-29 is
  // refused here, 2024-02-29 is not.
  if (lLocal.Month < 1 || lLocal.Month > 12 || lLocal.Day < 1 || lLocal.Day > lDaysInMonth(lLocal.Year, lLocal.Month) ||
      lLocal.Hour > 23 || lLocal.Minute > 59 || lLocal.Second > 59)
    return false;
  if (pEndOfDay) {
    // The whole day counts: the limit is the same time one day later.
    if (++lLocal.Day > lDaysInMonth(lLocal.Year, lLocal.Month)) {
      // The day may carry into the month and the month into the year: 2023-12-31 becomes day 32,
      // then day 1 of month 13, then 2024-01-01.
      lLocal.Day = 1;
      if (++lLocal.Month > 12) {
        lLocal.Month = 1;
        ++lLocal.Year;
      }
    }
  }
  // The conversion can fail too, and the callers report that like a wrongly written date.
  return TClock::FromLocal(lLocal, pTime);
}

// Gives the names as /DATEFORMAT accepts them, in the order of the table: "dfDateTimeLong" becomes
// "DateTimeLong".
std::vector<std::string> DateFormatNames() {
  std::vector<std::string> lNames;
  for (const auto& lFormat : DATE_FORMATS) lNames.push_back(std::string(lFormat.first).substr(2));
  return lNames;
}

void RegisterDirtallySwitches(TTarnCommandLineParser& pParser) {
  RegisterFilterSwitches(pParser);
  RegisterColumnSwitches(pParser);
  RegisterOtherSwitches(pParser);
  // The four callbacks divide the arguments that are paths: existing files, folders, shell items,
  // and whatever the parser could not place. The last one also catches zip contents and wildcards,
  // so without it such paths would not be listed.
  pParser.SetOnFileFound(FileFoundHandler);
  pParser.SetOnFolderFound(FolderFoundHandler);
  pParser.SetOnItemIdListFound(ItemIdListFoundHandler);
  pParser.SetOnInvalidParameter(InvalidParameterHandler);
}
