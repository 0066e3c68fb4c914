#include "platform/posix/Tarn.Platform.Posix.StatusAhead.h"

#include <liburing.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Tarn.Platform.System.h"
#include "platform/Tarn.Security.Privileges.h"

namespace {
const TLinuxDirent64& RecordAt(const char* pBuffer, size_t pOffset) {
  return *reinterpret_cast<const TLinuxDirent64*>(pBuffer + pOffset);
}

size_t CountUpTo(const char* pBuffer, size_t pUsed, size_t pLimit) {
  size_t lCount = 0;
  for (size_t lOffset = 0; lOffset < pUsed && lCount < pLimit; lOffset += RecordAt(pBuffer, lOffset).d_reclen)
    ++lCount;
  return lCount;
}

bool IsDotOrDotDot(const char* pName) {
  return pName[0] == '.' && (pName[1] == '\0' || (pName[1] == '.' && pName[2] == '\0'));
}

void Complete(TStatusRequest& pRequest, int pError, TLinkTarget pTarget = TLinkTarget::ltNotAsked) {
  pRequest.Error = pError;
  pRequest.Target = pTarget;
  pRequest.Done.store(true, std::memory_order_release);
  pRequest.Done.notify_one();
}

// Asks the status the request holds the folder and name of, on this thread.
// For a link, also whether it leads to a folder: the walk would look at
// once, and where the target is not in the cache it would wait for the disk.
void Answer(TStatusRequest& pRequest) {
  int lError = 0;
  TLinkTarget lTarget = TLinkTarget::ltNotAsked;
  if (statx(pRequest.DirFd, pRequest.Name, TStatusEngine::QUERY_FLAGS, TStatusEngine::QUERY_MASK, &pRequest.Stx) != 0) {
    lError = errno;
  } else if (S_ISLNK(pRequest.Stx.stx_mode)) {
    struct stat lFollowed;
    // A target the system denies is looked at again by the walk, which may
    // raise the backup privilege's capability for it.
    if (fstatat(pRequest.DirFd, pRequest.Name, &lFollowed, 0) == 0)
      lTarget = S_ISDIR(lFollowed.st_mode) ? TLinkTarget::ltFolder : TLinkTarget::ltOther;
    else if (errno != EACCES)
      lTarget = TLinkTarget::ltOther;
  }
  Complete(pRequest, lError, lTarget);
}

// Queries through io_uring: the kernel runs them on its own workers.
// Handing a query to them and taking its answer back costs more than the
// status call itself unless a folder keeps them busy (measured on folders
// of 8, 21 and 250 entries, warm and cold: only the last gained).
class TRingEngine final : public TStatusEngine {
 public:
  static constexpr unsigned ENTRIES = 256;

  static std::unique_ptr<TRingEngine> Create() {
    std::unique_ptr<TRingEngine> lEngine(new TRingEngine());
    if (io_uring_queue_init(ENTRIES, &lEngine->fRing, 0) != 0) return nullptr;
    lEngine->fOpen = true;
    io_uring_probe* lProbe = io_uring_get_probe_ring(&lEngine->fRing);
    const bool lHasStatx = lProbe != nullptr && io_uring_opcode_supported(lProbe, IORING_OP_STATX);
    if (lProbe != nullptr) io_uring_free_probe(lProbe);
    if (!lHasStatx) return nullptr;
    // Enough workers to keep a disk busy, not so many that they crowd the
    // cores when the answers come from memory.
    const unsigned lCount = std::clamp(TProcess::UsableProcessors() * 2, 2u, 16u);
    unsigned lWorkers[2] = {lCount, lCount};
    io_uring_register_iowq_max_workers(&lEngine->fRing, lWorkers);
    return lEngine;
  }

  ~TRingEngine() override {
    if (!fOpen) return;
    while (fOut > 0) Reap(true);
    io_uring_queue_exit(&fRing);
  }

  void Submit(int pDirFd, const char* pName, TStatusRequest& pRequest) override {
    std::lock_guard lGuard(fLock);
    io_uring_sqe* lEntry = io_uring_get_sqe(&fRing);
    while (lEntry == nullptr) {
      io_uring_submit(&fRing);
      lEntry = io_uring_get_sqe(&fRing);
      if (lEntry == nullptr) Reap(true);
    }
    pRequest.Done.store(false, std::memory_order_relaxed);
    io_uring_prep_statx(lEntry, pDirFd, pName, QUERY_FLAGS, QUERY_MASK, &pRequest.Stx);
    io_uring_sqe_set_data(lEntry, &pRequest);
    ++fOut;
  }

