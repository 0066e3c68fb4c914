// The only way text reaches standard output and standard error. To a
// terminal it writes UTF-8 as is; to a redirected stream UTF-8 preceded once
// by a byte-order mark. Output is always valid UTF-8.
#pragma once

#include <string_view>

#include "platform/Tarn.Platform.System.h"

class TConsole {
 public:
  // Writes pMessage to standard output; no line break is added.
  static void Write(std::string_view pMessage);
  // Writes pMessage and CR LF to standard error.
  static void WriteError(std::string_view pMessage);
  // The common worker. Raises EInOutError when a redirected stream fails.
  static void WriteConsole(TStdStream pStream, std::string_view pMessage);
  // Hands buffered list lines to standard output. Raises EInOutError.
  static void Flush();
};
