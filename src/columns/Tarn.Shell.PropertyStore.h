// The property values of one item, read by format readers: the file system
// for names, status and type names, the volume for its space, documents and
// executables for what they keep inside. A reader reads its source at most
// once per item, however many of its properties are asked.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "patterns/Tarn.DateUtils.h"
#include "columns/Tarn.Shell.PropertyCatalogue.h"
#include "columns/Tarn.Variants.h"

// Values by property key. Texts are strings, several texts an array of
// strings, numbers and sizes 64-bit unsigned integers, dates file times
// (64-bit unsigned), attributes their bits.
class TPropertyValues {
 public:
  void Set(const TPropertyKey& pKey, TVariant pValue);
  // nullptr when there is no value for pKey.
  const TVariant* Get(const TPropertyKey& pKey) const;

 private:
  std::vector<std::pair<TPropertyKey, TVariant>> fValues;
};

// What readers write, by canonical name; an empty text, an empty list or
// no number sets nothing, nor does a name the catalogue lacks.
void SetPropertyText(TPropertyValues& pValues, const char* pName, const std::string& pText);
void SetPropertyTexts(TPropertyValues& pValues, const char* pName, const std::vector<std::string>& pTexts);
void SetPropertyNumber(TPropertyValues& pValues, const char* pName, std::optional<uint64_t> pNumber);

// One format reader.
class IPropertyReader {
 public:
  virtual ~IPropertyReader() = default;
  // Whether the reader has anything to say about the item at pPath, from the
  // name alone (nothing is opened).
  virtual bool Accepts(const std::string& pPath) = 0;
  // Reads what the item holds into pValues, opening it at most once. A
  // damaged or unreadable item gives fewer values, never an exception.
  virtual void Read(const std::string& pPath, TPropertyValues& pValues) = 0;
};

// The readers of each kind. The file-system, volume and executable readers
// are there from the start; document readers are added at start-up.
class TPropertyReaders {
 public:
  static void Register(TPropertyReaderKind pKind, std::shared_ptr<IPropertyReader> pReader);
  static std::vector<std::shared_ptr<IPropertyReader>> Of(TPropertyReaderKind pKind);
};

class TPropertyStore {
 public:
  explicit TPropertyStore(std::string pPath) : fPath(std::move(pPath)) {}
  const std::string& Path() const { return fPath; }
  // The value of pKey; empty when no reader supplies one. The readers of
  // the key's kind run the first time a key of that kind is asked.
  TVariant GetValue(const TPropertyKey& pKey);
  // The display text of pKey's value, as a file manager shows it; a date in
  // pDateFormat, the format of the listing's own date columns.
  std::string GetText(const TPropertyKey& pKey, TDateFormat pDateFormat = dfDateTimeLong);

  // The store of the current item of this thread: the same store while the
  // same path is asked, a new one for another path.
  static std::shared_ptr<TPropertyStore> ForPath(const std::string& pPath);
  // Drops the current store, so the next question reads the item afresh;
  // the listing calls it when it leaves an item.
  static void ReleaseCurrent();

 private:
  void RunReaders(TPropertyReaderKind pKind);
  std::string fPath;
  TPropertyValues fValues;
  uint32_t fKindsRead = 0;
};

// The text of a value of a property of type pType: texts as they are,
// several joined with "; ", numbers plain, sizes in KB (in bytes with dfDateTimeUTC), dates in pDateFormat
// (as the file dates of the same line), attributes as letters. Empty for no
// value.
std::string PropertyDisplayText(TPropertyType pType, const TVariant& pValue,
                                TDateFormat pDateFormat = dfDateTimeLong);
