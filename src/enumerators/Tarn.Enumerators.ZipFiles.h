// The entries of a zip archive walked as a folder tree: the archive's path
// lists its top-level entries, a path below it the entries of that folder
// inside the archive. The folders are those of the archive's TZipTree:
// folder entries and the folders that deeper entry names pass through.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "enumerators/Tarn.Enumerators.Base.h"
#include "enumerators/Tarn.Zip.h"

class TZipEnumerator : public TBaseHierarchicalEnumerator {
 public:
  // pChildEnumPrefix: the folder inside the archive whose entries are
  // listed, as an entry-name prefix ending in "/" ("docs/2020/"); empty for
  // the top level. pTarnZipFile may be nullptr: the archive is then opened
  // by the first Next.
  TZipEnumerator(const std::string& pPath, ITarnZipFilePtr pTarnZipFile, const std::string& pChildEnumPrefix,
                 const THierarchicalEnumeratorOptions& pOptions);
  ~TZipEnumerator() override;

  // The factory's question: an enumerator when pPath names a zip archive
  // or a place inside one, nullptr otherwise. A ".zip" file that is no
  // readable archive is taken too, so that its first Next reports why.
  static IHierarchicalEnumeratorPtr CreateForPath(const std::string& pPath,
                                                  const THierarchicalEnumeratorOptions& pOptions);
  static TEnumeratorClass Class();

  // Raises EOSError 3 when the folder inside the archive does not exist,
  // ETarnZipException (or the file's EOSError) when the archive cannot be read.
  bool Next() override;
  void Reset() override;
  IHierarchicalEnumeratorPtr GetChildHierarchicalEnumerator() override;
  std::string GetEnumeratedPath() override;
  std::string GetObjectName() override;
  std::string GetFullPath() override;
  TAttributes GetAttributes() override;
  bool IsFolder() override;
  int64_t GetPlainSize() override;
  int64_t GetSizeOnStorage() override;
  TTarnFileTime GetLastChangeDate() override;
  TTarnFileTime GetLastAccessDate() override;
  TTarnFileTime GetCreationDate() override;
  std::string GetFormattedString(const TShellColumnId& pColumn) override;
  // Also hands out IHashInputStream (a new stream over the current entry's
  // content; raises when it cannot be opened) and ITarnZipFile.
  std::shared_ptr<void> QueryInterface(const std::type_info& pInterface) override;

  const ITarnZipFilePtr& TarnZipFile() const { return fTarnZipFile; }
  // The entry of the file the enumerator stands on, whose content
  // IHashInputStream reads; -1 for a folder or before the first item.
  int64_t FileEntry();

 protected:
  std::string ClassName() const override { return "TZipEnumerator"; }

 private:
  void OpenEnumeration();
  // The item the enumerator stands on, in the folder fFolder.
  const TZipItem& Item();
  // The entry of the current item: a file's, or a folder's own; -1 for a
  // folder that has no entry.
  int64_t CurrentEntry();
  // The current entry's header, read once per entry.
  const TZipEntryHeader& Header();
  // The current item is a link whose target is a folder of the archive.
  bool IsLinkToFolder();
  // The current entry's uncompressed (pPlain) or compressed size; -1 for a
  // damaged entry, whose failure is kept for the line.
  int64_t EntrySize(bool pPlain);
  // pPath with its forward slashes in the native delimiter.
  static std::string NativePath(std::string pPath);

  int64_t fEnumIndex = -1;  // the current item's place in the folder; -1 before the first
  int32_t fFolder = -1;     // the listed folder's number in the tree; -1 until found
  std::string fZipPath;
  std::string fChildEnumPrefix;
  ITarnZipFilePtr fTarnZipFile;
  bool fHoldsUse = false;
  bool fHeaderRead = false;
  TZipEntryHeader fHeader;
};
