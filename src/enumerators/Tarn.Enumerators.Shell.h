// Shell namespace items (special folders, known folders, the trash, names
// that other enumerators list) and the enumerator over a shell folder.
#pragma once

#include <memory>
#include <string>

#include "columns/Tarn.Variants.h"
#include "enumerators/Tarn.Enumerators.Base.h"
#include "platform/Tarn.Platform.ShellNamespace.h"

// One shell item, wrapped.
class IItemIdList {
 public:
  virtual ~IItemIdList() = default;
  // The file-system path; empty when the item has none.
  virtual std::string Path() const = 0;
  virtual std::string DisplayName(TDisplayNameFormat pFormat) const = 0;
  virtual std::string DisplayPath() const = 0;
  // The item could not be resolved; every other answer is then empty.
  virtual bool IsInvalid() const = 0;
  virtual bool IsSpecialFolder(TSpecialFolder pFolder) const = 0;
  virtual bool IsParentOf(const IItemIdList& pItem) const = 0;
  // All of the SFGAO_* flags pAttributes are set.
  virtual bool HasAttributes(uint32_t pAttributes) const = 0;
  // The item's contents are listed by the enumerator the factory finds for
  // its DisplayPath (a server, an address range, a URL, a portable device).
  virtual bool IsListedElsewhere() const = 0;
};
using IItemIdListPtr = std::shared_ptr<IItemIdList>;

class TTarnItemIdList : public IItemIdList {
 public:
  // pNode nullptr: the invalid item.
  explicit TTarnItemIdList(TShellNodePtr pNode) : fNode(std::move(pNode)) {}

  // The item for a display or parsing name: the shell's names ("shell:
  // Downloads", the computer, network and trash folders with their CLSID
  // paths), the network root "//" and "//*", a "//server" that resolves, an
  // IPv4 address range ("192.168.1.*"), http(s), ftp and mtp URLs, and the
  // paths the shell knows. Never nullptr: an unknown name IsInvalid.
  static IItemIdListPtr Parse(const std::string& pPath);
  static IItemIdListPtr CreateForSpecialFolder(TSpecialFolder pFolder);

  std::string Path() const override { return fNode ? fNode->Path() : std::string(); }
  std::string DisplayName(TDisplayNameFormat pFormat) const override {
    return fNode ? fNode->DisplayName(pFormat) : std::string();
  }
  std::string DisplayPath() const override { return fNode ? fNode->DisplayPath() : std::string(); }
  bool IsInvalid() const override { return !fNode; }
  bool IsSpecialFolder(TSpecialFolder pFolder) const override { return fNode && fNode->IsSpecialFolder(pFolder); }
  bool IsParentOf(const IItemIdList& pItem) const override;
  bool HasAttributes(uint32_t pAttributes) const override {
    return fNode && (fNode->Attributes() & pAttributes) == pAttributes;
  }
  bool IsListedElsewhere() const override { return fNode && fNode->IsListedElsewhere(); }
  const TShellNodePtr& Node() const { return fNode; }

 private:
  TShellNodePtr fNode;
};

// The items of one shell folder.
class TShellFolderCursor {
 public:
  // The folder whose items Next hands out; starts over.
  void SetFolderIdList(const IItemIdListPtr& pFolder);
  // Whether the shell may prompt the user while listing.
  void SetShowErrorMessages(bool pShow) { fShowErrorMessages = pShow; }
  // False at the end, and for a folder that cannot be listed.
  bool Next();
  // The current item; the invalid item when there is none.
  IItemIdListPtr GetAbsoluteItemIdList() const;
  bool IsFolder() const;
  // System.FileAttributes, System.Size, System.DateModified or
  // System.DateCreated (a local date-time) of the current item; Empty when
  // the shell has no value.
  TVariant GetColumnValue(const TShellColumnId& pColumn) const;
  TShellItemValues Values() const;

 private:
  IItemIdListPtr fFolder;
  std::unique_ptr<TShellFolderItems> fItems;
  bool fOpened = false;
  bool fShowErrorMessages = false;
};

// The items of a shell folder as an enumerator.
class TShellEnumerator : public TBaseHierarchicalEnumerator {
 public:
  TShellEnumerator(IItemIdListPtr pItemIdList, const THierarchicalEnumeratorOptions& pOptions,
                   bool pPromptForPasswords = false);

  // Takes a shell namespace item that is no plain folder path; a folder path
  // goes back to the factory.
  static IHierarchicalEnumeratorPtr CreateForPath(const std::string& pPath,
                                                  const THierarchicalEnumeratorOptions& pOptions);
  static TEnumeratorClass Class();

  bool Next() override;
  void Reset() override { fCursor.reset(); }
  IHierarchicalEnumeratorPtr GetChildHierarchicalEnumerator() override;
  std::string GetObjectName() override;
  std::string GetFullPath() override;
  std::string GetEnumeratedPath() override { return fItemIdList->DisplayPath(); }
  TAttributes GetAttributes() override;
  bool IsFolder() override;
  int64_t GetPlainSize() override;
  int64_t GetSizeOnStorage() override { return GetPlainSize(); }
  TTarnFileTime GetLastChangeDate() override;
  TTarnFileTime GetCreationDate() override;
  TMetaDataArray GetAdditionalColumns() override;
  std::string ProtocolPrefix() override { return "shell"; }

 protected:
  std::string ClassName() const override { return "TShellEnumerator"; }

 private:
  IItemIdListPtr CurrentItem() const;
  IItemIdListPtr fItemIdList;
  bool fPromptForPasswords;
  std::unique_ptr<TShellFolderCursor> fCursor;
};
