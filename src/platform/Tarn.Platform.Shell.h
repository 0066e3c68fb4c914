// What the shell tells about a file without the program reading it itself:
// type names and MIME types of file names, version resources, volume space.
#pragma once

#include <cstdint>
#include <string>

#include "formats/Tarn.Formats.PEVersion.h"
#include "platform/Tarn.Platform.Errors.h"

namespace TFileTypeInfo {
// The readable type name of files with the extension pExtension (".pdf";
// "" for a name without one), from the name alone, without opening any
// file: "PDF document". A type the system does not know is named after the
// extension ("XYZ File", or "File" without an extension).
std::string GetTypeName(const std::string& pExtension);
// The MIME type of such a name ("application/pdf"); empty when unknown.
std::string GetMimeType(const std::string& pExtension);
}  // namespace TFileTypeInfo


namespace TFileVersionInfo {
// Reads the version resource of the executable or library at pPath. False
// when the file has none, cannot be read or is damaged (pStrings then holds
// what could be read safely). Only regular files are opened.
bool Read(const std::string& pPath, TVersionStrings& pStrings);
}  // namespace TFileVersionInfo

namespace TVolumeInfo {
// The bytes free to the caller and the total bytes of the volume that holds
// pPath. False and pError on failure.
bool GetSpace(const std::string& pPath, uint64_t& pFree, uint64_t& pTotal, TOSError& pError);
}  // namespace TVolumeInfo
