// The properties that documents keep inside them: the summary information of
// compound files (doc, xls, ppt, msi, msg), the core and application
// properties of Office Open XML packages (docx, xlsx, pptx) and the meta data
// of OpenDocument files (odt, ods, odp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What one document says about itself; a field the document lacks stays
// empty (no text, no entries, date 0, no count).
struct TDocumentProperties {
  std::string Title, Subject, Comment, Template, LastAuthor, RevisionNumber, ApplicationName, Company,
      Manager, ContentStatus, Language, Version;
  // Several values each: a document may name several authors or keywords.
  std::vector<std::string> Authors, Keywords, Categories;
  // File times (100-ns ticks since 1601-01-01 UTC); 0 when absent.
  uint64_t DateCreated = 0, DateSaved = 0, DatePrinted = 0;
  std::optional<uint32_t> PageCount, WordCount, CharacterCount, LineCount, ParagraphCount, SlideCount;
};

namespace TDocumentInfo {
// Reads the properties of the document at pPath, opening it once. False when
// it is no document this system can read, cannot be opened, or is damaged
// (pProperties then holds what could be read safely). Only regular files are
// opened; what is read from a package is capped, so a hostile file cannot
// exhaust memory.
bool Read(const std::string& pPath, TDocumentProperties& pProperties);
// The same for a PDF: its document information (title, subject, authors,
// keywords, creator and producer, dates) and its page count. A damaged,
// locked or hostile file gives false and empty fields.
bool ReadPdf(const std::string& pPath, TDocumentProperties& pProperties);
}  // namespace TDocumentInfo
