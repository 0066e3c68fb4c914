#include "messages/Tarn.Console.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "messages/Tarn.Messages.Secrets.h"
#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Exceptions.h"

namespace {
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr std::string_view ERROR_COLOUR_ON = "\x1b[91m";
constexpr std::string_view COLOUR_OFF = "\x1b[0m";
constexpr std::string_view STATUS_COLOUR_ON = "\x1b[36m";
// The most columns the interrupt handler erases (its buffer is on the stack).
constexpr int MAX_INTERRUPT_ERASE = 1024;
// A redirected list is handed over in blocks of whole lines: writing every
// line by itself costs a system call per file. The block goes out when it is
// full, when an error is about to be written (so both streams keep their
// order), at the end, and, from a thread of its own, when its first line has
// waited this long: a reader on a pipe sees each line soon even while the
// walk finds nothing more to list.
constexpr size_t OUTPUT_BLOCK_SIZE = 64 * 1024;
constexpr uint64_t OUTPUT_MAX_DELAY_MS = 100;

struct TConsoleState {
  // Guards everything below; held while writing, so that the two streams
  // and the flusher's blocks go out in the order they were written. Only a
  // full block handed to the writer is written without it, and nothing else
  // is written to either stream until that block is out.
  std::mutex Lock;
  bool Initialized = false;
  bool OutputRedirected = false;
  bool ErrorRedirected = false;
  bool ColourErrors = false;
  // A redirected standard output gets its mark before its first text, or at
  // the end when it gets none; a list for programs gets none.
  bool OutputMarkDue = false;
  bool OutputMarkOmitted = false;
  bool OutputMarkWritten = false;
  bool OutputSameAsError = false;
  // A terminal keeps a lone LF as a line end (the lists for programs).
  bool KeepLineFeeds = false;
  // A redirected standard error gets its mark with the first message, so
  // that a clean run leaves an error file empty.
  bool ErrorMarkDue = false;
  std::string OutputBlock;
  uint64_t BlockStartTick = 0;  // when the block's first line came
  // A full block the writer writes while the walk fills the next one; with
  // a lock of its own, so that the walk's lines never wait for the writer.
  std::mutex HandLock;
  std::condition_variable HandChanged;
  std::string HandedBlock;
  bool BlockHanded = false;
  bool WriterStopping = false;
  std::optional<TOSError> HandedBlockError;
  std::thread Writer;
  // The first failed write to standard output; nothing more is sent there,
  // and every later Write or Flush raises it.
  std::optional<TOSError> OutputError;
  std::thread Flusher;
  std::condition_variable BlockStarted;  // wakes an idle flusher
  bool FlusherIdle = false;
  bool Stopping = false;
  // The status line: whether it may be shown, whether in colour, and what
  // is shown now (nothing when StatusShownColumns is 0).
  bool StatusAllowed = false;
  bool StatusColour = false;
  std::string StatusText;
  int StatusShownColumns = 0;
  bool InterruptHandlerSet = false;

