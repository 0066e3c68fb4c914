// The status line of a long listing: how far the walk has come, drawn on
// standard error's terminal about four times a second by a thread of its
// own, while the list goes to a file or a pipe. The walk itself only bumps
// counters.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

// What the walk has done so far. Each count has one writer, the walk's
// thread, so a bump is a relaxed load and store, no locked instruction; the
// status line reads the counts from its own thread.
class TWalkProgress {
 public:
  static TWalkProgress& Instance();

  void CountFile() { Bump(fFiles); }
  void CountFolder() { Bump(fFolders); }
  void CountLine() { Bump(fLines); }
  uint64_t Files() const { return fFiles.load(std::memory_order_relaxed); }
  uint64_t Folders() const { return fFolders.load(std::memory_order_relaxed); }
  uint64_t Lines() const { return fLines.load(std::memory_order_relaxed); }

  // True when the status line waits to learn the folder being read; the
  // walk then hands it over with SetFolder. So the walk builds a folder's
  // path only a few times a second, not once per folder.
  bool FolderWanted() const { return fFolderWanted.load(std::memory_order_relaxed); }
  void SetFolder(std::string pFolder);
  // The folder last handed over; asks the walk for a newer one.
  std::string TakeFolder();

  // Set by a listing with a digest column: the status line then shows the
  // bytes read for digests.
  void ShowDigestBytes() { fDigestBytesShown.store(true, std::memory_order_relaxed); }
  bool DigestBytesShown() const { return fDigestBytesShown.load(std::memory_order_relaxed); }

 private:
  static void Bump(std::atomic<uint64_t>& pCount) {
    pCount.store(pCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }

  // Apart, so that the status line's reads do not stall the walk's writes.
  alignas(64) std::atomic<uint64_t> fFiles{0};
  std::atomic<uint64_t> fFolders{0};
  std::atomic<uint64_t> fLines{0};
  std::atomic<bool> fFolderWanted{false};
  alignas(64) std::atomic<bool> fDigestBytesShown{false};
  std::mutex fFolderLock;
  std::string fFolder;
};

// The counts one status line shows.
struct TStatusCounts {
  uint64_t Files = 0;
  uint64_t Folders = 0;
  bool DigestBytesShown = false;
  uint64_t DigestBytes = 0;
  uint64_t LinesPerSecond = 0;
  uint64_t ElapsedMilliseconds = 0;
  std::string Folder;  // as the walk names it; made visible here
};

namespace TStatusLine {
// Starts the status line unless it runs already or is not wanted: standard
// error is no terminal, standard output writes to the same terminal,
// DIRTALLY_PROGRESS is "0", or CI is set. The time shown counts from the
// first start.
void Start();
// Stops the status line and erases it from the terminal.
void Stop();
// The status line's text for pCounts, narrower than a terminal of
// pTerminalColumns columns: the folder is shortened in its middle to fit,
// and its control characters are shown as \xHH. pShownColumns receives the
// columns the text takes.
std::string Text(const TStatusCounts& pCounts, int pTerminalColumns, int& pShownColumns);
}  // namespace TStatusLine
