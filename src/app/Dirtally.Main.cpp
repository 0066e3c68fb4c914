#include "app/Dirtally.Main.h"

#include "app/Dirtally.DigestWindow.h"
#include "app/Dirtally.RecordWriter.h"
#include "app/Dirtally.StatusLine.h"
#include "columns/Tarn.Columns.Values.h"

#include <algorithm>
#include <vector>

#include "cmdline/Tarn.CommandLineParser.h"
#include "columns/Tarn.HashUtils.h"
#include "columns/Tarn.Shell.PropertyCatalogue.h"
#include "columns/Tarn.Shell.PropertyStore.h"
#include "enumerators/Tarn.Enumerators.Base.h"
#include "enumerators/Tarn.Enumerators.Filter.h"
#include "enumerators/Tarn.Enumerators.NTApi.h"
#include "enumerators/Tarn.Enumerators.Nested.h"
#include "enumerators/Tarn.Enumerators.ReadAhead.h"
#include "enumerators/Tarn.Enumerators.TreeScan.h"
#include "enumerators/Tarn.Enumerators.ZipFiles.h"
#include "messages/Tarn.Console.h"
#include "messages/Tarn.Messages.Secrets.h"
#include "messages/Tarn.Messages.MessageManager.h"
#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Platform.Errors.h"
#include "platform/Tarn.Platform.Smb.h"
#include "platform/Tarn.Platform.System.h"
#include "platform/Tarn.Security.Privileges.h"

namespace {
constexpr const char* CRLF = "\r\n";
// How many lines may wait for their digests.
constexpr size_t DIGEST_WINDOW_LINES = 256;

ECommandLineParserCriticalException RootNotFound(const std::string& pRootPath) {
  return ECommandLineParserCriticalException(
      "Error 3: " + TrimmedSystemErrorMessage(ERROR_PATH_NOT_FOUND_CODE) + ": " + pRootPath,
      ERROR_PATH_NOT_FOUND_CODE);
}

void WriteCaughtError(const EOSError& pError, const std::string& pPath) {
  TCommonMessageManager::WriteError("Caught Error " + pError.ClassName() + ": " + pError.Message() +
                                    " at path " + pPath);
}
}  // namespace

// ---- the walk ----

