/*
 * Writes small document files for tests: compound files with property sets through libgsf,
 * zip-based office packages through libzip, and copies cut short. The XML helpers wrap a caller's
 * elements in a root with its namespaces; the result is passed to a package writer, which gathers
 * the parts in a map and leaves the archive to WriteZipArchive. Files that cannot be created are
 * reported by exception in the compound and zip writers.
 */
#include "support/Tarn.DocumentFixture.h"

#include <gsf/gsf.h>
#include <zip.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "support/Tarn.TestSupport.h"

namespace {
// Empty text leaves the property out altogether. The insert takes ownership of both name and
// value, so the name is duplicated and the value lives on the heap; a literal or a local would be
// freed wrongly.
void InsertString(GsfDocMetaData* pMeta, const char* pName, const std::string& pText) {
  if (pText.empty()) return;
  // g_value_init needs a zero-filled value, hence g_new0.
  GValue* lValue = g_new0(GValue, 1);
  g_value_init(lValue, G_TYPE_STRING);
  g_value_set_string(lValue, pText.c_str());
  gsf_doc_meta_data_insert(pMeta, g_strdup(pName), lValue);
}

// A negative number means the property is absent, so a count of 0 is still written.
void InsertInt(GsfDocMetaData* pMeta, const char* pName, int pNumber) {
  if (pNumber < 0) return;
  GValue* lValue = g_new0(GValue, 1);
  g_value_init(lValue, G_TYPE_INT);
  g_value_set_int(lValue, pNumber);
  gsf_doc_meta_data_insert(pMeta, g_strdup(pName), lValue);
}

// Zero means no date, so the epoch itself cannot be stored.
void InsertDate(GsfDocMetaData* pMeta, const char* pName, long long pSeconds) {
  if (pSeconds == 0) return;
  GsfTimestamp* lStamp = gsf_timestamp_new();
  gsf_timestamp_set_time(lStamp, static_cast<guint64>(pSeconds));
  GValue* lValue = g_new0(GValue, 1);
  g_value_init(lValue, GSF_TIMESTAMP_TYPE);
  // Hands the stamp over to the value. Setting it instead would store a copy and leave this one to
  // be freed here.
  g_value_take_boxed(lValue, lStamp);
  gsf_doc_meta_data_insert(pMeta, g_strdup(pName), lValue);
}

// The flag selects which of the two property sets is written from the same metadata. The stream
// name must start with a control character, which the error text skips: "\005SummaryInformation"
// is reported as "SummaryInformation".
void WritePropertySet(GsfOutfile* pFile, const char* pStream, GsfDocMetaData* pMeta, bool pDocumentSummary) {
  GsfOutput* lStream = gsf_outfile_new_child(pFile, pStream, FALSE);
  if (!lStream || !gsf_doc_meta_data_write_to_msole(pMeta, lStream, pDocumentSummary))
    throw std::runtime_error(std::string("cannot write ") + (pStream + 1));
  gsf_output_close(lStream);
  g_object_unref(lStream);
}
}  // namespace

void WriteCompoundDocument(const std::string& pPath, const TCompoundFixture& pProperties) {
  static std::once_flag sInit;
  // The library is set up once per process, even if several threads write fixtures.
  std::call_once(sInit, [] { gsf_init(); });
  GError* lError = nullptr;
  GsfOutput* lSink = gsf_output_stdio_new(pPath.c_str(), &lError);
  if (!lSink) throw std::runtime_error("cannot create " + pPath);
  GsfOutfile* lFile = gsf_outfile_msole_new(lSink);
  // The compound file holds its own reference to the sink, so this one can go.
  g_object_unref(lSink);

  GsfDocMetaData* lMeta = gsf_doc_meta_data_new();
  InsertString(lMeta, GSF_META_NAME_TITLE, pProperties.Title);
  InsertString(lMeta, GSF_META_NAME_SUBJECT, pProperties.Subject);
  InsertString(lMeta, GSF_META_NAME_CREATOR, pProperties.Author);
  InsertString(lMeta, GSF_META_NAME_KEYWORDS, pProperties.Keywords);
  InsertString(lMeta, GSF_META_NAME_DESCRIPTION, pProperties.Comment);
  InsertString(lMeta, GSF_META_NAME_LAST_SAVED_BY, pProperties.LastAuthor);
  InsertString(lMeta, GSF_META_NAME_REVISION_COUNT, pProperties.RevisionNumber);
  InsertString(lMeta, GSF_META_NAME_GENERATOR, pProperties.ApplicationName);
  InsertDate(lMeta, GSF_META_NAME_DATE_CREATED, pProperties.DateCreated);
  InsertDate(lMeta, GSF_META_NAME_DATE_MODIFIED, pProperties.DateSaved);
  InsertInt(lMeta, GSF_META_NAME_PAGE_COUNT, pProperties.PageCount);
  InsertInt(lMeta, GSF_META_NAME_WORD_COUNT, pProperties.WordCount);
  InsertString(lMeta, GSF_META_NAME_CATEGORY, pProperties.Category);
  InsertString(lMeta, GSF_META_NAME_COMPANY, pProperties.Company);
  InsertString(lMeta, GSF_META_NAME_MANAGER, pProperties.Manager);
  // The octal escape ends after three digits. A hex escape would take in the D of the second
  // stream's name as another digit.
  WritePropertySet(lFile, "\005SummaryInformation", lMeta, false);
  WritePropertySet(lFile, "\005DocumentSummaryInformation", lMeta, true);
  g_object_unref(lMeta);

  // Four bytes stand in for the body: the stream is there by name, but holds no real text.
  GsfOutput* lBody = gsf_outfile_new_child(lFile, "WordDocument", FALSE);
  gsf_output_write(lBody, 4, reinterpret_cast<const guint8*>("body"));
  gsf_output_close(lBody);
  g_object_unref(lBody);
  // The container is closed after its streams, since its directory of streams is written at this
  // point.
  gsf_output_close(GSF_OUTPUT(lFile));
  g_object_unref(lFile);
}

