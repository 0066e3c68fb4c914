/*
 * Turns a fixed table of rows into property descriptions and answers lookups by key, by exact name
 * and by name without regard to ASCII case. The first lookup builds one vector of descriptions and
 * three hash maps that hold positions in it, so the lookups lead to the same description objects,
 * which live until the program ends. Callers take from a description which reader to ask for a
 * value and how to show it. The list of keys offered as columns comes from the system where it has
 * a property system, and from the table otherwise.
 */
#include "columns/Tarn.Shell.PropertyCatalogue.h"

#include <string>
#include <unordered_map>

#include "platform/Tarn.Platform.PropertySystem.h"

namespace {
// Format identifiers of the property sets, as Windows documents them.
constexpr const char* STORAGE = "{B725F130-47EF-101A-A5F1-02608C9EEBAC}";
// The identifiers stay text here, which lets the row table be a compile-time constant. Key parses
// them when the index and the named keys are built.
constexpr const char* SUMMARY = "{F29F85E0-4FF9-1068-AB91-08002B27B3D9}";
constexpr const char* DOC_SUMMARY = "{D5CDD502-2E9C-101B-9397-08002B2CF9AE}";
constexpr const char* VERSION = "{0CEF7D53-FA64-11D1-A203-0000F81FEDEE}";
constexpr const char* VOLUME = "{9B174B35-40FF-11D2-A27E-00C04FC30871}";
constexpr const char* PHOTO = "{14B81DA1-0135-4D31-96D9-6CBFC9671A99}";
constexpr const char* IMAGE = "{6444048F-4C8B-11D1-8B70-080036B11A03}";
constexpr const char* MUSIC = "{56A3372E-CE9C-11D2-9F0E-006097C686F6}";
constexpr const char* MEDIA = "{64440492-4C8B-11D1-8B70-080036B11A03}";
constexpr const char* AUDIO = "{64440490-4C8B-11D1-8B70-080036B11A03}";
constexpr const char* VIDEO = "{64440491-4C8B-11D1-8B70-080036B11A03}";

// A row in literal form. It holds plain pointers so that ROWS can be constexpr; TIndex copies them
// into descriptions that own their strings.
struct TRow {
  const char* Name;
  const char* Format;
  // An id has a meaning only together with its format: 4 is the item type text under STORAGE, the
  // authors under SUMMARY and the file version under VERSION.
  uint32_t Id;
  const char* Title;
  TPropertyType Type;
  TPropertyReaderKind Reader;
  bool AlsoExecutable;
};

using enum TPropertyType;
using enum TPropertyReaderKind;

// The order of the rows is the order in which All and GetProperties list them. A new row needs a
// key and a name, also when folded to lower case, that no earlier row has, because the maps keep
// the first entry and silently ignore a second. Readers write by these names, so a name missing
// here makes the value they write vanish. Audio and video rows carry prDocument because their
// reader is registered under that kind.
constexpr TRow ROWS[] = {
    // The file system: name, path, status and type, without opening the file.
    {"System.ItemNameDisplay", STORAGE, 10, "Name", ptString, prFileSystem, false},
    {"System.FileName", "{41CF5AE0-F75A-4806-BD87-59C7D9248EB9}", 100, "Filename", ptString, prFileSystem, false},
    {"System.FileExtension", "{E4F10A3C-49E6-405D-8288-A23BD4EEAA6C}", 100, "File extension", ptString,
     prFileSystem, false},
    {"System.ItemType", "{28636AA6-953D-11D2-B5D6-00C04FD918D0}", 11, "Item type", ptString, prFileSystem, false},
    {"System.ItemTypeText", STORAGE, 4, "Type", ptString, prFileSystem, false},
    {"System.MIMEType", "{0B63E350-9CCC-11D0-BCDB-00805FCCCE04}", 5, "MIME type", ptString, prFileSystem, false},
    {"System.Size", STORAGE, 12, "Size", ptSize, prFileSystem, false},
    {"System.DateModified", STORAGE, 14, "Date modified", ptDate, prFileSystem, false},
    {"System.DateCreated", STORAGE, 15, "Date created", ptDate, prFileSystem, false},
    {"System.DateAccessed", STORAGE, 16, "Date accessed", ptDate, prFileSystem, false},
    {"System.FileAttributes", STORAGE, 13, "Attributes", ptAttributes, prFileSystem, false},
    {"System.ItemFolderPathDisplay", "{E3E0584C-B788-4A5A-BB20-7F5A44C9ACDD}", 6, "Folder path", ptString,
     prFileSystem, false},
    {"System.ItemPathDisplay", "{E3E0584C-B788-4A5A-BB20-7F5A44C9ACDD}", 7, "Path", ptString, prFileSystem, false},
    {"System.FileOwner", "{9B174B34-40FF-11D2-A27E-00C04FC30871}", 4, "Owner", ptString, prFileSystem, false},
    {"System.Link.TargetParsingPath", "{B9B4B3FC-2B51-4A42-B5D8-324146AFCF25}", 2, "Target", ptString,
     prFileSystem, false},
    {"System.FreeSpace", VOLUME, 2, "Space free", ptSize, prVolume, false},
    {"System.Capacity", VOLUME, 3, "Total size", ptSize, prVolume, false},
    // Summary information of documents.
    {"System.Title", SUMMARY, 2, "Title", ptString, prDocument, false},
    {"System.Subject", SUMMARY, 3, "Subject", ptString, prDocument, false},
    {"System.Author", SUMMARY, 4, "Authors", ptStrings, prDocument, false},
    {"System.Keywords", SUMMARY, 5, "Tags", ptStrings, prDocument, false},
    {"System.Comment", SUMMARY, 6, "Comments", ptString, prDocument, false},
    {"System.Document.Template", SUMMARY, 7, "Template", ptString, prDocument, false},
    {"System.Document.LastAuthor", SUMMARY, 8, "Last saved by", ptString, prDocument, false},
    {"System.Document.RevisionNumber", SUMMARY, 9, "Revision number", ptString, prDocument, false},
    {"System.Document.DatePrinted", SUMMARY, 11, "Date last printed", ptDate, prDocument, false},
    {"System.Document.DateCreated", SUMMARY, 12, "Content created", ptDate, prDocument, false},
    {"System.Document.DateSaved", SUMMARY, 13, "Date last saved", ptDate, prDocument, false},
    {"System.Document.PageCount", SUMMARY, 14, "Pages", ptUInt32, prDocument, false},
    {"System.Document.WordCount", SUMMARY, 15, "Word count", ptUInt32, prDocument, false},
    {"System.Document.CharacterCount", SUMMARY, 16, "Character count", ptUInt32, prDocument, false},
    {"System.ApplicationName", SUMMARY, 18, "Program name", ptString, prDocument, false},
    // Document summary information.
    {"System.Category", DOC_SUMMARY, 2, "Categories", ptStrings, prDocument, false},
    {"System.Document.LineCount", DOC_SUMMARY, 5, "Lines", ptUInt32, prDocument, false},
    {"System.Document.ParagraphCount", DOC_SUMMARY, 6, "Paragraph count", ptUInt32, prDocument, false},
    {"System.Document.SlideCount", DOC_SUMMARY, 7, "Slides", ptUInt32, prDocument, false},
    {"System.Document.Manager", DOC_SUMMARY, 14, "Manager", ptString, prDocument, false},
    {"System.Company", DOC_SUMMARY, 15, "Company", ptString, prDocument, true},
    {"System.ContentStatus", DOC_SUMMARY, 27, "Content status", ptString, prDocument, false},
    {"System.Language", DOC_SUMMARY, 28, "Language", ptString, prDocument, false},
    {"System.Document.Version", DOC_SUMMARY, 29, "Version number", ptString, prDocument, false},
    // The version resource of executables.
    {"System.FileDescription", VERSION, 3, "File description", ptString, prExecutable, false},
    {"System.FileVersion", VERSION, 4, "File version", ptString, prExecutable, false},
    {"System.OriginalFileName", VERSION, 6, "Original filename", ptString, prExecutable, false},
    {"System.Software.ProductName", VERSION, 7, "Product name", ptString, prExecutable, false},
    {"System.Software.ProductVersion", VERSION, 8, "Product version", ptString, prExecutable, false},
    {"System.Copyright", "{64440492-4C8B-11D1-8B70-080036B11A03}", 11, "Copyright", ptString, prDocument, true},
    // Pictures: the camera's Exif data, and the picture's size.
    {"System.Photo.DateTaken", PHOTO, 36867, "Date taken", ptDate, prImage, false},
    {"System.Photo.CameraManufacturer", PHOTO, 271, "Camera maker", ptString, prImage, false},
    {"System.Photo.CameraModel", PHOTO, 272, "Camera model", ptString, prImage, false},
    {"System.Photo.ExposureTime", PHOTO, 33434, "Exposure time", ptString, prImage, false},
    {"System.Photo.FNumber", PHOTO, 33437, "F-stop", ptString, prImage, false},
    {"System.Photo.ISOSpeed", PHOTO, 34855, "ISO speed", ptUInt32, prImage, false},
    {"System.Photo.FocalLength", PHOTO, 37386, "Focal length", ptString, prImage, false},
    {"System.Photo.Orientation", PHOTO, 274, "Orientation", ptUInt32, prImage, false},
    {"System.Photo.Flash", PHOTO, 37385, "Flash mode", ptUInt32, prImage, false},
    {"System.Image.Dimensions", IMAGE, 13, "Dimensions", ptString, prImage, false},
    {"System.Image.HorizontalSize", IMAGE, 3, "Width", ptUInt32, prImage, false},
    {"System.Image.VerticalSize", IMAGE, 4, "Height", ptUInt32, prImage, false},
    {"System.Image.BitDepth", IMAGE, 7, "Bit depth", ptUInt32, prImage, false},
    {"System.GPS.Latitude", "{8727CFFF-4868-4EC6-AD5B-81B98521D1AB}", 100, "Latitude", ptString, prImage, false},
    {"System.GPS.Longitude", "{C4C4DBB2-B593-466B-BBDA-D03D27D5E43A}", 100, "Longitude", ptString, prImage,
     false},
    // Audio and video: their tags and what their streams are.
    {"System.Music.Artist", MUSIC, 2, "Contributing artists", ptStrings, prDocument, false},
    {"System.Music.AlbumArtist", MUSIC, 13, "Album artist", ptString, prDocument, false},
    {"System.Music.AlbumTitle", MUSIC, 4, "Album", ptString, prDocument, false},
    {"System.Music.TrackNumber", MUSIC, 7, "#", ptUInt32, prDocument, false},
    {"System.Music.Genre", MUSIC, 11, "Genre", ptStrings, prDocument, false},
    {"System.Music.Composer", MEDIA, 19, "Composers", ptStrings, prDocument, false},
    {"System.Media.Year", MUSIC, 5, "Year", ptUInt32, prDocument, false},
    {"System.Media.Duration", AUDIO, 3, "Length", ptDuration, prDocument, false},
    {"System.Audio.EncodingBitrate", AUDIO, 4, "Bit rate", ptUInt32, prDocument, false},
    {"System.Audio.SampleRate", AUDIO, 5, "Audio sample rate", ptUInt32, prDocument, false},
    {"System.Audio.ChannelCount", AUDIO, 7, "Channels", ptUInt32, prDocument, false},
    {"System.Video.FrameWidth", VIDEO, 3, "Frame width", ptUInt32, prDocument, false},
    {"System.Video.FrameHeight", VIDEO, 4, "Frame height", ptUInt32, prDocument, false},
};

// pFormat has to be a well-formed identifier, since the parsed result is dereferenced without a
// test. The callers here pass literals.
TPropertyKey Key(const char* pFormat, uint32_t pId) { return TPropertyKey{*TGuid::Parse(pFormat), pId}; }

// Hashes the id and the parts of the format, so that keys which share a format, as most rows do,
// still land in different buckets.
struct TKeyHash {
  size_t operator()(const TPropertyKey& pKey) const {
    // Ids are often small and close together, such as 2, 3 and 4. The multiplication spreads them
    // over the high bits before the format is mixed in; overflow just wraps, as the type is
    // unsigned.
    size_t lHash = pKey.pid * 0x9E3779B97F4A7C15ULL;
    // With a 64-bit size_t the three parts do not overlap: Data1 takes bits 0 to 31, Data2 bits 32
    // to 47 and Data3 bits 48 to 63. The casts come before the shifts, because the narrow fields
    // could not be shifted that far themselves.
    lHash ^= pKey.fmtid.Data1 + (size_t(pKey.fmtid.Data2) << 32) + (size_t(pKey.fmtid.Data3) << 48);
    // Multiplying before each addition makes the position of a byte count, not just its value.
    for (uint8_t lByte : pKey.fmtid.Data4) lHash = lHash * 31 + lByte;
    return lHash;
  }
};

// Changes only A to Z, so "System.GPS.Latitude" gives "system.gps.latitude". Bytes of 0x80 and
// above pass through unchanged, and the locale plays no part, as it would with std::tolower.
std::string LowerAscii(std::string_view pText) {
  std::string lLower(pText);
  for (char& c : lLower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lLower;
}

// Built once, on first use; a function-local static is safe to build from
// several threads.
struct TIndex {
  // Filled by the constructor and constant afterwards, so the pointers that Find and FindByName
  // hand out stay valid.
  std::vector<TPropertyDescription> All;
  // The maps store positions rather than pointers, because All may move its elements while it
  // still grows in the constructor.
  std::unordered_map<TPropertyKey, size_t, TKeyHash> ByKey;
  std::unordered_map<std::string, size_t> ByName;
  // Keys are names passed through LowerAscii; a lookup has to fold its own text the same way or it
  // finds nothing.
  std::unordered_map<std::string, size_t> ByFoldedName;

  TIndex() {
    for (const TRow& lRow : ROWS) {
      All.push_back(TPropertyDescription{lRow.Name, Key(lRow.Format, lRow.Id), lRow.Title, lRow.Type,
                                         lRow.Reader, lRow.AlsoExecutable});
      // Taken after push_back, so it is the position of the row just added: 0 for
      // System.ItemNameDisplay.
      size_t lIndex = All.size() - 1;
      ByKey.emplace(All.back().Key, lIndex);
      ByName.emplace(lRow.Name, lIndex);
      ByFoldedName.emplace(LowerAscii(lRow.Name), lIndex);
    }
  }
};

// ROWS is a compile-time constant, so this also works when it is called while other global objects
// are still being initialised.
const TIndex& Index() {
  static const TIndex sIndex;
  return sIndex;
}
}  // namespace

namespace TPropertyKeys {
// These keys repeat format and id pairs of the table and have to be changed together with their
// rows. They are parsed at run time during start-up, so the initialiser of a global in another
// source file cannot count on them being ready.
const TPropertyKey Title = Key(SUMMARY, 2);
const TPropertyKey Comment = Key(SUMMARY, 6);
const TPropertyKey Author = Key(SUMMARY, 4);
const TPropertyKey LastSaveDate = Key(SUMMARY, 13);
const TPropertyKey FileDescription = Key(VERSION, 3);
const TPropertyKey FileVersion = Key(VERSION, 4);
const TPropertyKey DocumentVersion = Key(DOC_SUMMARY, 29);
const TPropertyKey FreeSpace = Key(VOLUME, 2);
const TPropertyKey Capacity = Key(VOLUME, 3);
const TPropertyKey Size = Key(STORAGE, 12);
// No row has this key, so Find returns nullptr for it and a property store gives an empty value.
const TPropertyKey ItemInterface = Key("{A2D3665D-67FB-4EF0-BD8E-BB58150487DF}", 0x7FFFFFF3);
}  // namespace TPropertyKeys

const std::vector<TPropertyDescription>& TPropertyCatalogue::All() { return Index().All; }

// The caller does not own the result and must not free it.
const TPropertyDescription* TPropertyCatalogue::Find(const TPropertyKey& pKey) {
  const TIndex& lIndex = Index();
  auto lFound = lIndex.ByKey.find(pKey);
  return lFound == lIndex.ByKey.end() ? nullptr : &lIndex.All[lFound->second];
}

const TPropertyDescription* TPropertyCatalogue::FindByName(std::string_view pCanonicalName) {
  const TIndex& lIndex = Index();
  // The map is keyed by std::string without transparent lookup, so the view has to be copied
  // first.
  auto lExact = lIndex.ByName.find(std::string(pCanonicalName));
  if (lExact != lIndex.ByName.end()) return &lIndex.All[lExact->second];
  // Reached when the spelling differs from the row: "system.title" misses the exact map and is
  // found here. "Title" without its prefix is found in neither map.
  auto lFolded = lIndex.ByFoldedName.find(LowerAscii(pCanonicalName));
  return lFolded == lIndex.ByFoldedName.end() ? nullptr : &lIndex.All[lFolded->second];
}

// The result is a new list that the caller may change; neither source of the keys is affected.
TMetaDataArray TTarnShellColumnProvider::GetProperties() {
  TMetaDataArray lKeys;
  // Where the system has a property system, the list is the system's.
  if (TPropertySystem::IsPresent()) {
    for (const TPropertyKey& lKey : TPropertySystem::AllKeys()) lKeys.push_back(TShellColumnId{lKey});
    return lKeys;
  }
  // Without a property system each row gives one column id, in table order.
  for (const TPropertyDescription& lProperty : TPropertyCatalogue::All())
    lKeys.push_back(TShellColumnId{lProperty.Key});
  return lKeys;
}
