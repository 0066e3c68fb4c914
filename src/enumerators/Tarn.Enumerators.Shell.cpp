/*
 * Turns shell names into items and lists the contents of shell folders. CreateForPath parses a
 * name into a TTarnItemIdList and keeps only what the shell itself must list; an item with a
 * rooted file-system path or with contents listed elsewhere goes back to the factory under that
 * path. Next creates a TShellFolderCursor on demand, which opens the folder at its own first Next,
 * and the getters read the cursor's current item. An item without a node is the invalid item, used
 * in place of nullptr, so callers can query it without a null check.
 */
#include "enumerators/Tarn.Enumerators.Shell.h"

#include "columns/Tarn.Shell.PropertyCatalogue.h"
#include "enumerators/Tarn.Enumerators.NTApi.h"
#include "patterns/Tarn.PathUtils.h"
#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Exceptions.h"

namespace {
// A name that the namespace accepts but whose contents another enumerator
// lists: a server, an address range, a URL.
class TForwardedNode : public TShellNode {
 public:
  explicit TForwardedNode(std::string pPath) : fPath(std::move(pPath)) {}
  // An empty path keeps TShellEnumerator from treating the node as a file-system folder; it goes
  // on to IsListedElsewhere and DisplayPath instead.
  std::string Path() const override { return std::string(); }
  std::string DisplayName(TDisplayNameFormat pFormat) const override {
    return pFormat == dnfPhysicalPath ? std::string() : fPath;
  }
  std::string DisplayPath() const override { return fPath; }
  bool IsSpecialFolder(TSpecialFolder) const override { return false; }
  bool IsParentOf(const TShellNode&) const override { return false; }
  uint32_t Attributes() const override { return SFGAO_FOLDER_FLAG; }
  bool IsListedElsewhere() const override { return true; }

 private:
  std::string fPath;
};

std::string UrlScheme(const std::string& pPath) {
  size_t lColon = pPath.find(':');
  return lColon == std::string::npos ? std::string() : pPath.substr(0, lColon);
}

bool IsDelimiterChar(char c) { return c == '/' || c == '\\'; }

// The item for the names that are the same on every system; nullptr for
// the others.
TShellNodePtr ParseForwardedName(const std::string& pPath, bool& pDecided) {
  // Two answers come back. nullptr with pDecided true means the name is known to lead nowhere;
  // nullptr with pDecided false leaves the name to TShellNamespace::Parse.
  pDecided = true;
  std::string lGeneric = pPath;
  for (char& c : lGeneric)
    if (c == '\\') c = '/';
  if (lGeneric == "//" || lGeneric == "//*") return TShellNamespace::SpecialFolder(SF_NETWORK);
  // Only an expression with a wildcard, such as "192.168.1.*", is taken as a range; a plain
  // address passes on to the tests below.
  if (pPath.find_first_of("*?") != std::string::npos && THierarchicalEnumeratorFactory::IsIpV4Expression(pPath))
    return std::make_shared<TForwardedNode>(pPath);
  if (TPath::IsUrl(pPath)) {
    const std::string lScheme = UrlScheme(pPath);
    if (SameTextAscii(lScheme, "http") || SameTextAscii(lScheme, "https") || SameTextAscii(lScheme, "ftp"))
      return std::make_shared<TForwardedNode>(pPath);
    if (SameTextAscii(lScheme, "mtp")) {
      // A device the namespace knows is shown under the computer.
      if (auto lNode = TShellNamespace::Parse(pPath)) return lNode;
      return std::make_shared<TForwardedNode>(pPath);
    }
  }
  // The third character must not be a slash, so "///x" is not taken for a server and stays
  // undecided.
  if (lGeneric.size() > 2 && lGeneric.starts_with("//") && lGeneric[2] != '/') {
    std::string lServer = lGeneric.substr(2);
    // "//server/" becomes "server", while "//server/share" still holds a slash and is left to the
    // namespace.
    if (!lServer.empty() && lServer.back() == '/') lServer.pop_back();
    if (lServer.find_first_of("/*?") != std::string::npos) {
      pDecided = false;
      return nullptr;
    }
    // Built from pPath and not from lGeneric, so the shown name keeps the slashes as they were
    // typed.
    std::string lShown = pPath;
    while (!lShown.empty() && IsDelimiterChar(lShown.back())) lShown.pop_back();
    // A server that does not resolve ends here as decided, so the namespace is not asked for it as
    // well.
    return TNetworkNames::Resolves(lServer) ? std::make_shared<TForwardedNode>(lShown) : nullptr;
  }
  pDecided = false;
  return nullptr;
}
}  // namespace

