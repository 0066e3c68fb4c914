// Random access to the bytes of a file, for the readers of file formats:
// each system opens the file its own way and hands its bytes over through
// this interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class IByteSource {
 public:
  virtual ~IByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Reads exactly pLength bytes at pOffset; false when they are not all there.
  virtual bool ReadAt(uint64_t pOffset, void* pBuffer, size_t pLength) = 0;
};

// Bytes already in memory.
class TMemoryByteSource : public IByteSource {
 public:
  explicit TMemoryByteSource(std::vector<uint8_t> pBytes) : fBytes(std::move(pBytes)) {}
  uint64_t Size() const override { return fBytes.size(); }
  bool ReadAt(uint64_t pOffset, void* pBuffer, size_t pLength) override;

 private:
  std::vector<uint8_t> fBytes;
};