  void Flush() override {
    std::lock_guard lGuard(fLock);
    io_uring_submit(&fRing);
  }

  void Wait(TStatusRequest& pRequest) override {
    if (pRequest.Done.load(std::memory_order_acquire)) return;
    std::lock_guard lGuard(fLock);
    while (!pRequest.Done.load(std::memory_order_acquire)) Reap(true);
  }

 private:
  TRingEngine() = default;

  // Takes the answers that are in; with pBlock waits for one first. Called
  // under fLock.
  void Reap(bool pBlock) {
    io_uring_cqe* lAnswer = nullptr;
    if (pBlock) io_uring_submit_and_wait(&fRing, 1);  // an interrupted wait is simply taken again
    unsigned lHead;
    unsigned lCount = 0;
    io_uring_for_each_cqe(&fRing, lHead, lAnswer) {
      auto* lRequest = static_cast<TStatusRequest*>(io_uring_cqe_get_data(lAnswer));
      Complete(*lRequest, lAnswer->res < 0 ? -lAnswer->res : 0);
      ++lCount;
    }
    io_uring_cq_advance(&fRing, lCount);
    fOut -= lCount;
  }

  io_uring fRing{};
  bool fOpen = false;
  size_t fOut = 0;  // requests sent and not yet answered
  std::mutex fLock;
};

// Queries run by a pool of threads, where io_uring is not there.
class TThreadEngine final : public TStatusEngine {
 public:
  explicit TThreadEngine(unsigned pThreads) {
    for (unsigned i = 0; i < pThreads; ++i) fThreads.emplace_back([this] { Work(); });
  }

  ~TThreadEngine() override {
    {
      std::lock_guard lGuard(fLock);
      fStopping = true;
    }
    fReady.notify_all();
    for (std::thread& lThread : fThreads) lThread.join();
  }

  void Submit(int pDirFd, const char* pName, TStatusRequest& pRequest) override {
    pRequest.DirFd = pDirFd;
    pRequest.Name = pName;
    pRequest.Done.store(false, std::memory_order_relaxed);
    fQueued.push_back(&pRequest);
  }

  void Flush() override {
    if (fQueued.empty()) return;
    {
      std::lock_guard lGuard(fLock);
      fJobs.insert(fJobs.end(), fQueued.begin(), fQueued.end());
    }
    fQueued.clear();
    fReady.notify_all();
  }

  void Wait(TStatusRequest& pRequest) override {
    // A query that was queued but not sent is sent now.
    if (!fQueued.empty()) Flush();
    for (int i = 0; i < 64 && !pRequest.Done.load(std::memory_order_acquire); ++i) std::this_thread::yield();
    while (!pRequest.Done.load(std::memory_order_acquire)) pRequest.Done.wait(false, std::memory_order_acquire);
  }

 private:
  void Work() {
    // A query the system denies is asked again by the walk, which may raise
    // the backup privilege's capability for it: these threads never need it.
    TPrivilege::GiveUpBackupPrivilege();
    for (;;) {
      TStatusRequest* lRequest;
      {
        std::unique_lock lGuard(fLock);
        fReady.wait(lGuard, [this] { return fStopping || !fJobs.empty(); });
        if (fJobs.empty()) return;
        lRequest = fJobs.front();
        fJobs.pop_front();
      }
      Answer(*lRequest);
    }
  }

  std::vector<TStatusRequest*> fQueued;  // the owner's, not yet sent
  std::mutex fLock;
  std::condition_variable fReady;
  std::deque<TStatusRequest*> fJobs;  // under fLock
  bool fStopping = false;  // under fLock
  std::vector<std::thread> fThreads;
};

// Lets the other thread of a core run while this one spins.
inline void PauseSpinning() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Queries answered in the order they were sent by one thread of its own,
// which waits for the next ones by spinning a little before it sleeps. The
// walk hands a query over and takes its answer without a system call, so a
// folder of a few entries gains too: its lines are written on one core
// while the next entries' status calls run on another. Made only where
// there is a second core.
class TPipelineEngine final : public TStatusEngine {
 public:
  // Requests that may be out at once: every holder's window, full.
  static constexpr uint32_t RING = 4096;
  static_assert(RING >= TStatusWindow::SLOTS * TStatusWindow::MAX_HOLDERS && (RING & (RING - 1)) == 0);
  // How many queries after the one it waits for the walk may answer.
  static constexpr uint32_t LOOK_AHEAD = 2;
  // How long the thread spins for the next query before it sleeps: longer
  // than the walk takes from one folder to the next.
  static constexpr auto SPIN_TIME = std::chrono::microseconds(50);

