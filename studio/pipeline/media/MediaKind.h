#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// What a source path or URL holds, as far as the pipeline needs to know to pick a source filter
// and a graph. The codes are shared with the viewer module and must not change.
enum EMediaKind : int32_t
{
    MEDIAKIND_UNKNOWN = -1,            // also the answer for an empty path
    MEDIAKIND_ZEV_STREAM = 1,          // the own streaming scheme, or a length-prefixed key
    MEDIAKIND_ZEV_INDEXED = 2,         // a "ZEV " file with an ".idx" file beside it
    MEDIAKIND_ZEV = 3,                 // a "ZEV " file
    MEDIAKIND_AVI = 257,               // index present and within the file
    MEDIAKIND_AVI_INCOMPLETE = 258,    // no index, or one that runs past the end
    MEDIAKIND_AVI_HTTP = 259,
    MEDIAKIND_ASF = 513,               // index object within the file
    MEDIAKIND_ASF_INCOMPLETE = 514,    // no complete index, or a URL that answered the player agent
    MEDIAKIND_ASF_NETWORK = 515,       // "mms://", or an HTTP stream starting with an ASF object
    MEDIAKIND_ASF_WRITING = 516,       // incomplete, and another process writes it
    MEDIAKIND_MPEG_PS = 769,
    MEDIAKIND_MPEG_TS = 771,
    MEDIAKIND_MPEG_TS_DMB = 772,
    MEDIAKIND_MP4 = 785,
    MEDIAKIND_MP4_HTTP = 786,
    MEDIAKIND_OGG = 1025,
    MEDIAKIND_OGG_HTTP = 1026,
    MEDIAKIND_ZEV_NETWORK = 1027,      // content type "xzm/application"
    MEDIAKIND_REALMEDIA = 1281,
    MEDIAKIND_MATROSKA = 1537,
    MEDIAKIND_CDDA = 1793,
    MEDIAKIND_CDXA = 1794,
    MEDIAKIND_VGM2 = 2049,
    MEDIAKIND_FLV = 2305,
    MEDIAKIND_SWF = 2306,              // a file or over HTTP
    MEDIAKIND_ICY = 4097,              // an ICY audio stream over HTTP
    MEDIAKIND_DVD = 0x10000000,
    MEDIAKIND_ZOX_HTTP = static_cast<int32_t>(0xA0000001u),
    MEDIAKIND_ARCHIVE = static_cast<int32_t>(0xB0000000u),
    MEDIAKIND_EMPTY_FILE = static_cast<int32_t>(0xF0000001u),
    // HTTP failures seen by the AVI, ASF and Ogg probes.
    MEDIAKIND_HTTP_NOT_FOUND = static_cast<int32_t>(0xF0000002u),
    MEDIAKIND_HTTP_FORBIDDEN = static_cast<int32_t>(0xF0000003u),
    // HTTP failures seen by the network probe: 0xF0000000 + the status in hexadecimal digits.
    MEDIAKIND_HTTP_401 = static_cast<int32_t>(0xF0000401u),
    MEDIAKIND_HTTP_403 = static_cast<int32_t>(0xF0000403u),
    MEDIAKIND_HTTP_404 = static_cast<int32_t>(0xF0000404u),
    MEDIAKIND_HTTP_406 = static_cast<int32_t>(0xF0000406u),
    MEDIAKIND_HTTP_503 = static_cast<int32_t>(0xF0000503u),
};

// Probes the path or URL in a fixed order; the first probe that recognises it decides. Blocks for
// as long as its HTTP requests take (each bounded by its time-out); local files are only read.
EMediaKind GetMediaKind(LPCWSTR pszPath);

namespace mediakind {

// The URL the HTTP probes request for a path that starts with one of the probed prefixes (matched
// on a lower-cased copy): "avis://" and "ogms://" become "http://", and "www." gets "http://" in
// front, because the URL cracker accepts no URL without a scheme. Empty for any other path.
std::wstring HttpProbeUrl(LPCWSTR pszPath);

// The AVI and ASF walks over a local file's top-level structure; MEDIAKIND_UNKNOWN when the file
// is not of the kind. Each walk moves forward only and stops at the end of the file, whatever
// sizes the file claims.
EMediaKind WalkAvi(HANDLE hFile);
EMediaKind WalkAsf(HANDLE hFile, LPCWSTR pszPath);

}  // namespace mediakind