// An existing file at the path is replaced, not added to. Entries are added in the map's order,
// sorted by name, whatever order the caller listed them in.
void WriteZipArchive(const std::string& pPath, const std::map<std::string, std::string>& pEntries) {
  int lError = 0;
  zip_t* lArchive = zip_open(pPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &lError);
  if (!lArchive) throw std::runtime_error("cannot create " + pPath);
  for (const auto& [lName, lContent] : pEntries) {
    // The final 0 tells libzip not to free the buffer, which stays the property of pEntries.
    zip_source_t* lSource = zip_source_buffer(lArchive, lContent.data(), lContent.size(), 0);
    if (!lSource || zip_file_add(lArchive, lName.c_str(), lSource, ZIP_FL_ENC_UTF_8) < 0) {
      // The archive owns the source only after a successful add, so it is freed here; freeing null
      // does nothing. Discarding drops the archive without writing it.
      zip_source_free(lSource);
      zip_discard(lArchive);
      throw std::runtime_error("cannot add " + lName);
    }
  }
  // The buffers are read here, while pEntries still holds them.
  if (zip_close(lArchive) != 0) throw std::runtime_error("cannot write " + pPath);
}

// The elements go in unescaped, so the caller must escape text such as "&" and keep to the
// prefixes declared here.
std::string CorePropertiesXml(const std::string& pCoreElements) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<cp:coreProperties "
         "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
         "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">" +
         pCoreElements + "</cp:coreProperties>";
}

// The main namespace is the default one, so elements are passed without a prefix; only variant
// types need "vt:".
std::string AppPropertiesXml(const std::string& pAppElements) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
         "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">" +
         pAppElements + "</Properties>";
}

void WriteOfficePackage(const std::string& pPath, const std::string& pCoreXml, const std::string& pAppXml) {
  std::map<std::string, std::string> lEntries = {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\"?><Types "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
      {"word/document.xml", "<?xml version=\"1.0\"?><w:document "
                            "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>"},
  };
  // Empty XML leaves the part out of the package. For a part that is present but has no
  // properties, pass CorePropertiesXml(""), which still returns a root element.
  if (!pCoreXml.empty()) lEntries["docProps/core.xml"] = pCoreXml;
  if (!pAppXml.empty()) lEntries["docProps/app.xml"] = pAppXml;
  WriteZipArchive(pPath, lEntries);
}

std::string OpenDocumentMetaXml(const std::string& pMetaElements) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<office:document-meta xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:xlink=\"http://www.w3.org/1999/xlink\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
         "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" office:version=\"1.3\">"
         "<office:meta>" +
         pMetaElements + "</office:meta></office:document-meta>";
}

// Unlike the office package, meta.xml is always added, even with empty content.
void WriteOpenDocument(const std::string& pPath, const std::string& pMetaXml) {
  WriteZipArchive(pPath, {{"mimetype", "application/vnd.oasis.opendocument.text"},
                          {"meta.xml", pMetaXml},
                          {"content.xml", "<?xml version=\"1.0\"?><office:document-content "
                                          "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"/>"}});
}

// A length beyond the end copies the whole file, and 0 gives an empty one. A source that cannot be
// opened reads as empty, without an error.
void WriteTruncatedCopy(const std::string& pSource, const std::string& pTarget, size_t pLength) {
  std::ifstream lIn(pSource, std::ios::binary);
  std::string lContent((std::istreambuf_iterator<char>(lIn)), std::istreambuf_iterator<char>());
  WriteFile(pTarget, lContent.substr(0, pLength));
}