  ~TConsoleState();
};

// What an interrupt must erase: read by the interrupt handler, which may
// not take the lock (it may have interrupted its holder).
std::atomic<int> gInterruptEraseColumns{0};
std::atomic<bool> gInterruptColour{false};

void EraseStatusOnInterrupt() {
  const int lColumns = std::min(gInterruptEraseColumns.exchange(0), MAX_INTERRUPT_ERASE);
  if (lColumns <= 0) return;
  char lErase[MAX_INTERRUPT_ERASE + 8];
  size_t lLength = 0;
  lErase[lLength++] = '\r';
  if (gInterruptColour.load()) {
    for (char c : COLOUR_OFF) lErase[lLength++] = c;
  }
  for (int i = 0; i < lColumns; ++i) lErase[lLength++] = ' ';
  lErase[lLength++] = '\r';
  TOSError lIgnored;
  TStdStreams::WriteAll(TStdStream::ssError, lErase, lLength, lIgnored);
}

// The text that takes the status line off the terminal: blanks over it, the
// cursor back at the start of the line.
void AppendStatusErase(std::string& pOut, int pColumns) {
  pOut += '\r';
  pOut.append(static_cast<size_t>(pColumns), ' ');
  pOut += '\r';
}

// The status line drawn from the start of the terminal's line.
void AppendStatusLine(const TConsoleState& pState, std::string& pOut) {
  pOut += '\r';
  if (pState.StatusColour) pOut += STATUS_COLOUR_ON;
  pOut += pState.StatusText;
  if (pState.StatusColour) pOut += COLOUR_OFF;
}

TConsoleState& State() {
  static TConsoleState sState;
  return sState;
}

// Sends pBlock to standard output. A failure is kept in pError for the main
// thread to raise.
void WriteBlock(const std::string& pBlock, bool pRedirected, std::optional<TOSError>& pError) {
  if (pBlock.empty()) return;
  TOSError lError;
  if (!TStdStreams::WriteAll(TStdStream::ssOutput, pBlock.data(), pBlock.size(), lError) && pRedirected)
    pError = lError;
}

// Waits (the console's lock held) until the block handed to the writer is
// out, and takes over its failure.
void WaitForHandedBlock(TConsoleState& pState, std::unique_lock<std::mutex>& pHandLock) {
  pState.HandChanged.wait(pHandLock, [&pState] { return !pState.BlockHanded; });
  if (pState.HandedBlockError && !pState.OutputError) pState.OutputError = pState.HandedBlockError;
}

void WaitForHandedBlock(TConsoleState& pState) {
  std::unique_lock lHandLock(pState.HandLock);
  WaitForHandedBlock(pState, lHandLock);
}

// Sends the block to standard output, after the one handed over before.
void FlushBlock(TConsoleState& pState) {
  WaitForHandedBlock(pState);
  if (!pState.OutputBlock.empty() && !pState.OutputError)
    WriteBlock(pState.OutputBlock, pState.OutputRedirected, pState.OutputError);
  pState.OutputBlock.clear();
}

// The writer: writes each full block handed to it.
void RunWriter(TConsoleState& pState) {
  std::unique_lock lHandLock(pState.HandLock);
  for (;;) {
    pState.HandChanged.wait(lHandLock, [&pState] { return pState.BlockHanded || pState.WriterStopping; });
    if (!pState.BlockHanded) return;
    std::optional<TOSError> lError;
    lHandLock.unlock();
    WriteBlock(pState.HandedBlock, true, lError);
    lHandLock.lock();
    if (lError) pState.HandedBlockError = lError;
    pState.HandedBlock.clear();
    pState.BlockHanded = false;
    pState.HandChanged.notify_all();
  }
}

// A full block goes to the writer, which writes it while the next one is
// filled: the walk's thread does not wait for the disk or the pipe unless
// the block before is not out yet either.
void HandOverBlock(TConsoleState& pState) {
  if (!pState.Writer.joinable()) {
    FlushBlock(pState);
    return;
  }
  {
    std::unique_lock lHandLock(pState.HandLock);
    WaitForHandedBlock(pState, lHandLock);
    if (pState.OutputError) {
      pState.OutputBlock.clear();
      return;
    }
    std::swap(pState.OutputBlock, pState.HandedBlock);
    pState.BlockHanded = true;
  }
  pState.HandChanged.notify_all();
  pState.OutputBlock.clear();
}

// Puts the due mark at the head of the block, which is empty until then.
void TakeDueMark(TConsoleState& pState) {
  if (!pState.OutputMarkDue) return;
  pState.OutputMarkDue = false;
  pState.OutputMarkWritten = true;
  pState.OutputBlock.insert(0, BYTE_ORDER_MARK);
}

void RaiseOutputError(const TConsoleState& pState) {
  if (pState.OutputError) throw EInOutError(*pState.OutputError);
}

// The flusher: sleeps while the block is empty, otherwise until its first
// line is due.
void RunFlusher(TConsoleState& pState) {
  std::unique_lock lLock(pState.Lock);
  while (!pState.Stopping) {
    if (pState.OutputBlock.empty() || pState.OutputError) {
      pState.FlusherIdle = true;
      pState.BlockStarted.wait(lLock);
      pState.FlusherIdle = false;
      continue;
    }
    const uint64_t lDue = pState.BlockStartTick + OUTPUT_MAX_DELAY_MS;
    const uint64_t lNow = TClock::GetTickCount64();
    if (lNow >= lDue) FlushBlock(pState);
    else pState.BlockStarted.wait_for(lLock, std::chrono::milliseconds(lDue - lNow));
  }
}

TConsoleState::~TConsoleState() {
  // At exit: whatever is still buffered goes out, then the flusher ends;
  // a status line still shown is taken off the terminal.
  {
    std::lock_guard lGuard(Lock);
    if (StatusShownColumns > 0) {
      std::string lErase;
      AppendStatusErase(lErase, StatusShownColumns);
      TOSError lIgnored;
      TStdStreams::WriteAll(TStdStream::ssError, lErase.data(), lErase.size(), lIgnored);
      StatusShownColumns = 0;
    }
    TakeDueMark(*this);
    FlushBlock(*this);
    Stopping = true;
    BlockStarted.notify_one();
  }
  if (Flusher.joinable()) Flusher.join();
  if (Writer.joinable()) {
    {
      std::lock_guard lHandGuard(HandLock);
      WriterStopping = true;
    }
    HandChanged.notify_all();
    Writer.join();
  }
}

void Initialize(TConsoleState& pState) {
  if (pState.Initialized) return;
  pState.Initialized = true;
  pState.OutputRedirected = !TStdStreams::IsTerminal(TStdStream::ssOutput);
  pState.ErrorRedirected = !TStdStreams::IsTerminal(TStdStream::ssError);
  auto lTerm = TProcess::GetEnv("TERM");
  const bool lDumb = lTerm && *lTerm == "dumb";
  const bool lColour = !TProcess::GetEnv("NO_COLOR").has_value() && !lDumb;
  pState.ColourErrors = pState.OutputRedirected && !pState.ErrorRedirected && lColour;
  // A terminal that cannot go back to the start of a line gets no status
  // line, nor does one that shows the list as well.
  pState.StatusAllowed = !pState.ErrorRedirected && !lDumb &&
                         TStdStreams::TerminalColumns(TStdStream::ssError) > 0 &&
                         (pState.OutputRedirected ||
                          !TStdStreams::IsSameTarget(TStdStream::ssOutput, TStdStream::ssError));
  pState.StatusColour = lColour;
  if (pState.OutputRedirected) {
    pState.OutputMarkDue = !pState.OutputMarkOmitted;
    try {
      pState.Flusher = std::thread(RunFlusher, std::ref(pState));
    } catch (const std::system_error&) {
      // Without the flusher, lines wait for a full block or the end.
    }
    try {
      pState.Writer = std::thread(RunWriter, std::ref(pState));
    } catch (const std::system_error&) {
      // Without the writer, the walk's thread writes each full block itself.
    }
  }
  // "> list.csv 2>&1": one file, one mark.
  const bool lSameFile = pState.OutputRedirected &&
                         TStdStreams::IsSameTarget(TStdStream::ssOutput, TStdStream::ssError);
  pState.OutputSameAsError = lSameFile;
  pState.ErrorMarkDue = pState.ErrorRedirected && !lSameFile;
}

void AppendForStream(std::string& pOut, std::string_view pMessage, bool pRedirected) {
  if (pRedirected) AppendValidUtf8(pOut, pMessage);
  else AppendTerminalText(pOut, pMessage);
}
}  // namespace

