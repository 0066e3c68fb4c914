// The cursor over the direct children of one container, which every kind of
// tree (folders, archives, devices) is walked through, and its options.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>

#include "columns/Tarn.Shell.Types.h"
#include "columns/Tarn.Variants.h"
#include "platform/Tarn.Platform.Types.h"

class IHierarchicalEnumerator;
using IHierarchicalEnumeratorPtr = std::shared_ptr<IHierarchicalEnumerator>;

// An object's other interfaces, asked by type. Wrappers forward the query to
// what they wrap.
class IInterface {
 public:
  virtual ~IInterface() = default;
  // Another interface of the object that its class does not derive from;
  // nullptr when there is none.
  virtual std::shared_ptr<void> QueryInterface(const std::type_info& pInterface) {
    (void)pInterface;
    return nullptr;
  }
};

// The interface I of pObject: its own, or one it hands out on request.
template <class I>
std::shared_ptr<I> Supports(const std::shared_ptr<IInterface>& pObject) {
  if (!pObject) return nullptr;
  if (auto lDirect = std::dynamic_pointer_cast<I>(pObject)) return lDirect;
  return std::static_pointer_cast<I>(pObject->QueryInterface(typeid(I)));
}

class IMetaDataFormatter : public IInterface {
 public:
  // The value of a column for the current item as display text; empty when
  // there is none.
  virtual std::string GetFormattedString(const TShellColumnId& pColumn) = 0;
  // The value of a column as a number (bytes, file time ticks, counts, attribute bits).
  virtual int64_t GetPlainValue(const TShellColumnId& pColumn) = 0;
};

// The value of a column as a variant, for readers that keep its kind
// (numbers, dates, texts) rather than its display text. Reached from an
// enumerator with Supports<IVariantMetaDataProvider>.
class IVariantMetaDataProvider {
 public:
  virtual ~IVariantMetaDataProvider() = default;
  virtual TVariant GetVariantValue(const TShellColumnId& pColumn) = 0;
};

class IHierarchicalBase : public IMetaDataFormatter {
 public:
  virtual std::string GetObjectName() = 0;
  virtual std::string GetFullPath() = 0;
  virtual TAttributes GetAttributes() = 0;
  virtual TTarnFileTime GetLastAccessDate() = 0;
  virtual TTarnFileTime GetLastChangeDate() = 0;
  virtual int64_t GetSizeOnStorage() = 0;
  virtual int64_t GetPlainSize() = 0;
  virtual bool IsFolder() = 0;
  virtual TMetaDataArray GetAdditionalColumns() = 0;
};

class IHierarchicalEnumerator : public IHierarchicalBase {
 public:
  // Moves to the next item; false when there is none.
  virtual bool Next() = 0;
  // Goes back before the first item.
  virtual void Reset() = 0;
  // A new enumerator over the current item's children; nullptr when it has none.
  virtual IHierarchicalEnumeratorPtr GetChildHierarchicalEnumerator() = 0;
};

// Behaviour switches; the set is stored in 16 bits.
enum THierarchicalEnumeratorFlag : uint16_t {
  heoFollowLinks = 0x0001,
  heoTrackHardLinksAndADS = 0x0002,
  heoNoCaching = 0x0004,
  heoIgnoreItemAttributes = 0x0008,
  heoUseBackupPrivilege = 0x0010,
  heoLegacy = 0x0020,
  heoNoRecursive = 0x0040,
  heoIncludeADStructure = 0x0080,
  heoForceUserImpersonation = 0x0100,
  heoDebugLogging = 0x0200,
};
using THierarchicalEnumeratorFlags = uint16_t;

// Copied into every enumerator and passed on to the ones it creates.
struct THierarchicalEnumeratorOptions {
  THierarchicalEnumeratorFlags Flags = 0;
  int64_t ClusterSize = 0;  // 0: unknown, asked from the volume when needed
  // The top of the walk; empty when handed to the factory. An enumerator
  // created without one stands for the root itself.
  IHierarchicalEnumeratorPtr RootEnumerator;

  static THierarchicalEnumeratorOptions Create(THierarchicalEnumeratorFlags pFlags,
                                               IHierarchicalEnumeratorPtr pRootEnumerator) {
    return {pFlags, 0, std::move(pRootEnumerator)};
  }
  static THierarchicalEnumeratorOptions Create(THierarchicalEnumeratorFlags pFlags,
                                               int64_t pClusterSize,
                                               IHierarchicalEnumeratorPtr pRootEnumerator) {
    return {pFlags, pClusterSize, std::move(pRootEnumerator)};
  }
  static THierarchicalEnumeratorOptions Empty() { return {}; }
  bool Has(THierarchicalEnumeratorFlag pFlag) const { return (Flags & pFlag) != 0; }
};
