// Folders read ahead of the walk. Where reading a folder waits for the disk,
// threads of their own read the folders the walk comes to next, in the order
// it comes to them, so that the walk finds their entries in the system's
// cache: the disk then answers several folders at once, and the walk's own
// core is left to the status queries and the lines. Where the folders are in
// the cache already, the threads are not started, or stop.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TDirectory;
struct TOSError;

class TFolderReadAhead {
 public:
  // Folders the threads may have read that the walk has not entered yet.
  static constexpr uint64_t LEAD = 1024;
  // Folders the threads found in the cache in a row, after which they stop:
  // they have caught up with the walk, or the rest is in the cache.
  static constexpr unsigned CACHED_IN_A_ROW = 64;
  // A folder's batch read in longer than this waited for the disk, with the
  // second figure added for every KB of the batch (a large batch takes long
  // from the cache too).
  static constexpr auto SLOW_READ = std::chrono::microseconds(30);
  static constexpr auto SLOW_READ_PER_KB = std::chrono::microseconds(1);
  // Folders the walk read from the disk in a row, after which the threads
  // start: one alone may have been slow for another reason.
  static constexpr unsigned SLOW_IN_A_ROW = 4;

  // pThreads threads, started with the first Start; with pKeepGoing they never
  // stop for folders found in the cache (for the tests).
  TFolderReadAhead(unsigned pThreads, uint64_t pLead, bool pKeepGoing = false);
  // Stops the threads once each has read its current folder.
  ~TFolderReadAhead();
  TFolderReadAhead(const TFolderReadAhead&) = delete;
  TFolderReadAhead& operator=(const TFolderReadAhead&) = delete;

  // Reads ahead from the folder pPath, pDepth levels below the root of the
  // walk: its sub-folders first, depth first, then in each folder above it,
  // up to the root, the sub-folders after the one it came from. Links are not
  // followed. What was being read ahead before is dropped.
  void Start(const std::string& pPath, int pDepth);
  // Drops what is waiting to be read; the folders being read are let be.
  void Drop();
  // The walk has entered a folder: the threads may read one more.
  void Entered() { fEntered.store(fEntered.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
  // No folder is waiting to be read, and none is being read.
  bool Idle();
  // Returns once Idle (for the tests).
  void WaitIdle();
  // Called on the reading thread for every folder read ahead (for the
  // tests; set before the first Start).
  std::function<void(const std::string& pPath)> OnRead;

  // ---- The walk of this process ----
  // Called before each walk: its folders are read ahead only when it enters
  // every folder below its root, since the threads do not know which ones a
  // filter or a level limit leaves out. Off with DIRTALLY_PARALLEL=0 or
  // DIRTALLY_READ_AHEAD=0; DIRTALLY_READ_AHEAD=always starts at the first
  // folder and never stops (for the tests). pFilesRead: the walk's files are
  // read as well (digests), by threads of their own that wait on the disk
  // too, so fewer threads read folders.
  static void AllowForWalk(bool pEntersEveryFolder, bool pFilesRead = false);
  // The threads that read folders on pProcessors processors: two a
  // processor, two to eight, since they mostly wait for the disk; where
  // files are read too, one for every two processors, one to four.
  static unsigned ThreadsFor(unsigned pProcessors, bool pFilesRead);
  // Reads pDirectory's next batch for the walk, noting whether it waited for
  // the disk; as TDirectory::ReadBatch.
  static bool ReadBatchForWalk(TDirectory& pDirectory, TOSError& pError);
  // The walk starts reading a folder; pPathAndDepth(int& pDepth) answers its
  // path and sets its depth below the root, asked only when reading ahead
  // is to start from there.
  template <typename TPathAndDepth>
  static void EnteringForWalk(TPathAndDepth&& pPathAndDepth) {
    if (!sWalk.Allowed) return;
    if (sEngine) sEngine->Entered();
    if (!sWalk.StartWanted) return;
    sWalk.StartWanted = false;
    int lDepth = 0;
    std::string lPath = pPathAndDepth(lDepth);
    StartForWalk(lPath, lDepth);
  }

 private:
  struct TNode {
    std::string Path;  // the folder to read; for a climb, the one climbed from
    int Depth;         // below the root of the walk
    bool Climb;        // read the folder above Path for the sub-folders after it
    // Its place in the walk's order: the start folder is {0}, its n-th
    // sub-folder {0, n}; the n-th folder after the start folder in the
    // folder k levels above it is {k, n}. The walk enters the folders in the
    // order of these keys compared as texts (a folder before the ones below
    // it), so the threads take the smallest first whichever read its parent.
    std::vector<uint32_t> Order;
  };
  // Heap order: the node the walk comes to first on top.
  static bool ComesLater(const TNode& pLeft, const TNode& pRight) { return pLeft.Order > pRight.Order; }

  void Work();
  // Reads one node's folder; false when it could not be read. pCached tells
  // whether it was in the cache.
  bool Read(const TNode& pNode, std::vector<TNode>& pFound, bool& pCached);

  const unsigned fThreadCount;
  const uint64_t fLead;
  const bool fKeepGoing;
  std::atomic<uint64_t> fEntered{0};  // the walk's, folders entered
  std::mutex fLock;
  std::condition_variable fWork;  // a node to read, or stopping
  std::condition_variable fDone;  // idle
  std::vector<TNode> fWaiting;    // under fLock: a heap (ComesLater)
  unsigned fActive = 0;           // under fLock: nodes being read
  uint64_t fStart = 0;            // under fLock: moved by every Start (and stop)
  uint64_t fRead = 0;             // under fLock: folders read since Start
  uint64_t fEnteredAtStart = 0;   // under fLock
  unsigned fCachedInARow = 0;     // under fLock
  bool fStopping = false;         // under fLock
  std::vector<std::thread> fThreads;

  struct TWalkState {
    bool Allowed = false;
    bool Always = false;
    bool StartWanted = false;
    bool FilesRead = false;
    unsigned SlowInARow = 0;
  };
  static TWalkState sWalk;
  // The process's, made on the first start; kept until the end of the run.
  static inline TFolderReadAhead* sEngine = nullptr;
  static TFolderReadAhead& ProcessEngine();
  static void StartForWalk(const std::string& pPath, int pDepth);
};
