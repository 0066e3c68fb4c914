// The command-line vocabulary: the help screen, the switch registrations and
// the handlers of path arguments.
#pragma once

#include <string>

#include "cmdline/Tarn.CommandLineParser.h"

// The help screen, every line ended by CR LF.
std::string HelpScreenText();
// Registers the program's switches and path events with pParser.
void RegisterDirtallySwitches(TTarnCommandLineParser& pParser);

// Path events.
void FolderFoundHandler(const std::string& pPath, int pIndex);
void FileFoundHandler(const std::string& pPath, int pIndex);
void InvalidParameterHandler(const std::string& pArgument, int pIndex);
