// WebDAV folders read with PROPFIND over libcurl, the answers parsed with
// libxml2 (in the readers' module); FTP folders listed with libcurl.
#include <curl/curl.h>
#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/Tarn.Platform.Http.h"
#include "platform/Tarn.Platform.Logins.h"
#include "platform/Tarn.Platform.System.h"
#include "platform/posix/Tarn.Platform.Posix.Readers.h"
#include "platform/posix/Tarn.Platform.Posix.h"

namespace {
// A PROPFIND answer larger than this is refused rather than parsed.
constexpr size_t MAX_ANSWER_SIZE = 64u * 1024u * 1024u;
// How long a server that does not answer may keep the connection waiting.
constexpr long CONNECT_TIMEOUT_SECONDS = 5;
constexpr uint32_t ERROR_BAD_NETPATH_CODE = 53;

constexpr const char* DAV_NS = "DAV:";
constexpr const char* MS_NS = "urn:schemas-microsoft-com:";

constexpr const char* PROPFIND_BODY =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<D:propfind xmlns:D=\"DAV:\"><D:allprop/></D:propfind>";

// libcurl, loaded when a web or FTP folder is first read: linked in, it and
// the libraries it brings would cost every run of the program time and memory.
struct TCurlLibrary {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_getdate) getdate;
};

// The library, loaded and set up once; nullptr when it is not installed.
const TCurlLibrary* LoadCurl() {
  static const TCurlLibrary* sLibrary = []() -> const TCurlLibrary* {
    void* lLibrary = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (lLibrary == nullptr) return nullptr;
    static TCurlLibrary sCalls;
    if (!BindLibraryCall(lLibrary, "curl_global_init", sCalls.global_init) ||
        !BindLibraryCall(lLibrary, "curl_easy_init", sCalls.easy_init) ||
        !BindLibraryCall(lLibrary, "curl_easy_cleanup", sCalls.easy_cleanup) ||
        !BindLibraryCall(lLibrary, "curl_easy_setopt", sCalls.easy_setopt) ||
        !BindLibraryCall(lLibrary, "curl_easy_perform", sCalls.easy_perform) ||
        !BindLibraryCall(lLibrary, "curl_easy_getinfo", sCalls.easy_getinfo) ||
        !BindLibraryCall(lLibrary, "curl_slist_append", sCalls.slist_append) ||
        !BindLibraryCall(lLibrary, "curl_slist_free_all", sCalls.slist_free_all) ||
        !BindLibraryCall(lLibrary, "curl_getdate", sCalls.getdate))
      return nullptr;
    sCalls.global_init(CURL_GLOBAL_DEFAULT);
    return &sCalls;
  }();
  return sLibrary;
}

// The library once a handle exists: LoadCurl has answered it.
const TCurlLibrary& Curl() { return *LoadCurl(); }

// A request's handle; no handle when libcurl is not there or out of memory.
struct TCurl {
  CURL* Handle = LoadCurl() != nullptr ? Curl().easy_init() : nullptr;
  curl_slist* Headers = nullptr;
  ~TCurl() {
    if (Headers) Curl().slist_free_all(Headers);
    if (Handle) Curl().easy_cleanup(Handle);
  }
};

struct TAnswer {
  std::string Body;
  bool TooLarge = false;
};

size_t CollectAnswer(char* pData, size_t pSize, size_t pCount, void* pUser) {
  auto* lAnswer = static_cast<TAnswer*>(pUser);
  const size_t lBytes = pSize * pCount;
  if (lAnswer->Body.size() + lBytes > MAX_ANSWER_SIZE) {
    lAnswer->TooLarge = true;
    return 0;
  }
  lAnswer->Body.append(pData, lBytes);
  return lBytes;
}

// The login chosen for pHost, as libcurl takes it ("DOMAIN\user" for NTLM).
bool ApplyLogin(CURL* pCurl, const std::string& pHost) {
  TServerLogin lLogin;
  if (!TServerLogins::Find(pHost, lLogin)) return false;
  const std::string lUser = lLogin.Domain.empty() ? lLogin.User : lLogin.Domain + "\\" + lLogin.User;
  Curl().easy_setopt(pCurl, CURLOPT_USERNAME, lUser.c_str());
  Curl().easy_setopt(pCurl, CURLOPT_PASSWORD, lLogin.Password.c_str());
  return true;
}

