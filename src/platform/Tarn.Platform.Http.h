// WebDAV folders and FTP folders.
//
// A WebDAV folder is named in the UNC form the system's WebDAV client
// understands: "//host[@SSL][@port]/path" ("\\host@SSL\path" on Windows),
// "DavWWWRoot" standing for the server's root, an IPv6 address written as
// "fe80--1s4.ipv6-literal.net" (":" as "-", the zone after "s"). The classic
// folder search and the status of one path read such paths: on Windows
// through the system's WebDAV redirector, elsewhere through PROPFIND requests
// over HTTP(S).
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Tarn.Platform.Errors.h"
#include "platform/Tarn.Platform.Files.h"

// The domain that marks an IPv6 address written as a UNC host name.
inline constexpr std::string_view IPV6_LITERAL_DOMAIN = ".ipv6-literal.net";

namespace TWebDavPaths {
// Whether pPath names a WebDAV place: an "http:" or "https:" URL, a UNC path
// whose server name is followed by "@SSL" or "@" and 1 to 5 digits, or a
// UNC path with a "DavWWWRoot" component. Either delimiter is accepted.
bool IsWebDavPath(std::string_view pPath);
// Whether pPath is a UNC path of the WebDAV kind above (no URL).
bool IsWebDavUncPath(std::string_view pPath);
// The URL a WebDAV UNC path stands for: "//host@SSL@8443/a b/x" gives
// "https://host:8443/a%20b/x", "//host/DavWWWRoot/" gives "http://host/".
// Folder paths keep their trailing slash. pHost gets the server's name as
// logins are kept for it (an IPv6 address without brackets). False when
// pPath is no WebDAV UNC path.
bool UncToUrl(std::string_view pPath, std::string& pUrl, std::string& pHost);
// Percent-decodes pText ("%C3%A9" gives "é"); a "%" not followed by two hex
// digits stays as it is.
std::string PercentDecode(std::string_view pText);
// Percent-encodes the bytes of a URL path that may not appear in one; "/"
// stays.
std::string PercentEncodePath(std::string_view pText);
}  // namespace TWebDavPaths

namespace TWebDav {
// Readies the connection to the WebDAV server of the UNC path pUncPath
// before it is read: the system's WebDAV client connects on Windows; where
// every request connects by itself, nothing is done.
void Connect(const std::string& pUncPath);
}  // namespace TWebDav

namespace TFtp {
// The entries of the FTP folder pUrl ("ftp://host/dir/"), with their kind,
// size and date as the server's listing gives them. The login is the one
// chosen for the host, else the one in ~/.netrc for the host, else
// anonymous. False with pError set when the folder cannot be listed (53
// when the server cannot be reached, 3 for a missing folder, 5 for a refused
// login).
bool ListFolder(const std::string& pUrl, std::vector<TFindData>& pEntries, TOSError& pError);
// One line of a LIST answer, Unix ("drwxr-xr-x 2 u g 4096 Dec 15 13:20
// name") or DOS ("12-15-26  01:20PM  <DIR>  name") form, into pEntry.
// Times are taken as UTC; a Unix date without a year lies within the year
// before pNow. False for a line that names no entry ("total 12", ".", "..").
bool ParseListLine(std::string_view pLine, std::time_t pNow, TFindData& pEntry);
}  // namespace TFtp

namespace TNetworkLimits {
// How long a request to a web or FTP server may go without receiving a byte
// before it fails: DIRTALLY_NETWORK_TIMEOUT seconds, 60 when unset or not a
// positive number.
long StallSeconds();
// How long one request may take in all: ten times the stall limit, so that
// a server that sends a byte a minute cannot hold the listing for ever.
long TotalSeconds();
}  // namespace TNetworkLimits
