#include "app/Dirtally.StatusLine.h"

#include <utf8proc.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <system_error>
#include <thread>
#include <vector>

#include "columns/Tarn.HashUtils.h"
#include "messages/Tarn.Console.h"
#include "messages/Tarn.Messages.Secrets.h"
#include "platform/Tarn.Platform.System.h"

TWalkProgress& TWalkProgress::Instance() {
  static TWalkProgress sProgress;
  return sProgress;
}

void TWalkProgress::SetFolder(std::string pFolder) {
  std::lock_guard lGuard(fFolderLock);
  fFolder = std::move(pFolder);
  fFolderWanted.store(false, std::memory_order_relaxed);
}

std::string TWalkProgress::TakeFolder() {
  std::lock_guard lGuard(fFolderLock);
  fFolderWanted.store(true, std::memory_order_relaxed);
  return fFolder;
}

namespace {
// A short run is over before the line would be read: it shows none.
constexpr uint64_t FIRST_DRAW_MS = 500;
constexpr uint64_t DRAW_INTERVAL_MS = 250;
// Lines per second are counted over the last few seconds, so that a walk
// that stalls shows it soon.
constexpr size_t RATE_SAMPLES = 12;
constexpr std::string_view GAP = "  ";
constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";
// A folder gets no room narrower than this; it is left out then.
constexpr int MIN_FOLDER_COLUMNS = 12;

// One character of a visible text: its bytes and the columns it takes.
struct TGlyph {
  size_t Offset, Length;
  int Columns;
};

std::vector<TGlyph> Glyphs(std::string_view pText) {
  std::vector<TGlyph> lGlyphs;
  size_t lOffset = 0;
  while (lOffset < pText.size()) {
    utf8proc_int32_t lCode;
    utf8proc_ssize_t lLength = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(pText.data() + lOffset),
                                                static_cast<utf8proc_ssize_t>(pText.size() - lOffset), &lCode);
    if (lLength <= 0) {
      lLength = 1;
      lCode = '?';
    }
    lGlyphs.push_back({lOffset, static_cast<size_t>(lLength), std::max(0, utf8proc_charwidth(lCode))});
    lOffset += static_cast<size_t>(lLength);
  }
  return lGlyphs;
}

int ColumnsOf(const std::vector<TGlyph>& pGlyphs) {
  int lColumns = 0;
  for (const TGlyph& lGlyph : pGlyphs) lColumns += lGlyph.Columns;
  return lColumns;
}

// The first glyphs of pText that fit in pColumns.
std::string Head(std::string_view pText, const std::vector<TGlyph>& pGlyphs, int pColumns, int& pTaken) {
  size_t lEnd = 0;
  pTaken = 0;
  for (const TGlyph& lGlyph : pGlyphs) {
    if (pTaken + lGlyph.Columns > pColumns) break;
    pTaken += lGlyph.Columns;
    lEnd = lGlyph.Offset + lGlyph.Length;
  }
  return std::string(pText.substr(0, lEnd));
}

// The last glyphs of pText that fit in pColumns.
std::string Tail(std::string_view pText, const std::vector<TGlyph>& pGlyphs, int pColumns, int& pTaken) {
  size_t lStart = pText.size();
  pTaken = 0;
  for (auto lGlyph = pGlyphs.rbegin(); lGlyph != pGlyphs.rend(); ++lGlyph) {
    if (pTaken + lGlyph->Columns > pColumns) break;
    pTaken += lGlyph->Columns;
    lStart = lGlyph->Offset;
  }
  return std::string(pText.substr(lStart));
}

// A count with the user's thousands separator.
std::string Grouped(uint64_t pValue) {
  const std::string lDigits = std::to_string(pValue);
  const std::string& lSeparator = TLocale::Settings().ThousandSeparator;
  if (lSeparator.empty()) return lDigits;
  std::string lOut;
  for (size_t i = 0; i < lDigits.size(); ++i) {
    if (i > 0 && (lDigits.size() - i) % 3 == 0) lOut += lSeparator;
    lOut += lDigits[i];
  }
  return lOut;
}

