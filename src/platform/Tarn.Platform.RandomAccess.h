// A regular file opened read-only for reads at any offset (archives are read
// from their end first, then entry by entry).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Tarn.Platform.Errors.h"

// Reads up to pLength bytes at pOffset of the open file pHandle, whatever
// the handle's own position: the number read (fewer at the end of the file),
// or -1 with pError set.
int64_t ReadFileAt(intptr_t pHandle, int64_t pOffset, void* pBuffer, size_t pLength, TOSError& pError);

class TRandomAccessFile {
 public:
  // Opens the regular file at pPath, of any length, for reading; access
  // times are kept where the system allows it. Answers nullptr and sets
  // pError on failure (a folder or a device gives 87).
  static std::unique_ptr<TRandomAccessFile> Open(const std::string& pPath, TOSError& pError);
  ~TRandomAccessFile();
  TRandomAccessFile(const TRandomAccessFile&) = delete;
  TRandomAccessFile& operator=(const TRandomAccessFile&) = delete;

  // The size when the file was opened.
  int64_t Size() const { return fSize; }
  // Reads up to pLength bytes at pOffset: the number read (fewer at the end
  // of the file), or -1 with pError set.
  int64_t ReadAt(int64_t pOffset, void* pBuffer, size_t pLength, TOSError& pError) {
    return ReadFileAt(fHandle, pOffset, pBuffer, pLength, pError);
  }

 private:
  TRandomAccessFile(intptr_t pHandle, int64_t pSize) : fHandle(pHandle), fSize(pSize) {}
  intptr_t fHandle;
  int64_t fSize;
};