// ---- TTarnItemIdList ----

IItemIdListPtr TTarnItemIdList::Parse(const std::string& pPath) {
  if (pPath.empty()) return std::make_shared<TTarnItemIdList>(nullptr);
  bool lDecided = false;
  TShellNodePtr lNode = ParseForwardedName(pPath, lDecided);
  if (!lDecided) lNode = TShellNamespace::Parse(pPath);
  return std::make_shared<TTarnItemIdList>(std::move(lNode));
}

IItemIdListPtr TTarnItemIdList::CreateForSpecialFolder(TSpecialFolder pFolder) {
  return std::make_shared<TTarnItemIdList>(TShellNamespace::SpecialFolder(pFolder));
}

bool TTarnItemIdList::IsParentOf(const IItemIdList& pItem) const {
  // An item of another IItemIdList implementation has no node to compare and counts as no child.
  const auto* lItem = dynamic_cast<const TTarnItemIdList*>(&pItem);
  return fNode && lItem && lItem->fNode && fNode->IsParentOf(*lItem->fNode);
}

// ---- TShellFolderCursor ----

void TShellFolderCursor::SetFolderIdList(const IItemIdListPtr& pFolder) {
  fFolder = pFolder;
  // Dropping the items and clearing fOpened makes the following Next open the new folder.
  fItems.reset();
  fOpened = false;
}

bool TShellFolderCursor::Next() {
  if (!fOpened) {
    // Set before the attempt, so a folder that cannot be opened is not tried again at each Next;
    // SetFolderIdList clears it.
    fOpened = true;
    auto lFolder = std::dynamic_pointer_cast<TTarnItemIdList>(fFolder);
    if (lFolder && lFolder->Node()) fItems = TShellNamespace::OpenFolder(*lFolder->Node(), fShowErrorMessages);
  }
  return fItems && fItems->Next();
}

IItemIdListPtr TShellFolderCursor::GetAbsoluteItemIdList() const {
  return std::make_shared<TTarnItemIdList>(fItems ? fItems->Current() : nullptr);
}

bool TShellFolderCursor::IsFolder() const { return fItems && fItems->Current() && fItems->IsFolder(); }

TShellItemValues TShellFolderCursor::Values() const {
  return fItems && fItems->Current() ? fItems->Values() : TShellItemValues{};
}

TVariant TShellFolderCursor::GetColumnValue(const TShellColumnId& pColumn) const {
  static const TGuid sStorageFormat = *TGuid::Parse("{B725F130-47EF-101A-A5F1-02608C9EEBAC}");
  // Only columns of this one property set are answered, the rest are Empty. A value the shell
  // lacks is Empty too, whereas the enumerator's size and date getters turn it into 0.
  if (!(pColumn.Column.fmtid == sStorageFormat)) return TVariant();
  const TShellItemValues lValues = Values();
  switch (pColumn.Column.pid) {
    case 12: return lValues.Size ? TVariant::FromUInt64(*lValues.Size) : TVariant();
    case 13: return lValues.FileAttributes ? TVariant::FromInt64(*lValues.FileAttributes) : TVariant();
    case 14: return lValues.DateModified ? FileTimeVariant(*lValues.DateModified) : TVariant();
    case 15: return lValues.DateCreated ? FileTimeVariant(*lValues.DateCreated) : TVariant();
    default: return TVariant();
  }
}

