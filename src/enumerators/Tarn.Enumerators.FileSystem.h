// Folder trees through the classic find-first / find-next calls, and the
// computer's drives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "enumerators/Tarn.Enumerators.NTApi.h"
#include "patterns/Tarn.MaskMatch.h"
#include "platform/Tarn.Platform.Files.h"
#include "platform/Tarn.Platform.Volumes.h"

class TCustomFileSystemEnumerator : public TBaseFileSystemEnumerator {
 public:
  // An enumerator over pPath, closed until the first Next. A wildcard in the
  // last component lists the matching entries of the folder above it.
  // Raises EInvalidArgumentValue for an empty path.
  TCustomFileSystemEnumerator(const std::string& pPath, const THierarchicalEnumeratorOptions& pOptions);

  // Raises EOSError when the folder cannot be read (3 for a missing one).
  bool Next() override;
  void Reset() override;
  IHierarchicalEnumeratorPtr GetChildHierarchicalEnumerator() override;
  // Raises EInvalidOperation when the enumerator stands on no item.
  std::string GetObjectName() override;
  std::string GetFullPath() override;
  // The folder as it was given (the folder part of a wildcard path).
  std::string GetEnumeratedPath() override { return fShownPath; }
  TAttributes GetAttributes() override;
  bool IsFolder() override;
  int64_t GetPlainSize() override;
  // The size rounded up to whole clusters; the on-disk size for a compressed
  // item (and for every item while streams and links are tracked).
  int64_t GetSizeOnStorage() override;
  TTarnFileTime GetLastAccessDate() override { return fFindData.Status.LastAccessTime; }
  TTarnFileTime GetLastChangeDate() override { return fFindData.Status.LastWriteTime; }
  TTarnFileTime GetCreationDate() override { return fFindData.Status.CreationTime; }
  bool HasCurrentItem() const { return fHasCurrent; }
  void SetAttributes(TAttributes pAttributes) override { fFindData.Status.Attributes = pAttributes; }
  IHierarchicalEnumeratorPtr Clone() override;
  // The object that holds the items (the enumerated folder); nullptr when it
  // cannot be read.
  std::shared_ptr<IHierarchicalBase> GetParent() override;
  // The search path: the folder followed by "*", or the path itself for a
  // wildcard or a single object.
  virtual std::string GetAPIPath();

  // An enumerator that stands on the object at pPath itself (a link is not
  // followed). Raises EOSError with code 2 when there is no such object.
  static IHierarchicalEnumeratorPtr CreateForObject(const std::string& pPath,
                                                    const THierarchicalEnumeratorOptions& pOptions);

 protected:
  std::string ClassName() const override { return "TCustomFileSystemEnumerator"; }
  // The virtual constructor through which children and clones are made.
  virtual std::shared_ptr<TCustomFileSystemEnumerator> Create(const std::string& pPath,
                                                              const THierarchicalEnumeratorOptions& pOptions);

 private:
  void OpenSearch();
  void CloseSearch();
  bool ReadEntry();

  std::unique_ptr<TFindSearch> fFindHandle;
  TFindData fFindData;
  bool fHasCurrent = false;
  bool fSingleObjectOnly = false;
  std::string fShownPath;
  std::string fMask;  // the wildcard of the last component; empty for every entry
  TMaskMatcher fMaskMatcher;
};

// The class the factory registers.
class TFileSystemEnumerator : public TCustomFileSystemEnumerator {
 public:
  using TCustomFileSystemEnumerator::TCustomFileSystemEnumerator;
  static TEnumeratorClass Class();

 protected:
  std::string ClassName() const override { return "TFileSystemEnumerator"; }
};

// The drives of the computer: every drive as a folder, named by its drive
// letter or mount point; each drive's items come from the enumerator the
// factory picks for its root.
class TDriveEnumerator : public TBaseHierarchicalEnumerator {
 public:
  explicit TDriveEnumerator(const THierarchicalEnumeratorOptions& pOptions);
  // Whether pPath names the folder of the drives: the system's name for it,
  // or "Computer", without regard to case.
  static bool IsDrivesFolderPath(const std::string& pPath);
  static TEnumeratorClass Class();

  bool Next() override;
  void Reset() override { fIndex = -1; }
  IHierarchicalEnumeratorPtr GetChildHierarchicalEnumerator() override;
  std::string GetObjectName() override;
  std::string GetFullPath() override;
  std::string GetEnumeratedPath() override { return std::string(); }
  TAttributes GetAttributes() override { return FILE_ATTRIBUTE_DIRECTORY_BIT; }
  // The volume label for the volume-name column.
  std::string GetFormattedString(const TShellColumnId& pColumn) override;
  std::string ProtocolPrefix() override { return "file:"; }

 protected:
  std::string ClassName() const override { return "TDriveEnumerator"; }

 private:
  const TDriveInfo* Current() const;
  std::vector<TDriveInfo> fDrives;
  bool fDrivesRead = false;
  ptrdiff_t fIndex = -1;
};

// The volume-name column that the drive enumerator answers.
TShellColumnId VolumeNameColumn();
