// Status queries answered ahead of need. A folder's batch of entries is read
// in one call, and the walk then asks for the status of its entries one by
// one; with the queries for the entries coming up already sent, another core
// (and the disk) works on them while the walk writes the lines before them.
// The requests go to one thread of their own where there is a second core,
// else through io_uring where the kernel offers statx there, else to a small
// pool of threads.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The record getdents64 writes for each entry of a folder's batch.
struct TLinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

// Whether a link leads to a folder, found where the link's status was asked.
enum class TLinkTarget : int8_t {
  ltNotAsked,  // the one who takes the answer looks for itself
  ltFolder,
  ltOther,     // a file, or nothing at all
};

// One query: filled in by the engine, read by the caller once Done is set.
struct TStatusRequest {
  struct statx Stx;
  int Error = 0;  // the errno of the failed query; 0 when it succeeded, NOT_ASKED
  std::atomic<bool> Done{true};
  // Taken by whoever answers it, where the engine lets the waiting thread
  // answer a query it finds not yet started.
  std::atomic<bool> Taken{false};
  int DirFd = -1;
  const char* Name = nullptr;
  uint32_t Place = 0;  // where the engine queued it, where it keeps a queue
  TLinkTarget Target = TLinkTarget::ltNotAsked;  // for a link
  static constexpr int NOT_ASKED = -1;  // the entry was passed over ("." and "..")
};

// Sends and completes status queries. Submit, Flush and Wait are called by
// the thread that owns the requests; the engine itself may run them on
// threads of its own or in the kernel.
class TStatusEngine {
 public:
  enum class TKind { skOff, skRing, skThreads, skPipeline };
  // The engine of the process: one thread that answers the queries in
  // turn where there is a second core, else io_uring, else a pool of
  // threads; nullptr when status queries are not to be sent ahead. The
  // environment variable DIRTALLY_PARALLEL set to "0" turns them off, and
  // set to "ring" or "threads" chooses that engine where it can be made.
  static TStatusEngine* Get();
  // The kind Get answers with, for the debug log and the tests.
  static TKind KindInUse();
  // A new engine of pKind (not skOff); nullptr when the system cannot give
  // one. For the tests, which try each kind.
  static std::unique_ptr<TStatusEngine> Create(TKind pKind);

  virtual ~TStatusEngine() = default;
  // Queues the status query of pName in the folder pDirFd (not following a
  // link); pName and pDirFd must stay valid until pRequest is done.
  virtual void Submit(int pDirFd, const char* pName, TStatusRequest& pRequest) = 0;
  // Sends what was queued.
  virtual void Flush() = 0;
  // Returns once pRequest is done.
  virtual void Wait(TStatusRequest& pRequest) = 0;
  // The fewest entries a batch must have to be asked ahead: below them,
  // handing the queries over costs more than the status calls themselves.
  virtual size_t MinBatch() const { return 128; }

  // The status flags and fields every query asks for.
  static constexpr int QUERY_FLAGS = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
  static constexpr unsigned QUERY_MASK = STATX_BASIC_STATS | STATX_BTIME;
};

// The queries of one open folder: a window of requests for the entries
// after the current one, in the order the batch holds them. The folder
// tells it which entry is current and asks for that entry's answer.
class TStatusWindow {
 public:
  static constexpr size_t SLOTS = 256;  // entries queried ahead at most
  static constexpr size_t CHUNK = 32;   // entries sent together
  // Windows that hold requests at once: a walk deep down a tree keeps a
  // folder open on every level, and only the deepest few are being read.
  static constexpr size_t MAX_HOLDERS = 8;

  TStatusWindow(TStatusEngine& pEngine, int pDirFd);
  // Whether the walk lately asked for the status of most entries it passed.
  static bool WalkAsksMost();
  // Waits for the requests still out: they write into this window.
  ~TStatusWindow();
  TStatusWindow(const TStatusWindow&) = delete;
  TStatusWindow& operator=(const TStatusWindow&) = delete;

  // A new batch of getdents64 records, pUsed bytes at pBuffer. Waits for
  // the requests of the previous one first: their names live in the buffer.
  void NewBatch(const char* pBuffer, size_t pUsed);
  // The walk has moved to the entry whose record starts at pOffset.
  void MovedTo(size_t pOffset);
  // The answer for the current entry, when it was asked ahead: true with
  // pStx, pError (0, or an errno) and, for a link, pTarget filled in. False
  // when it was not asked (the window starts asking from now on, if asking
  // ahead pays off).
  bool Answer(struct statx& pStx, int& pError, TLinkTarget& pTarget);

 private:
  void SendAhead();
  void WaitAll();
  // Takes requests to fill, from the oldest holder when too many hold some.
  void StartAsking();
  // Gives the requests back once they are answered; asking stops.
  void FreeSlots();

  TStatusEngine& fEngine;
  int fDirFd;
  const char* fBuffer = nullptr;
  size_t fUsed = 0;
  size_t fCurrentOffset = SIZE_MAX;  // record of the current entry
  size_t fCurrentOrdinal = SIZE_MAX;  // its place in the batch
  size_t fNextOrdinal = 0;           // place of the record after it
  size_t fSentOffset = 0;            // first record not yet sent
  size_t fSentOrdinal = 0;           // its place in the batch
  size_t fFirstSent = 0;             // first entry sent since asking began
  bool fAsking = false;              // entries are being asked ahead
  bool fSmallBatch = false;          // the batch has fewer than the engine's MinBatch entries
  std::unique_ptr<TStatusRequest[]> fSlots;  // while asking, or until taken back

  // The windows that hold requests, oldest first. The walk that uses them
  // runs on one thread.
  static inline std::vector<TStatusWindow*> sHolders;
  // Requests of windows that gave them back, for the next ones to take
  // (never more than MAX_HOLDERS).
  static inline std::vector<std::unique_ptr<TStatusRequest[]>> sSpareSlots;
};
