#include "enumerators/Tarn.Enumerators.ReadAhead.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "patterns/Tarn.PathUtils.h"
#include "platform/Tarn.Platform.Files.h"
#include "platform/Tarn.Platform.System.h"

namespace {
// How long the threads wait before they look again whether the walk has
// come closer, when they are far enough ahead of it.
constexpr auto LEAD_CHECK = std::chrono::milliseconds(1);
}  // namespace

TFolderReadAhead::TWalkState TFolderReadAhead::sWalk;

TFolderReadAhead::TFolderReadAhead(unsigned pThreads, uint64_t pLead, bool pKeepGoing)
    : fThreadCount(std::max(1u, pThreads)), fLead(pLead), fKeepGoing(pKeepGoing) {}

TFolderReadAhead::~TFolderReadAhead() {
  {
    std::lock_guard lGuard(fLock);
    fStopping = true;
    fWaiting.clear();
  }
  fWork.notify_all();
  for (std::thread& lThread : fThreads) lThread.join();
}

void TFolderReadAhead::Start(const std::string& pPath, int pDepth) {
  {
    std::lock_guard lGuard(fLock);
    fWaiting.clear();
    ++fStart;
    fRead = 0;
    fEnteredAtStart = fEntered.load(std::memory_order_relaxed);
    fCachedInARow = 0;
    fWaiting.push_back({pPath, pDepth, false, {0}});
    // After this folder's own: the folders after it, in the folder above.
    if (pDepth > 0) fWaiting.push_back({pPath, pDepth, true, {1}});
    std::make_heap(fWaiting.begin(), fWaiting.end(), ComesLater);
    if (fThreads.empty())
      for (unsigned i = 0; i < fThreadCount; ++i) fThreads.emplace_back([this] { Work(); });
  }
  fWork.notify_all();
}

void TFolderReadAhead::Drop() {
  std::lock_guard lGuard(fLock);
  fWaiting.clear();
  ++fStart;
}

bool TFolderReadAhead::Idle() {
  std::lock_guard lGuard(fLock);
  return fWaiting.empty() && fActive == 0;
}

void TFolderReadAhead::WaitIdle() {
  std::unique_lock lGuard(fLock);
  fDone.wait(lGuard, [this] { return fWaiting.empty() && fActive == 0; });
}

void TFolderReadAhead::Work() {
  std::vector<TNode> lFound;
  std::unique_lock lGuard(fLock);
  for (;;) {
    if (fStopping) return;
    if (fWaiting.empty()) {
      fWork.wait(lGuard);
      continue;
    }
    const bool lClimb = fWaiting.front().Climb;
    // The walk does not say when it enters a folder (that would cost it a
    // system call each time); the threads look again a little later.
    if (!lClimb && fRead >= fLead + (fEntered.load(std::memory_order_relaxed) - fEnteredAtStart)) {
      fWork.wait_for(lGuard, LEAD_CHECK);
      continue;
    }
    std::pop_heap(fWaiting.begin(), fWaiting.end(), ComesLater);
    TNode lNode = std::move(fWaiting.back());
    fWaiting.pop_back();
    const uint64_t lStart = fStart;
    ++fActive;
    if (!lClimb) ++fRead;
    lGuard.unlock();

    lFound.clear();
    bool lCached = false;
    const bool lRead = Read(lNode, lFound, lCached);
    if (lRead && !lClimb && OnRead) OnRead(lNode.Path);

    lGuard.lock();
    --fActive;
    if (lStart == fStart) {
      if (lRead && !lClimb) fCachedInARow = lCached ? fCachedInARow + 1 : 0;
      if (!fKeepGoing && fCachedInARow >= CACHED_IN_A_ROW) {
        fWaiting.clear();
        ++fStart;
      } else if (!lFound.empty()) {
        for (TNode& lFoundNode : lFound) {
          fWaiting.push_back(std::move(lFoundNode));
          std::push_heap(fWaiting.begin(), fWaiting.end(), ComesLater);
        }
        fWork.notify_all();
      }
    }
    if (fWaiting.empty() && fActive == 0) fDone.notify_all();
  }
}

