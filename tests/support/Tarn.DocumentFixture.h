// Documents with known properties, written by the tests: compound files
// through libgsf, zipped packages through libzip.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// Summary properties of a compound file. Dates are seconds since 1970 UTC
// (0: not written); counts below 0 are not written.
struct TCompoundFixture {
  std::string Title, Subject, Author, Keywords, Comment, LastAuthor, RevisionNumber, ApplicationName,
      Category, Company, Manager;
  long long DateCreated = 0, DateSaved = 0;
  int PageCount = -1, WordCount = -1;
};

// Writes a compound file with a summary and a document summary property set
// (and an empty WordDocument stream) to pPath.
void WriteCompoundDocument(const std::string& pPath, const TCompoundFixture& pProperties);

// Writes a zip archive with the given entries (name, content) to pPath.
void WriteZipArchive(const std::string& pPath, const std::map<std::string, std::string>& pEntries);

// The core and application properties of an Office Open XML package, with
// the namespaces Office writes; pCoreElements and pAppElements go inside
// the root elements as they are.
std::string CorePropertiesXml(const std::string& pCoreElements);
std::string AppPropertiesXml(const std::string& pAppElements);
// Writes a minimal word-processing package with these two parts.
void WriteOfficePackage(const std::string& pPath, const std::string& pCoreXml, const std::string& pAppXml);

// meta.xml of an OpenDocument file; pMetaElements go inside office:meta.
std::string OpenDocumentMetaXml(const std::string& pMetaElements);
// Writes a minimal OpenDocument text with this meta part.
void WriteOpenDocument(const std::string& pPath, const std::string& pMetaXml);

// Copies the first pLength bytes of pSource to pTarget.
void WriteTruncatedCopy(const std::string& pSource, const std::string& pTarget, size_t pLength);
