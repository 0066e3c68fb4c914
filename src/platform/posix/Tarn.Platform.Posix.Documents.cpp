// Document properties on Linux: compound files through libgsf, zipped XML
// packages through libzip and libxml2. The file is opened once; its first
// bytes tell which of the two it is, whatever its name.
#include <fcntl.h>
#include <gsf/gsf.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

#include "formats/Tarn.Formats.WordDocument.h"
#include "messages/Tarn.Debug.h"
#include "platform/Tarn.Platform.Documents.h"
#include "platform/Tarn.Platform.Types.h"
#include "platform/posix/Tarn.Platform.Posix.Readers.h"
#include "platform/posix/Tarn.Platform.Posix.h"

namespace {
// The most read from one part of a package: the parts read here are a few
// KiB in real documents.
constexpr zip_uint64_t MAX_PART_SIZE = 4u << 20;
constexpr unsigned char OLE2_MAGIC[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr unsigned char ZIP_MAGIC[4] = {'P', 'K', 3, 4};

// The length counts from the first to the last non-blank character, so "  ab " has start 2 and end
// 3 and gives 2 characters. A text of blanks alone must return early: there is no start position
// to cut from.
std::string Trimmed(std::string_view pText) {
  constexpr std::string_view BLANKS = " \t\r\n";
  size_t lStart = pText.find_first_not_of(BLANKS);
  if (lStart == std::string_view::npos) return std::string();
  return std::string(pText.substr(lStart, pText.find_last_not_of(BLANKS) - lStart + 1));
}

// A list written as one text ("Ann; Bob") as its entries.
void AppendSplit(std::vector<std::string>& pList, std::string_view pText) {
  // For "Ann; Bob" the first pass cuts at 3, adds "Ann" and leaves " Bob"; the second finds no
  // separator, takes the rest, trims it to "Bob" and returns. Empty entries, as in "a;;b", are
  // dropped, while duplicates stay. Entries go behind what the list already holds.
  for (;;) {
    size_t lEnd = pText.find(';');
    std::string lPart = Trimmed(pText.substr(0, lEnd));
    if (!lPart.empty()) pList.push_back(std::move(lPart));
    // This test has to come before the cut below: npos + 1 wraps to 0, nothing would be removed
    // and the loop would never end.
    if (lEnd == std::string_view::npos) return;
    pText.remove_prefix(lEnd + 1);
  }
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t pYear, unsigned pMonth, unsigned pDay) {
  // January and February count as the end of the year before, so that a leap day is the last day
  // of its counted year and needs no case of its own.
  pYear -= pMonth <= 2;
  // Division rounds toward zero, so negative years are shifted by 399 to round down: year -1,
  // which January of year 0 becomes, gives era -1 and year 399 of that era.
  const int64_t lEra = (pYear >= 0 ? pYear : pYear - 399) / 400;
  const unsigned lYearOfEra = static_cast<unsigned>(pYear - lEra * 400);
  // March is month 0 here and February month 11; (153 * m + 2) / 5 is the number of days before
  // month m, for example 31 for April (m = 1) and 337 for February. The -3 wraps as an unsigned
  // value, but the sum comes out right.
  const unsigned lDayOfYear = (153 * (pMonth + (pMonth > 2 ? -3 : 9)) + 2) / 5 + pDay - 1;
  const unsigned lDayOfEra = lYearOfEra * 365 + lYearOfEra / 4 - lYearOfEra / 100 + lDayOfYear;
  // An era of 400 years has 146097 days. Traced for 1970-01-01: year 1969, era 4, year of era 369,
  // day of year 306, day of era 135080; 584388 + 135080 - 719468 = 0.
  return lEra * 146097 + static_cast<int64_t>(lDayOfEra) - 719468;
}

// Takes exactly pCount digits off the front of pText. On failure pText is unchanged, but pValue
// may already have been overwritten, so callers must not rely on it then, except when the text was
// too short: that test comes before the first write.
bool ReadDigits(std::string_view& pText, size_t pCount, int& pValue) {
  if (pText.size() < pCount) return false;
  pValue = 0;
  for (size_t i = 0; i < pCount; ++i) {
    if (pText[i] < '0' || pText[i] > '9') return false;
    pValue = pValue * 10 + (pText[i] - '0');
  }
  pText.remove_prefix(pCount);
  return true;
}

// Removes the character only if it is next. The result serves both as a check for a required
// separator and as the test for an optional part.
bool Skip(std::string_view& pText, char pCharacter) {
  if (pText.empty() || pText.front() != pCharacter) return false;
  pText.remove_prefix(1);
  return true;
}

// A W3C date-time ("2024-03-05T10:20:30Z", "2024-03-05T10:20:30.5+01:00",
// "2024-03-05") as a file time; a time without a zone is taken as UTC. 0 when
// the text is no such date or lies before 1970.
uint64_t ParseW3CDate(std::string_view pText) {
  int lYear, lMonth, lDay, lHour = 0, lMinute = 0, lSecond = 0;
  // Each helper removes what it matched, so pText starts at the next unread character throughout
  // and the order of the calls is the grammar of the date.
  if (!ReadDigits(pText, 4, lYear) || !Skip(pText, '-') || !ReadDigits(pText, 2, lMonth) || !Skip(pText, '-') ||
      !ReadDigits(pText, 2, lDay))
    return 0;
  if (lMonth < 1 || lMonth > 12 || lDay < 1 || lDay > 31) return 0;
  int64_t lOffsetSeconds = 0;
  uint64_t lFraction = 0;  // 100-ns ticks
  if (Skip(pText, 'T')) {
    if (!ReadDigits(pText, 2, lHour) || !Skip(pText, ':') || !ReadDigits(pText, 2, lMinute)) return 0;
    // Seconds may be left out, as in "10:20", but a colon after the minutes must be followed by
    // two digits.
    if (Skip(pText, ':') && !ReadDigits(pText, 2, lSecond)) return 0;
    // Hour 24 and second 60 pass and are carried by the sum below: 24:00:00 becomes midnight of
    // the next day, and a leap second the first second of the next minute.
    if (lHour > 24 || lMinute > 59 || lSecond > 60) return 0;
    if (Skip(pText, '.') || Skip(pText, ',')) {
      // The first decimal is worth 1000000 ticks, so ".5" gives 5000000, half a second. After
      // seven digits the scale has reached 0 and further digits are read but add nothing.
      uint64_t lScale = 1000000;
      while (!pText.empty() && pText.front() >= '0' && pText.front() <= '9') {
        lFraction += static_cast<uint64_t>(pText.front() - '0') * lScale;
        lScale /= 10;
        pText.remove_prefix(1);
      }
    }
    // A "Z", or no zone at all, passes by here and leaves the offset at 0. Text left over after
    // the parts read here is not looked at.
    if (!pText.empty() && (pText.front() == '+' || pText.front() == '-')) {
      int lSign = pText.front() == '-' ? -1 : 1;
      pText.remove_prefix(1);
      int lZoneHours, lZoneMinutes = 0;
      if (!ReadDigits(pText, 2, lZoneHours)) return 0;
      // Colon and zone minutes are both optional, so their results are ignored: "+01:30", "+0130"
      // and "+01" are all taken. For "+01" the text is too short and lZoneMinutes keeps its 0.
      Skip(pText, ':');
      ReadDigits(pText, 2, lZoneMinutes);
      // The sign is kept apart from the hours so that it also holds for an offset such as
      // "-00:30", where the hours are 0.
      lOffsetSeconds = lSign * (lZoneHours * 3600 + lZoneMinutes * 60);
    }
  }
  // The offset is subtracted because local time runs ahead of UTC by it: 10:20:30+01:00 is
  // 09:20:30 UTC, and with -05:00 five hours are added.
  int64_t lSeconds = DaysFromCivil(lYear, static_cast<unsigned>(lMonth), static_cast<unsigned>(lDay)) * 86400 +
                     lHour * 3600 + lMinute * 60 + lSecond - lOffsetSeconds;
  // The first second of 1970 also gives 0, since 0 stands for "no date". The test must precede the
  // cast, which would turn a negative count into a huge one.
  if (lSeconds <= 0) return 0;
  return UNIX_EPOCH_AS_FILETIME + static_cast<uint64_t>(lSeconds) * 10000000 + lFraction;
}

std::optional<uint32_t> ParseCount(std::string_view pText) {
  std::string lText = Trimmed(pText);
  // UINT32_MAX has ten digits, so longer texts are refused, even those with leading zeros. Ten
  // digits cannot overflow the 64-bit sum, and the check after the loop refuses values such as
  // 4294967296.
  if (lText.empty() || lText.size() > 10) return std::nullopt;
  uint64_t lValue = 0;
  for (char c : lText) {
    if (c < '0' || c > '9') return std::nullopt;
    lValue = lValue * 10 + static_cast<uint64_t>(c - '0');
  }
  if (lValue > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(lValue);
}

// ---- compound files ----

std::once_flag sGsfInit;

// Numbers are turned into text as well, so a property that the library stores as an integer can
// still fill a text field. A value of another type gives an empty text, the same as a missing one.
std::string GValueText(const GValue* pValue) {
  if (!pValue) return std::string();
  if (G_VALUE_HOLDS_STRING(pValue)) {
    const char* lText = g_value_get_string(pValue);
    return lText ? Trimmed(lText) : std::string();
  }
  if (G_VALUE_HOLDS_INT(pValue)) return std::to_string(g_value_get_int(pValue));
  if (G_VALUE_HOLDS_UINT(pValue)) return std::to_string(g_value_get_uint(pValue));
  return std::string();
}

// The value returned still belongs to pMeta, so it may be used only while pMeta lives. The Lookup
// functions built on this one return or append copies.
const GValue* Lookup(GsfDocMetaData* pMeta, const char* pName) {
  GsfDocProp* lProperty = gsf_doc_meta_data_lookup(pMeta, pName);
  return lProperty ? gsf_doc_prop_get_val(lProperty) : nullptr;
}

std::string LookupText(GsfDocMetaData* pMeta, const char* pName) { return GValueText(Lookup(pMeta, pName)); }

void LookupList(GsfDocMetaData* pMeta, const char* pName, std::vector<std::string>& pList) {
  const GValue* lValue = Lookup(pMeta, pName);
  if (!lValue) return;
  // A property may be a vector of values or a single one. Both forms go through AppendSplit, so a
  // vector element that itself contains semicolons is split too.
  if (VAL_IS_GSF_DOCPROP_VECTOR(lValue)) {
    // The array form of the vector is newer than the library of this system.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GValueArray* lArray = gsf_value_get_docprop_varray(lValue);
    for (guint i = 0; lArray && i < lArray->n_values; ++i) AppendSplit(pList, GValueText(g_value_array_get_nth(lArray, i)));
    G_GNUC_END_IGNORE_DEPRECATIONS
    return;
  }
  AppendSplit(pList, GValueText(lValue));
}

uint64_t LookupDate(GsfDocMetaData* pMeta, const char* pName) {
  const GValue* lValue = Lookup(pMeta, pName);
  // The type is tested before the boxed pointer is cast: a property of this name holding another
  // type would otherwise be read as a GsfTimestamp.
  if (!lValue || !VAL_IS_GSF_TIMESTAMP(lValue)) return 0;
  auto* lStamp = static_cast<const GsfTimestamp*>(g_value_get_boxed(lValue));
  if (!lStamp || lStamp->timet == 0) return 0;
  return UNIX_EPOCH_AS_FILETIME + static_cast<uint64_t>(lStamp->timet) * 10000000;
}

// A count of 0 is returned as a value and differs from no count at all; ReadCompoundFile relies on
// this when it decides whether to fall back on the Word counts. Negative numbers count as missing.
std::optional<uint32_t> LookupCount(GsfDocMetaData* pMeta, const char* pName) {
  const GValue* lValue = Lookup(pMeta, pName);
  if (!lValue) return std::nullopt;
  if (G_VALUE_HOLDS_INT(lValue)) {
    int lCount = g_value_get_int(lValue);
    return lCount < 0 ? std::nullopt : std::optional<uint32_t>(static_cast<uint32_t>(lCount));
  }
  if (G_VALUE_HOLDS_UINT(lValue)) return g_value_get_uint(lValue);
  return std::nullopt;
}

// Reads one property-set stream of the compound file into pMeta.
bool ReadPropertySet(GsfInfile* pFile, const char* pStream, GsfDocMetaData* pMeta) {
  // The child stream is a reference of our own, released as soon as it has been read. A missing
  // stream and an unreadable one both give false; the caller goes on with the other streams either
  // way.
  GsfInput* lStream = gsf_infile_child_by_name(pFile, pStream);
  if (!lStream) return false;
  GError* lError = gsf_doc_meta_data_read_from_msole(pMeta, lStream);
  g_object_unref(lStream);
  if (lError) {
    g_error_free(lError);
    return false;
  }
  return true;
}

// A stream of the compound file read at offsets.
class TGsfByteSource : public IByteSource {
 public:
  // Only borrows the input: whoever creates the source must keep the input alive while the source
  // is in use and release it afterwards.
  explicit TGsfByteSource(GsfInput* pInput) : fInput(pInput) {}
  uint64_t Size() const override { return fInput ? static_cast<uint64_t>(gsf_input_size(fInput)) : 0; }
  bool ReadAt(uint64_t pOffset, void* pBuffer, size_t pLength) override {
    // Comparing with Size() - pOffset avoids the overflow that pOffset + pLength could have, and
    // the offset test before it keeps that difference from wrapping. With size 100 and offset 90,
    // a length of 10 passes and 20 is refused.
    if (!fInput || pOffset > Size() || pLength > Size() - pOffset) return false;
    if (pLength == 0) return true;
    // gsf_input_seek returns TRUE on failure, hence the negation. The read fills pBuffer itself;
    // only its null result matters.
    return !gsf_input_seek(fInput, static_cast<gsf_off_t>(pOffset), G_SEEK_SET) &&
           gsf_input_read(fInput, pLength, static_cast<guint8*>(pBuffer)) != nullptr;
  }

 private:
  GsfInput* fInput;
};

// The counts of a Word document's own properties, which Word and
// LibreOffice keep there and not always in the summary streams.
bool ReadWordCountsOf(GsfInfile* pFile, TWordCounts& pCounts) {
  // Two streams are needed in turn: WordDocument tells where the properties lie and which of the
  // two table streams has them, then that table is read. pCounts is left untouched whenever the
  // result is false.
  GsfInput* lDocument = gsf_infile_child_by_name(pFile, "WordDocument");
  if (!lDocument) return false;
  TGsfByteSource lDocumentSource(lDocument);
  std::optional<TWordDopPlace> lPlace = ReadWordDopPlace(lDocumentSource);
  g_object_unref(lDocument);
  if (!lPlace) return false;
  GsfInput* lTable = gsf_infile_child_by_name(pFile, lPlace->InTable1 ? "1Table" : "0Table");
  if (!lTable) return false;
  TGsfByteSource lTableSource(lTable);
  pCounts = ReadWordCounts(lTableSource, *lPlace);
  g_object_unref(lTable);
  return true;
}

void IgnoreMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

void PrintToDebugLog(const gchar* pText) {
  if (pText != nullptr) TDebug::Write(std::string("GLib: ") + pText);
}

void LogToDebugLog(const gchar* pDomain, GLogLevelFlags, const gchar* pMessage, gpointer) {
  TDebug::Write(std::string("GLib ") + (pDomain != nullptr ? pDomain : "") + ": " +
                (pMessage != nullptr ? pMessage : ""));
}

// Handles structured log messages, which arrive as key and value pairs in no assumed order. Only
// the two keys used here are read as text, as the value of another field may point to something
// else.
GLogWriterOutput WriteToDebugLog(GLogLevelFlags, const GLogField* pFields, gsize pCount, gpointer) {
  std::string lDomain, lMessage;
  for (gsize i = 0; i < pCount; ++i) {
    const std::string_view lKey = pFields[i].key;
    const auto* lValue = static_cast<const char*>(pFields[i].value);
    if (lValue == nullptr || (lKey != "GLIB_DOMAIN" && lKey != "MESSAGE")) continue;
    // A negative length marks a null-terminated value; otherwise the length counts the bytes, and
    // no terminator may be relied on.
    std::string lText = pFields[i].length < 0 ? std::string(lValue) : std::string(lValue, size_t(pFields[i].length));
    (lKey == "MESSAGE" ? lMessage : lDomain) = std::move(lText);
  }
  TDebug::Write("GLib " + lDomain + ": " + lMessage);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void TModuleReaders::RouteGLibOutput() {
  // GLib ends the process when its writer is set twice.
  static std::once_flag sOnce;
  // GLib has separate hooks for g_print, g_printerr, g_log and structured logging, so each is set.
  // A handler set for a single log domain, as ReadCompoundFile does for libgsf, still goes before
  // the default handler set here.
  std::call_once(sOnce, [] {
    g_set_print_handler(PrintToDebugLog);
    g_set_printerr_handler(PrintToDebugLog);
    g_log_set_default_handler(LogToDebugLog, nullptr);
    g_log_set_writer_func(WriteToDebugLog, nullptr, nullptr);
  });
}

namespace {
bool ReadCompoundFile(int pFd, const std::string& pPath, TDocumentProperties& pProperties) {
  // Library set-up and log handlers hold for the whole process, so they are done once; a second
  // thread arriving meanwhile waits until they are in place.
  std::call_once(sGsfInit, [] {
    gsf_init();
    // A damaged file leaves its fields empty; the library's warnings about
    // it would only clutter the error stream.
    for (const char* lDomain : {"libgsf", "libgsf:msole"})
      g_log_set_handler(lDomain, GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO |
                                                G_LOG_LEVEL_DEBUG | G_LOG_LEVEL_CRITICAL),
                        IgnoreMessage, nullptr);
  });
  // This function owns pFd from its first step. Ownership moves from the descriptor to the FILE
  // and then to the GsfInput, and each failure releases only the current owner: once fdopen has
  // succeeded, fclose also closes the descriptor.
  FILE* lStdio = fdopen(pFd, "rb");
  if (!lStdio) {
    close(pFd);
    return false;
  }
  // The input owns the stream from here on.
  GsfInput* lInput = gsf_input_stdio_new_FILE(pPath.c_str(), lStdio, FALSE);
  if (!lInput) {
    fclose(lStdio);
    return false;
  }
  GError* lError = nullptr;
  GsfInfile* lFile = gsf_infile_msole_new(lInput, &lError);
  // The compound file keeps its own reference to the input, so ours can go at once, whether or not
  // the open succeeded. Releasing lFile later then closes the stream too.
  g_object_unref(lInput);
  if (!lFile) {
    if (lError) g_error_free(lError);
    return false;
  }
  GsfDocMetaData* lMeta = gsf_doc_meta_data_new();
  // Both property sets go into the same lMeta, and neither is required. The leading byte 5 belongs
  // to the stream names; it is written in octal because a hexadecimal escape would swallow the D
  // of "Document" as another digit.
  bool lSummary = ReadPropertySet(lFile, "\005SummaryInformation", lMeta);
  bool lDocumentSummary = ReadPropertySet(lFile, "\005DocumentSummaryInformation", lMeta);
  TWordCounts lWordCounts;
  bool lWord = ReadWordCountsOf(lFile, lWordCounts);
  g_object_unref(lFile);

  // All lookups must come before lMeta is released, as the values they read belong to it. Text
  // fields are assigned outright here, while lists are appended to.
  pProperties.Title = LookupText(lMeta, GSF_META_NAME_TITLE);
  pProperties.Subject = LookupText(lMeta, GSF_META_NAME_SUBJECT);
  LookupList(lMeta, GSF_META_NAME_CREATOR, pProperties.Authors);
  LookupList(lMeta, GSF_META_NAME_KEYWORDS, pProperties.Keywords);
  pProperties.Comment = LookupText(lMeta, GSF_META_NAME_DESCRIPTION);
  pProperties.Template = LookupText(lMeta, GSF_META_NAME_TEMPLATE);
  pProperties.LastAuthor = LookupText(lMeta, GSF_META_NAME_LAST_SAVED_BY);
  pProperties.RevisionNumber = LookupText(lMeta, GSF_META_NAME_REVISION_COUNT);
  pProperties.DatePrinted = LookupDate(lMeta, GSF_META_NAME_LAST_PRINTED);
  pProperties.DateCreated = LookupDate(lMeta, GSF_META_NAME_DATE_CREATED);
  pProperties.DateSaved = LookupDate(lMeta, GSF_META_NAME_DATE_MODIFIED);
  pProperties.PageCount = LookupCount(lMeta, GSF_META_NAME_PAGE_COUNT);
  pProperties.WordCount = LookupCount(lMeta, GSF_META_NAME_WORD_COUNT);
  pProperties.CharacterCount = LookupCount(lMeta, GSF_META_NAME_CHARACTER_COUNT);
  pProperties.ApplicationName = LookupText(lMeta, GSF_META_NAME_GENERATOR);
  LookupList(lMeta, GSF_META_NAME_CATEGORY, pProperties.Categories);
  pProperties.LineCount = LookupCount(lMeta, GSF_META_NAME_LINE_COUNT);
  pProperties.ParagraphCount = LookupCount(lMeta, GSF_META_NAME_PARAGRAPH_COUNT);
  pProperties.SlideCount = LookupCount(lMeta, GSF_META_NAME_SLIDE_COUNT);
  pProperties.Manager = LookupText(lMeta, GSF_META_NAME_MANAGER);
  pProperties.Company = LookupText(lMeta, GSF_META_NAME_COMPANY);
  g_object_unref(lMeta);
  // The summary streams first; the document's own counts where they have none.
  if (!pProperties.PageCount) pProperties.PageCount = lWordCounts.Pages;
  if (!pProperties.WordCount) pProperties.WordCount = lWordCounts.Words;
  if (!pProperties.CharacterCount) pProperties.CharacterCount = lWordCounts.Characters;
  if (!pProperties.ParagraphCount) pProperties.ParagraphCount = lWordCounts.Paragraphs;
  if (!pProperties.LineCount) pProperties.LineCount = lWordCounts.Lines;
  // One readable source is enough for success. True does not mean that a field was filled.
  return lSummary || lDocumentSummary || lWord;
}

// ---- zipped XML packages ----

// The content of one part of the package, at most MAX_PART_SIZE bytes; empty
// when the part is missing, too large or damaged.
std::string ReadPart(zip_t* pArchive, const char* pName) {
  // Part names are matched without regard to case, so "docprops/Core.xml" is found as well.
  zip_int64_t lIndex = zip_name_locate(pArchive, pName, ZIP_FL_NOCASE);
  if (lIndex < 0) return std::string();
  zip_stat_t lStat;
  zip_stat_init(&lStat);
  if (zip_stat_index(pArchive, static_cast<zip_uint64_t>(lIndex), 0, &lStat) != 0) return std::string();
  // The size is meaningful only if its flag is set. This test merely spares the unpacking; the cap
  // itself is enforced in the loop.
  if ((lStat.valid & ZIP_STAT_SIZE) && lStat.size > MAX_PART_SIZE) return std::string();
  zip_file_t* lFile = zip_fopen_index(pArchive, static_cast<zip_uint64_t>(lIndex), 0);
  if (!lFile) return std::string();
  // The stated size may lie: read no more than the cap, whatever it says.
  std::string lContent;
  char lBuffer[16384];
  bool lFailed = false;
  for (;;) {
    zip_int64_t lRead = zip_fread(lFile, lBuffer, sizeof lBuffer);
    if (lRead < 0) {
      lFailed = true;
      break;
    }
    if (lRead == 0) break;
    // Checked before appending, so lContent never exceeds the cap. Exactly 4194304 bytes are
    // accepted, one more makes the part fail.
    if (lContent.size() + static_cast<size_t>(lRead) > MAX_PART_SIZE) {
      lFailed = true;
      break;
    }
    lContent.append(lBuffer, static_cast<size_t>(lRead));
  }
  zip_fclose(lFile);
  // What was read before a failure is thrown away, so the parser never gets a part cut off in the
  // middle.
  return lFailed ? std::string() : lContent;
}

std::once_flag sXmlInit;

// A parsed part, or nullptr. Parts with a document type declaration are not
// parsed at all: the parts read here never have one, and entity declarations
// are how a hostile part would make a small text expand without end.
// Nothing is fetched from the network.
xmlDocPtr ParseXml(const std::string& pContent) {
  // The search covers the whole text, so a part that has one of these strings merely inside a
  // comment is refused too. An empty text, which is how ReadPart reports failure, ends here as
  // well.
  if (pContent.empty() || pContent.find("<!DOCTYPE") != std::string::npos ||
      pContent.find("<!ENTITY") != std::string::npos)
    return nullptr;
  std::call_once(sXmlInit, [] { xmlInitParser(); });
  // The cast to int cannot overflow because ReadPart caps the content at 4 MiB. The caller must
  // free the document with xmlFreeDoc.
  return xmlReadMemory(pContent.data(), static_cast<int>(pContent.size()), "part.xml", nullptr,
                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA);
}

// Compares the namespace address and not the prefix, since a document may bind any prefix to it.
// An element without a namespace matches only an empty pNamespace.
bool HasName(xmlNodePtr pNode, const char* pNamespace, const char* pName) {
  if (pNode->type != XML_ELEMENT_NODE || std::strcmp(reinterpret_cast<const char*>(pNode->name), pName) != 0)
    return false;
  const char* lNamespace = pNode->ns && pNode->ns->href ? reinterpret_cast<const char*>(pNode->ns->href) : "";
  return std::strcmp(lNamespace, pNamespace) == 0;
}

// The element's own text: its text children, without expanding anything.
std::string NodeText(xmlNodePtr pNode) {
  std::string lText;
  // Only direct children count: <a>x<b>y</b>z</a> gives "xz". Entity references are skipped, not
  // resolved.
  for (xmlNodePtr lChild = pNode->children; lChild; lChild = lChild->next)
    if ((lChild->type == XML_TEXT_NODE || lChild->type == XML_CDATA_SECTION_NODE) && lChild->content)
      lText += reinterpret_cast<const char*>(lChild->content);
  return Trimmed(lText);
}

std::string Attribute(xmlNodePtr pNode, const char* pNamespace, const char* pName) {
  // xmlGetNsProp returns a newly allocated string, which must be released with xmlFree after it
  // has been copied. A missing attribute looks the same as an empty one to the callers.
  xmlChar* lValue = xmlGetNsProp(pNode, reinterpret_cast<const xmlChar*>(pName),
                                 reinterpret_cast<const xmlChar*>(pNamespace));
  if (!lValue) return std::string();
  std::string lText = Trimmed(reinterpret_cast<const char*>(lValue));
  xmlFree(lValue);
  return lText;
}

constexpr const char* NS_DC = "http://purl.org/dc/elements/1.1/";
constexpr const char* NS_DCTERMS = "http://purl.org/dc/terms/";
constexpr const char* NS_CORE = "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
constexpr const char* NS_APP = "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";
constexpr const char* NS_OFFICE = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr const char* NS_META = "urn:oasis:names:tc:opendocument:xmlns:meta:1.0";
constexpr const char* NS_XLINK = "http://www.w3.org/1999/xlink";

// The first non-empty text wins: an empty element does not block a later one, and a later part of
// the package does not replace what an earlier one set.
void SetIfEmpty(std::string& pField, std::string pText) {
  if (pField.empty()) pField = std::move(pText);
}

// docProps/core.xml: the package's Dublin Core properties.
void ReadCoreProperties(xmlDocPtr pDocument, TDocumentProperties& pProperties) {
  xmlNodePtr lRoot = xmlDocGetRootElement(pDocument);
  if (!lRoot || !HasName(lRoot, NS_CORE, "coreProperties")) return;
  // Elements may come in any order. Texts keep the first non-empty value and lists grow, but dates
  // are simply assigned: if one is repeated, the last counts, and an unreadable one sets the field
  // to 0.
  for (xmlNodePtr lNode = lRoot->children; lNode; lNode = lNode->next) {
    if (lNode->type != XML_ELEMENT_NODE) continue;
    if (HasName(lNode, NS_DC, "title")) SetIfEmpty(pProperties.Title, NodeText(lNode));
    else if (HasName(lNode, NS_DC, "subject")) SetIfEmpty(pProperties.Subject, NodeText(lNode));
    else if (HasName(lNode, NS_DC, "creator")) AppendSplit(pProperties.Authors, NodeText(lNode));
    else if (HasName(lNode, NS_CORE, "keywords")) AppendSplit(pProperties.Keywords, NodeText(lNode));
    else if (HasName(lNode, NS_DC, "description")) SetIfEmpty(pProperties.Comment, NodeText(lNode));
    else if (HasName(lNode, NS_CORE, "category")) AppendSplit(pProperties.Categories, NodeText(lNode));
    else if (HasName(lNode, NS_CORE, "lastModifiedBy")) SetIfEmpty(pProperties.LastAuthor, NodeText(lNode));
    else if (HasName(lNode, NS_CORE, "revision")) SetIfEmpty(pProperties.RevisionNumber, NodeText(lNode));
    else if (HasName(lNode, NS_CORE, "contentStatus")) SetIfEmpty(pProperties.ContentStatus, NodeText(lNode));
    else if (HasName(lNode, NS_CORE, "version")) SetIfEmpty(pProperties.Version, NodeText(lNode));
    else if (HasName(lNode, NS_DC, "language")) SetIfEmpty(pProperties.Language, NodeText(lNode));
    else if (HasName(lNode, NS_DCTERMS, "created")) pProperties.DateCreated = ParseW3CDate(NodeText(lNode));
    else if (HasName(lNode, NS_DCTERMS, "modified")) pProperties.DateSaved = ParseW3CDate(NodeText(lNode));
    else if (HasName(lNode, NS_CORE, "lastPrinted")) pProperties.DatePrinted = ParseW3CDate(NodeText(lNode));
  }
}

// docProps/app.xml: what the application counted and who it was made for.
void ReadApplicationProperties(xmlDocPtr pDocument, TDocumentProperties& pProperties) {
  xmlNodePtr lRoot = xmlDocGetRootElement(pDocument);
  if (!lRoot || !HasName(lRoot, NS_APP, "Properties")) return;
  for (xmlNodePtr lNode = lRoot->children; lNode; lNode = lNode->next) {
    if (lNode->type != XML_ELEMENT_NODE) continue;
    // Texts go through SetIfEmpty, counts are assigned directly: an element whose text is no valid
    // count clears the field to "no value" instead of leaving an earlier number.
    if (HasName(lNode, NS_APP, "Application")) SetIfEmpty(pProperties.ApplicationName, NodeText(lNode));
    else if (HasName(lNode, NS_APP, "Company")) SetIfEmpty(pProperties.Company, NodeText(lNode));
    else if (HasName(lNode, NS_APP, "Manager")) SetIfEmpty(pProperties.Manager, NodeText(lNode));
    else if (HasName(lNode, NS_APP, "Template")) SetIfEmpty(pProperties.Template, NodeText(lNode));
    else if (HasName(lNode, NS_APP, "Pages")) pProperties.PageCount = ParseCount(NodeText(lNode));
    else if (HasName(lNode, NS_APP, "Words")) pProperties.WordCount = ParseCount(NodeText(lNode));
    else if (HasName(lNode, NS_APP, "Characters")) pProperties.CharacterCount = ParseCount(NodeText(lNode));
    else if (HasName(lNode, NS_APP, "Lines")) pProperties.LineCount = ParseCount(NodeText(lNode));
    else if (HasName(lNode, NS_APP, "Paragraphs")) pProperties.ParagraphCount = ParseCount(NodeText(lNode));
    else if (HasName(lNode, NS_APP, "Slides")) pProperties.SlideCount = ParseCount(NodeText(lNode));
  }
}

// meta.xml of OpenDocument files. The initial creator is the author, the
// creator the one who saved last.
void ReadOpenDocumentMeta(xmlDocPtr pDocument, TDocumentProperties& pProperties) {
  xmlNodePtr lRoot = xmlDocGetRootElement(pDocument);
  if (!lRoot || !HasName(lRoot, NS_OFFICE, "document-meta")) return;
  xmlNodePtr lMeta = nullptr;
  // Stops at the first office:meta element; the properties are children of that element, not of
  // the root.
  for (xmlNodePtr lNode = lRoot->children; lNode && !lMeta; lNode = lNode->next)
    if (HasName(lNode, NS_OFFICE, "meta")) lMeta = lNode;
  if (!lMeta) return;
  for (xmlNodePtr lNode = lMeta->children; lNode; lNode = lNode->next) {
    if (lNode->type != XML_ELEMENT_NODE) continue;
    if (HasName(lNode, NS_DC, "title")) SetIfEmpty(pProperties.Title, NodeText(lNode));
    else if (HasName(lNode, NS_DC, "subject")) SetIfEmpty(pProperties.Subject, NodeText(lNode));
    else if (HasName(lNode, NS_DC, "description")) SetIfEmpty(pProperties.Comment, NodeText(lNode));
    else if (HasName(lNode, NS_DC, "language")) SetIfEmpty(pProperties.Language, NodeText(lNode));
    else if (HasName(lNode, NS_META, "initial-creator")) AppendSplit(pProperties.Authors, NodeText(lNode));
    else if (HasName(lNode, NS_DC, "creator")) SetIfEmpty(pProperties.LastAuthor, NodeText(lNode));
    else if (HasName(lNode, NS_META, "keyword")) AppendSplit(pProperties.Keywords, NodeText(lNode));
    else if (HasName(lNode, NS_META, "editing-cycles")) SetIfEmpty(pProperties.RevisionNumber, NodeText(lNode));
    else if (HasName(lNode, NS_META, "generator")) SetIfEmpty(pProperties.ApplicationName, NodeText(lNode));
    else if (HasName(lNode, NS_META, "creation-date")) pProperties.DateCreated = ParseW3CDate(NodeText(lNode));
    else if (HasName(lNode, NS_DC, "date")) pProperties.DateSaved = ParseW3CDate(NodeText(lNode));
    else if (HasName(lNode, NS_META, "print-date")) pProperties.DatePrinted = ParseW3CDate(NodeText(lNode));
    else if (HasName(lNode, NS_META, "template")) SetIfEmpty(pProperties.Template, Attribute(lNode, NS_XLINK, "title"));
    else if (HasName(lNode, NS_META, "document-statistic")) {
      // The statistics are attributes of a single element. One that is absent arrives as an empty
      // text, which ParseCount turns into "no value" and not into 0.
      pProperties.PageCount = ParseCount(Attribute(lNode, NS_META, "page-count"));
      pProperties.WordCount = ParseCount(Attribute(lNode, NS_META, "word-count"));
      pProperties.CharacterCount = ParseCount(Attribute(lNode, NS_META, "character-count"));
      pProperties.ParagraphCount = ParseCount(Attribute(lNode, NS_META, "paragraph-count"));
    }
  }
}

// Reads, parses, hands the tree to pReader and frees it, so a reader must copy what it keeps. True
// means that the part was well-formed XML; the reader may still have found an unexpected root and
// set nothing.
bool ReadPackagePart(zip_t* pArchive, const char* pName, void (*pReader)(xmlDocPtr, TDocumentProperties&),
                     TDocumentProperties& pProperties) {
  xmlDocPtr lDocument = ParseXml(ReadPart(pArchive, pName));
  if (!lDocument) return false;
  pReader(lDocument, pProperties);
  xmlFreeDoc(lDocument);
  return true;
}

bool ReadPackage(int pFd, TDocumentProperties& pProperties) {
  int lError = 0;
  zip_t* lArchive = zip_fdopen(pFd, ZIP_RDONLY, &lError);
  if (!lArchive) {
    close(pFd);  // zip_fdopen keeps the descriptor only on success
    return false;
  }
  bool lRead = ReadPackagePart(lArchive, "docProps/core.xml", ReadCoreProperties, pProperties);
  // The call stands before "|| lRead" on purpose: the other way round, a part already read would
  // short-circuit the expression and the remaining parts would be skipped. A package needs only
  // one of the three parts to succeed.
  lRead = ReadPackagePart(lArchive, "docProps/app.xml", ReadApplicationProperties, pProperties) || lRead;
  lRead = ReadPackagePart(lArchive, "meta.xml", ReadOpenDocumentMeta, pProperties) || lRead;
  // Nothing was changed, so the archive is discarded, which frees it without trying to write.
  zip_discard(lArchive);
  return lRead;
}

// pread leaves the file position alone, so the library that takes the descriptor over still starts
// at byte 0. Short reads are continued and interrupted ones repeated; a file that ends before
// pLength bytes gives false.
bool ReadPrefix(int pFd, unsigned char* pBuffer, size_t pLength) {
  size_t lDone = 0;
  while (lDone < pLength) {
    ssize_t lRead = pread(pFd, pBuffer + lDone, pLength - lDone, static_cast<off_t>(lDone));
    if (lRead < 0 && errno == EINTR) continue;
    if (lRead <= 0) return false;
    lDone += static_cast<size_t>(lRead);
  }
  return true;
}
}  // namespace

// Expects a fresh pProperties: the lists are appended to, and the package readers keep texts that
// are already set. The descriptor is closed here only if neither format matches or the prefix
// cannot be read; otherwise the chosen reader owns it, even when it fails.
bool TModuleReaders::ReadDocument(const std::string& pPath, TDocumentProperties& pProperties) {
  int64_t lSize = 0;
  TOSError lError;
  int lFd = OpenRegularFileForReading(pPath, lSize, lError);
  if (lFd < 0) return false;
  unsigned char lMagic[8];
  if (!ReadPrefix(lFd, lMagic, sizeof lMagic)) {
    close(lFd);
    return false;
  }
  // Blocking reads from here on; the libraries take the descriptor over.
  fcntl(lFd, F_SETFL, fcntl(lFd, F_GETFL) & ~O_NONBLOCK);
  // Each signature is compared over its own length, 8 bytes or 4, but ReadPrefix has asked for 8
  // in both cases, so a shorter file is refused before this point.
  if (std::memcmp(lMagic, OLE2_MAGIC, sizeof OLE2_MAGIC) == 0) return ReadCompoundFile(lFd, pPath, pProperties);
  if (std::memcmp(lMagic, ZIP_MAGIC, sizeof ZIP_MAGIC) == 0) return ReadPackage(lFd, pProperties);
  close(lFd);
  return false;
}