  TPipelineEngine() : fThread([this] { Work(); }) {}

  ~TPipelineEngine() override { EndThread(); }

  // Ends the thread once it has passed every query sent: it may still have
  // to pass queries the walk answered itself, whose requests it reads. A
  // query sent after this is answered by the walk.
  void EndThread() {
    if (!fThread.joinable()) return;
    fStopping.store(true, std::memory_order_seq_cst);
    fWake.fetch_add(1, std::memory_order_seq_cst);
    fWake.notify_one();
    fThread.join();
  }

  size_t MinBatch() const override { return 1; }

  void Submit(int pDirFd, const char* pName, TStatusRequest& pRequest) override {
    // Never more requests out than the ring holds (the windows see to it);
    // this only guards against a change there.
    while (fQueuedTail - fHead.load(std::memory_order_acquire) >= RING) PauseSpinning();
    pRequest.DirFd = pDirFd;
    pRequest.Name = pName;
    pRequest.Place = fQueuedTail;
    pRequest.Done.store(false, std::memory_order_relaxed);
    // Released: the thread may find this request at the place of the one
    // before it in this slot, and must then see its fields.
    pRequest.Taken.store(false, std::memory_order_release);
    fJobs[fQueuedTail & (RING - 1)] = &pRequest;
    ++fQueuedTail;
  }

  void Flush() override {
    fTail.store(fQueuedTail, std::memory_order_seq_cst);
    if (fSleeping.load(std::memory_order_seq_cst)) {
      fWake.fetch_add(1, std::memory_order_seq_cst);
      fWake.notify_one();
    }
  }

  void Wait(TStatusRequest& pRequest) override {
    if (pRequest.Done.load(std::memory_order_acquire)) return;
    // A query the thread has not come to yet is answered here: the walk
    // does not wait, and the thread goes on with the ones after it.
    if (!pRequest.Taken.exchange(true, std::memory_order_acq_rel)) {
      Answer(pRequest);
      return;
    }
    if (fTail.load(std::memory_order_relaxed) != fQueuedTail) Flush();
    // While the thread answers this one, the walk answers the next one the
    // thread has not come to: the two share the status calls.
    for (uint32_t lPlace = pRequest.Place + 1; lPlace != fQueuedTail && lPlace - pRequest.Place <= LOOK_AHEAD;
         ++lPlace) {
      if (pRequest.Done.load(std::memory_order_acquire)) return;
      TStatusRequest& lNext = *fJobs[lPlace & (RING - 1)];
      if (!lNext.Taken.exchange(true, std::memory_order_acq_rel)) Answer(lNext);
    }
    for (int i = 0; i < 512; ++i) {
      if (pRequest.Done.load(std::memory_order_acquire)) return;
      PauseSpinning();
    }
    while (!pRequest.Done.load(std::memory_order_acquire)) pRequest.Done.wait(false, std::memory_order_acquire);
  }

 private:
  void Work() {
    TPrivilege::GiveUpBackupPrivilege();
    uint32_t lHead = 0;
    for (;;) {
      uint32_t lTail = fTail.load(std::memory_order_acquire);
      if (lTail == lHead) {
        lTail = AwaitQueries(lHead);
        if (lTail == lHead) return;  // stopping
      }
      for (; lHead != lTail; ++lHead) {
        TStatusRequest& lRequest = *fJobs[lHead & (RING - 1)];
        if (!lRequest.Taken.exchange(true, std::memory_order_acq_rel)) Answer(lRequest);
        fHead.store(lHead + 1, std::memory_order_release);
      }
    }
  }

  // The tail once it has moved past pHead; pHead when stopping.
  uint32_t AwaitQueries(uint32_t pHead) {
    const auto lUntil = std::chrono::steady_clock::now() + SPIN_TIME;
    for (unsigned i = 1;; ++i) {
      const uint32_t lTail = fTail.load(std::memory_order_acquire);
      if (lTail != pHead) return lTail;
      if (fStopping.load(std::memory_order_relaxed)) return pHead;
      PauseSpinning();
      if (i % 64 == 0 && std::chrono::steady_clock::now() >= lUntil) break;
    }
    fSleeping.store(true, std::memory_order_seq_cst);
    for (;;) {
      // Read before the tail: a flush after this finds the thread asleep
      // and moves fWake, so the wait below returns at once.
      const uint32_t lWake = fWake.load(std::memory_order_seq_cst);
      const uint32_t lTail = fTail.load(std::memory_order_seq_cst);
      if (lTail != pHead || fStopping.load(std::memory_order_seq_cst)) {
        fSleeping.store(false, std::memory_order_relaxed);
        return lTail;
      }
      fWake.wait(lWake, std::memory_order_seq_cst);
    }
  }

