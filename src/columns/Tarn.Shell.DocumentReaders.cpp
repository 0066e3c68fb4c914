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

void SetText(TPropertyValues& pValues, const char* pName, const std::string& pText) {
  if (pText.empty()) return;
  if (const TPropertyDescription* lProperty = TPropertyCatalogue::FindByName(pName))
    pValues.Set(lProperty->Key, TVariant::FromString(pText));
}

void SetTexts(TPropertyValues& pValues, const char* pName, const std::vector<std::string>& pTexts) {
  if (pTexts.empty()) return;
  const TPropertyDescription* lProperty = TPropertyCatalogue::FindByName(pName);
  if (!lProperty) return;
  std::vector<TVariant> lArray;
  for (const std::string& lText : pTexts) lArray.push_back(TVariant::FromString(lText));
  pValues.Set(lProperty->Key, TVariant::FromArray(std::move(lArray)));
}

void SetNumber(TPropertyValues& pValues, const char* pName, uint64_t pValue) {
  if (const TPropertyDescription* lProperty = TPropertyCatalogue::FindByName(pName))
    pValues.Set(lProperty->Key, TVariant::FromUInt64(pValue));
}

void SetCount(TPropertyValues& pValues, const char* pName, const std::optional<uint32_t>& pCount) {
  if (pCount) SetNumber(pValues, pName, *pCount);
}

void SetDate(TPropertyValues& pValues, const char* pName, uint64_t pFileTime) {
  if (pFileTime != 0) SetNumber(pValues, pName, pFileTime);
}

class TDocumentPropertyReader : public IPropertyReader {
 public:
  bool Accepts(const std::string& pPath) override { return IsPropertyDocumentName(pPath); }

  void Read(const std::string& pPath, TPropertyValues& pValues) override {
    TDocumentProperties lDocument;
    // A damaged document still gives what could be read before the damage.
    TDocumentInfo::Read(pPath, lDocument);
    SetText(pValues, "System.Title", lDocument.Title);
    SetText(pValues, "System.Subject", lDocument.Subject);
    SetTexts(pValues, "System.Author", lDocument.Authors);
    SetTexts(pValues, "System.Keywords", lDocument.Keywords);
    SetText(pValues, "System.Comment", lDocument.Comment);
    SetText(pValues, "System.Document.Template", lDocument.Template);
    SetText(pValues, "System.Document.LastAuthor", lDocument.LastAuthor);
    SetText(pValues, "System.Document.RevisionNumber", lDocument.RevisionNumber);
    SetDate(pValues, "System.Document.DatePrinted", lDocument.DatePrinted);
    SetDate(pValues, "System.Document.DateCreated", lDocument.DateCreated);
    SetDate(pValues, "System.Document.DateSaved", lDocument.DateSaved);
    SetCount(pValues, "System.Document.PageCount", lDocument.PageCount);
    SetCount(pValues, "System.Document.WordCount", lDocument.WordCount);
    SetCount(pValues, "System.Document.CharacterCount", lDocument.CharacterCount);
    SetText(pValues, "System.ApplicationName", lDocument.ApplicationName);
    SetTexts(pValues, "System.Category", lDocument.Categories);
    SetCount(pValues, "System.Document.LineCount", lDocument.LineCount);
    SetCount(pValues, "System.Document.ParagraphCount", lDocument.ParagraphCount);
    SetCount(pValues, "System.Document.SlideCount", lDocument.SlideCount);
    SetText(pValues, "System.Document.Manager", lDocument.Manager);
    SetText(pValues, "System.Company", lDocument.Company);
    SetText(pValues, "System.ContentStatus", lDocument.ContentStatus);
    SetText(pValues, "System.Language", lDocument.Language);
    SetText(pValues, "System.Document.Version", lDocument.Version);
  }
};

// PDFs: their Info dictionary and page count.
class TPdfPropertyReader : public IPropertyReader {
 public:
  bool Accepts(const std::string& pPath) override {
    return SameTextAscii(TPath::ExtractFileExtension(TPath::ExtractFileName(pPath), INT_MAX), ".pdf");
  }

  void Read(const std::string& pPath, TPropertyValues& pValues) override {
    TDocumentProperties lDocument;
    if (!TDocumentInfo::ReadPdf(pPath, lDocument)) return;
    SetText(pValues, "System.Title", lDocument.Title);
    SetText(pValues, "System.Subject", lDocument.Subject);
    SetTexts(pValues, "System.Author", lDocument.Authors);
    SetTexts(pValues, "System.Keywords", lDocument.Keywords);
    SetText(pValues, "System.ApplicationName", lDocument.ApplicationName);
    SetDate(pValues, "System.Document.DateCreated", lDocument.DateCreated);
    SetDate(pValues, "System.Document.DateSaved", lDocument.DateSaved);
    SetCount(pValues, "System.Document.PageCount", lDocument.PageCount);
  }
};
}  // namespace

bool IsPropertyDocumentName(const std::string& pPath) {
  std::string lExtension = TPath::ExtractFileExtension(TPath::ExtractFileName(pPath), INT_MAX);
  for (std::string_view lKnown : DOCUMENT_EXTENSIONS)
    if (SameTextAscii(lExtension, lKnown)) return true;
  return false;
}

std::shared_ptr<IPropertyReader> CreatePdfPropertyReader() { return std::make_shared<TPdfPropertyReader>(); }

std::shared_ptr<IPropertyReader> CreateDocumentPropertyReader() {
  return std::make_shared<TDocumentPropertyReader>();
}