namespace {
// One folder of the walk: its enumerator and the level of its items.
struct TWalkFrame {
  IHierarchicalEnumeratorPtr Owned;  // nullptr for the enumerator the walk was given
  IHierarchicalEnumerator* Enumerator;
  int32_t Level;
  // The enumerator stands on a folder whose children have been walked; its
  // own line comes next.
  bool FolderLinePending = false;
};

bool HasDigestColumn(const TPrintDirtallyParameters& pParameters) {
  return std::any_of(pParameters.ActiveColumns.begin(), pParameters.ActiveColumns.end(),
                     [](const TShellColumnId& pColumn) {
                       return IsBuiltInColumn(pColumn, vt_MD5) || IsBuiltInColumn(pColumn, vt_SHA256);
                     });
}

// Whether the digests of the file E stands on are read from its path by
// the platform's file reading, which any thread may do. Network paths are
// read one at a time, by the walk itself.
bool DigestReadByPath(IHierarchicalEnumerator& pEnumerator) {
  if (pEnumerator.IsFolder()) return false;
  std::string lPrefix;
  try {
    lPrefix = pEnumerator.GetFormattedString(GetColumnId(vt_ProtocolPrefix));
  } catch (const ENotImplemented&) {
    return false;
  }
  if (!SameTextAscii(lPrefix, "file:")) return false;
  std::string lPath = pEnumerator.GetFullPath();
  auto lDelimiter = [](char c) { return c == '/' || c == '\\'; };
  return !(lPath.size() >= 2 && lDelimiter(lPath[0]) && lDelimiter(lPath[1]));
}

// The folder whose items the top frame walks, for the status line: the
// item its parent frame stands on, or the root.
std::string WalkedFolder(const std::vector<TWalkFrame>& pStack, const TPrintDirtallyParameters& pParameters) {
  if (pStack.size() < 2) return pParameters.RootPath;
  try {
    return pStack[pStack.size() - 2].Enumerator->GetFullPath();
  } catch (const std::exception&) {
    return pParameters.RootPath;
  }
}

// What the walk's status said of the item E stands on, for reading its
// content: what it took for no folder, link or special file is a regular
// file, and a folder's own enumerator has the item's whole status.
TSeenFile SeenFile(IHierarchicalEnumerator& pEnumerator) {
  const TAttributes lNotRegular =
      FILE_ATTRIBUTE_DIRECTORY_BIT | FILE_ATTRIBUTE_REPARSE_POINT_BIT | FILE_ATTRIBUTE_SYSTEM_BIT;
  TSeenFile lSeen;
  lSeen.Regular = (pEnumerator.GetAttributes() & lNotRegular) == 0;
  auto* lFolder = dynamic_cast<TCustomNTApiEnumerator*>(&pEnumerator);
  TFileStatus lStatus;
  if (lSeen.Regular && lFolder != nullptr && lFolder->SeenStatus(lStatus) && lStatus.ChangeTime != 0) {
    lSeen.Stamped = true;
    lSeen.Stamp = {static_cast<int64_t>(lStatus.ChangeTime), static_cast<int64_t>(lStatus.LastWriteTime),
                   lStatus.Size};
    lSeen.SizeKnown = lStatus.AllocationSize > 0;
  }
  return lSeen;
}

// The line of the item E stands on, unless the level limits or a filter
// leave it out. With a digest window, a file's digests are left to its
// workers and the line waits in the window for them.
void PrintItemLine(IHierarchicalEnumerator& pEnumerator, int32_t pLevel,
                   const TPrintDirtallyParameters& pParameters, std::string& pLine,
                   TDigestWindow* pWindow) {
  if (pLevel > pParameters.MaxLevel || pLevel < pParameters.MinLevel) return;
  for (int32_t i = 0; i < pParameters.PredicateCount; ++i)
    if (pParameters.FilterPredicates[i](pEnumerator)) return;
  TakeColumnValueError();  // only the failures of this line's columns count
  TWalkProgress::Instance().CountLine();
  pLine.clear();
  // An archive entry's content is read by the workers too, each through an
  // archive of its own.
  TZipEnumerator* lZip = pWindow != nullptr ? dynamic_cast<TZipEnumerator*>(&pEnumerator) : nullptr;
  const int64_t lEntry = lZip != nullptr ? lZip->FileEntry() : -1;
  auto* lArchive = lEntry >= 0 ? dynamic_cast<TTarnZipFile*>(lZip->TarnZipFile().get()) : nullptr;
  if (lArchive != nullptr) {
    std::vector<TDigestGap> lGaps;
    AppendItemLine(pLine, pEnumerator, pLevel, pParameters, DirtallyState().ListSeparator, &lGaps);
    TPropertyStore::ReleaseCurrent();
    pWindow->AddEntryLine(std::move(pLine), std::move(lGaps), lArchive->ZipPath(), lEntry,
                          pEnumerator.GetFormattedString(GetColumnId(vt_PathWithoutName)));
  } else if (pWindow != nullptr && DigestReadByPath(pEnumerator)) {
    std::vector<TDigestGap> lGaps;
    AppendItemLine(pLine, pEnumerator, pLevel, pParameters, DirtallyState().ListSeparator, &lGaps);
    TPropertyStore::ReleaseCurrent();
    pWindow->AddLine(std::move(pLine), std::move(lGaps), pEnumerator.GetFullPath(),
                     pEnumerator.GetFormattedString(GetColumnId(vt_PathWithoutName)), SeenFile(pEnumerator));
  } else {
    AppendItemLine(pLine, pEnumerator, pLevel, pParameters);
    // The item's properties were read for this line only.
    TPropertyStore::ReleaseCurrent();
    if (pWindow != nullptr) pWindow->AddLine(std::move(pLine));
    else TConsole::Write(pLine);
  }
  // Content that could not be read (an archive entry that does not inflate)
  // leaves its column empty and fails the item once its line is written.
  if (std::exception_ptr lError = TakeColumnValueError()) std::rethrow_exception(lError);
}
}  // namespace