// ---- TShellEnumerator ----

TShellEnumerator::TShellEnumerator(IItemIdListPtr pItemIdList, const THierarchicalEnumeratorOptions& pOptions,
                                   bool pPromptForPasswords)
    : TBaseHierarchicalEnumerator(pOptions),
      fItemIdList(pItemIdList ? std::move(pItemIdList) : std::make_shared<TTarnItemIdList>(nullptr)),
      fPromptForPasswords(pPromptForPasswords) {}

IHierarchicalEnumeratorPtr TShellEnumerator::CreateForPath(const std::string& pPath,
                                                           const THierarchicalEnumeratorOptions& pOptions) {
  if (pPath.empty()) return nullptr;
  const bool lIsNetworkRoot = TPath::IsNetworkRoot(pPath);
  if (TPath::IsUrl(pPath)) {
    const std::string lScheme = UrlScheme(pPath);
    if (!SameTextAscii(lScheme, "shell") && !StartsWithTextAscii(lScheme, "ftp")) return nullptr;
  } else if (TPath::IsRooted(pPath) && !lIsNetworkRoot) {
    return nullptr;
  }
  IItemIdListPtr lItem = TTarnItemIdList::Parse(pPath);
  // A name below the computer that does not resolve names nothing that
  // exists: no enumerator, so the run reports the path as not found.
  if (lItem->IsInvalid()) return nullptr;
  const std::string lPhysical = lItem->Path();
  // The nested call may offer the path to this class again, where the test for rooted paths above
  // declines it; that ends the recursion.
  if (!lPhysical.empty() && TPath::IsRooted(lPhysical))
    return THierarchicalEnumeratorFactory::CreateForPath(lPhysical, pOptions);
  if (lItem->IsSpecialFolder(SF_NETWORK)) {
    if (lIsNetworkRoot) return nullptr;  // the network enumerators' own path
    return THierarchicalEnumeratorFactory::CreateForPath("//*", pOptions);
  }
  if (lItem->IsListedElsewhere()) {
    const std::string lShown = lItem->DisplayPath();
    // An unchanged name would come straight back here through the factory, so it is declined; only
    // a different shown name is worth a new search.
    if (lShown == pPath) return nullptr;
    return THierarchicalEnumeratorFactory::CreateForPath(lShown, pOptions);
  }
  IItemIdListPtr lInternet = TTarnItemIdList::CreateForSpecialFolder(SF_INTERNET);
  if (!lInternet->IsInvalid() && lInternet->IsParentOf(*lItem)) return nullptr;
  return std::make_shared<TShellEnumerator>(lItem, pOptions, false);
}

TEnumeratorClass TShellEnumerator::Class() { return TEnumeratorClass{"TShellEnumerator", CreateForPath}; }

bool TShellEnumerator::Next() {
  // The prompt setting has to be in place before the cursor's first Next, because the folder is
  // opened there. Reset only drops the cursor, so the next call builds a new one and lists from
  // the start.
  if (!fCursor) {
    fCursor = std::make_unique<TShellFolderCursor>();
    fCursor->SetShowErrorMessages(fPromptForPasswords);
    fCursor->SetFolderIdList(fItemIdList);
  }
  return fCursor->Next();
}

IItemIdListPtr TShellEnumerator::CurrentItem() const {
  return fCursor ? fCursor->GetAbsoluteItemIdList() : std::make_shared<TTarnItemIdList>(nullptr);
}