void AppendTerminalText(std::string& pOut, std::string_view pText, bool pKeepTabsAndLineEnds,
                        bool pKeepLineFeeds) {
  static constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
  auto lAppendEscaped = [&pOut](unsigned char pByte) {
    pOut += "\\x";
    pOut += HEX_DIGITS[pByte >> 4];
    pOut += HEX_DIGITS[pByte & 0xF];
  };
  std::string lValid;
  AppendValidUtf8(lValid, pText);
  pOut.reserve(pOut.size() + lValid.size());
  for (size_t i = 0; i < lValid.size(); ++i) {
    const auto lByte = static_cast<unsigned char>(lValid[i]);
    const bool lNextIsC1 = lByte == 0xC2 && i + 1 < lValid.size() &&
                           static_cast<unsigned char>(lValid[i + 1]) <= 0x9F;
    if (pKeepTabsAndLineEnds && lByte == '\r' && i + 1 < lValid.size() && lValid[i + 1] == '\n') {
      pOut += "\r\n";
      ++i;
    } else if (pKeepLineFeeds && lByte == '\n') {
      pOut += '\n';
    } else if ((lByte < 0x20 && (lByte != '\t' || !pKeepTabsAndLineEnds)) || lByte == 0x7F) {
      lAppendEscaped(lByte);
    } else if (lNextIsC1) {
      // Valid UTF-8 here, so 0xC2 leads a two-byte sequence: U+0080..U+009F.
      lAppendEscaped(lByte);
      lAppendEscaped(static_cast<unsigned char>(lValid[++i]));
    } else {
      pOut += lValid[i];
    }
  }
}

