// The property catalogue: every property the listing can show as a column,
// named by its canonical name ("System.Title") and the property key Windows
// uses for the same name, with its title, value type and the reader that
// supplies its value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "columns/Tarn.Shell.Types.h"

// How a property's value is shown as text.
enum class TPropertyType : uint8_t {
  ptString,      // text as it is
  ptStrings,     // several texts, joined with "; "
  ptUInt32,      // a plain number
  ptSize,        // bytes, shown in KB
  ptDate,        // a file time, shown in the short date and time patterns
  ptAttributes,  // attribute bits, shown as letters
  ptDuration,    // a length in 100-ns ticks, shown as h:mm:ss
};

// Which reader answers a property. A reader reads its source at most once per item.
enum class TPropertyReaderKind : uint8_t {
  prFileSystem,  // name, path, status and type names: nothing is opened
  prVolume,      // the space of the volume that holds the item
  prDocument,    // properties kept inside documents (compound files, zipped XML) and media files
  prExecutable,  // the version resource of executables and libraries
  prImage,       // properties kept inside pictures (Exif) and their size
};

struct TPropertyDescription {
  std::string CanonicalName;
  TPropertyKey Key;
  std::string Title;
  TPropertyType Type;
  // The first reader asked; executables answer some document keys too
  // (their company and copyright), so a key may have a second one.
  TPropertyReaderKind Reader;
  bool AlsoExecutable = false;
};

class TPropertyCatalogue {
 public:
  // Every property, in catalogue order.
  static const std::vector<TPropertyDescription>& All();
  // The description of a key; nullptr when the catalogue has none.
  static const TPropertyDescription* Find(const TPropertyKey& pKey);
  // The description of a canonical name: an exact match first, then the
  // same name without regard to (ASCII) case; nullptr when there is none.
  static const TPropertyDescription* FindByName(std::string_view pCanonicalName);
};

// Property keys the value rules use by name.
namespace TPropertyKeys {
extern const TPropertyKey Title, Comment, Author, LastSaveDate, FileDescription, FileVersion,
    DocumentVersion, FreeSpace, Capacity, Size, ItemInterface;
}  // namespace TPropertyKeys

class TTarnShellColumnProvider {
 public:
  // The key of every property of the catalogue, in catalogue order.
  static TMetaDataArray GetProperties();
};
