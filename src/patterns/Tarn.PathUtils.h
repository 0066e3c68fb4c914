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
  // Windows: the backslash and the forward slash; POSIX: the slash.
  static bool IsDelimiter(char pChar, TPathStyle pStyle = NATIVE_PATH_STYLE);
  // The character at the 1-based pIndex exists and is a delimiter.
  static bool IsPathDelimiter(std::string_view pPath, int pIndex, TPathStyle pStyle = NATIVE_PATH_STYLE);
  static bool EndsWithPathDelimiter(std::string_view pPath, TPathStyle pStyle = NATIVE_PATH_STYLE);
  static std::string ExcludeTrailingPathDelimiter(std::string_view pPath,
                                                  TPathStyle pStyle = NATIVE_PATH_STYLE);
  // The path unchanged when it ends in a delimiter, else with one added.
  static std::string AddPathDelimiter(std::string_view pPath, TPathStyle pStyle = NATIVE_PATH_STYLE);
  static bool IsRooted(std::string_view pPath, TPathStyle pStyle = NATIVE_PATH_STYLE);
  // Two delimiters alone, or two delimiters and "*".
  static bool IsNetworkRoot(std::string_view pPath, TPathStyle pStyle = NATIVE_PATH_STYLE);
  // "\\server" or "//server" alone (a trailing delimiter allowed), without wildcards.
  static bool IsServerName(std::string_view pPath, TPathStyle pStyle = NATIVE_PATH_STYLE);
  // A rooted path without wildcards or characters that no path holds, and
  // neither the network root nor a bare server name.
  static bool IsPath(std::string_view pString, TPathStyle pStyle = NATIVE_PATH_STYLE);
  // Whether pPath is a URL: a scheme of two or more letters or digits, a colon
  // and a character that may follow it, or "file:" and a backslash.
  static bool IsUrl(std::string_view pPath);
  // The last component (after one trailing delimiter is removed); empty for a
  // drive root and a bare server name.
  static std::string ExtractFileName(std::string_view pPath, TPathStyle pStyle = NATIVE_PATH_STYLE);
  // "C:" or "\\server\share" (Windows), "//server/share" (POSIX); else empty.
  static std::string ExtractFileDrive(std::string_view pPath, TPathStyle pStyle = NATIVE_PATH_STYLE);
  // The folder that holds pPath, with its trailing delimiter; empty for a root.
  // Raises EInvalidPathException for an empty path.
  static std::string GetParentFolder(std::string_view pPath, TPathStyle pStyle = NATIVE_PATH_STYLE);
  // The name of the folder that holds pFullPath.
  static std::string GetParentFolderName(std::string_view pFullPath,
                                         TPathStyle pStyle = NATIVE_PATH_STYLE);
  // The extension of the last component including its dot. With a positive
  // limit, a longer extension is none, except that one ending in "-ms" may
  // have up to 32 characters after the dot.
  static std::string ExtractFileExtension(std::string_view pFileName, int pMaxExtensionLength,
                                          TPathStyle pStyle = NATIVE_PATH_STYLE);
  // The deepest wildcard-free folder of pPath (with its delimiter) and, in
  // pWildcardPart, the rest; a path without wildcards comes back unchanged.
  static std::string SplitPathWithWildcards(std::string_view pPath, std::string& pWildcardPart,
                                            TPathStyle pStyle = NATIVE_PATH_STYLE);
  // The long-path form ("\\?\C:\..." or "\\?\UNC\server\...") of a
  // Windows path longer than 247 characters, made canonic first unless
  // pPathIsCanonic; shorter paths and every POSIX path come back unchanged.
  static std::string GetUnicodeAPICallPath(std::string_view pPath, bool pPathIsCanonic,
                                           TPathStyle pStyle = NATIVE_PATH_STYLE);
  static std::string RevertUnicodeAPICallPath(std::string_view pPath,
                                              TPathStyle pStyle = NATIVE_PATH_STYLE);
  static bool IsUnicodeAPICallPath(std::string_view pPath, TPathStyle pStyle = NATIVE_PATH_STYLE);
  // Resolves "." and ".." components. Windows: ".." at the start is dropped,
  // "C:\.." stays "C:\", a relative result gets a leading delimiter. POSIX:
  // as a shell would, keeping ".." at the start of a relative path.
  static std::string RemoveRelativeParts(std::string_view pPath,
                                         TPathStyle pStyle = NATIVE_PATH_STYLE);
  // The Windows rule with pPathDelimiter as the only delimiter (URL paths use "/").
  static std::string RemoveRelativeParts(std::string_view pPath, char pPathDelimiter);
  // pRelativePath taken below pBasePath. Raises EInvalidPathException when
  // both are empty.
  static std::string Combine(std::string_view pBasePath, std::string_view pRelativePath,
                             TPathStyle pStyle = NATIVE_PATH_STYLE);
  // An absolute, normalised form of a path from the command line; relative
  // paths are taken against pCurrentDir.
  static std::string MakeCanonic(std::string_view pPath, std::string_view pCurrentDir,
                                 TPathStyle pStyle = NATIVE_PATH_STYLE);
  static std::string MakeCanonic(std::string_view pPath);
  // The process's current folder, and its drive ("C:"; on POSIX the share of
  // a network folder, else empty).
  static std::string GetCurrentDir();
  static std::string GetCurrentDrive();
  // The paths without one trailing delimiter are equal: without case on
  // Windows, exactly on POSIX (its file systems tell case apart). With
  // pMakeCanonic both are made canonic first. pCheckAllPathConventions (local
  // and UNC forms of shares of this computer) finds nothing more here.
  static bool Equals(std::string_view pPath1, std::string_view pPath2, bool pMakeCanonic = false,
                     bool pCheckAllPathConventions = false, TPathStyle pStyle = NATIVE_PATH_STYLE);
  // pSubPath lies below pPath (and is not pPath). pUnifyGivenPaths makes both
  // canonic first.
  static bool IsSubPathOf(std::string_view pPath, std::string_view pSubPath,
                          bool pUnifyGivenPaths = false, TPathStyle pStyle = NATIVE_PATH_STYLE);
  // Both canonic: equal, or one below the other.
  static bool ArePathsRelated(std::string_view pPath1, std::string_view pPath2,
                              TPathStyle pStyle = NATIVE_PATH_STYLE);
  // A path of a shadow copy: "\\?\GLOBALROOT\Device\HarddiskVolumeShadowCopy..."
  // or one that contains "@GMT-".
  static bool IsShadowCopy(std::string_view pPath);
  // The server of a network path; pLocalHostName for a local one. A relative
  // path is taken against pCurrentDir.
  static std::string GetServerName(std::string_view pPath, std::string_view pCurrentDir,
                                   std::string_view pLocalHostName, TPathStyle pStyle = NATIVE_PATH_STYLE);
  static std::string GetServerName(std::string_view pPath);
  // The number of folders between the root and pPath: 0 for a root, 1 for a
  // folder directly below it; "//server/share/dir" has 3.
  static int PathDepth(std::string_view pPath, TPathStyle pStyle = NATIVE_PATH_STYLE);
};
