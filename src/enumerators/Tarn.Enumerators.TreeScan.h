// Folder trees read by threads of their own, ahead of the walk. Each thread
// reads a batch of a folder's entries and asks for the status of every entry
// of it; the walk then takes the batches in its own order and finds the
// entries and their status in memory. The walk's core is left to the lines,
// the status calls are made on the other cores, and where the disk must be
// read it answers several folders at once. The folders are read in the order
// the walk comes to them, and no further ahead of it than a bounded number
// of entries, so that memory stays flat whatever the size of the tree.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Tarn.Platform.Files.h"

class TScanNode;

// One entry of a folder as a scan read it.
struct TScanEntry {
  uint32_t NameOffset = 0;  // in the batch's names; each name ends with a NUL
  uint32_t NameLength = 0;
  uint32_t Place = 0;  // in the folder, counting "." and ".."
  TEntryKind Kind = TEntryKind::ekUnknown;  // as the folder's batch gave it
  TOSError StatusError;                     // the status query's failure
  TFileStatus Status;                       // when StatusError is not set
  // The scan of the sub-folder, for a folder the walk enters; taken by the
  // walk when it enters it.
  std::shared_ptr<TScanNode> Child;
};

// One batch of a folder's entries ("." and ".." left out).
struct TScanBatch {
  uint32_t Sequence = 0;  // the folder's batches read before this one
  std::string Names;
  std::vector<TScanEntry> Entries;
  const char* Name(const TScanEntry& pEntry) const { return Names.data() + pEntry.NameOffset; }
};

class TTreeScan {
 public:
  // Entries read ahead of the walk at most, in batches it has not taken yet.
  static constexpr size_t LEAD = 8192;

  // A batch of at least this many entries lets another thread read the
  // folder on while the status of its entries is asked; a smaller one is
  // read to its end first (most folders end with their first batch).
  static constexpr size_t SHARED_BATCH = 128;

  // A batch read in longer than this, with the second figure added for
  // each of its entries, waited for the disk.
  static constexpr auto SLOW_BATCH = std::chrono::microseconds(100);
  static constexpr auto SLOW_BATCH_PER_ENTRY = std::chrono::microseconds(10);
  // Batches read from the disk in a row, after which the threads that wait
  // for the disk are started; batches from the cache in a row, after which
  // they stop taking folders.
  static constexpr unsigned SLOW_IN_A_ROW = 4;
  static constexpr unsigned CACHED_IN_A_ROW = 256;

  // pThreads threads, started with the first scan; where the batches wait
  // for the disk, up to pThreadsOnDisk.
  TTreeScan(unsigned pThreads, unsigned pThreadsOnDisk, size_t pLead = LEAD);
  // Stops the threads once each has read its current batch.
  ~TTreeScan();
  TTreeScan(const TTreeScan&) = delete;
  TTreeScan& operator=(const TTreeScan&) = delete;

  // A scan of the folder pName in the open folder pBase (not following a
  // link), or at the path pName when pBase is nullptr (following a link as
  // its last component where pFollowLink says so). Every sub-folder it
  // finds gets a scan of its own, in the entry's Child.
  std::shared_ptr<TScanNode> Begin(std::shared_ptr<TDirectory> pBase, const std::string& pName,
                                   bool pFollowLink);
  // The next batch of pNode, waiting for it; where no thread has begun it,
  // the calling thread reads it. nullptr at the end of the folder, with
  // pError set when the folder could not be read to its end, and
  // pNotOpened set when it could not be opened at all (nothing was read).
  // pDone: a batch of pNode's the caller is done with, as with Done.
  std::unique_ptr<TScanBatch> Take(const std::shared_ptr<TScanNode>& pNode, TOSError& pError, bool& pNotOpened,
                                   std::unique_ptr<TScanBatch> pDone = nullptr);
  // The caller is done with a batch it took: the sub-folder scans it did
  // not take are dropped, with what they read.
  void Done(std::unique_ptr<TScanBatch> pBatch);
  // The caller is done with pNode: what it did not take is dropped.
  void Done(const std::shared_ptr<TScanNode>& pNode);

  // Entries read and not taken (for the tests).
  size_t Held();
  // The most entries that were held at once (for the tests).
  size_t MostHeld();

