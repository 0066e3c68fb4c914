// Digests computed ahead of the walk. With MD5 or SHA256 columns, the lines
// of files wait in a window of bounded size while worker threads (about two
// per processor) read the files; lines leave the window in walk order, each as soon
// as it and every line before it are complete. Only the main thread writes:
// the workers only compute digest texts.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/Dirtally.OutputFormat.h"
#include "columns/Tarn.HashUtils.h"
#include "enumerators/Tarn.Zip.h"

// A place in a line where a digest's text goes once it is known.
struct TDigestGap {
  size_t Position = 0;  // offset in the line text, in order of the columns
  THashType HashType = ht_unknown;
  bool Quote = false;  // the column is written in double quotes
  TOutputFormat Format = ofList;  // in a list for programs: written as its values are
};

class TDigestWindow {
 public:
  // Whether digests are computed ahead: on, unless the environment sets
  // DIRTALLY_PARALLEL to "0" (for measuring, and for file systems that do
  // not like parallel reads).
  static bool Enabled();
  // The number of worker threads for the processors the process may use:
  // two per processor less one (the walk's own thread has the last), at
  // least two. Files that are not in memory keep a thread waiting on the
  // disk; more reads at once keep the disk busy, and cost little where the
  // files are in memory.
  static unsigned WorkersFor(unsigned pProcessors);
  static unsigned DefaultWorkers();

  // Called on the main thread, right after the line of a file whose digests
  // failed as the item's own failure (a file that kept changing while it was
  // read): the failure, and the folder the file is in.
  using TFailureHandler = std::function<void(std::exception_ptr pFailure, const std::string& pFolder)>;

  TDigestWindow(unsigned pWorkers, size_t pMaxLines, std::string pSeparator, TFailureHandler pOnFailure);
  // Writes what is still waiting, then stops the workers.
  ~TDigestWindow();
  TDigestWindow(const TDigestWindow&) = delete;
  TDigestWindow& operator=(const TDigestWindow&) = delete;

  // Whether lines are waiting; a complete line must then be queued behind them.
  bool HasLines() const { return !fLines.empty(); }
  // Queues a complete line.
  void AddLine(std::string pLine);
  // Queues the line of the file pPath in pFolder whose digest texts go into
  // pGaps. While the window is full, the lines at its head are written first.
  // pSeen: what the walk's status said of the item.
  void AddLine(std::string pLine, std::vector<TDigestGap> pGaps, const std::string& pPath, std::string pFolder,
               const TSeenFile& pSeen = {});
  // Queues the line of the entry pEntry of the zip archive pZipPath, whose
  // folder is pFolder; as above. Each worker reads the archive through an
  // open archive of its own.
  void AddEntryLine(std::string pLine, std::vector<TDigestGap> pGaps, const std::string& pZipPath, int64_t pEntry,
                    std::string pFolder);
  // Writes every waiting line, waiting for their digests.
  void Drain();

 private:
  struct TJob {
    std::string Path;
    std::string Folder;
    bool MD5 = false;
    bool SHA256 = false;
    TSeenFile Seen;
    int64_t ZipEntry = -1;  // an entry of the archive Path; -1 for a file
    std::string MD5Text;
    std::string SHA256Text;
    std::exception_ptr Failure;     // the item's own failure, set before Done
    std::atomic<bool> Done{false};  // the texts are set
  };
  struct TLine {
    std::string Text;
    std::vector<TDigestGap> Gaps;
    std::shared_ptr<TJob> Job;  // nullptr for a complete line
  };

  // Jobs handed to the workers at once, and the most a worker takes at once.
  static constexpr size_t SEND_BATCH = 16;
  static constexpr size_t TAKE_BATCH = 8;
  // The workers that read archive entries, at most: each opens the archive
  // and reads its whole directory, one at a time, which more of them would
  // spend longer on than they gain.
  static constexpr unsigned ARCHIVE_READERS = 4;

  // Whom to wake for the jobs that wait (under fLock): a worker that reads
  // archives where entries wait, or where files wait and no other is idle.
  enum class TWake { wNone, wWorker, wReader };
  TWake WakeFor() const;
  void Wake(TWake pWake);
  // pReadsArchives: the worker takes archive entries too (and first).
  void Work(bool pReadsArchives);
  void Queue(std::shared_ptr<TJob> pJob, std::string pLine, std::vector<TDigestGap> pGaps);
  // Writes the lines at the head that are complete; with pWait, waits for
  // the first line's digests.
  void WriteHead(bool pWait);
  // Writes lines until half the window is free, waiting once for the line
  // at that point rather than once for every line before it.
  void MakeRoom();
  // Hands the jobs queued on the main thread to the workers.
  void SendJobs();
  // Returns once pJob is done.
  void WaitFor(const TJob& pJob);
  std::string Fill(TLine& pLine) const;

  size_t fMaxLines;
  std::string fSeparator;
  TFailureHandler fOnFailure;
  std::deque<TLine> fLines;  // main thread only
  // Jobs not yet handed to the workers (main thread only): they are handed
  // over a few at a time, which keeps the lock the workers share quiet.
  std::vector<std::shared_ptr<TJob>> fUnsent;
  std::mutex fLock;
  std::mutex fOpeningArchive;  // held by a worker while it opens an archive
  std::condition_variable fWorkReady;     // for the workers that read no archive
  std::condition_variable fReadersReady;  // for those that read archives as well
  std::condition_variable fJobDone;
  std::deque<std::shared_ptr<TJob>> fJobs;         // under fLock: files
  std::deque<std::shared_ptr<TJob>> fEntryJobs;    // under fLock: archive entries
  bool fStopping = false;                          // under fLock
  unsigned fIdleWorkers = 0;                       // under fLock: workers waiting for a job
  unsigned fIdleReaders = 0;                       // under fLock: those of them that read archives
  // The job the main thread waits for: only its end wakes the main thread.
  std::atomic<const TJob*> fWaitingFor{nullptr};
  std::vector<std::thread> fWorkers;
};

// The digest texts of the file at pPath, as a listing shows them: the
// lower-case hex digest; empty when it cannot be computed or the file
// faulted while read. A file that kept changing while it was read (or that
// failed otherwise) gets empty texts, and the EOSError (an
// EFileChangedException) is raised for the caller to report.
// pSeen: what a walk's status said of the item.
void ComputeDigestTexts(const std::string& pPath, bool pMD5, bool pSHA256, std::string& pMD5Text,
                        std::string& pSHA256Text, const TSeenFile& pSeen = {});
// The digest texts of the entry pEntry of pArchive: empty, and the entry's
// failure raised, when its content cannot be read.
void ComputeEntryDigestTexts(ITarnZipFile& pArchive, int64_t pEntry, bool pMD5, bool pSHA256, std::string& pMD5Text,
                             std::string& pSHA256Text);
