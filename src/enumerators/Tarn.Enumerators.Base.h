// The base class of every enumerator (default answers and the column
// dispatch) and the factory that picks an enumerator class for a path.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "enumerators/Tarn.Enumerators.Interfaces.h"

// The answers that every variant provider shares, for pProvider's column:
// the fallback text of a built-in column (sizes, counts, dates and attributes
// from the plain value; empty for every other column), and the column as a
// variant (numbers and dates keep their kind, every other column is its text).
std::string BaseFallbackFormattedString(IMetaDataFormatter& pProvider, const TShellColumnId& pColumn);
TVariant BaseVariantValue(IMetaDataFormatter& pProvider, const TShellColumnId& pColumn);
// A file time as a local date-time variant; Null for the empty date and for
// one the system cannot convert.
TVariant FileTimeVariant(TTarnFileTime pTime);

// Answers a column as a variant and gives the texts that every provider
// shares. The enumerators and the wrappers around them derive from it with
// their interface as TInterface.
template <class TInterface = IMetaDataFormatter>
class TBaseVariantMetaDataProviderOf : public TInterface, public IVariantMetaDataProvider {
 public:
  std::string GetFormattedString(const TShellColumnId& pColumn) override {
    return BaseFallbackFormattedString(*this, pColumn);
  }
  TVariant GetVariantValue(const TShellColumnId& pColumn) override { return BaseVariantValue(*this, pColumn); }
};
using TBaseVariantMetaDataProvider = TBaseVariantMetaDataProviderOf<IMetaDataFormatter>;


// An enumerator seen as a sequence of the full paths of its items.
class TStringsHierarchicalObjectEnumerator {
 public:
  explicit TStringsHierarchicalObjectEnumerator(IHierarchicalEnumeratorPtr pHierarchicalEnumerator)
      : fHierarchicalEnumerator(std::move(pHierarchicalEnumerator)) {}
  // Moves to the next item; false when there is none.
  bool MoveNext() { return fHierarchicalEnumerator->Next(); }
  std::string GetCurrent() { return fHierarchicalEnumerator->GetFullPath(); }

 private:
  IHierarchicalEnumeratorPtr fHierarchicalEnumerator;
};

class TBaseHierarchicalEnumerator : public TBaseVariantMetaDataProviderOf<IHierarchicalEnumerator>,
                                    public std::enable_shared_from_this<TBaseHierarchicalEnumerator> {
 public:
  explicit TBaseHierarchicalEnumerator(const THierarchicalEnumeratorOptions& pOptions);

  std::string GetFormattedString(const TShellColumnId& pColumn) override;
  int64_t GetPlainValue(const TShellColumnId& pColumn) override;
  virtual char GetPathDelimiter();
  // The container whose children are enumerated.
  virtual std::string GetEnumeratedPath() = 0;
  std::string GetFullPath() override;
  bool IsFolder() override;
  int64_t GetPlainSize() override { return 0; }
  int64_t GetSizeOnStorage() override { return GetPlainSize(); }
  TTarnFileTime GetLastAccessDate() override { return 0; }
  TTarnFileTime GetLastChangeDate() override { return 0; }
  virtual TTarnFileTime GetCreationDate() { return 0; }
  virtual std::string GetOwner() { return std::string(); }
  // The item above this one; none here.
  virtual std::shared_ptr<IHierarchicalBase> GetParent() { return nullptr; }
  TMetaDataArray GetAdditionalColumns() override { return {}; }
  // The scheme of this class's paths ("file:"). Raises ENotImplemented here.
  virtual std::string ProtocolPrefix();
  std::string AddPathDelimiter(const std::string& pPath);
  // The factory method of a class; raises ENotImplemented here.
  static IHierarchicalEnumeratorPtr CreateForPath(const std::string& pPath,
                                                  const THierarchicalEnumeratorOptions& pOptions);

  // The full paths of this enumerator's items.
  TStringsHierarchicalObjectEnumerator GetEnumerator() {
    return TStringsHierarchicalObjectEnumerator(
        std::static_pointer_cast<IHierarchicalEnumerator>(shared_from_this()));
  }
  // Hands out the variant provider also to wrappers that forward the query.
  std::shared_ptr<void> QueryInterface(const std::type_info& pInterface) override;

  // The enumerator at the top of the walk: the one in the options, or this
  // one when it was created without.
  IHierarchicalEnumeratorPtr GetRootEnumerator();
  // The options a child enumerator is created with: these, with the root set.
  THierarchicalEnumeratorOptions ChildOptions();
  const THierarchicalEnumeratorOptions& Options() const { return fOptions; }

 protected:
  // Class name for messages.
  virtual std::string ClassName() const { return "TBaseHierarchicalEnumerator"; }
  THierarchicalEnumeratorOptions fOptions;

 private:
  int64_t CompressionRate();
  int64_t DirLevelAbsolute();
  std::optional<int64_t> fParentPathDepth;
};

// A registered enumerator class: whether it takes a path, and the enumerator.
struct TEnumeratorClass {
  std::string Name;
  std::function<IHierarchicalEnumeratorPtr(const std::string& pPath,
                                           const THierarchicalEnumeratorOptions& pOptions)>
      CreateForPath;
};

// An ordered list of enumerator classes; the first that takes a path wins.
class TEnumeratorRegistry {
 public:
  // With pPriorityHigh the class goes to the front, otherwise to the end.
  void RegisterEnumerator(const TEnumeratorClass& pClass, bool pPriorityHigh);
  const std::vector<TEnumeratorClass>& Classes() const { return fClasses; }
  // The enumerator of the first class that takes pPath; nullptr when none does.
  IHierarchicalEnumeratorPtr CreateFirst(const std::string& pPath,
                                         const THierarchicalEnumeratorOptions& pOptions) const;

 private:
  std::vector<TEnumeratorClass> fClasses;
};

class THierarchicalEnumeratorFactory {
 public:
  // The process-wide registry, filled while the program starts.
  static TEnumeratorRegistry& Registry();
  static void RegisterEnumerator(const TEnumeratorClass& pClass, bool pPriorityHigh);
  // An enumerator over pPath from the process-wide registry; never nullptr.
  static IHierarchicalEnumeratorPtr CreateForPath(const std::string& pPath,
                                                  const THierarchicalEnumeratorOptions& pOptions);
  // The same over a given registry. A trailing wildcard part is split off and
  // filters the items of the enumerator that comes back. Raises
  // EInvalidArgumentValue for an empty path and ENotSupportedException when
  // no class takes it.
  static IHierarchicalEnumeratorPtr CreateForPath(const TEnumeratorRegistry& pRegistry,
                                                  const std::string& pPath,
                                                  const THierarchicalEnumeratorOptions& pOptions);
  // Whether pPath, without its leading and trailing delimiters, is an IPv4
  // address whose last part may hold wildcards ("192.168.1.1?").
  static bool IsIpV4Expression(const std::string& pPath);
  // Splits pPath into the part the classes are asked with and the wildcard part.
  static std::string SplitWildcardPart(const std::string& pPath, std::string& pWildcardPart);
};

// Registers every enumerator class of the program, in start-up order.
void RegisterEnumeratorClasses();
