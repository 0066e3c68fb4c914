// The parts of the manual page and the shell completion that come from the
// program itself, so that they say what the program does: the switch
// entries are the help screen's own text, the column names the catalogue's.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/Dirtally.Main.h"

// A line of text as roff reads it: backslashes escaped, and a line that
// would start with a control character made plain text.
std::string RoffTextLine(std::string_view pText);
// The switch entries of a help screen (lines ended by CR LF or LF), from its
// first line that starts with "/" on, as man(7) tagged paragraphs: the
// wrapped lines of a description are filled again, the tables of values and
// columns become nested tagged paragraphs without space between them, and
// a command line the help shows ("Dirtally /SWITCH ...") stays a line of
// its own.
std::string HelpSwitchesAsRoff(std::string_view pHelpText);
// The help screen in the words of a Linux system, for the Linux manual
// page: Windows paths in the examples become Linux ones, the list separator
// comes from the locale rather than the Control Panel, the file reference
// number is the inode number. The layout of the lines is kept. Raises
// EInvalidArgumentValue when a phrase it rewrites is no longer there, so
// that a change of the help screen is not left half said on the page.
std::string HelpInLinuxWords(std::string_view pHelpText);
// The column names as tagged paragraphs without space between them, each
// with its column title.
std::string ColumnNamesAsRoff(const std::vector<TColumnName>& pNames);
// pTemplate with every @KEY@ of pValues replaced by its value. Raises
// EInvalidArgumentValue when a key of pValues is not in the template or an
// @WORD@ of capitals is left over, so that a template and its filler stay
// in step.
std::string FillTemplate(std::string_view pTemplate, const std::map<std::string, std::string>& pValues);
