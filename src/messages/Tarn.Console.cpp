#include "messages/Tarn.Console.h"

#include <string>

#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Exceptions.h"

namespace {
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr std::string_view ERROR_COLOUR_ON = "\x1b[91m";
constexpr std::string_view ERROR_COLOUR_OFF = "\x1b[0m";
// A redirected list is handed over in blocks of whole lines: writing every
// line by itself costs a system call per file. The block goes out when it is
// full, when an error is about to be written (so both streams keep their
// order), when lines have waited this long, and at the end.
constexpr size_t OUTPUT_BLOCK_SIZE = 64 * 1024;
constexpr uint64_t OUTPUT_MAX_DELAY_MS = 100;

struct TConsoleState {
  bool Initialized = false;
  bool OutputRedirected = false;
  bool ErrorRedirected = false;
  bool ColourErrors = false;
  std::string OutputBlock;
  uint64_t LastFlushTick = 0;
};

TConsoleState& State() {
  static TConsoleState sState;
  return sState;
}

void WriteRaw(TStdStream pStream, bool pRedirected, std::string_view pData) {
  TOSError lError;
  if (!TStdStreams::WriteAll(pStream, pData.data(), pData.size(), lError) && pRedirected)
    throw EInOutError(lError);
}

void Initialize(TConsoleState& pState) {
  if (pState.Initialized) return;
  pState.Initialized = true;
  pState.OutputRedirected = !TStdStreams::IsTerminal(TStdStream::ssOutput);
  pState.ErrorRedirected = !TStdStreams::IsTerminal(TStdStream::ssError);
  auto lTerm = TProcess::GetEnv("TERM");
  pState.ColourErrors = pState.OutputRedirected && !pState.ErrorRedirected &&
                        !TProcess::GetEnv("NO_COLOR").has_value() && !(lTerm && *lTerm == "dumb");
  pState.LastFlushTick = TClock::GetTickCount64();
  if (pState.OutputRedirected) WriteRaw(TStdStream::ssOutput, true, BYTE_ORDER_MARK);
  if (pState.ErrorRedirected) WriteRaw(TStdStream::ssError, true, BYTE_ORDER_MARK);
}

void FlushBlock(TConsoleState& pState) {
  if (pState.OutputBlock.empty()) return;
  std::string lBlock;
  lBlock.swap(pState.OutputBlock);
  pState.LastFlushTick = TClock::GetTickCount64();
  WriteRaw(TStdStream::ssOutput, pState.OutputRedirected, lBlock);
}
}  // namespace

void TConsole::WriteConsole(TStdStream pStream, std::string_view pMessage) {
  TConsoleState& lState = State();
  Initialize(lState);
  if (pStream == TStdStream::ssOutput) {
    AppendValidUtf8(lState.OutputBlock, pMessage);
    if (!lState.OutputRedirected || lState.OutputBlock.size() >= OUTPUT_BLOCK_SIZE ||
        TClock::GetTickCount64() - lState.LastFlushTick >= OUTPUT_MAX_DELAY_MS)
      FlushBlock(lState);
    return;
  }
  FlushBlock(lState);
  std::string lText;
  lText.reserve(pMessage.size() + 16);
  if (lState.ColourErrors) lText += ERROR_COLOUR_ON;
  AppendValidUtf8(lText, pMessage);
  if (lState.ColourErrors) lText += ERROR_COLOUR_OFF;
  WriteRaw(TStdStream::ssError, lState.ErrorRedirected, lText);
}

void TConsole::Write(std::string_view pMessage) { WriteConsole(TStdStream::ssOutput, pMessage); }

void TConsole::WriteError(std::string_view pMessage) {
  std::string lLine(pMessage);
  lLine += "\r\n";
  WriteConsole(TStdStream::ssError, lLine);
}

void TConsole::Flush() {
  TConsoleState& lState = State();
  if (lState.Initialized) FlushBlock(lState);
}