  TStatusRequest* fJobs[RING] = {};
  uint32_t fQueuedTail = 0;             // the owner's: the next job's place
  std::atomic<uint32_t> fTail{0};       // jobs before it are sent
  std::atomic<uint32_t> fHead{0};       // jobs before it are done
  std::atomic<bool> fSleeping{false};   // the thread sleeps until fWake moves
  std::atomic<uint32_t> fWake{0};       // moved to wake the sleeping thread
  std::atomic<bool> fStopping{false};
  std::thread fThread;
};

TStatusEngine::TKind RequestedKind() {
  std::optional<std::string> lValue = TProcess::GetEnv("DIRTALLY_PARALLEL");
  if (lValue && *lValue == "0") return TStatusEngine::TKind::skOff;
  if (lValue && *lValue == "threads") return TStatusEngine::TKind::skThreads;
  if (lValue && *lValue == "ring") return TStatusEngine::TKind::skRing;
  return TStatusEngine::TKind::skPipeline;
}

struct TProcessEngine {
  TStatusEngine::TKind Kind = TStatusEngine::TKind::skOff;
  // Kept for the whole run: the pool's threads end with the process.
  TStatusEngine* Engine = nullptr;
  // At exit, before the windows' requests are freed, the pipeline's thread
  // is ended: it may still be passing requests the walk answered itself.
  ~TProcessEngine() {
    if (Kind == TStatusEngine::TKind::skPipeline) static_cast<TPipelineEngine*>(Engine)->EndThread();
  }
};

const TProcessEngine& ProcessEngine() {
  static const TProcessEngine sEngine = [] {
    TProcessEngine lEngine;
    lEngine.Kind = RequestedKind();
    if (lEngine.Kind == TStatusEngine::TKind::skOff) return lEngine;
    // The pipeline needs a second core, the ring a kernel that offers
    // statx there; the pool of threads is always there.
    std::unique_ptr<TStatusEngine> lMade = TStatusEngine::Create(lEngine.Kind);
    if (!lMade && lEngine.Kind == TStatusEngine::TKind::skPipeline) {
      lEngine.Kind = TStatusEngine::TKind::skRing;
      lMade = TStatusEngine::Create(lEngine.Kind);
    }
    if (!lMade) {
      lEngine.Kind = TStatusEngine::TKind::skThreads;
      lMade = TStatusEngine::Create(lEngine.Kind);
    }
    lEngine.Engine = lMade.release();
    return lEngine;
  }();
  return sEngine;
}

// How often the walk asked for the status of the entries it passed, lately:
// asking ahead pays off only when most entries are asked for.
struct TAskRate {
  std::atomic<uint32_t> Passed{0};
  std::atomic<uint32_t> Asked{0};
  void Pass() {
    if (Passed.fetch_add(1, std::memory_order_relaxed) >= 1024) {
      Passed.store(512, std::memory_order_relaxed);
      Asked.store(Asked.load(std::memory_order_relaxed) / 2, std::memory_order_relaxed);
    }
  }
  void Ask() { Asked.fetch_add(1, std::memory_order_relaxed); }
  bool WorthAsking() const {
    const uint32_t lAsked = Asked.load(std::memory_order_relaxed);
    return lAsked >= 16 && lAsked * 2 >= Passed.load(std::memory_order_relaxed);
  }
};
TAskRate sAskRate;
}  // namespace

std::unique_ptr<TStatusEngine> TStatusEngine::Create(TKind pKind) {
  if (pKind == TKind::skRing) return TRingEngine::Create();
  if (pKind == TKind::skPipeline) {
    if (TProcess::UsableProcessors() < 2) return nullptr;
    return std::make_unique<TPipelineEngine>();
  }
  if (pKind != TKind::skThreads) return nullptr;
  // The disk gets several queries at once even on one core.
  return std::make_unique<TThreadEngine>(std::clamp(TProcess::UsableProcessors() * 2, 2u, 16u));
}

TStatusEngine* TStatusEngine::Get() { return ProcessEngine().Engine; }
TStatusEngine::TKind TStatusEngine::KindInUse() { return ProcessEngine().Kind; }

// ---- TStatusWindow ----

TStatusWindow::TStatusWindow(TStatusEngine& pEngine, int pDirFd) : fEngine(pEngine), fDirFd(pDirFd) {}

