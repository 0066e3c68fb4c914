// Pure path logic for two styles: Windows (drive roots, UNC, long-path
// prefix, Volume{GUID}) and POSIX (root "/", "//server/share" as UNC). The
// program itself always uses the native style of the build.
#pragma once

#include <string>
#include <string_view>

enum class TPathStyle { psWindows, psPosix };

#ifdef _WIN32
constexpr TPathStyle NATIVE_PATH_STYLE = TPathStyle::psWindows;
#else
constexpr TPathStyle NATIVE_PATH_STYLE = TPathStyle::psPosix;
#endif

class TPath {
 public:
  static char Delimiter(TPathStyle pStyle = NATIVE_PATH_STYLE);
  static bool IsDelimiter(char pChar, TPathStyle pStyle = NATIVE_PATH_STYLE);
  static bool EndsWithPathDelimiter(std::string_view pPath, TPathStyle pStyle = NATIVE_PATH_STYLE);
  static std::string ExcludeTrailingPathDelimiter(std::string_view pPath,
                                                  TPathStyle pStyle = NATIVE_PATH_STYLE);
  // The path unchanged when it ends in a delimiter, else with one added.
  static std::string AddPathDelimiter(std::string_view pPath, TPathStyle pStyle = NATIVE_PATH_STYLE);
  static bool IsRooted(std::string_view pPath, TPathStyle pStyle = NATIVE_PATH_STYLE);
  // Two delimiters alone, or two delimiters and "*".
  static bool IsNetworkRoot(std::string_view pPath, TPathStyle pStyle = NATIVE_PATH_STYLE);
  // The last component (after one trailing delimiter is removed).
  static std::string ExtractFileName(std::string_view pPath, TPathStyle pStyle = NATIVE_PATH_STYLE);
  // The folder that holds pPath, with its trailing delimiter; empty for a root.
  // Raises EInvalidPathException for an empty path.
  static std::string GetParentFolder(std::string_view pPath, TPathStyle pStyle = NATIVE_PATH_STYLE);
  // The extension of the last component including its dot. With a positive
  // limit, a longer extension is none, except that one ending in "-ms" may
  // have up to 32 characters after the dot.
  static std::string ExtractFileExtension(std::string_view pFileName, int pMaxExtensionLength,
                                          TPathStyle pStyle = NATIVE_PATH_STYLE);
  // The deepest wildcard-free folder of pPath (with its delimiter) and, in
  // pWildcardPart, the rest; a path without wildcards comes back unchanged.
  static std::string SplitPathWithWildcards(std::string_view pPath, std::string& pWildcardPart,
                                            TPathStyle pStyle = NATIVE_PATH_STYLE);
  // Resolves "." and ".." components.
  static std::string RemoveRelativeParts(std::string_view pPath,
                                         TPathStyle pStyle = NATIVE_PATH_STYLE);
  static std::string Combine(std::string_view pBasePath, std::string_view pRelativePath,
                             TPathStyle pStyle = NATIVE_PATH_STYLE);
  // An absolute, normalised form of a path from the command line; relative
  // paths are taken against pCurrentDir.
  static std::string MakeCanonic(std::string_view pPath, std::string_view pCurrentDir,
                                 TPathStyle pStyle = NATIVE_PATH_STYLE);
  static std::string MakeCanonic(std::string_view pPath);
  // The number of folders between the root and pPath: 0 for a root, 1 for a
  // folder directly below it; "//server/share/dir" has 3.
  static int PathDepth(std::string_view pPath, TPathStyle pStyle = NATIVE_PATH_STYLE);
};