bool PrintItems(IHierarchicalEnumerator& pEnumerator, int32_t pLevel,
                const TPrintDirtallyParameters& pParameters, uint32_t& pLastError) {
  // Depth first with a stack of its own, not the machine's, so that depth has
  // no limit. Every failed item anywhere in the tree fails the walk.
  bool lResult = true;
  std::string lLine;
  // Digests are read ahead by worker threads; a line waits for its own. A
  // file whose digests failed fails as the item, after its line.
  auto lDigestFailed = [&](std::exception_ptr pFailure, const std::string& pFolder) {
    try {
      std::rethrow_exception(pFailure);
    } catch (const EOSError& lError) {
      WriteCaughtError(lError, pFolder);
      pLastError = lError.Code();
      lResult = false;
    }
  };
  std::unique_ptr<TDigestWindow> lWindow;
  if (HasDigestColumn(pParameters) && TDigestWindow::Enabled())
    lWindow = std::make_unique<TDigestWindow>(TDigestWindow::DefaultWorkers(), DIGEST_WINDOW_LINES,
                                              DirtallyState().ListSeparator, lDigestFailed);
  std::vector<TWalkFrame> lStack;
  lStack.push_back({nullptr, &pEnumerator, pLevel});
  TWalkProgress& lProgress = TWalkProgress::Instance();
  while (!lStack.empty()) {
    TWalkFrame& lFrame = lStack.back();
    IHierarchicalEnumerator& lEnumerator = *lFrame.Enumerator;
    const int32_t lLevel = lFrame.Level;
    bool lMoving = false;
    try {
      if (lFrame.FolderLinePending) {
        lFrame.FolderLinePending = false;
        PrintItemLine(lEnumerator, lLevel, pParameters, lLine, lWindow.get());
        continue;
      }
      lMoving = true;
      if (!lEnumerator.Next()) {
        lStack.pop_back();
        continue;
      }
      lMoving = false;
      const bool lIsFolder = lEnumerator.IsFolder();
      if (lIsFolder) lProgress.CountFolder();
      else lProgress.CountFile();
      if (lIsFolder && (lEnumerator.GetAttributes() & FILE_ATTRIBUTE_REPARSE_POINT_BIT) == 0) {
        if ((pParameters.IncludeFolders || lLevel < pParameters.MaxLevel) &&
            !(pParameters.ExcludeFilterPredicate && pParameters.ExcludeFilterPredicate(lEnumerator))) {
          if (auto lChild = lEnumerator.GetChildHierarchicalEnumerator()) {
            // The folder's own line follows its children.
            lFrame.FolderLinePending = pParameters.IncludeFolders;
            IHierarchicalEnumerator* lChildPointer = lChild.get();
            lStack.push_back({std::move(lChild), lChildPointer, lLevel + 1});
            if (lProgress.FolderWanted()) lProgress.SetFolder(WalkedFolder(lStack, pParameters));
            continue;
          }
        }
        if (!pParameters.IncludeFolders) continue;
      }
      // The folder of the item just read (a folder about to be opened names
      // itself above, once it is on the stack).
      if (lProgress.FolderWanted()) lProgress.SetFolder(WalkedFolder(lStack, pParameters));
      PrintItemLine(lEnumerator, lLevel, pParameters, lLine, lWindow.get());
    } catch (const EOSError& lError) {
      // The lines of the items before come first.
      if (lWindow) lWindow->Drain();
      // A folder that cannot be opened or read to its end is the failure of
      // the folder item in the enclosing walk, which then goes on. An item
      // that failed on the way fails alone, and its folder goes on.
      if (lMoving && dynamic_cast<const EItemError*>(&lError) == nullptr) {
        if (lStack.size() == 1) throw;
        lStack.pop_back();
        lStack.back().FolderLinePending = false;
      }
      IHierarchicalEnumerator& lFailed = *lStack.back().Enumerator;
      WriteCaughtError(lError, lFailed.GetFormattedString(GetColumnId(vt_PathWithoutName)));
      pLastError = lError.Code();
      lResult = false;
    }
  }
  if (lWindow) lWindow->Drain();
  return lResult;
}

