// The only way text reaches standard output and standard error. To a
// terminal it writes UTF-8 with control characters made visible; to a
// redirected stream the exact text as UTF-8, preceded once by a byte-order
// mark (before its first text, or at the end when it gets none). Output is
// always valid UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "platform/Tarn.Platform.System.h"

class TConsole {
 public:
  // Writes pMessage to standard output; no line break is added. Raises
  // EInOutError when standard output fails (now or at an earlier write).
  static void Write(std::string_view pMessage);
  // Writes pMessage and CR LF to standard error. Never raises: a failing
  // standard error is ignored, as nothing could be reported there.
  static void WriteError(std::string_view pMessage);
  // The common worker of both.
  static void WriteConsole(TStdStream pStream, std::string_view pMessage);
  // Hands buffered list lines to standard output. Raises EInOutError when
  // standard output failed at this or any earlier write.
  static void Flush();
  // Makes standard output a list for programs: no byte-order mark, and with
  // pLineFeedEnds a lone LF is a line end on a terminal too. False when the
  // mark has gone out already.
  static bool PrepareForPrograms(bool pLineFeedEnds);

  // The status line: one line at the foot of the terminal, rewritten in
  // place, that messages on standard error push down (it is erased before
  // each and drawn again after it) and that is erased at the end.
  // Whether it can be shown: standard error is a terminal that standard
  // output does not write to too (the list goes to a file or a pipe).
  static bool CanShowStatus();
  // The width of standard error's terminal in columns; 0 when it is none.
  static int StatusColumns();
  // Draws pText (already in its visible form, pColumns wide and narrower
  // than the terminal) in place of the status line shown so far. Does
  // nothing when the status line cannot be shown.
  static void ShowStatus(std::string_view pText, int pColumns);
  // Erases the status line; it stays away until the next ShowStatus.
  static void ClearStatus();
};

// Appends pText as valid UTF-8 for a terminal: every byte of a C0 control
// character, DEL and a C1 control character (U+0080..U+009F) is shown as
// \xHH, so that a file name cannot move the cursor, retitle or clear the
// terminal. Tabs and CR LF pairs are kept when pKeepTabsAndLineEnds is set:
// they are the program's own column separators and line ends; a lone LF is
// kept as well when pKeepLineFeeds is set.
void AppendTerminalText(std::string& pOut, std::string_view pText, bool pKeepTabsAndLineEnds = true,
                        bool pKeepLineFeeds = false);
