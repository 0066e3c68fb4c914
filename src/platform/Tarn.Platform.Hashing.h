// Reading a file's content for a digest, and the system's digest provider.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Tarn.Platform.Errors.h"

// What says whether a file was changed: its change time (which no program
// can set back), its last-write time and its size.
struct TFileStamp {
  int64_t ChangeTime = 0;  // file times (100 ns since 1601), as a status holds them
  int64_t WriteTime = 0;
  int64_t Size = 0;
  bool operator==(const TFileStamp&) const = default;
};

// What a walk's own status of an item said of it, so that reading it asks
// no status the walk already has.
struct TSeenFile {
  // A regular file: it is not asked once more by name before it is opened.
  bool Regular = false;
  // Stamp and SizeKnown hold the walk's status: the open file's is not asked
  // as well; only once the file is read is its stamp compared with this one.
  bool Stamped = false;
  TFileStamp Stamp;
  bool SizeKnown = true;  // it has storage, so its status knows its length
};

// A regular file read in views of at most 512 KiB, one after the other, with
// sequential-access advice. The views are read into a buffer the thread
// reuses rather than mapped: a thread holds no more than one view, whatever
// the size of the files it reads, and a file truncated meanwhile only ends
// early instead of faulting the process. Opening keeps the file's access
// time as it was where the system permits it. Anything that is not a regular file (a
// folder, FIFO, device or socket) is refused without being opened, so that
// asking never blocks.
class TMappedFileReader {
 public:
  static constexpr size_t VIEW_SIZE = 512 * 1024;
  // The least a read asks for, where the status promised little or nothing.
  static constexpr size_t MIN_READ_SIZE = 64 * 1024;

  // Opens the file at pPath, of any length. The item itself is read: a
  // symbolic link (or, on Windows, a link or junction reparse point) is not
  // followed and has no content, so it answers nullptr like anything else
  // that is no regular file. Answers nullptr and sets pError when it cannot
  // be opened. pSeen: what a walk's own status of the item said (see
  // TSeenFile); where the system's status of a file is cheap to ask with
  // its handle, it may be asked all the same.
  static std::unique_ptr<TMappedFileReader> Open(const std::string& pPath, TOSError& pError,
                                                 const TSeenFile& pSeen = {});
  ~TMappedFileReader();
  TMappedFileReader(const TMappedFileReader&) = delete;
  TMappedFileReader& operator=(const TMappedFileReader&) = delete;

  // The length of the file its status gave when it was opened (which a file
  // of /proc or /sys does not know).
  int64_t Size() const { return fSize; }
  // True once reading found the file's end before the length its status
  // gave: it got shorter since it was opened, or its status did not know.
  bool Truncated() const { return fTruncated; }
  // Reads the next view of at most VIEW_SIZE bytes (the previous one is
  // released) and answers its bytes. False at the end of the file (pError
  // clear) or when reading fails (pError set). A file whose status knows its
  // length (one that has storage on a real file system, or on a share) is
  // read up to that length, or to an end found before it; one whose status
  // does not (files of /proc and /sys) is read to its end.
  bool NextView(const uint8_t*& pData, size_t& pLength, TOSError& pError);
  // The open file's stamp now. False when the system cannot tell (a file on
  // a share), and then there is nothing to compare.
  bool Stamp(TFileStamp& pStamp) const;
  // The stamp taken when the file was opened (the status that said it is a
  // regular file, or the walk's, so it costs no call of its own). False as
  // for Stamp().
  bool OpenedStamp(TFileStamp& pStamp) const {
    pStamp = fOpenedStamp;
    return fStamped;
  }

 private:
  TMappedFileReader(intptr_t pHandle, int64_t pSize) : fHandle(pHandle), fSize(pSize) {}
  void ReleaseView();
  intptr_t fHandle;
  int64_t fSize;
  int64_t fOffset = 0;
  void* fView = nullptr;
  size_t fViewLength = 0;
  bool fTruncated = false;
  bool fAtEnd = false;
  bool fSizeKnown = true;
  TFileStamp fOpenedStamp;
  bool fStamped = false;
};

// One running digest computation of the system's provider, for an
// algorithm identifier (0x8003 MD5, 0x800C SHA-256).
class THashComputation {
 public:
  // A new computation; nullptr when the provider has none for pAlgorithmId.
  static std::unique_ptr<THashComputation> Create(uint32_t pAlgorithmId);
  virtual ~THashComputation() = default;
  // Feeds bytes; false when the provider fails.
  virtual bool Update(const void* pData, size_t pLength) = 0;
  // Writes the digest of everything fed to pDigest, which holds pLength
  // bytes (exactly the digest's size); false when the provider fails.
  virtual bool Finish(uint8_t* pDigest, size_t pLength) = 0;
};
