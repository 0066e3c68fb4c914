// The command-line vocabulary: the help screen, the switch registrations and
// the handlers of path arguments.
#pragma once

#include <string>
#include <vector>

#include "cmdline/Tarn.CommandLineParser.h"
#include "platform/Tarn.Platform.Types.h"

// The help screen, every line ended by CR LF.
std::string HelpScreenText();
// What --version prints: "Dirtally 0.2.0".
std::string VersionLine();

// What the command line asks for before any switch is read.
enum class TStartRequest {
  srList,         // the usual run
  srHelp,         // "/?", "--help" or "-h" first: the help screen
  srHelpAndWait,  // no argument: the help screen, then a wait for Enter
  srVersion,      // "--version" first: the version line
};
// pArguments with the program's name first.
TStartRequest StartRequestOf(const std::vector<std::string>& pArguments);
// The values /DATEFORMAT takes, as the help screen spells them.
std::vector<std::string> DateFormatNames();
// Registers the program's switches and path events with pParser.
void RegisterDirtallySwitches(TTarnCommandLineParser& pParser);

// Path events.
void FolderFoundHandler(const std::string& pPath, int pIndex);
void FileFoundHandler(const std::string& pPath, int pIndex);
// A shell folder is listed under its display path; any other shell item
// goes the way of a file.
void ItemIdListFoundHandler(const std::string& pPath, int pIndex, const IItemIdListPtr& pItemIdList);
void InvalidParameterHandler(const std::string& pArgument, int pIndex);

// A date of /MINDATE or /MAXDATE: local yyyy-mm-dd with an optional time
// (h:n, h:n:s or h:n:s.z), as a file time by the current zone's rules. With
// pEndOfDay the result is one day later, so that the given day is included.
// False for any other text and for a day that does not exist.
bool TryTextToFilterDate(const std::string& pText, bool pEndOfDay, TTarnFileTime& pTime);