void ApplyCommonOptions(CURL* pCurl, TAnswer& pAnswer) {
  Curl().easy_setopt(pCurl, CURLOPT_NOSIGNAL, 1L);
  Curl().easy_setopt(pCurl, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_SECONDS);
  // A server that accepts and then says nothing, or next to nothing, fails
  // the request instead of holding the listing.
  Curl().easy_setopt(pCurl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  Curl().easy_setopt(pCurl, CURLOPT_LOW_SPEED_TIME, TNetworkLimits::StallSeconds());
  Curl().easy_setopt(pCurl, CURLOPT_TIMEOUT, TNetworkLimits::TotalSeconds());
  Curl().easy_setopt(pCurl, CURLOPT_SERVER_RESPONSE_TIMEOUT, TNetworkLimits::StallSeconds());
  Curl().easy_setopt(pCurl, CURLOPT_WRITEFUNCTION, CollectAnswer);
  Curl().easy_setopt(pCurl, CURLOPT_WRITEDATA, &pAnswer);
  // The certificates the user points to, else the system's store.
  if (auto lFile = TProcess::GetEnv("SSL_CERT_FILE"); lFile && !lFile->empty())
    Curl().easy_setopt(pCurl, CURLOPT_CAINFO, lFile->c_str());
  if (auto lDir = TProcess::GetEnv("SSL_CERT_DIR"); lDir && !lDir->empty())
    Curl().easy_setopt(pCurl, CURLOPT_CAPATH, lDir->c_str());
}

// A request to pUrl whose answer is collected in pAnswer, with the options
// every request has. False with pError set when there is no handle: without
// libcurl no web or FTP server can be reached.
bool StartRequest(TCurl& pCurl, TAnswer& pAnswer, const std::string& pUrl, TOSError& pError) {
  if (!pCurl.Handle) {
    pError = ErrnoToOSError(LoadCurl() == nullptr ? EHOSTUNREACH : ENOMEM);
    return false;
  }
  ApplyCommonOptions(pCurl.Handle, pAnswer);
  Curl().easy_setopt(pCurl.Handle, CURLOPT_URL, pUrl.c_str());
  return true;
}

// A failure of the transfer itself, as a Windows number with the errno
// whose text describes it.
TOSError TransferError(CURLcode pCode) {
  switch (pCode) {
    case CURLE_COULDNT_RESOLVE_HOST: return TOSError{ERROR_BAD_NETPATH_CODE, EHOSTUNREACH};
    case CURLE_COULDNT_CONNECT: return TOSError{ERROR_BAD_NETPATH_CODE, ECONNREFUSED};
    case CURLE_OPERATION_TIMEDOUT: return TOSError{ERROR_BAD_NETPATH_CODE, ETIMEDOUT};
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR: return ErrnoToOSError(EKEYREJECTED);
    case CURLE_LOGIN_DENIED: return ErrnoToOSError(EACCES);
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND: return ErrnoToOSError(ENOENT);
    case CURLE_WRITE_ERROR: return ErrnoToOSError(EFBIG);
    default: return ErrnoToOSError(EIO);
  }
}

// An HTTP answer other than success, as a Windows number.
TOSError HttpStatusError(long pStatus) {
  switch (pStatus) {
    case 404:
    case 410: return ErrnoToOSError(ENOENT);
    case 401:
    case 403: return ErrnoToOSError(EACCES);
    case 405:
    case 501: return ErrnoToOSError(ENOTSUP);
    case 507: return ErrnoToOSError(ENOSPC);
    default: return ErrnoToOSError(EIO);
  }
}

bool IsElement(const TXmlElement& pNode, const char* pNamespace, const char* pName) {
  return pNode.Namespace == pNamespace && pNode.Name == pName;
}

const TXmlElement* Child(const TXmlElement& pNode, const char* pNamespace, const char* pName) {
  for (const TXmlElement& lChild : pNode.Children)
    if (IsElement(lChild, pNamespace, pName)) return &lChild;
  return nullptr;
}

const std::string& Text(const TXmlElement& pNode) { return pNode.Text; }

// "1997-12-01T17:42:21-08:00", "...Z", with optional fractions of a second.
bool ParseRfc3339(const std::string& pText, int64_t& pSeconds) {
  int lYear, lMonth, lDay, lHour, lMinute, lSecond, lConsumed = 0;
  if (std::sscanf(pText.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &lYear, &lMonth, &lDay, &lHour, &lMinute, &lSecond,
                  &lConsumed) != 6)
    return false;
  size_t i = static_cast<size_t>(lConsumed);
  if (i < pText.size() && pText[i] == '.')
    for (++i; i < pText.size() && pText[i] >= '0' && pText[i] <= '9';) ++i;
  int lOffset = 0;
  if (i < pText.size() && (pText[i] == '+' || pText[i] == '-')) {
    int lOffsetHours = 0, lOffsetMinutes = 0;
    if (std::sscanf(pText.c_str() + i + 1, "%2d:%2d", &lOffsetHours, &lOffsetMinutes) != 2) return false;
    lOffset = (lOffsetHours * 60 + lOffsetMinutes) * 60 * (pText[i] == '-' ? -1 : 1);
  }
  // The date as an RFC 1123 text, so that the one date routine converts it.
  static constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (lMonth < 1 || lMonth > 12) return false;
  char lBuffer[64];
  std::snprintf(lBuffer, sizeof lBuffer, "%02d %s %04d %02d:%02d:%02d GMT", lDay, MONTHS[lMonth - 1], lYear, lHour,
                lMinute, lSecond);
  const time_t lTime = Curl().getdate(lBuffer, nullptr);
  if (lTime == -1) return false;
  pSeconds = static_cast<int64_t>(lTime) - lOffset;
  return true;
}

// The path part of an href (which may be a whole URL), percent-decoded,
// without a trailing slash.
std::string HrefPath(const std::string& pHref) {
  std::string_view lHref = pHref;
  size_t lScheme = lHref.find("://");
  if (lScheme != std::string_view::npos) {
    size_t lSlash = lHref.find('/', lScheme + 3);
    lHref = lSlash == std::string_view::npos ? std::string_view("/") : lHref.substr(lSlash);
  }
  std::string lPath = TWebDavPaths::PercentDecode(lHref);
  while (lPath.size() > 1 && lPath.back() == '/') lPath.pop_back();
  return lPath;
}

std::string LastSegment(const std::string& pPath) {
  size_t lSlash = pPath.rfind('/');
  return lSlash == std::string::npos ? pPath : pPath.substr(lSlash + 1);
}

// One <response> into pEntry; false when it carries no usable properties.
bool ReadResponse(const TXmlElement& pResponse, std::string& pPath, TFindData& pEntry) {
  const TXmlElement* lHref = Child(pResponse, DAV_NS, "href");
  if (!lHref) return false;
  pPath = HrefPath(Text(*lHref));
  pEntry = TFindData{};
  pEntry.Name = LastSegment(pPath);
  TFileStatus& lStatus = pEntry.Status;
  lStatus.Kind = TEntryKind::ekFile;
  bool lHaveAttributes = false;
  bool lFound = false;
  for (const TXmlElement& lPropstat : pResponse.Children) {
    if (!IsElement(lPropstat, DAV_NS, "propstat")) continue;
    const TXmlElement* lStatusNode = Child(lPropstat, DAV_NS, "status");
    if (lStatusNode && Text(*lStatusNode).find(" 200") == std::string::npos) continue;
    const TXmlElement* lProp = Child(lPropstat, DAV_NS, "prop");
    if (!lProp) continue;
    lFound = true;
    for (const TXmlElement& lValue : lProp->Children) {
      if (IsElement(lValue, DAV_NS, "getcontentlength")) {
        lStatus.Size = std::strtoll(Text(lValue).c_str(), nullptr, 10);
      } else if (IsElement(lValue, DAV_NS, "getlastmodified")) {
        const time_t lTime = Curl().getdate(Text(lValue).c_str(), nullptr);
        if (lTime != -1) lStatus.LastWriteTime = UnixTimeToFileTime(lTime, 0);
      } else if (IsElement(lValue, DAV_NS, "creationdate")) {
        int64_t lSeconds;
        if (ParseRfc3339(Text(lValue), lSeconds)) lStatus.CreationTime = UnixTimeToFileTime(lSeconds, 0);
      } else if (IsElement(lValue, DAV_NS, "resourcetype")) {
        if (Child(lValue, DAV_NS, "collection")) lStatus.Kind = TEntryKind::ekFolder;
      } else if (IsElement(lValue, MS_NS, "Win32FileAttributes")) {
        lStatus.Attributes = static_cast<TAttributes>(std::strtoul(Text(lValue).c_str(), nullptr, 16));
        lHaveAttributes = true;
      }
    }
  }
  if (!lFound) return false;
  if (!lHaveAttributes && !pEntry.Name.empty() && pEntry.Name[0] == '.')
    lStatus.Attributes |= FILE_ATTRIBUTE_HIDDEN_BIT;
  if (lStatus.Kind == TEntryKind::ekFolder) {
    lStatus.Attributes |= FILE_ATTRIBUTE_DIRECTORY_BIT;
    lStatus.Size = 0;
  } else {
    lStatus.Attributes &= ~FILE_ATTRIBUTE_DIRECTORY_BIT;
  }
  lStatus.AllocationSize = lStatus.Size;
  lStatus.LastAccessTime = lStatus.LastWriteTime;
  lStatus.ChangeTime = lStatus.LastWriteTime;
  return true;
}

// PROPFIND on the UNC path pPath; pDepth 1 lists a folder, 0 the object
// itself. The entries in answer order, the object itself first when pDepth
// is 0.
bool PropFind(const std::string& pPath, int pDepth, std::vector<TFindData>& pEntries, TOSError& pError) {
  pError = {};
  std::string lUrl, lHost;
  if (!TWebDavPaths::UncToUrl(pPath, lUrl, lHost)) {
    pError = ErrnoToOSError(EINVAL);
    return false;
  }
  if (pDepth == 1 && lUrl.back() != '/') lUrl += '/';
  if (pDepth == 0 && lUrl.size() > 1 && lUrl.back() == '/' && lUrl.find('/', lUrl.find("://") + 3) + 1 < lUrl.size())
    lUrl.pop_back();
  TCurl lCurl;
  TAnswer lAnswer;
  if (!StartRequest(lCurl, lAnswer, lUrl, pError)) return false;
  Curl().easy_setopt(lCurl.Handle, CURLOPT_CUSTOMREQUEST, "PROPFIND");
  Curl().easy_setopt(lCurl.Handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  Curl().easy_setopt(lCurl.Handle, CURLOPT_POSTFIELDS, PROPFIND_BODY);
  // A folder named without its trailing slash is answered by a redirect.
  Curl().easy_setopt(lCurl.Handle, CURLOPT_FOLLOWLOCATION, 1L);
  Curl().easy_setopt(lCurl.Handle, CURLOPT_MAXREDIRS, 3L);
  Curl().easy_setopt(lCurl.Handle, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
  lCurl.Headers = Curl().slist_append(lCurl.Headers, pDepth == 1 ? "Depth: 1" : "Depth: 0");
  lCurl.Headers = Curl().slist_append(lCurl.Headers, "Content-Type: application/xml; charset=utf-8");
  Curl().easy_setopt(lCurl.Handle, CURLOPT_HTTPHEADER, lCurl.Headers);
  if (ApplyLogin(lCurl.Handle, lHost)) Curl().easy_setopt(lCurl.Handle, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
  const CURLcode lResult = Curl().easy_perform(lCurl.Handle);
  long lStatus = 0;
  Curl().easy_getinfo(lCurl.Handle, CURLINFO_RESPONSE_CODE, &lStatus);
  if (lResult != CURLE_OK) {
    // A refusal the server made before it read the whole request may end
    // the transfer early; its answer still says why.
    pError = lAnswer.TooLarge ? ErrnoToOSError(EFBIG)
             : lStatus >= 400 ? HttpStatusError(lStatus)
                              : TransferError(lResult);
    return false;
  }
  if (lStatus != 207) {
    // A plain 200 means the server does not speak WebDAV here.
    pError = lStatus == 200 ? ErrnoToOSError(ENOTSUP) : HttpStatusError(lStatus);
    return false;
  }
  char* lEffective = nullptr;
  Curl().easy_getinfo(lCurl.Handle, CURLINFO_EFFECTIVE_URL, &lEffective);
  const std::string lRequestPath = HrefPath(lEffective ? lEffective : lUrl);
  const TReaderCalls* lReaders = TReaderModule::Calls();
  if (lReaders == nullptr) {
    pError = TOSError{ERROR_MOD_NOT_FOUND_CODE, 0};
    return false;
  }
  TXmlElement lRoot;
  if (!lReaders->ParseXml(lAnswer.Body, lRoot)) {
    pError = ErrnoToOSError(EIO);
    return false;
  }
  lAnswer.Body = std::string();
  bool lSelfSeen = false;
  if (IsElement(lRoot, DAV_NS, "multistatus")) {
    for (const TXmlElement& lNode : lRoot.Children) {
      if (!IsElement(lNode, DAV_NS, "response")) continue;
      std::string lPath;
      TFindData lEntry;
      if (!ReadResponse(lNode, lPath, lEntry)) continue;
      if (!lSelfSeen && lPath == lRequestPath) {
        // The folder itself comes with its contents: first for a single
        // object, left out of a folder's list.
        lSelfSeen = true;
        if (pDepth == 0) pEntries.insert(pEntries.begin(), std::move(lEntry));
        continue;
      }
      if (pDepth == 1) pEntries.push_back(std::move(lEntry));
    }
  }
  if (pDepth == 0 && pEntries.empty()) {
    pError = ErrnoToOSError(ENOENT);
    return false;
  }
  return true;
}

std::string HostOfUrl(const std::string& pUrl) {
  size_t lStart = pUrl.find("://");
  if (lStart == std::string::npos) return std::string();
  lStart += 3;
  size_t lAt = pUrl.find('@', lStart);
  size_t lSlash = pUrl.find('/', lStart);
  if (lAt != std::string::npos && lAt < lSlash) lStart = lAt + 1;
  std::string lHost = pUrl.substr(lStart, lSlash == std::string::npos ? std::string::npos : lSlash - lStart);
  if (!lHost.empty() && lHost[0] == '[') return lHost.substr(1, lHost.find(']') - 1);
  size_t lColon = lHost.rfind(':');
  return lColon == std::string::npos ? lHost : lHost.substr(0, lColon);
}
}  // namespace

bool DavListFolder(const std::string& pUncFolder, std::vector<TFindData>& pEntries, TOSError& pError) {
  pEntries.clear();
  if (PropFind(pUncFolder, 1, pEntries, pError)) return true;
  // The folder's own status decides between "not there" and "no folder".
  if (pError.Code == ERROR_FILE_NOT_FOUND_CODE) pError.Code = ERROR_PATH_NOT_FOUND_CODE;
  return false;
}

bool DavStat(const std::string& pUncPath, TFileStatus& pStatus, TOSError& pError) {
  std::vector<TFindData> lEntries;
  if (!PropFind(pUncPath, 0, lEntries, pError)) return false;
  pStatus = lEntries.front().Status;
  return true;
}

namespace TWebDav {
void Connect(const std::string&) {
  // Every request connects by itself; the first PROPFIND makes the connection.
}
}  // namespace TWebDav

namespace TFtp {
bool ListFolder(const std::string& pUrl, std::vector<TFindData>& pEntries, TOSError& pError) {
  pError = {};
  pEntries.clear();
  std::string lUrl = pUrl;
  if (lUrl.empty() || lUrl.back() != '/') lUrl += '/';
  TCurl lCurl;
  TAnswer lAnswer;
  if (!StartRequest(lCurl, lAnswer, lUrl, pError)) return false;
  Curl().easy_setopt(lCurl.Handle, CURLOPT_PROTOCOLS_STR, "ftp,ftps");
  if (!ApplyLogin(lCurl.Handle, HostOfUrl(lUrl))) {
    // The user's own file of logins, found through the home folder.
    std::string lNetrc;
    if (auto lHome = TProcess::GetEnv("HOME"); lHome && !lHome->empty()) lNetrc = *lHome + "/.netrc";
    Curl().easy_setopt(lCurl.Handle, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_OPTIONAL));
    if (!lNetrc.empty()) Curl().easy_setopt(lCurl.Handle, CURLOPT_NETRC_FILE, lNetrc.c_str());
  }
  const CURLcode lResult = Curl().easy_perform(lCurl.Handle);
  if (lResult != CURLE_OK) {
    pError = lAnswer.TooLarge ? ErrnoToOSError(EFBIG) : TransferError(lResult);
    if (pError.Code == ERROR_FILE_NOT_FOUND_CODE) pError.Code = ERROR_PATH_NOT_FOUND_CODE;
    return false;
  }
  const std::time_t lNow =
      static_cast<std::time_t>((TClock::NowUtc() - UNIX_EPOCH_AS_FILETIME) / 10000000ULL);
  size_t lStart = 0;
  while (lStart < lAnswer.Body.size()) {
    size_t lEnd = lAnswer.Body.find('\n', lStart);
    if (lEnd == std::string::npos) lEnd = lAnswer.Body.size();
    TFindData lEntry;
    if (TFtp::ParseListLine(std::string_view(lAnswer.Body).substr(lStart, lEnd - lStart), lNow, lEntry))
      pEntries.push_back(std::move(lEntry));
    lStart = lEnd + 1;
  }
  return true;
}
}  // namespace TFtp