void PrintDirtally(TPrintDirtallyParameters pParameters) {
  TPrivilegeGate::TryPrivilege("SeBackupPrivilege");
  // The lists for programs write every date in one form, whatever the zone.
  if (pParameters.OutputFormat != ofList) pParameters.TimeFormat = dfDateTimeUTC;
  if (pParameters.PrintShellColumnList) {
    PrintShellColumns();
    return;
  }
  // Before the root is opened: reaching a share can take long too.
  TWalkProgress::Instance().SetFolder(pParameters.RootPath);
  if (HasDigestColumn(pParameters)) TWalkProgress::Instance().ShowDigestBytes();
  TStatusLine::Start();
  const std::string lSeparator = DirtallyState().ListSeparator;
  // Lines that hold both digests read each file once for the two.
  auto lHasColumn = [&](TViewType pViewType) {
    const TShellColumnId lId = GetColumnId(pViewType);
    return std::any_of(pParameters.ActiveColumns.begin(), pParameters.ActiveColumns.end(),
                       [&](const TShellColumnId& pColumn) { return pColumn == lId; });
  };
  THashUtils::SetDigestPairing(lHasColumn(vt_MD5) && lHasColumn(vt_SHA256));
  if (pParameters.OutputFormat != ofList) {
    // One header at the top, however many paths follow; no title.
    TDirtallyState& lState = DirtallyState();
    // A refused column list can still have changed the columns.
    if (lState.HeaderWritten && pParameters.ActiveColumns != lState.HeaderColumns)
      throw ECommandLineParserCriticalException(
          "The columns changed after the first path: a list written with /FORMAT has one header for every "
          "path, so its columns are chosen before the first path.",
          ERROR_INVALID_PARAMETER_CODE);
    if (!lState.HeaderWritten) {
      lState.HeaderWritten = true;
      lState.HeaderColumns = pParameters.ActiveColumns;
      if (pParameters.IncludeHeader)
        TConsole::Write(ColumnTitleLine(pParameters.ActiveColumns, lSeparator, pParameters.OutputFormat));
    }
  } else if (pParameters.IncludeHeader) {
    // A list is passed on more often than a log: the title names a URL
    // without its password.
    if (pParameters.IncludeTitle)
      TConsole::Write("Dirtally of " + TSecrets::Mask(pParameters.RootPath) + CRLF + CRLF);
    TConsole::Write(ColumnTitleLine(pParameters.ActiveColumns, lSeparator));
  }
  IHierarchicalEnumeratorPtr lEnumerator;
  try {
    lEnumerator = THierarchicalEnumeratorFactory::CreateForPath(pParameters.RootPath,
                                                                pParameters.EnumeratorOptions);
  } catch (const ENotSupportedException& lError) {
    TCommonMessageManager::WriteError(lError);
  } catch (const EInvalidArgumentValue& lError) {
    // A path that leaves nothing to enumerate once its wildcard part is
    // split off (a relative "x.zip*") is one that no class takes.
    TCommonMessageManager::WriteError(lError);
  }
  if (!lEnumerator) throw RootNotFound(pParameters.RootPath);
  // Folders are read ahead of the walk only where it enters every one: no
  // folder left out by a pattern, a wildcard in the path or a level limit.
  const bool lEntersEveryFolder = !pParameters.ExcludeFilterPredicate &&
                                  (pParameters.IncludeFolders || pParameters.MaxLevel == INT32_MAX) &&
                                  dynamic_cast<TFileFilterEnumerator*>(lEnumerator.get()) == nullptr;
  // Where threads scan the folders (status included), none read them ahead.
  const bool lFilesRead = HasDigestColumn(pParameters) && TDigestWindow::Enabled();
  TTreeScan::AllowForWalk(lEntersEveryFolder, lFilesRead);
  TFolderReadAhead::AllowForWalk(lEntersEveryFolder && TTreeScan::ForWalk() == nullptr, lFilesRead);
  int32_t lStartLevel = 1;
  if (pParameters.IncludeFolders) {
    // Folder rows carry the totals of their subtree; the root is a row of
    // its own when the level limits allow level 0.
    if (pParameters.MinLevel <= 0) {
      lEnumerator = std::make_shared<TParentFolderEnumerator>(pParameters.RootPath, lEnumerator);
      lStartLevel = 0;
    }
    lEnumerator = std::make_shared<TSummarizingEnumerator>(lEnumerator, nullptr);
  }
  if (pParameters.MaxLevel < 0) return;
  uint32_t lLastError = 0;
  bool lSucceeded;
  bool lRootMissing = false;
  try {
    lSucceeded = PrintItems(*lEnumerator, lStartLevel, pParameters, lLastError);
  } catch (const EOSError& lError) {
    // A root that does not exist (a path inside a missing archive, a folder
    // removed since the command line was read) ends parsing as a root that
    // no enumerator takes.
    if (lError.Code() == ERROR_PATH_NOT_FOUND_CODE || lError.Code() == ERROR_FILE_NOT_FOUND_CODE)
      throw RootNotFound(pParameters.RootPath);
    // Any other failure of the root itself (the current folder cannot be
    // read) is reported like an item's, and the paths after it are still listed.
    WriteCaughtError(lError, pParameters.RootPath);
    lLastError = lError.Code();
    // An unreachable server or a missing share is a root that is not there.
    if (lLastError == ERROR_BAD_NETPATH_CODE || lLastError == ERROR_BAD_NET_NAME_CODE) {
      lLastError = ERROR_PATH_NOT_FOUND_CODE;
      lRootMissing = true;
    }
    lSucceeded = false;
  }
  TDirtallyState& lState = DirtallyState();
  if (!lSucceeded) {
    lState.ExitCode = lLastError != 0 ? int(lLastError) : int(ERROR_GEN_FAILURE_CODE);
    lState.ExitKind = lRootMissing ? TExitKind::ekPathNotFound : TExitKind::ekItemFailed;
  }
  // A part of the program that was needed and could not be loaded left
  // columns empty; the list itself was written.
  else if (lState.ExitCode == 0 && TProgramParts::LoadError() != 0) {
    lState.ExitCode = int(TProgramParts::LoadError());
    lState.ExitKind = TExitKind::ekReadersNotLoaded;
  }
}

