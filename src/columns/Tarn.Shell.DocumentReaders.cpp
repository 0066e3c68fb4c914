/*
 * Turns the details stored inside office documents and PDFs into named property values. A reader
 * is chosen by extension through Accepts; its Read then has TDocumentInfo fill a fresh
 * TDocumentProperties and copies the fields into the caller's TPropertyValues. Both readers use
 * the same property names for the same fields, so a value is found under one name whichever kind
 * of file it came from. They differ on failure: the document reader copies whatever was filled in,
 * while the PDF reader copies nothing.
 */
#include "columns/Tarn.Shell.DocumentReaders.h"

#include <climits>
#include <string_view>

#include "patterns/Tarn.PathUtils.h"
#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Platform.Documents.h"

namespace {
// Compound files, Office Open XML packages and OpenDocument files.
constexpr std::string_view DOCUMENT_EXTENSIONS[] = {
    ".doc",  ".dot",  ".xls",  ".xlt",  ".xla",  ".ppt",  ".pot",  ".pps",  ".msi",  ".msg",  ".mpp",
    ".vsd",  ".vss",  ".vst",  ".pub",  ".docx", ".docm", ".dotx", ".dotm", ".xlsx", ".xlsm", ".xlsb",
    ".xltx", ".xltm", ".xlam", ".pptx", ".pptm", ".potx", ".potm", ".ppsx", ".ppsm", ".vsdx", ".thmx",
    ".odt",  ".ods",  ".odp",  ".odg",  ".odm",  ".ott",  ".ots",  ".otp",
};

// A time of 0 means that the document gave no date; the property is then left unset instead of
// being stored as a zero date.
void SetDate(TPropertyValues& pValues, const char* pName, uint64_t pFileTime) {
  if (pFileTime != 0) SetPropertyNumber(pValues, pName, pFileTime);
}

// Holds no state: what is read lives in a local of Read, so nothing carries over from one file to
// the next.
class TDocumentPropertyReader : public IPropertyReader {
 public:
  bool Accepts(const std::string& pPath) override { return IsPropertyDocumentName(pPath); }

  void Read(const std::string& pPath, TPropertyValues& pValues) override {
    TDocumentProperties lDocument;
    // A damaged document still gives what could be read before the damage.
    TDocumentInfo::Read(pPath, lDocument);
    SetPropertyText(pValues, "System.Title", lDocument.Title);
    SetPropertyText(pValues, "System.Subject", lDocument.Subject);
    // Authors, like keywords and categories, can be several, so they go through the list setter
    // and not the single-text one.
    SetPropertyTexts(pValues, "System.Author", lDocument.Authors);
    SetPropertyTexts(pValues, "System.Keywords", lDocument.Keywords);
    SetPropertyText(pValues, "System.Comment", lDocument.Comment);
    SetPropertyText(pValues, "System.Document.Template", lDocument.Template);
    SetPropertyText(pValues, "System.Document.LastAuthor", lDocument.LastAuthor);
    SetPropertyText(pValues, "System.Document.RevisionNumber", lDocument.RevisionNumber);
    SetDate(pValues, "System.Document.DatePrinted", lDocument.DatePrinted);
    SetDate(pValues, "System.Document.DateCreated", lDocument.DateCreated);
    SetDate(pValues, "System.Document.DateSaved", lDocument.DateSaved);
    // Unlike the dates, the counts are handed over without a test for 0 here.
    SetPropertyNumber(pValues, "System.Document.PageCount", lDocument.PageCount);
    SetPropertyNumber(pValues, "System.Document.WordCount", lDocument.WordCount);
    SetPropertyNumber(pValues, "System.Document.CharacterCount", lDocument.CharacterCount);
    SetPropertyText(pValues, "System.ApplicationName", lDocument.ApplicationName);
    SetPropertyTexts(pValues, "System.Category", lDocument.Categories);
    SetPropertyNumber(pValues, "System.Document.LineCount", lDocument.LineCount);
    SetPropertyNumber(pValues, "System.Document.ParagraphCount", lDocument.ParagraphCount);
    SetPropertyNumber(pValues, "System.Document.SlideCount", lDocument.SlideCount);
    SetPropertyText(pValues, "System.Document.Manager", lDocument.Manager);
    SetPropertyText(pValues, "System.Company", lDocument.Company);
    SetPropertyText(pValues, "System.ContentStatus", lDocument.ContentStatus);
    SetPropertyText(pValues, "System.Language", lDocument.Language);
    SetPropertyText(pValues, "System.Document.Version", lDocument.Version);
  }
};

// PDFs: their Info dictionary and page count.
class TPdfPropertyReader : public IPropertyReader {
 public:
  // The file name is cut out first, so that a dot in a folder name, as in "old.pdf/readme", is not
  // taken for the extension.
  bool Accepts(const std::string& pPath) override {
    return SameTextAscii(TPath::ExtractFileExtension(TPath::ExtractFileName(pPath), INT_MAX), ".pdf");
  }

  void Read(const std::string& pPath, TPropertyValues& pValues) override {
    TDocumentProperties lDocument;
    // Here the result decides: when ReadPdf fails, pValues stays as it was, even if some fields
    // had been filled in.
    if (!TDocumentInfo::ReadPdf(pPath, lDocument)) return;
    SetPropertyText(pValues, "System.Title", lDocument.Title);
    SetPropertyText(pValues, "System.Subject", lDocument.Subject);
    SetPropertyTexts(pValues, "System.Author", lDocument.Authors);
    SetPropertyTexts(pValues, "System.Keywords", lDocument.Keywords);
    SetPropertyText(pValues, "System.ApplicationName", lDocument.ApplicationName);
    SetDate(pValues, "System.Document.DateCreated", lDocument.DateCreated);
    SetDate(pValues, "System.Document.DateSaved", lDocument.DateSaved);
    SetPropertyNumber(pValues, "System.Document.PageCount", lDocument.PageCount);
  }
};
}  // namespace

// Compares the whole extension without regard to ASCII case, so "Report.DOCX" matches ".docx". A
// name without an extension matches nothing, as the table has no empty entry. ".pdf" is not in the
// table either, which leaves PDFs to their own reader.
bool IsPropertyDocumentName(const std::string& pPath) {
  std::string lExtension = TPath::ExtractFileExtension(TPath::ExtractFileName(pPath), INT_MAX);
  for (std::string_view lKnown : DOCUMENT_EXTENSIONS)
    if (SameTextAscii(lExtension, lKnown)) return true;
  return false;
}

std::shared_ptr<IPropertyReader> CreatePdfPropertyReader() { return std::make_shared<TPdfPropertyReader>(); }

// The reader classes are local to this source, so these two functions are the way to obtain one;
// each call makes a new object.
std::shared_ptr<IPropertyReader> CreateDocumentPropertyReader() {
  return std::make_shared<TDocumentPropertyReader>();
}
