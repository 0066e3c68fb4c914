// The network path form, the same on every system.
#include "platform/Tarn.Platform.Smb.h"

namespace TSmb {
namespace {
bool IsDelimiter(char pChar) { return pChar == '/' || pChar == '\\'; }
}  // namespace

// For "//srv/data//a/b/" the server ends at index 5 and the share at 10, which gives "srv", "data"
// and "a/b": delimiters around the rest are dropped, those inside it kept. The outputs may be
// partly written when the answer is false.
bool SplitSharePath(const std::string& pPath, std::string& pServer, std::string& pShare,
                    std::string& pRest) {
  if (pPath.size() < 5 || !IsDelimiter(pPath[0]) || !IsDelimiter(pPath[1]) || IsDelimiter(pPath[2]))
    return false;
  size_t lServerEnd = 2;
  while (lServerEnd < pPath.size() && !IsDelimiter(pPath[lServerEnd])) ++lServerEnd;
  // At least one character must follow the delimiter after the server, so "//server" and
  // "//server/" fail here.
  if (lServerEnd + 1 >= pPath.size()) return false;
  size_t lShareEnd = lServerEnd + 1;
  while (lShareEnd < pPath.size() && !IsDelimiter(pPath[lShareEnd])) ++lShareEnd;
  if (lShareEnd == lServerEnd + 1) return false;
  pServer = pPath.substr(2, lServerEnd - 2);
  // "?" and "*" belong to patterns; "?" also starts the long-path prefix.
  if (pServer == "?" || pServer == ".") return false;
  pShare = pPath.substr(lServerEnd + 1, lShareEnd - lServerEnd - 1);
  size_t lRestStart = lShareEnd;
  while (lRestStart < pPath.size() && IsDelimiter(pPath[lRestStart])) ++lRestStart;
  // When the path ends at the share, lRestStart equals its size and substr gives an empty string.
  pRest = pPath.substr(lRestStart);
  while (!pRest.empty() && IsDelimiter(pRest.back())) pRest.pop_back();
  return true;
}

bool IsSharePath(const std::string& pPath) {
  if (pPath.size() < 5 || !IsDelimiter(pPath[0]) || !IsDelimiter(pPath[1])) return false;
  std::string lServer, lShare, lRest;
  return SplitSharePath(pPath, lServer, lShare, lRest);
}
}  // namespace TSmb