// An item without a physical path gets the enumerator the factory finds for its DisplayPath, or a
// new TShellEnumerator when the shell lists it. An item with a physical path is left to the
// factory after a check that it is a folder. nullptr means there is nothing to descend into.
IHierarchicalEnumeratorPtr TShellEnumerator::GetChildHierarchicalEnumerator() {
  IItemIdListPtr lItem = CurrentItem();
  if (lItem->IsInvalid()) return nullptr;
  const std::string lPhysical = lItem->Path();
  if (lPhysical.empty()) {
    if (lItem->IsListedElsewhere()) {
      // A portable device or a server: listed by its own enumerator, when
      // the program has one.
      try {
        return THierarchicalEnumeratorFactory::CreateForPath(lItem->DisplayPath(), ChildOptions());
      } catch (const ENotSupportedException&) {
        return nullptr;
      }
    }
    return std::make_shared<TShellEnumerator>(lItem, ChildOptions(), false);
  }
  try {
    // The object serves only for this check: the file system's answer decides, not the shell's,
    // and an EOSError while asking counts as no folder.
    auto lObject = TCustomNTApiEnumerator::CreateForObject(lPhysical, ChildOptions());
    if (!lObject || !lObject->IsFolder()) return nullptr;
  } catch (const EOSError&) {
    return nullptr;
  }
  return THierarchicalEnumeratorFactory::CreateForPath(lPhysical, ChildOptions());
}

std::string TShellEnumerator::GetObjectName() {
  IItemIdListPtr lItem = CurrentItem();
  // The last part of the physical path is preferred; when that leaves nothing, the normal display
  // name is used.
  std::string lName = TPath::ExtractFileName(lItem->DisplayName(dnfPreferPhysical));
  return lName.empty() ? lItem->DisplayName(dnfNormal) : lName;
}

std::string TShellEnumerator::GetFullPath() { return CurrentItem()->DisplayPath(); }

bool TShellEnumerator::IsFolder() { return fCursor && fCursor->IsFolder(); }

TAttributes TShellEnumerator::GetAttributes() {
  const TShellItemValues lValues = fCursor ? fCursor->Values() : TShellItemValues{};
  const bool lFolder = IsFolder();
  // File attributes from the shell win. Without them the bits are assembled from the item's SFGAO
  // flags; in both cases the directory bit follows IsFolder.
  if (lValues.FileAttributes)
    return *lValues.FileAttributes | (lFolder ? TAttributes(FILE_ATTRIBUTE_DIRECTORY_BIT) : 0);
  IItemIdListPtr lItem = CurrentItem();
  TAttributes lAttributes = lFolder ? TAttributes(FILE_ATTRIBUTE_DIRECTORY_BIT) : 0;
  if (lItem->HasAttributes(SFGAO_LINK_FLAG)) lAttributes |= FILE_ATTRIBUTE_REPARSE_POINT_BIT;
  if (lItem->HasAttributes(SFGAO_READONLY_FLAG)) lAttributes |= FILE_ATTRIBUTE_READONLY_BIT;
  if (lItem->HasAttributes(SFGAO_SYSTEM_FLAG)) lAttributes |= FILE_ATTRIBUTE_SYSTEM_BIT;
  if (lItem->HasAttributes(SFGAO_HIDDEN_FLAG)) lAttributes |= FILE_ATTRIBUTE_HIDDEN_BIT;
  return lAttributes;
}

int64_t TShellEnumerator::GetPlainSize() {
  if (IsFolder() || !fCursor) return 0;
  const TShellItemValues lValues = fCursor->Values();
  return lValues.Size ? static_cast<int64_t>(*lValues.Size) : 0;
}

TTarnFileTime TShellEnumerator::GetLastChangeDate() {
  const TShellItemValues lValues = fCursor ? fCursor->Values() : TShellItemValues{};
  // 0 stands for an unknown date, also when there is no current item.
  return lValues.DateModified.value_or(0);
}

TTarnFileTime TShellEnumerator::GetCreationDate() {
  const TShellItemValues lValues = fCursor ? fCursor->Values() : TShellItemValues{};
  return lValues.DateCreated.value_or(0);
}

TMetaDataArray TShellEnumerator::GetAdditionalColumns() {
  // The base class's list is not called on, so these two columns are the whole answer.
  return {GetColumnId(vt_FullPath), TShellColumnId{TPropertyKeys::ItemInterface}};
}
