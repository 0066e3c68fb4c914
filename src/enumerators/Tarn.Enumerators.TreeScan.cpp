#include "enumerators/Tarn.Enumerators.TreeScan.h"

#include <algorithm>
#include <atomic>

#include "platform/Tarn.Platform.System.h"

// A folder being scanned. Its place in the walk's order is Order: a root of
// a scan is {n} (the later a root begins, the smaller n: the walk enters it
// before anything scanned for it earlier), the sub-folder that is the k-th
// entry of a folder {..., k}, and the folder's own next batch, after k
// entries, {..., k} too, after every sub-folder of the batches before it.
// Compared as texts, these keys sort as the walk comes to the batches.
class TScanNode {
 public:
  enum class TState { sQueued, sReading, sEnded, sFailed, sDropped };

  std::vector<uint32_t> Order;
  // Where the folder is: pName in Base, or the path Name.
  std::shared_ptr<TDirectory> Base;
  std::string Name;
  bool FollowLink = false;

  // Under the engine's lock.
  TState State = TState::sQueued;
  uint64_t Generation = 0;  // of the task queued for it
  std::vector<std::unique_ptr<TScanBatch>> Ready;  // in the folder's order; seldom more than one
  uint32_t Taken = 0;     // batches the walk took
  unsigned InFlight = 0;  // batches whose entries' status is being asked
  TOSError Error;

  // Used by the thread reading it.
  std::shared_ptr<TDirectory> Directory;
  uint32_t Position = 0;  // entries read so far
  uint32_t Begun = 0;     // batches read so far
};