void PrintShellColumns() {
  std::string lList = std::string("List of available properties") + CRLF + "Canonic name;Title" + CRLF;
  for (const TShellColumnId& lColumn : TTarnShellColumnProvider::GetProperties()) {
    if (!lColumn.IsValid()) continue;
    std::string lName = lColumn.ToString();
    if (lName.empty()) continue;
    lList += lName + ";" + GetColumnTitle(lColumn) + CRLF;
  }
  TConsole::Write(lList);
}

// ---- column names from the command line ----

namespace {
struct TColumnAlias {
  const char* Name;
  TViewType ViewType;
};
constexpr TColumnAlias COLUMN_ALIASES[] = {
    {"AUTHORS", vt_OfficeAuthor}, {"AU", vt_OfficeAuthor},  {"LASTSAVEDATE", vt_OfficeLastSaveDate},
    {"OWNERS", vt_Owner},         {"VERSIONS", vt_Version}, {"V", vt_Version},
    {"DL", vt_DirLevel},
};
}  // namespace

TShellColumnId ParseColumnName(const std::string& pName) {
  for (const auto& lAlias : COLUMN_ALIASES)
    if (SameTextAscii(pName, lAlias.Name)) return GetColumnId(lAlias.ViewType);
  TShellColumnId lColumn;
  bool lFound = TryGetColumnIdFromName(pName, lColumn);
  if (lFound && IsBuiltInColumn(lColumn) &&
      (GetViewType(lColumn) >= VIEW_TYPE_COUNT || !GetViewTypeInfo(GetViewType(lColumn)).CommandLine))
    lFound = false;
  if (!lFound) throw ECommandLineParserException("Unknown Column: " + pName + ".");
  return lColumn;
}

std::vector<TColumnName> CommandLineColumnNames() {
  std::vector<TColumnName> lNames;
  auto lAdd = [&lNames](const std::string& pName) {
    lNames.push_back({pName, GetColumnTitle(ParseColumnName(pName))});
  };
  for (int i = 0; i < VIEW_TYPE_COUNT; ++i) {
    const TViewTypeInfo& lInfo = GetViewTypeInfo(static_cast<TViewType>(i));
    if (lInfo.CommandLine) lAdd(UpperCaseAscii(std::string(lInfo.EnumName).substr(3)));
  }
  for (const auto& lAlias : COLUMN_ALIASES) lAdd(lAlias.Name);
  return lNames;
}
