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
  // Raises EInvalidArgumentValue for an empty path. The top of a walk (no
  // root enumerator in pOptions) asks for the backup privilege once, through
  // the gate, when heoUseBackupPrivilege is set.
  TBaseFileSystemEnumerator(const std::string& pPath, const THierarchicalEnumeratorOptions& pOptions);

  std::string GetEnumeratedPath() override { return fPath; }
  std::string GetFullPath() override;
  std::string ProtocolPrefix() override { return "file:"; }
  int64_t GetPlainValue(const TShellColumnId& pColumn) override;
  // The owner SID is read from the file itself, not found by the owner's name.
  std::string GetFormattedString(const TShellColumnId& pColumn) override;
  // The owner's account name of the file at GetFullPath.
  std::string GetOwner() override;
  // Whether the current folder item may be descended into: yes for an
  // ordinary folder; a link or mount root only when followed (by the option
  // or because this folder was itself reached through a link) and when its
  // target lies outside the walked tree. A "link" without a target loses its
  // reparse-point bit and is descended.
  virtual bool MayDescend();
  bool GetFollowLinks() const { return fOptions.Has(heoFollowLinks); }
  // Whether the link pLinkPath with the target pTarget leads out of the tree
  // at pRootPath: no when the target is empty or related to the root (one
  // inside the other); when the link's parent folder is a link itself, only
  // when the two targets are unrelated.
  static bool FollowLink(const std::string& pLinkPath, const std::string& pTarget,
                         const std::string& pRootPath);
  // Whether the enumerated folder itself was reached through a link.
  bool ParentWasSymLink();
  virtual void SetAttributes(TAttributes pAttributes) = 0;
  // A new enumerator over the same folder, before its first item.
  virtual IHierarchicalEnumeratorPtr Clone() = 0;

  // The file-system test: the path (a "file:" URL turned into a path first)
  // when it is a well-formed rooted path; nullopt otherwise.
  static std::optional<std::string> AcceptedPath(const std::string& pPath);
  // Native enumeration is allowed when the command line carries
  // /TARN_ForceNTEnumerator or pOptions lack heoLegacy.
  static bool NativeEnumerationAllowed(const THierarchicalEnumeratorOptions& pOptions);

  // Reads the current item's named streams and hard links once per item and
  // answers whether it has named streams (then it also gets the attribute
  // 0x8000). This form adds the streams' data sizes to the extra size; an
  // item that cannot be read has one link and no streams.
  virtual bool CheckStreamsAndLinks();
  // The bytes the item at pPath with the attributes pAttributes occupies on
  // storage; 0 for a folder, nullopt when unknown.
  static std::optional<int64_t> OnDiskSize(const std::string& pPath, TAttributes pAttributes);

 protected:
  static constexpr int64_t NOT_DETERMINED = INT64_MIN;
  // Forgets what CheckStreamsAndLinks found, when the enumerator moves.
  void ForgetStreamsAndLinks() {
    fADSSize = NOT_DETERMINED;
    fHasStreams = false;
    fNumberOfHardLinks = 0;
  }
  // The cluster size of the options, asked from the volume of the enumerated
  // folder when still unknown.
  virtual int64_t ClusterSize();
  std::string fPath;
  int64_t fADSSize = NOT_DETERMINED;  // extra bytes of the current item's streams
  bool fHasStreams = false;
  uint32_t fNumberOfHardLinks = 0;
  std::string fFullPath;
  std::optional<bool> fParentWasSymLink;
};

// One folder as the native enumerator reads it; defined with the enumerator.
class TFolderReader;

class TCustomNTApiEnumerator : public TBaseFileSystemEnumerator {
 public:
  // An enumerator over pPath, closed until the first Next. Raises
  // EInvalidArgumentValue for an empty path.
  TCustomNTApiEnumerator(const std::string& pPath, const THierarchicalEnumeratorOptions& pOptions);
  // An enumerator over pFolder (a child or a clone).
  TCustomNTApiEnumerator(std::shared_ptr<TFolderReader> pFolder,
                         const THierarchicalEnumeratorOptions& pOptions,
                         std::optional<bool> pParentWasSymLink);
  ~TCustomNTApiEnumerator() override;

  // Raises EOSError when the folder cannot be opened or read.
  bool Next() override;
  void Reset() override;
  IHierarchicalEnumeratorPtr GetChildHierarchicalEnumerator() override;
  std::string GetEnumeratedPath() override;
  std::string GetFullPath() override;
  std::string GetObjectName() override;
  TAttributes GetAttributes() override;
  bool IsFolder() override;
  int64_t GetPlainSize() override;
  int64_t GetSizeOnStorage() override;
  TTarnFileTime GetLastAccessDate() override;
  TTarnFileTime GetLastChangeDate() override;
  TTarnFileTime GetCreationDate() override;
  bool HasCurrentItem() const { return fHasEntry; }
  // Replaces the current item's attributes.
  void SetAttributes(TAttributes pAttributes) override;
  IHierarchicalEnumeratorPtr Clone() override;
  // Adds the streams' allocation (each at least one cluster) to the extra size.
  bool CheckStreamsAndLinks() override;

  // An enumerator that stands on the object at pPath itself (a file or a
  // folder; a link as the last component is followed), opened as its folder
  // would be, with the same privilege retry. Raises EOSError when it cannot
  // be opened (3 for a missing path), and with code 2 when its status cannot
  // be read.
  static IHierarchicalEnumeratorPtr CreateForObject(const std::string& pPath,
                                                    const THierarchicalEnumeratorOptions& pOptions);
  static IHierarchicalEnumeratorPtr CreateForObject(const std::string& pPath);

  // How many folders the native enumerators keep open at once; past it the
  // least recently used one reads the rest of its entries into memory and is
  // closed, and reopened below its nearest open ancestor when needed. 0 goes
  // back to the default, which follows the process's open-file limit.
  static void SetOpenFolderBudget(size_t pBudget);

  // The status of the current entry as the system gave it, where it was
  // read (false where it could not be).
  bool SeenStatus(TFileStatus& pStatus);

 protected:
  std::string ClassName() const override { return "TCustomNTApiEnumerator"; }
  int64_t ClusterSize() override;

 private:
  void Open();
  void Close();
  const TFileStatus& Status();
  // An entry that records no allocation but has data takes it from the
  // on-disk size and counts as compressed when it has some.
  void CheckZeroAllocation();

  std::shared_ptr<TFolderReader> fFolder;
  bool fHasEntry = false;
  bool fStatusRead = false;
  bool fCheckedForCompressedFileSize = false;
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
