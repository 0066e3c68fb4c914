// Files and folders on SMB shares through libsmbclient, behind the folder,
// status and read-at-offset classes of the platform layer, which hand a
// path beginning with two delimiters to these calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Tarn.Platform.Files.h"

// An open folder on a share: a batch of entries, each with its status as
// the server gave it in the listing (nothing is asked per entry).
struct TSmbListing {
  std::string Path;               // the folder, as the program writes it
  intptr_t Handle = 0;            // the library's folder handle
  std::vector<TFindData> Batch;   // the current batch
  size_t Index = 0;               // the next entry NextEntry gives
  size_t Current = SIZE_MAX;      // the entry NextEntry gave last
  bool AtEnd = false;
  // Whether the entries carry the server's file ids. The library gives
  // them only with a status it builds per entry by parsing the folder's
  // address again (a third of a walk's processor time), so a walk's
  // listings go without them; a lookup of one object asks for them.
  bool WithFileIds = false;
  ~TSmbListing();
};

namespace TSmbFiles {
std::shared_ptr<TSmbListing> OpenFolder(const std::string& pPath, TOSError& pError);
// Reads the next batch of entries; false at the end (or with pError set).
bool ReadBatch(TSmbListing& pListing, TOSError& pError);
// The status of one entry of the folder, from its batch when it is there.
bool StatEntry(const TSmbListing& pListing, const char* pName, TFileStatus& pStatus, TOSError& pError);
// Status of the object at pPath, as its folder lists it.
bool StatPath(const std::string& pPath, TFileStatus& pStatus, TOSError& pError);
// Every entry of the folder at pPath.
bool ReadFolder(const std::string& pPath, std::vector<TFindData>& pEntries, TOSError& pError);
int64_t ClusterSize(const std::string& pPath);

// Opens a regular file for reading: a descriptor below -1 that ReadAt and
// Close take, with the file's size in pSize; -1 with pError on failure.
intptr_t OpenFile(const std::string& pPath, int64_t& pSize, TOSError& pError);
int64_t ReadAt(intptr_t pHandle, int64_t pOffset, void* pBuffer, size_t pLength, TOSError& pError);
void Close(intptr_t pHandle);
// True for a descriptor OpenFile gave.
inline bool IsSmbHandle(intptr_t pHandle) { return pHandle < -1; }

// The owner of the object at pPath from its security descriptor: its id in
// string form ("S-1-5-21-...") and its account name as the server gives it
// ("DOMAIN\\name").
bool Owner(const std::string& pPath, std::string& pSidText, std::string& pName, TOSError& pError);
// Whether pPath names an object on a share ("//server/share..."), which
// these calls serve.
bool IsSharePath(const std::string& pPath);
}  // namespace TSmbFiles