void TConsole::WriteConsole(TStdStream pStream, std::string_view pMessage) {
  TConsoleState& lState = State();
  std::unique_lock lLock(lState.Lock);
  Initialize(lState);
  if (pStream == TStdStream::ssOutput) {
    RaiseOutputError(lState);
    if (!lState.OutputRedirected) {
      AppendTerminalText(lState.OutputBlock, pMessage, true, lState.KeepLineFeeds);
      FlushBlock(lState);
      return;
    }
    const bool lStartsBlock = lState.OutputBlock.empty();
    TakeDueMark(lState);
    AppendValidUtf8(lState.OutputBlock, pMessage);
    if (lState.OutputBlock.size() >= OUTPUT_BLOCK_SIZE) {
      HandOverBlock(lState);
      RaiseOutputError(lState);
    } else if (lStartsBlock) {
      lState.BlockStartTick = TClock::GetTickCount64();
      if (lState.FlusherIdle) lState.BlockStarted.notify_one();
    }
    return;
  }
  // A failure of standard output here is raised by its next Write or Flush;
  // the message still goes out. A failing standard error is ignored.
  // "> list.csv 2>&1": the file begins with the mark all the same.
  if (lState.OutputSameAsError) TakeDueMark(lState);
  FlushBlock(lState);
  std::string lText;
  lText.reserve(pMessage.size() + 16);
  // The message takes the status line's place, and the status line comes
  // back below it.
  if (lState.StatusShownColumns > 0) AppendStatusErase(lText, lState.StatusShownColumns);
  if (lState.ErrorMarkDue) {
    lText += BYTE_ORDER_MARK;
    lState.ErrorMarkDue = false;
  }
  if (lState.ColourErrors) lText += ERROR_COLOUR_ON;
  AppendForStream(lText, pMessage, lState.ErrorRedirected);
  if (lState.ColourErrors) lText += COLOUR_OFF;
  if (lState.StatusShownColumns > 0) AppendStatusLine(lState, lText);
  TOSError lIgnored;
  TStdStreams::WriteAll(TStdStream::ssError, lText.data(), lText.size(), lIgnored);
}

void TConsole::Write(std::string_view pMessage) { WriteConsole(TStdStream::ssOutput, pMessage); }

void TConsole::WriteError(std::string_view pMessage) {
  std::string lLine = TSecrets::Mask(pMessage);
  lLine += "\r\n";
  WriteConsole(TStdStream::ssError, lLine);
}

void TConsole::Flush() {
  TConsoleState& lState = State();
  std::lock_guard lGuard(lState.Lock);
  if (!lState.Initialized) return;
  TakeDueMark(lState);
  FlushBlock(lState);
  RaiseOutputError(lState);
}

bool TConsole::PrepareForPrograms(bool pLineFeedEnds) {
  TConsoleState& lState = State();
  std::lock_guard lGuard(lState.Lock);
  if (lState.OutputMarkWritten) return false;
  lState.OutputMarkOmitted = true;
  lState.OutputMarkDue = false;
  lState.KeepLineFeeds = pLineFeedEnds;
  return true;
}

bool TConsole::CanShowStatus() {
  TConsoleState& lState = State();
  std::lock_guard lGuard(lState.Lock);
  Initialize(lState);
  return lState.StatusAllowed;
}

int TConsole::StatusColumns() { return TStdStreams::TerminalColumns(TStdStream::ssError); }

void TConsole::ShowStatus(std::string_view pText, int pColumns) {
  TConsoleState& lState = State();
  std::lock_guard lGuard(lState.Lock);
  Initialize(lState);
  if (!lState.StatusAllowed) return;
  if (lState.StatusShownColumns > 0 && pText == lState.StatusText) return;
  if (!lState.InterruptHandlerSet) {
    lState.InterruptHandlerSet = true;
    gInterruptColour.store(lState.StatusColour);
    TProcess::SetInterruptHandler(EraseStatusOnInterrupt);
  }
  const int lShownBefore = lState.StatusShownColumns;
  lState.StatusText = pText;
  lState.StatusShownColumns = std::max(pColumns, 1);
  std::string lText;
  AppendStatusLine(lState, lText);
  // Blanks over what the longer line before left, and the cursor back to
  // the end of the new one.
  if (lShownBefore > pColumns) {
    lText.append(static_cast<size_t>(lShownBefore - pColumns), ' ');
    lText.append(static_cast<size_t>(lShownBefore - pColumns), '\b');
  }
  // An interrupt's "^C" is echoed after the line: two more blanks take it.
  gInterruptEraseColumns.store(
      std::min(lState.StatusShownColumns + 2, std::max(TConsole::StatusColumns() - 1, lState.StatusShownColumns)));
  TOSError lIgnored;
  TStdStreams::WriteAll(TStdStream::ssError, lText.data(), lText.size(), lIgnored);
}

void TConsole::ClearStatus() {
  TConsoleState& lState = State();
  std::lock_guard lGuard(lState.Lock);
  if (lState.StatusShownColumns == 0) return;
  gInterruptEraseColumns.store(0);
  std::string lText;
  AppendStatusErase(lText, lState.StatusShownColumns);
  lState.StatusShownColumns = 0;
  lState.StatusText.clear();
  TOSError lIgnored;
  TStdStreams::WriteAll(TStdStream::ssError, lText.data(), lText.size(), lIgnored);
}
