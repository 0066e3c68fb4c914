// Document properties on Windows: the shell's property system, which has a
// handler for each document format.
#include "platform/win32/Tarn.Platform.Win32.PropertyStore.h"

#include "platform/Tarn.Platform.Documents.h"

namespace {
// A property is named by one of these two set ids and a number within that set.
constexpr GUID SUMMARY = {0xF29F85E0, 0x4FF9, 0x1068, {0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9}};
constexpr GUID DOC_SUMMARY = {0xD5CDD502, 0x2E9C, 0x101B, {0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE}};

// One value of the item's store, cleared when it goes.
class TValue : public TShellPropertyValue {
 public:
  using TShellPropertyValue::TShellPropertyValue;

  // Gives the value as one text, with numbers in decimal. A type not handled here, an empty value
  // among them, gives an empty text rather than an error.
  std::string Text() const {
    switch (fValue.vt) {
      case VT_LPWSTR: return fValue.pwszVal ? WideToUtf8(fValue.pwszVal) : std::string();
      case VT_BSTR: return fValue.bstrVal ? WideToUtf8(fValue.bstrVal) : std::string();
      case VT_VECTOR | VT_LPWSTR: {
        std::string lText;
        for (ULONG i = 0; i < fValue.calpwstr.cElems; ++i) {
          // Skipped before the separator is added, so empty elements leave no stray "; ": "Ann",
          // "" and "Bob" give "Ann; Bob".
          if (!fValue.calpwstr.pElems[i] || !*fValue.calpwstr.pElems[i]) continue;
          if (!lText.empty()) lText += "; ";
          lText += WideToUtf8(fValue.calpwstr.pElems[i]);
        }
        return lText;
      }
      case VT_UI4: return std::to_string(fValue.ulVal);
      case VT_I4: return std::to_string(fValue.lVal);
      default: return std::string();
    }
  }

  // Keeps the elements of a string vector apart, where Text would join them. Any other value
  // becomes a list of one, or an empty list when its text is empty.
  std::vector<std::string> Texts() const {
    std::vector<std::string> lTexts;
    if (fValue.vt == (VT_VECTOR | VT_LPWSTR)) {
      for (ULONG i = 0; i < fValue.calpwstr.cElems; ++i)
        if (fValue.calpwstr.pElems[i] && *fValue.calpwstr.pElems[i])
          lTexts.push_back(WideToUtf8(fValue.calpwstr.pElems[i]));
    } else if (std::string lText = Text(); !lText.empty()) {
      lTexts.push_back(std::move(lText));
    }
    return lTexts;
  }

  // A negative number or another type means no count, so -1 does not turn into 4294967295. Zero is
  // a valid count and differs from a missing one.
  std::optional<uint32_t> Count() const {
    switch (fValue.vt) {
      case VT_UI4: return fValue.ulVal;
      case VT_I4: return fValue.lVal < 0 ? std::nullopt : std::optional<uint32_t>(uint32_t(fValue.lVal));
      case VT_UI2: return fValue.uiVal;
      case VT_I2: return fValue.iVal < 0 ? std::nullopt : std::optional<uint32_t>(uint32_t(fValue.iVal));
      default: return std::nullopt;
    }
  }

};
}  // namespace

bool TDocumentInfo::Read(const std::string& pPath, TDocumentProperties& pProperties) {
  // The caller owns the store, so every way out after this check has to release it.
  IPropertyStore* lStore = OpenShellPropertyStore(pPath);
  if (!lStore) return false;
  // Each TValue is a temporary that is gone at the end of its statement. One property that is
  // missing or of an unexpected type leaves its own field empty and does not stop the others.
  pProperties.Title = TValue(lStore, SUMMARY, 2).Text();
  pProperties.Subject = TValue(lStore, SUMMARY, 3).Text();
  pProperties.Authors = TValue(lStore, SUMMARY, 4).Texts();
  pProperties.Keywords = TValue(lStore, SUMMARY, 5).Texts();
  pProperties.Comment = TValue(lStore, SUMMARY, 6).Text();
  pProperties.Template = TValue(lStore, SUMMARY, 7).Text();
  pProperties.LastAuthor = TValue(lStore, SUMMARY, 8).Text();
  pProperties.RevisionNumber = TValue(lStore, SUMMARY, 9).Text();
  pProperties.DatePrinted = TValue(lStore, SUMMARY, 11).FileTime();
  pProperties.DateCreated = TValue(lStore, SUMMARY, 12).FileTime();
  pProperties.DateSaved = TValue(lStore, SUMMARY, 13).FileTime();
  // The counts stay optional, so a document that does not state one can be told from one that
  // states 0.
  pProperties.PageCount = TValue(lStore, SUMMARY, 14).Count();
  pProperties.WordCount = TValue(lStore, SUMMARY, 15).Count();
  pProperties.CharacterCount = TValue(lStore, SUMMARY, 16).Count();
  pProperties.ApplicationName = TValue(lStore, SUMMARY, 18).Text();
  // From here on the numbers belong to the second set: 2 is the categories here, but the title in
  // the first.
  pProperties.Categories = TValue(lStore, DOC_SUMMARY, 2).Texts();
  pProperties.LineCount = TValue(lStore, DOC_SUMMARY, 5).Count();
  pProperties.ParagraphCount = TValue(lStore, DOC_SUMMARY, 6).Count();
  pProperties.SlideCount = TValue(lStore, DOC_SUMMARY, 7).Count();
  pProperties.Manager = TValue(lStore, DOC_SUMMARY, 14).Text();
  pProperties.Company = TValue(lStore, DOC_SUMMARY, 15).Text();
  pProperties.ContentStatus = TValue(lStore, DOC_SUMMARY, 27).Text();
  pProperties.Language = TValue(lStore, DOC_SUMMARY, 28).Text();
  pProperties.Version = TValue(lStore, DOC_SUMMARY, 29).Text();
  // Comes after the last TValue, as each of them is built from the store.
  lStore->Release();
  // True says that the store could be opened, not that any property was found in it.
  return true;
}

// The shell's PDF handler, where one is installed, answers the same keys.
bool TDocumentInfo::ReadPdf(const std::string& pPath, TDocumentProperties& pProperties) {
  return Read(pPath, pProperties);
}