std::string Bytes(uint64_t pBytes) {
  static constexpr const char* UNITS[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
  if (pBytes < 1024) return std::to_string(pBytes) + " B";
  double lValue = static_cast<double>(pBytes) / 1024;
  size_t lUnit = 0;
  while (lValue >= 1024 && lUnit + 1 < std::size(UNITS)) {
    lValue /= 1024;
    ++lUnit;
  }
  // One decimal, with the user's decimal separator.
  const uint64_t lTenths = static_cast<uint64_t>(lValue * 10 + 0.5);
  return std::to_string(lTenths / 10) + TLocale::Settings().DecimalSeparator + std::to_string(lTenths % 10) +
         " " + UNITS[lUnit];
}

std::string Elapsed(uint64_t pMilliseconds) {
  const uint64_t lSeconds = pMilliseconds / 1000;
  char lText[32];
  std::snprintf(lText, sizeof lText, "%llu:%02llu:%02llu", static_cast<unsigned long long>(lSeconds / 3600),
                static_cast<unsigned long long>(lSeconds / 60 % 60), static_cast<unsigned long long>(lSeconds % 60));
  return lText;
}

bool Wanted() {
  if (auto lSetting = TProcess::GetEnv("DIRTALLY_PROGRESS"); lSetting && *lSetting == "0") return false;
  // A build service may run the program on a terminal of its own, whose
  // log would keep every redraw.
  if (auto lCi = TProcess::GetEnv("CI"); lCi && !lCi->empty()) return false;
  return TConsole::CanShowStatus();
}

// The thread that draws the line.
class TStatusDrawer {
 public:
  ~TStatusDrawer() { Stop(); }

  void Start() {
    std::lock_guard lGuard(fLock);
    if (fThread.joinable() || fRefused) return;
    if (!Wanted()) {
      fRefused = true;
      return;
    }
    if (fStartTick == 0) {
      fStartTick = TClock::GetTickCount64();
      // The first rate counts from the start.
      fSamples.push_back({fStartTick, TWalkProgress::Instance().Lines()});
    }
    fStopping = false;
    try {
      fThread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // Without a thread the listing runs as before, only without its line.
      fRefused = true;
    }
  }

  void Stop() {
    {
      std::lock_guard lGuard(fLock);
      if (!fThread.joinable()) return;
      fStopping = true;
      fWake.notify_one();
    }
    fThread.join();
    TConsole::ClearStatus();
  }

 private:
  void Run() {
    std::unique_lock lLock(fLock);
    uint64_t lWait = FIRST_DRAW_MS;
    while (!fStopping) {
      fWake.wait_for(lLock, std::chrono::milliseconds(lWait));
      if (fStopping) break;
      lWait = DRAW_INTERVAL_MS;
      lLock.unlock();
      Draw();
      lLock.lock();
    }
  }

  void Draw() {
    const int lTerminalColumns = TConsole::StatusColumns();
    if (lTerminalColumns <= 0) return;
    TWalkProgress& lProgress = TWalkProgress::Instance();
    const uint64_t lNow = TClock::GetTickCount64();
    TStatusCounts lCounts;
    lCounts.Files = lProgress.Files();
    lCounts.Folders = lProgress.Folders();
    lCounts.DigestBytesShown = lProgress.DigestBytesShown();
    lCounts.DigestBytes = THashUtils::BytesRead();
    lCounts.ElapsedMilliseconds = lNow - fStartTick;
    lCounts.Folder = TSecrets::Mask(lProgress.TakeFolder());
    const uint64_t lLines = lProgress.Lines();
    fSamples.push_back({lNow, lLines});
    if (fSamples.size() > RATE_SAMPLES) fSamples.erase(fSamples.begin());
    const TSample& lOldest = fSamples.front();
    if (lNow > lOldest.Tick) lCounts.LinesPerSecond = (lLines - lOldest.Lines) * 1000 / (lNow - lOldest.Tick);
    int lColumns = 0;
    const std::string lText = TStatusLine::Text(lCounts, lTerminalColumns, lColumns);
    TConsole::ShowStatus(lText, lColumns);
  }

  struct TSample {
    uint64_t Tick, Lines;
  };
  std::mutex fLock;
  std::condition_variable fWake;
  std::thread fThread;
  bool fStopping = false;
  bool fRefused = false;
  uint64_t fStartTick = 0;
  std::vector<TSample> fSamples;  // the drawing thread's own
};

TStatusDrawer& Drawer() {
  static TStatusDrawer sDrawer;
  return sDrawer;
}
}  // namespace

namespace TStatusLine {
void Start() {
  // The console first, so that it outlives the drawer at exit.
  TConsole::CanShowStatus();
  Drawer().Start();
}

void Stop() { Drawer().Stop(); }

std::string Text(const TStatusCounts& pCounts, int pTerminalColumns, int& pShownColumns) {
  std::string lText = Grouped(pCounts.Files) + (pCounts.Files == 1 ? " file" : " files");
  lText += std::string(GAP) + Grouped(pCounts.Folders) + (pCounts.Folders == 1 ? " folder" : " folders");
  if (pCounts.DigestBytesShown) lText += std::string(GAP) + Bytes(pCounts.DigestBytes) + " read";
  lText += std::string(GAP) + Grouped(pCounts.LinesPerSecond) + " lines/s";
  lText += std::string(GAP) + Elapsed(pCounts.ElapsedMilliseconds);
  // The last column stays free: a line that fills it makes some terminals
  // wrap.
  const int lRoom = std::max(pTerminalColumns - 1, 1);
  std::vector<TGlyph> lGlyphs = Glyphs(lText);
  int lColumns = ColumnsOf(lGlyphs);
  if (lColumns > lRoom) {
    lText = Head(lText, lGlyphs, lRoom, pShownColumns);
    return lText;
  }
  const int lFolderRoom = lRoom - lColumns - static_cast<int>(GAP.size());
  if (!pCounts.Folder.empty() && lFolderRoom >= MIN_FOLDER_COLUMNS) {
    std::string lFolder;
    AppendTerminalText(lFolder, pCounts.Folder, false);
    const std::vector<TGlyph> lFolderGlyphs = Glyphs(lFolder);
    int lFolderColumns = ColumnsOf(lFolderGlyphs);
    if (lFolderColumns > lFolderRoom) {
      // The start of a path says where, its end what: both stay.
      const int lKept = lFolderRoom - 1;
      int lHeadColumns = 0, lTailColumns = 0;
      std::string lHead = Head(lFolder, lFolderGlyphs, lKept / 2, lHeadColumns);
      std::string lTail = Tail(lFolder, lFolderGlyphs, lKept - lHeadColumns, lTailColumns);
      lFolder = lHead + std::string(ELLIPSIS) + lTail;
      lFolderColumns = lHeadColumns + 1 + lTailColumns;
    }
    lText += std::string(GAP) + lFolder;
    lColumns += static_cast<int>(GAP.size()) + lFolderColumns;
  }
  pShownColumns = lColumns;
  return lText;
}
}  // namespace TStatusLine
