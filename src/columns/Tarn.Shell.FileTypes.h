// Type names of file extensions, as the Type column shows them.
#pragma once

#include <string>

class TFileTypeNames {
 public:
  // The system's type name of files with the extension pExtension (".pdf",
  // "" for none), from the name alone: no file is opened. Answers are kept
  // for the life of the process, under a lock.
  static std::string GetTypeName(const std::string& pExtension);
  // The MIME type of such a name; empty when the system knows none. Kept
  // like the type names.
  static std::string GetMimeType(const std::string& pExtension);
};