bool TFolderReadAhead::Read(const TNode& pNode, std::vector<TNode>& pFound, bool& pCached) {
  // A climb reads the folder above pNode.Path.
  std::string lFolder = pNode.Path;
  std::string lAfter;
  int lDepth = pNode.Depth + 1;  // of the sub-folders found
  if (pNode.Climb) {
    lAfter = TPath::ExtractFileName(lFolder);
    lFolder = TPath::GetParentFolder(lFolder);
    if (lAfter.empty() || lFolder.empty()) return false;
    lDepth = pNode.Depth;
    // After the folders found here: those after this folder, one level up.
    if (pNode.Depth - 1 > 0) pFound.push_back({lFolder, pNode.Depth - 1, true, {pNode.Order[0] + 1}});
  }
  const auto lBegin = std::chrono::steady_clock::now();
  TOSError lError;
  // The folder the walk entered may have been reached through a link (the
  // root on the command line); the ones below it are not.
  std::shared_ptr<TDirectory> lDirectory = TDirectory::Open(lFolder, !pNode.Climb && pNode.Depth == 0, lError);
  if (!lDirectory) return false;
  lDirectory->ReadEntriesOnly();
  std::vector<uint32_t> lOrder = pNode.Order;
  lOrder.push_back(0);
  const std::string lPrefix = TPath::AddPathDelimiter(lFolder);
  bool lFirstBatch = true;
  bool lPassed = !pNode.Climb;  // past the folder climbed from
  while (lDirectory->ReadBatch(lError)) {
    if (lFirstBatch) {
      pCached = std::chrono::steady_clock::now() - lBegin < SLOW_READ;
      lFirstBatch = false;
    }
    // A folder climbed to was walked already.
    if (!pNode.Climb) lDirectory->PrefetchStatusRecords();
    TDirEntry lEntry;
    while (lDirectory->NextEntry(lEntry)) {
      if (!lPassed) {
        lPassed = std::string_view(lEntry.Name, lEntry.NameLength) == lAfter;
        continue;
      }
      // A link is never followed: the walk does not descend into one.
      if (lEntry.Kind != TEntryKind::ekFolder || lEntry.IsDotOrDotDot()) continue;
      pFound.push_back({lPrefix + std::string(lEntry.Name, lEntry.NameLength), lDepth, false, lOrder});
      ++lOrder.back();
    }
  }
  return true;
}

unsigned TFolderReadAhead::ThreadsFor(unsigned pProcessors, bool pFilesRead) {
  if (pFilesRead) return std::clamp(pProcessors / 2, 1u, 4u);
  return std::clamp(pProcessors * 2, 2u, 8u);
}

void TFolderReadAhead::AllowForWalk(bool pEntersEveryFolder, bool pFilesRead) {
  sWalk = {};
  sWalk.FilesRead = pFilesRead;
  // What was read ahead for a walk before is of no use to this one.
  if (sEngine) sEngine->Drop();
  if (!pEntersEveryFolder) return;
  if (TProcess::GetEnv("DIRTALLY_PARALLEL").value_or("") == "0") return;
  const std::string lSetting = TProcess::GetEnv("DIRTALLY_READ_AHEAD").value_or("");
  if (lSetting == "0") return;
  sWalk.Allowed = true;
  sWalk.Always = lSetting == "always";
  sWalk.StartWanted = sWalk.Always;
}

bool TFolderReadAhead::ReadBatchForWalk(TDirectory& pDirectory, TOSError& pError) {
  if (!sWalk.Allowed || sWalk.Always) return pDirectory.ReadBatch(pError);
  const auto lBegin = std::chrono::steady_clock::now();
  const bool lResult = pDirectory.ReadBatch(pError);
  const auto lSlow = SLOW_READ + SLOW_READ_PER_KB * (pDirectory.BatchBytes() / 1024);
  if (std::chrono::steady_clock::now() - lBegin < lSlow) {
    sWalk.SlowInARow = 0;
    return lResult;
  }
  // Several folders in a row from the disk, and nothing being read ahead:
  // the next folder the walk enters is where reading ahead starts.
  if (++sWalk.SlowInARow >= SLOW_IN_A_ROW && !sWalk.StartWanted)
    sWalk.StartWanted = sEngine == nullptr || sEngine->Idle();
  return lResult;
}

TFolderReadAhead& TFolderReadAhead::ProcessEngine() {
  // Its threads are stopped at exit, before the rest of the process goes.
  static std::unique_ptr<TFolderReadAhead> sOwned;
  if (!sOwned) {
    const unsigned lThreads = ThreadsFor(TProcess::UsableProcessors(), sWalk.FilesRead);
    sOwned = std::make_unique<TFolderReadAhead>(lThreads, LEAD, sWalk.Always);
    sEngine = sOwned.get();
  }
  return *sOwned;
}

void TFolderReadAhead::StartForWalk(const std::string& pPath, int pDepth) {
  sWalk.SlowInARow = 0;
  // A share's folders are read through a client that serves one thread.
  if (!TDirectory::ReadableFromAnyThread(pPath)) {
    sWalk.Allowed = false;
    return;
  }
  ProcessEngine().Start(pPath, pDepth);
}
