// PDF document information on Linux: poppler's C++ interface reads the
// document's Info dictionary and counts its pages.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <string_view>

#include "platform/Tarn.Platform.Documents.h"
#include "platform/Tarn.Platform.Types.h"
#include "platform/posix/Tarn.Platform.Posix.Readers.h"
#include "platform/posix/Tarn.Platform.Posix.h"

namespace {
void SetUpLibrary() {
  static std::once_flag sOnce;
  // The library reports damage on standard error; a listing keeps quiet
  // about the files it reads.
  std::call_once(sOnce, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

std::string Trimmed(std::string_view pText) {
  constexpr std::string_view BLANKS = " \t\r\n";
  size_t lStart = pText.find_first_not_of(BLANKS);
  if (lStart == std::string_view::npos) return std::string();
  return std::string(pText.substr(lStart, pText.find_last_not_of(BLANKS) - lStart + 1));
}

std::string Info(const poppler::document& pDocument, const char* pKey) {
  poppler::byte_array lBytes = pDocument.info_key(pKey).to_utf8();
  std::string lText(lBytes.begin(), lBytes.end());
  // A text may end in NULs that its writer counted in.
  while (!lText.empty() && lText.back() == '\0') lText.pop_back();
  return Trimmed(lText);
}

// A list written as one text ("Ann; Bob") as its entries.
std::vector<std::string> Split(std::string_view pText, std::string_view pSeparators) {
  std::vector<std::string> lList;
  for (;;) {
    size_t lEnd = pText.find_first_of(pSeparators);
    std::string lPart = Trimmed(pText.substr(0, lEnd));
    if (!lPart.empty()) lList.push_back(std::move(lPart));
    if (lEnd == std::string_view::npos) return lList;
    pText.remove_prefix(lEnd + 1);
  }
}

uint64_t Date(const poppler::document& pDocument, const char* pKey) {
  time_t lSeconds = pDocument.info_date_t(pKey);
  if (lSeconds == static_cast<time_t>(-1)) return 0;
  int64_t lTicks = static_cast<int64_t>(lSeconds) * 10000000 + static_cast<int64_t>(UNIX_EPOCH_AS_FILETIME);
  return lTicks > 0 ? static_cast<uint64_t>(lTicks) : 0;
}
}  // namespace

bool TModuleReaders::ReadPdf(const std::string& pPath, TDocumentProperties& pProperties) {
  TPathAt lAt(pPath);
  struct stat lStatus;
  if (!lAt.IsOpen() || fstatat(lAt.DirFd(), lAt.Name(), &lStatus, 0) != 0 || !S_ISREG(lStatus.st_mode))
    return false;
  SetUpLibrary();
  try {
    std::unique_ptr<poppler::document> lDocument(poppler::document::load_from_file(lAt.Path()));
    // A locked document keeps its information to itself.
    if (!lDocument || lDocument->is_locked()) return false;
    pProperties.Title = Info(*lDocument, "Title");
    pProperties.Subject = Info(*lDocument, "Subject");
    pProperties.Authors = Split(Info(*lDocument, "Author"), ";");
    pProperties.Keywords = Split(Info(*lDocument, "Keywords"), ";,");
    // The program that wrote the content, and the one that made the PDF of it.
    std::string lCreator = Info(*lDocument, "Creator"), lProducer = Info(*lDocument, "Producer");
    pProperties.ApplicationName = lCreator;
    if (!lProducer.empty() && lProducer != lCreator)
      pProperties.ApplicationName += (lCreator.empty() ? "" : "; ") + lProducer;
    pProperties.DateCreated = Date(*lDocument, "CreationDate");
    pProperties.DateSaved = Date(*lDocument, "ModDate");
    int lPages = lDocument->pages();
    if (lPages > 0) pProperties.PageCount = static_cast<uint32_t>(lPages);
    return true;
  } catch (...) {
    return false;
  }
}