TStatusWindow::~TStatusWindow() { FreeSlots(); }

bool TStatusWindow::WalkAsksMost() { return sAskRate.WorthAsking(); }

void TStatusWindow::WaitAll() {
  if (!fSlots) return;
  for (size_t i = 0; i < SLOTS; ++i) fEngine.Wait(fSlots[i]);
}

void TStatusWindow::StartAsking() {
  if (!fSlots) {
    // The oldest holder is a folder far up the walk, which will not be read
    // on until everything below it is done.
    if (sHolders.size() >= MAX_HOLDERS) sHolders.front()->FreeSlots();
    if (sSpareSlots.empty()) {
      fSlots.reset(new TStatusRequest[SLOTS]);
    } else {
      fSlots = std::move(sSpareSlots.back());
      sSpareSlots.pop_back();
    }
    sHolders.push_back(this);
  }
  fAsking = true;
}

void TStatusWindow::FreeSlots() {
  if (!fSlots) return;
  WaitAll();
  // Kept for the next folder: a walk through many small folders would
  // otherwise have the allocator give the memory back and ask for it again
  // at every one.
  sSpareSlots.push_back(std::move(fSlots));
  fAsking = false;
  sHolders.erase(std::find(sHolders.begin(), sHolders.end(), this));
}

void TStatusWindow::NewBatch(const char* pBuffer, size_t pUsed) {
  WaitAll();
  fBuffer = pBuffer;
  fUsed = pUsed;
  fCurrentOffset = SIZE_MAX;
  fCurrentOrdinal = SIZE_MAX;
  fNextOrdinal = 0;
  fSentOffset = 0;
  fSentOrdinal = 0;
  fFirstSent = 0;
  fAsking = false;
  fSmallBatch = fBuffer != nullptr && CountUpTo(fBuffer, fUsed, fEngine.MinBatch()) < fEngine.MinBatch();
  if (fBuffer != nullptr && !fSmallBatch && sAskRate.WorthAsking()) {
    StartAsking();
    SendAhead();
  }
}

void TStatusWindow::MovedTo(size_t pOffset) {
  fCurrentOffset = pOffset;
  fCurrentOrdinal = fNextOrdinal++;
  sAskRate.Pass();
  if (!fAsking) return;
  if (!sAskRate.WorthAsking()) {
    fAsking = false;
    return;
  }
  // Sent a chunk at a time, once that much of the window is free.
  if (fSentOrdinal < fCurrentOrdinal + SLOTS - CHUNK) SendAhead();
}

void TStatusWindow::SendAhead() {
  const size_t lBase = fCurrentOrdinal == SIZE_MAX ? 0 : fCurrentOrdinal;
  bool lSent = false;
  while (fSentOffset < fUsed && fSentOrdinal < lBase + SLOTS) {
    TStatusRequest& lSlot = fSlots[fSentOrdinal % SLOTS];
    // A slot of an entry the walk passed without asking may still be out.
    fEngine.Wait(lSlot);
    const TLinuxDirent64& lRecord = RecordAt(fBuffer, fSentOffset);
    if (IsDotOrDotDot(lRecord.d_name)) {
      lSlot.Error = TStatusRequest::NOT_ASKED;
    } else {
      fEngine.Submit(fDirFd, lRecord.d_name, lSlot);
    }
    fSentOffset += lRecord.d_reclen;
    ++fSentOrdinal;
    lSent = true;
  }
  if (lSent) fEngine.Flush();
}

bool TStatusWindow::Answer(struct statx& pStx, int& pError, TLinkTarget& pTarget) {
  sAskRate.Ask();
  if (fCurrentOrdinal == SIZE_MAX) return false;
  if (fAsking && fCurrentOrdinal >= fFirstSent && fCurrentOrdinal < fSentOrdinal) {
    TStatusRequest& lSlot = fSlots[fCurrentOrdinal % SLOTS];
    fEngine.Wait(lSlot);
    if (lSlot.Error == TStatusRequest::NOT_ASKED) return false;
    std::memcpy(&pStx, &lSlot.Stx, sizeof pStx);
    pError = lSlot.Error;
    pTarget = lSlot.Target;
    return true;
  }
  if (!fAsking && !fSmallBatch && sAskRate.WorthAsking()) {
    // Asking starts with the entry after this one.
    StartAsking();
    fSentOffset = fCurrentOffset + RecordAt(fBuffer, fCurrentOffset).d_reclen;
    fSentOrdinal = fCurrentOrdinal + 1;
    fFirstSent = fSentOrdinal;
    SendAhead();
  }
  return false;
}
