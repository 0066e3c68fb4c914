// Folder trees through the platform's native directory reading: a 64 KiB
// batch of entries per call, one status query per entry and only when the
// entry's sizes, times or attributes are asked.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "enumerators/Tarn.Enumerators.Base.h"
#include "platform/Tarn.Platform.Files.h"

// What the file-system enumerators share: paths, link rules, the column
// answers for files.
class TBaseFileSystemEnumerator : public TBaseHierarchicalEnumerator {
 public:
  TBaseFileSystemEnumerator(const std::string& pPath, const THierarchicalEnumeratorOptions& pOptions);

  std::string GetEnumeratedPath() override { return fPath; }
  std::string GetFullPath() override;
  std::string ProtocolPrefix() override { return "file:"; }
  int64_t GetPlainValue(const TShellColumnId& pColumn) override;
  // Whether the walk may go into the current folder: yes for an ordinary
  // folder; a link or mount root only with heoFollowLinks, and only when its
  // target lies outside the walked tree.
  virtual bool MayDescend();
  bool GetFollowLinks() const { return fOptions.Has(heoFollowLinks); }

  // The file-system test: the path (a "file:" URL turned into a path first)
  // when it is a well-formed rooted path; nullopt otherwise.
  static std::optional<std::string> AcceptedPath(const std::string& pPath);

 protected:
  virtual uint32_t NumberOfHardLinks() = 0;
  std::string fPath;
  std::string fFullPath;
  std::optional<bool> fParentWasSymLink;
};

class TCustomNTApiEnumerator : public TBaseFileSystemEnumerator {
 public:
  // An enumerator over pPath, closed until the first Next. Raises
  // EInvalidArgumentValue for an empty path.
  TCustomNTApiEnumerator(const std::string& pPath, const THierarchicalEnumeratorOptions& pOptions);
  // A child over the folder pName of pParentDirectory (which may be null).
  TCustomNTApiEnumerator(const std::string& pPath, const THierarchicalEnumeratorOptions& pOptions,
                         std::shared_ptr<TDirectory> pParentDirectory, std::string pName,
                         bool pParentWasSymLink);

  // Raises EOSError when the folder cannot be opened or read.
  bool Next() override;
  void Reset() override;
  IHierarchicalEnumeratorPtr GetChildHierarchicalEnumerator() override;
  std::string GetObjectName() override;
  TAttributes GetAttributes() override;
  bool IsFolder() override;
  int64_t GetPlainSize() override;
  int64_t GetSizeOnStorage() override;
  TTarnFileTime GetLastAccessDate() override;
  TTarnFileTime GetLastChangeDate() override;
  TTarnFileTime GetCreationDate() override;
  bool HasCurrentItem() const { return fDirectory != nullptr && fHasEntry; }
  // Replaces the current item's attributes.
  void SetAttributes(TAttributes pAttributes);
  // A new enumerator over the same folder, before its first item.
  IHierarchicalEnumeratorPtr Clone();

  // An enumerator that stands on the object at pPath itself (a file or a
  // folder; a link as the last component is followed). Raises EOSError
  // (code 2) when it cannot be read.
  static IHierarchicalEnumeratorPtr CreateForObject(const std::string& pPath,
                                                    const THierarchicalEnumeratorOptions& pOptions);

 protected:
  std::string ClassName() const override { return "TCustomNTApiEnumerator"; }
  uint32_t NumberOfHardLinks() override;

 private:
  void Open();
  void Close();
  const TFileStatus& Status();

  std::shared_ptr<TDirectory> fDirectory;
  std::shared_ptr<TDirectory> fParentDirectory;
  std::string fNameInParent;
  TDirEntry fEntry;
  bool fHasEntry = false;
  bool fStatusRead = false;
  TFileStatus fStatus;
};

// The class the factory registers.
class TNTApiEnumerator : public TCustomNTApiEnumerator {
 public:
  using TCustomNTApiEnumerator::TCustomNTApiEnumerator;
  static TEnumeratorClass Class();

 protected:
  std::string ClassName() const override { return "TNTApiEnumerator"; }
};