  // ---- The walk of this process ----
  // Called before each walk: its folders are scanned only where it enters
  // every folder below its root (no folder left out by a filter or a level
  // limit). Off with DIRTALLY_PARALLEL=0, and where it names one of the
  // engines that ask for the status ahead of the walk's own reading (1,
  // ring, threads); DIRTALLY_PARALLEL=scan is the default. pFilesRead: the
  // walk's files are read as well (digests), by threads that wait for the
  // disk themselves, so no more threads scan where the disk is read.
  static void AllowForWalk(bool pEntersEveryFolder, bool pFilesRead = false);
  // The scan engine of the walk; nullptr when its folders are not scanned.
  static TTreeScan* ForWalk();
  // The walk stops scanning (a root on a share, read by a client that
  // serves one thread).
  static void StopForWalk();
  // The threads that scan on pProcessors processors: one fewer than there
  // are processors (the walk writes the lines), two at least; where the
  // folders are read from the disk, four a processor, eight to sixteen (they
  // mostly wait, and the disk answers many at once), unless pFilesRead.
  static unsigned ThreadsFor(unsigned pProcessors);
  static unsigned ThreadsOnDiskFor(unsigned pProcessors, bool pFilesRead);

 private:
  struct TTask {
    std::vector<uint32_t> Order;  // the walk's order (see TScanNode)
    std::shared_ptr<TScanNode> Node;
    uint64_t Generation;
  };
  // Heap order: the task the walk comes to first on top.
  static bool ComesLater(const TTask& pLeft, const TTask& pRight) { return pLeft.Order > pRight.Order; }

  // The threads to wake once the lock is given back.
  struct TWakes {
    unsigned Threads = 0;     // for tasks queued
    bool AllThreads = false;  // room ahead again
    bool Walk = false;        // a batch the walk may wait for
  };
  void Wake(const TWakes& pWakes);

  void Work(unsigned pIndex);
  // Starts the threads up to fActive (under fLock).
  void StartThreads();
  // Counts a batch read in pTime, of pEntries entries (under fLock).
  void Timed(std::chrono::steady_clock::duration pTime, size_t pEntries);
  // Queues pNode's next batch (under fLock).
  void Queue(const std::shared_ptr<TScanNode>& pNode, std::vector<uint32_t> pOrder, TWakes& pWakes);
  // Reads pNode's next batch into pBatch (a new one where nullptr); called
  // without the lock, by the thread that took its task.
  void ReadBatch(const std::shared_ptr<TScanNode>& pNode, std::unique_ptr<TScanBatch> pBatch);
  // An emptied batch to fill, or nullptr (under fLock).
  std::unique_ptr<TScanBatch> Spare();
  // Wakes the threads that stopped for the lead, once there is room enough
  // again (under fLock).
  void Resumed(TWakes& pWakes);
  // Empties a batch the caller is done with, keeping its memory for the
  // next ones, and answers the sub-folder scans it held (without the lock).
  static std::vector<std::shared_ptr<TScanNode>> Empty(TScanBatch& pBatch);
  // Keeps an emptied batch for the threads to fill again, so that the
  // walk's thread frees none of the memory other threads took (under fLock).
  void Recycle(std::unique_ptr<TScanBatch> pBatch);
  // Drops the scans, and all below them, into pGarbage (under fLock).
  void Drop(std::vector<std::shared_ptr<TScanNode>> pNodes, std::vector<std::shared_ptr<TScanNode>>& pGarbage,
            TWakes& pWakes);

  const unsigned fThreadCount;
  const unsigned fThreadsOnDisk;
  unsigned fActive;                // under fLock: the threads that take tasks
  unsigned fSlowInARow = 0;        // under fLock
  unsigned fCachedInARow = 0;      // under fLock
  const size_t fLead;
  std::mutex fLock;
  std::condition_variable fWork;   // a task, room ahead, or stopping
  std::condition_variable fReady;  // a batch for the walk
  std::vector<TTask> fTasks;       // under fLock: a heap (ComesLater)
  std::vector<std::unique_ptr<TScanBatch>> fSpare;  // under fLock: emptied batches
  size_t fHeld = 0;                // under fLock: entries in batches not taken
  size_t fMostHeld = 0;            // under fLock
  unsigned fIdle = 0;              // under fLock: threads waiting for a task
  bool fFull = false;              // under fLock: the threads stopped for the lead
  bool fWaiting = false;           // under fLock: a caller of Take waits
  bool fStopping = false;          // under fLock
  std::vector<std::thread> fThreads;
};
