// Type names and MIME types of file names from the shared MIME database,
// through GIO.
#include <gio/gio.h>

#include <string>

#include "platform/posix/Tarn.Platform.Posix.Readers.h"

namespace {
// The name the type of an extension is guessed from; only the name is
// looked at, never a file.
std::string SampleName(const std::string& pExtension) {
  if (pExtension.empty()) return "test";
  return pExtension.front() == '.' ? "test" + pExtension : "test." + pExtension;
}

std::string TakeGString(gchar* pText) {
  std::string lText = pText ? pText : "";
  g_free(pText);
  return lText;
}

// The content type the shared MIME database gives the name; empty when it
// only falls back to "some bytes". A name alone always leaves the guess
// "uncertain" for types that content could refine, so that flag is not used.
std::string GuessContentType(const std::string& pExtension) {
  std::string lType = TakeGString(g_content_type_guess(SampleName(pExtension).c_str(), nullptr, 0, nullptr));
  if (lType.empty() || g_content_type_is_unknown(lType.c_str())) return std::string();
  return lType;
}

// "XYZ File" as Windows names a type nobody registered.
std::string UnknownTypeName(const std::string& pExtension) {
  std::string lName = !pExtension.empty() && pExtension.front() == '.' ? pExtension.substr(1) : pExtension;
  for (char& c : lName)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return lName.empty() ? "File" : lName + " File";
}

}  // namespace

std::string TModuleReaders::GetTypeName(const std::string& pExtension) {
  std::string lType = GuessContentType(pExtension);
  if (lType.empty()) return UnknownTypeName(pExtension);
  std::string lDescription = TakeGString(g_content_type_get_description(lType.c_str()));
  return lDescription.empty() ? UnknownTypeName(pExtension) : lDescription;
}

std::string TModuleReaders::GetMimeType(const std::string& pExtension) {
  std::string lType = GuessContentType(pExtension);
  if (lType.empty()) return std::string();
  return TakeGString(g_content_type_get_mime_type(lType.c_str()));
}