namespace {
// Folders the scans keep open (being read, or for the sub-folders still to
// be opened in them) at most; beyond, sub-folders are left to the walk.
size_t OpenFolderCap() {
  static const size_t CAP = static_cast<size_t>(std::clamp<uint64_t>(TProcess::OpenFileLimit() / 8, 8, 256));
  return CAP;
}
std::atomic<size_t> sFoldersOpen{0};

// A folder a scan opened: counted until it is closed.
std::shared_ptr<TDirectory> Counted(std::shared_ptr<TDirectory> pDirectory) {
  if (!pDirectory) return nullptr;
  sFoldersOpen.fetch_add(1, std::memory_order_relaxed);
  TDirectory* lRaw = pDirectory.get();
  return std::shared_ptr<TDirectory>(lRaw, [lOwner = std::move(pDirectory)](TDirectory*) mutable {
    lOwner.reset();
    sFoldersOpen.fetch_sub(1, std::memory_order_relaxed);
  });
}

// Whether the walk enters the entry with this status: a folder, not a link
// (a link to a folder, a mount point shown as a link, is listed, not walked).
bool WalkEnters(const TScanEntry& pEntry) {
  if (pEntry.StatusError) return false;
  const TAttributes lAttributes = pEntry.Status.Attributes;
  return (lAttributes & FILE_ATTRIBUTE_DIRECTORY_BIT) != 0 && (lAttributes & FILE_ATTRIBUTE_REPARSE_POINT_BIT) == 0;
}

// The engine's lock is held for well under a microsecond at a time, by the
// walk and every thread, once or twice a batch: one that finds it taken
// tries again for a while before it sleeps, instead of sleeping and being
// woken for a lock that is given back at once.
void LockSpinning(std::unique_lock<std::mutex>& pLock) {
  constexpr int SPINS = 200;
  for (int i = 0; i < SPINS; ++i) {
    if (pLock.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  pLock.lock();
}

// Asks for the status of the entry pName of pDirectory into pEntry.
void StatEntry(const TDirectory& pDirectory, const char* pName, TScanEntry& pEntry) {
  if (!pDirectory.StatEntry(pName, pEntry.Status, pEntry.StatusError) && !pEntry.StatusError)
    pEntry.StatusError.Code = ERROR_GEN_FAILURE_CODE;
}

struct TWalkState {
  bool Allowed = false;
  bool FilesRead = false;
  bool Stopped = false;
};
TWalkState sWalk;
}  // namespace

TTreeScan::TTreeScan(unsigned pThreads, unsigned pThreadsOnDisk, size_t pLead)
    : fThreadCount(std::max(1u, pThreads)),
      fThreadsOnDisk(std::max(fThreadCount, pThreadsOnDisk)),
      fActive(fThreadCount),
      fLead(pLead) {}

void TTreeScan::StartThreads() {
  while (fThreads.size() < fActive) {
    const unsigned lIndex = static_cast<unsigned>(fThreads.size());
    fThreads.emplace_back([this, lIndex] { Work(lIndex); });
  }
}

void TTreeScan::Timed(std::chrono::steady_clock::duration pTime, size_t pEntries) {
  if (pTime > SLOW_BATCH + SLOW_BATCH_PER_ENTRY * pEntries) {
    fCachedInARow = 0;
    if (++fSlowInARow >= SLOW_IN_A_ROW && fActive < fThreadsOnDisk) {
      fActive = fThreadsOnDisk;
      StartThreads();
      fWork.notify_all();
    }
  } else {
    fSlowInARow = 0;
    if (++fCachedInARow >= CACHED_IN_A_ROW) fActive = fThreadCount;
  }
}

TTreeScan::~TTreeScan() {
  std::vector<std::shared_ptr<TScanNode>> lNodes;
  {
    std::lock_guard lGuard(fLock);
    fStopping = true;
    for (TTask& lTask : fTasks) lNodes.push_back(std::move(lTask.Node));
    fTasks.clear();
  }
  fWork.notify_all();
  for (std::thread& lThread : fThreads) lThread.join();
  std::vector<std::shared_ptr<TScanNode>> lGarbage;
  TWakes lIgnored;  // no thread is left to wake
  std::lock_guard lGuard(fLock);
  Drop(std::move(lNodes), lGarbage, lIgnored);
}

std::shared_ptr<TScanNode> TTreeScan::Begin(std::shared_ptr<TDirectory> pBase, const std::string& pName,
                                            bool pFollowLink) {
  static std::atomic<uint32_t> sRoots{0};
  auto lNode = std::make_shared<TScanNode>();
  lNode->Base = std::move(pBase);
  lNode->Name = pName;
  lNode->FollowLink = pFollowLink;
  lNode->Order = {UINT32_MAX - 1 - sRoots.fetch_add(1, std::memory_order_relaxed)};
  TWakes lWakes;
  {
    std::lock_guard lGuard(fLock);
    StartThreads();
    Queue(lNode, lNode->Order, lWakes);
  }
  Wake(lWakes);
  return lNode;
}

void TTreeScan::Wake(const TWakes& pWakes) {
  if (pWakes.AllThreads) fWork.notify_all();
  else
    for (unsigned i = 0; i < pWakes.Threads; ++i) fWork.notify_one();
  if (pWakes.Walk) fReady.notify_all();
}

void TTreeScan::Resumed(TWakes& pWakes) {
  // The threads that stopped for the lead go on once the walk has taken a
  // quarter of it, not at every batch it takes.
  if (!fFull || fHeld > fLead * 3 / 4) return;
  fFull = false;
  if (fIdle > 0) pWakes.AllThreads = true;
}

void TTreeScan::Queue(const std::shared_ptr<TScanNode>& pNode, std::vector<uint32_t> pOrder, TWakes& pWakes) {
  pNode->State = TScanNode::TState::sQueued;
  fTasks.push_back({std::move(pOrder), pNode, ++pNode->Generation});
  std::push_heap(fTasks.begin(), fTasks.end(), ComesLater);
  if (fIdle > pWakes.Threads && !fFull && fHeld < fLead) ++pWakes.Threads;
}

void TTreeScan::Work(unsigned pIndex) {
  std::unique_lock lGuard(fLock, std::defer_lock);
  LockSpinning(lGuard);
  for (;;) {
    if (fStopping) return;
    if (fHeld >= fLead) fFull = true;
    if (fTasks.empty() || fFull || pIndex >= fActive) {
      ++fIdle;
      fWork.wait(lGuard);
      --fIdle;
      continue;
    }
    std::pop_heap(fTasks.begin(), fTasks.end(), ComesLater);
    TTask lTask = std::move(fTasks.back());
    fTasks.pop_back();
    // A task the walk took over, or of a scan dropped since.
    if (lTask.Node->State != TScanNode::TState::sQueued || lTask.Generation != lTask.Node->Generation) continue;
    lTask.Node->State = TScanNode::TState::sReading;
    std::unique_ptr<TScanBatch> lBatch = Spare();
    lGuard.unlock();
    ReadBatch(lTask.Node, std::move(lBatch));
    LockSpinning(lGuard);
  }
}

void TTreeScan::ReadBatch(const std::shared_ptr<TScanNode>& pNode, std::unique_ptr<TScanBatch> pBatch) {
  std::unique_ptr<TScanBatch> lBatch = std::move(pBatch);
  TScanNode& lNode = *pNode;
  TOSError lError;
  const auto lBegin = std::chrono::steady_clock::now();
  if (!lNode.Directory) {
    lNode.Directory = Counted(lNode.Base ? TDirectory::OpenChild(*lNode.Base, lNode.Name, lError)
                                         : TDirectory::Open(lNode.Name, lNode.FollowLink, lError));
    lNode.Base.reset();
    if (!lNode.Directory) {
      bool lWaiting;
      {
        std::lock_guard lGuard(fLock);
        if (lNode.State == TScanNode::TState::sReading) {
          lNode.State = TScanNode::TState::sFailed;
          lNode.Error = lError;
        }
        lWaiting = fWaiting;
      }
      if (lWaiting) fReady.notify_all();
      return;
    }
    // The status is asked here, entry by entry, not ahead by the walk's engine.
    lNode.Directory->ReadEntriesOnly();
  }
  if (!lBatch) lBatch = std::make_unique<TScanBatch>();
  // Kept for the status queries: the folder may be read on, and closed at
  // its end, by another thread meanwhile.
  const std::shared_ptr<TDirectory> lDirectory = lNode.Directory;
  const bool lApart = lDirectory->StatusAskedApart();
  std::vector<std::shared_ptr<TScanNode>> lChildren;
  // The threads woken once the lock is given back, so that they do not wake
  // only to wait for it.
  TWakes lWakes;
  bool lHandedOn = false;  // the rest of the folder is left to another thread
  // A folder's batches are read on while they are small: most folders end
  // with their first, and one read to its end is closed at once, before
  // its sub-folders are opened, however deep they go.
  bool lMore = false, lEnded = false;
  while (!lEnded && lBatch->Entries.size() < SHARED_BATCH) {
    if (!lDirectory->ReadBatch(lError)) {
      lEnded = true;
      break;
    }
    lMore = true;
    // The names first (and the status, where the batch brings it).
    TDirEntry lEntry;
    lBatch->Names.reserve(lBatch->Names.size() + lDirectory->BatchBytes());
    while (lDirectory->NextEntry(lEntry)) {
      const uint32_t lPlace = lNode.Position++;
      if (lEntry.IsDotOrDotDot()) continue;
      TScanEntry& lScanned = lBatch->Entries.emplace_back();
      lScanned.NameOffset = static_cast<uint32_t>(lBatch->Names.size());
      lScanned.NameLength = static_cast<uint32_t>(lEntry.NameLength);
      lScanned.Place = lPlace;
      lScanned.Kind = lEntry.Kind;
      lBatch->Names.append(lEntry.Name, lEntry.NameLength);
      lBatch->Names.push_back('\0');
      if (!lApart) StatEntry(*lDirectory, lEntry.Name, lScanned);
    }
  }
  if (lMore) {
    lBatch->Sequence = lNode.Begun++;
    if (lApart && lEnded) {
      for (TScanEntry& lScanned : lBatch->Entries) StatEntry(*lDirectory, lBatch->Name(lScanned), lScanned);
    } else if (lApart) {
      // The folder's next batch may be read by another thread while the
      // status of this one's entries is asked: a large folder is not left
      // to one thread.
      std::vector<uint32_t> lRest = lNode.Order;
      lRest.push_back(lNode.Position);
      {
        std::lock_guard lGuard(fLock);
        ++lNode.InFlight;
        lHandedOn = true;
        if (lNode.State == TScanNode::TState::sReading) Queue(pNode, std::move(lRest), lWakes);
      }
      Wake(lWakes);
      lWakes = {};
      for (TScanEntry& lScanned : lBatch->Entries) StatEntry(*lDirectory, lBatch->Name(lScanned), lScanned);
    }
    // Every sub-folder the walk will enter gets a scan of its own.
    std::shared_ptr<TDirectory> lKept;
    for (TScanEntry& lScanned : lBatch->Entries) {
      if (!WalkEnters(lScanned)) continue;
      if (!lKept) {
        if (sFoldersOpen.load(std::memory_order_relaxed) >= OpenFolderCap()) break;
        lKept = lDirectory;
      }
      auto lChild = std::make_shared<TScanNode>();
      lChild->Base = lKept;
      lChild->Name.assign(lBatch->Name(lScanned), lScanned.NameLength);
      lChild->Order = lNode.Order;
      lChild->Order.push_back(lScanned.Place);
      lScanned.Child = lChild;
      lChildren.push_back(std::move(lChild));
    }
  }
  // Made before the lock is taken, as is all that allocates or closes.
  std::vector<std::vector<uint32_t>> lOrders;
  lOrders.reserve(lChildren.size() + 1);
  for (const std::shared_ptr<TScanNode>& lChild : lChildren) lOrders.push_back(lChild->Order);
  if (!lEnded && !lHandedOn) {
    // The rest of the folder, after the sub-folders found so far.
    lOrders.push_back(lNode.Order);
    lOrders.back().push_back(lNode.Position);
  }
  const auto lTime = std::chrono::steady_clock::now() - lBegin;
  std::shared_ptr<TDirectory> lClosed;
  std::vector<std::shared_ptr<TScanNode>> lGarbage;
  {
    std::unique_lock lGuard(fLock, std::defer_lock);
    LockSpinning(lGuard);
    Timed(lTime, lBatch->Entries.size());
    if (lHandedOn) --lNode.InFlight;
    if (lNode.State == TScanNode::TState::sDropped) {
      // Dropped while it was being read.
      if (!lHandedOn) lClosed = std::move(lNode.Directory);
      Drop(Empty(*lBatch), lGarbage, lWakes);
      Recycle(std::move(lBatch));
    } else {
      if (lMore) {
        // In the folder's order: a batch read after this one may be in first.
        fHeld += lBatch->Entries.size();
        fMostHeld = std::max(fMostHeld, fHeld);
        const uint32_t lSequence = lBatch->Sequence;
        auto lPlace = std::find_if(lNode.Ready.begin(), lNode.Ready.end(),
                                   [lSequence](const auto& pReady) { return pReady->Sequence > lSequence; });
        lNode.Ready.insert(lPlace, std::move(lBatch));
      } else {
        Recycle(std::move(lBatch));
      }
      for (size_t i = 0; i < lChildren.size(); ++i) Queue(lChildren[i], std::move(lOrders[i]), lWakes);
      if (lEnded) {
        lNode.State = TScanNode::TState::sEnded;
        lNode.Error = lError;
        lClosed = std::move(lNode.Directory);
      } else if (!lHandedOn) {
        Queue(pNode, std::move(lOrders.back()), lWakes);
      }
      lWakes.Walk = fWaiting;
    }
  }
  Wake(lWakes);
}

std::unique_ptr<TScanBatch> TTreeScan::Take(const std::shared_ptr<TScanNode>& pNode, TOSError& pError,
                                            bool& pNotOpened, std::unique_ptr<TScanBatch> pDone) {
  TScanNode& lNode = *pNode;
  pError = {};
  pNotOpened = false;
  std::vector<std::shared_ptr<TScanNode>> lDropped, lGarbage;
  if (pDone) lDropped = Empty(*pDone);
  TWakes lWakes;
  std::unique_lock lGuard(fLock, std::defer_lock);
  LockSpinning(lGuard);
  if (pDone) {
    if (!lDropped.empty()) Drop(std::move(lDropped), lGarbage, lWakes);
    Recycle(std::move(pDone));
  }
  for (;;) {
    if (!lNode.Ready.empty() && lNode.Ready.front()->Sequence == lNode.Taken) {
      std::unique_ptr<TScanBatch> lBatch = std::move(lNode.Ready.front());
      lNode.Ready.erase(lNode.Ready.begin());
      ++lNode.Taken;
      if (lBatch->Entries.empty()) {
        // Only "." and "..".
        Recycle(std::move(lBatch));
        continue;
      }
      fHeld -= lBatch->Entries.size();
      Resumed(lWakes);
      lGuard.unlock();
      Wake(lWakes);
      return lBatch;
    }
    // A batch read before the one in hand, or the end, is still to come
    // from a thread asking for its entries' status.
    const bool lOneToCome = lNode.InFlight > 0 && lNode.State != TScanNode::TState::sDropped;
    switch (lOneToCome && lNode.State != TScanNode::TState::sQueued ? TScanNode::TState::sReading : lNode.State) {
      case TScanNode::TState::sEnded:
      case TScanNode::TState::sFailed:
      case TScanNode::TState::sDropped:
        pError = lNode.State == TScanNode::TState::sDropped ? TOSError{} : lNode.Error;
        pNotOpened = lNode.State == TScanNode::TState::sFailed ||
                     (lNode.State == TScanNode::TState::sDropped && lNode.Position == 0);
        lGuard.unlock();
        Wake(lWakes);
        return nullptr;
      case TScanNode::TState::sQueued: {
        // No thread has begun it: the walk would wait longest for it.
        lNode.State = TScanNode::TState::sReading;
        std::unique_ptr<TScanBatch> lBatch = Spare();
        lGuard.unlock();
        Wake(lWakes);
        lWakes = {};
        lGarbage.clear();
        ReadBatch(pNode, std::move(lBatch));
        LockSpinning(lGuard);
        continue;
      }
      default:
        fWaiting = true;
        fReady.wait(lGuard);
        fWaiting = false;
    }
  }
}

std::vector<std::shared_ptr<TScanNode>> TTreeScan::Empty(TScanBatch& pBatch) {
  std::vector<std::shared_ptr<TScanNode>> lNodes;
  for (TScanEntry& lEntry : pBatch.Entries)
    if (lEntry.Child) lNodes.push_back(std::move(lEntry.Child));
  pBatch.Entries.clear();
  pBatch.Names.clear();
  return lNodes;
}

void TTreeScan::Recycle(std::unique_ptr<TScanBatch> pBatch) {
  // Enough for every thread taking tasks and the walk; a batch larger than
  // most folders' is let go of.
  constexpr size_t KEPT_BYTES = 16 * 1024;
  if (fSpare.size() < fActive + 2 && pBatch->Names.capacity() <= KEPT_BYTES &&
      pBatch->Entries.capacity() * sizeof(TScanEntry) <= KEPT_BYTES)
    fSpare.push_back(std::move(pBatch));
}

std::unique_ptr<TScanBatch> TTreeScan::Spare() {
  if (fSpare.empty()) return nullptr;
  std::unique_ptr<TScanBatch> lBatch = std::move(fSpare.back());
  fSpare.pop_back();
  return lBatch;
}

void TTreeScan::Done(std::unique_ptr<TScanBatch> pBatch) {
  if (!pBatch) return;
  std::vector<std::shared_ptr<TScanNode>> lNodes = Empty(*pBatch), lGarbage;
  TWakes lWakes;
  {
    std::unique_lock lGuard(fLock, std::defer_lock);
    LockSpinning(lGuard);
    if (!lNodes.empty()) Drop(std::move(lNodes), lGarbage, lWakes);
    Recycle(std::move(pBatch));
  }
  Wake(lWakes);
}

void TTreeScan::Done(const std::shared_ptr<TScanNode>& pNode) {
  if (!pNode) return;
  std::vector<std::shared_ptr<TScanNode>> lGarbage;
  TWakes lWakes;
  {
    std::lock_guard lGuard(fLock);
    Drop({pNode}, lGarbage, lWakes);
  }
  Wake(lWakes);
}

void TTreeScan::Drop(std::vector<std::shared_ptr<TScanNode>> pNodes,
                     std::vector<std::shared_ptr<TScanNode>>& pGarbage, TWakes& pWakes) {
  // With a stack of its own: a dropped tree may be deep. The nodes are let
  // go of by the caller, once the lock is given back.
  while (!pNodes.empty()) {
    std::shared_ptr<TScanNode>& lNode = pGarbage.emplace_back(std::move(pNodes.back()));
    pNodes.pop_back();
    for (std::unique_ptr<TScanBatch>& lBatch : lNode->Ready) {
      fHeld -= lBatch->Entries.size();
      for (TScanEntry& lEntry : lBatch->Entries)
        if (lEntry.Child) pNodes.push_back(std::move(lEntry.Child));
    }
    lNode->Ready.clear();
    // A thread reading it lets go of the folder when it sees this; the
    // others are closed with the node.
    lNode->State = TScanNode::TState::sDropped;
    Resumed(pWakes);
  }
}

size_t TTreeScan::Held() {
  std::lock_guard lGuard(fLock);
  return fHeld;
}

size_t TTreeScan::MostHeld() {
  std::lock_guard lGuard(fLock);
  return fMostHeld;
}

unsigned TTreeScan::ThreadsFor(unsigned pProcessors) { return std::clamp(pProcessors, 3u, 17u) - 1; }

unsigned TTreeScan::ThreadsOnDiskFor(unsigned pProcessors, bool pFilesRead) {
  if (pFilesRead) return ThreadsFor(pProcessors);
  return std::clamp(pProcessors * 4, 8u, 16u);
}

void TTreeScan::AllowForWalk(bool pEntersEveryFolder, bool pFilesRead) {
  sWalk = {};
  sWalk.FilesRead = pFilesRead;
  if (!pEntersEveryFolder) return;
  const std::string lSetting = TProcess::GetEnv("DIRTALLY_PARALLEL").value_or("");
  if (lSetting == "0" || lSetting == "1" || lSetting == "ring" || lSetting == "threads") return;
  sWalk.Allowed = true;
}

void TTreeScan::StopForWalk() { sWalk.Stopped = true; }

TTreeScan* TTreeScan::ForWalk() {
  if (!sWalk.Allowed || sWalk.Stopped) return nullptr;
  // Its threads are stopped at exit, before the rest of the process goes.
  static std::unique_ptr<TTreeScan> sEngine;
  if (!sEngine) {
    const unsigned lProcessors = TProcess::UsableProcessors();
    sEngine = std::make_unique<TTreeScan>(ThreadsFor(lProcessors), ThreadsOnDiskFor(lProcessors, sWalk.FilesRead));
  }
  return sEngine.get();
}
