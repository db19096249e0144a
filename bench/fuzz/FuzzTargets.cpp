#include <winsock2.h>
#include <windows.h>

#include "FuzzTargets.h"
#include "FuzzSupport.h"
#include "FuzzTargetList.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <memory>

#include <zlib.h>

#include "CastInfo.h"
#include "LauncherCommand.h"
#include "LauncherUtil.h"
#include "PmsServer.h"
#include "SubtitleLoader.h"
#include "Utf8.h"
#include "ZCSession.h"
#include "ZDib.h"
#include "ZOggHttpGetOutput.h"
#include "ZXRichText.h"
#include "ZXScript.h"
#include "ZXWindowMain.h"
#include "ZXZipReader.h"
#include "net/HttpClient.h"
#include "xml/XmlDocument.h"

namespace {

using namespace fuzz;

// ---------------------------------------------------------------------------------------------
// Session lines

class FuzzReceiver : public CZCSessionRcvr {
public:
    int OnConnect(int) override { return 0; }
    int OnClose(int) override { return 0; }
    int OnAuth(int, int) override { return 0; }
    int OnStartCast(LPCWSTR, LPCWSTR, int, int, int) override { return 0; }
    int OnGetCastState(int, int, int) override { return 0; }
    int OnSetCastInfo(int, int) override { return 0; }
    int OnStopCast(int, LPCWSTR, int) override { return 0; }
};

class FuzzSession : public CZCSession {
public:
    // The bytes as three data notifications, with every request pending that a reply may name.
    void Feed(const std::string& bytes)
    {
        m_pending.SetAt(2, "Auth");
        m_pending.SetAt(3, "StartCast");
        m_pending.SetAt(4, "SetCastInfo");
        const size_t cuts[] = {0, bytes.size() / 3, bytes.size() * 2 / 3, bytes.size()};
        for (int i = 0; i < 3; ++i)
            TakeReceived(bytes.data() + cuts[i], static_cast<int>(cuts[i + 1] - cuts[i]), 0);
        Close();
    }
};

FuzzReceiver g_receiver;
FuzzSession* g_session = nullptr;

std::vector<std::string> SessionSeeds()
{
    return {
        "Auth,2,err_ok\r\nStartCast,3,err_ok,c-77,127.0.0.1,8000\r\nSetCastInfo,4,err_invalidParam\r\n",
        "StopCast,0,1,\"bye, \\\"now\\\"\\n\"\r\nStopCast,0,2\nAuth,2,ERR_INVALIDKEY\r",
        "StartCast,3,err_tooManyCast\r\n\r\n\n\nAuth,9,err_ok\r\nStartCast,3,err_ok,\"id,1\",h,\r\n",
    };
}

bool SessionSetup()
{
    g_session = new FuzzSession;
    return g_session->Create(::GetModuleHandleW(nullptr), &g_receiver) == 1;
}

void SessionRun(const std::string& input)
{
    g_session->Feed(input);
}

// ---------------------------------------------------------------------------------------------
// The GET server's request head, over loopback to a server driven on this thread

CPmsServer* g_getServer = nullptr;

std::vector<std::string> GetHeadSeeds()
{
    return {
        "GET /live?a=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: t\r\n\r\n",
        "GET / HTTP/1.0\n\n",
        "POST /CAST HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcd",
        "GET  /a b c d?q=1?r HTTP/1.1\r\nX: " + std::string(300, 'x') + "\r\n\r\nGET / HTTP/1.1\r\n\r\n",
    };
}

bool GetHeadSetup()
{
    if (!StartWinsock())
        return false;
    g_getServer = new CPmsServer(&CreateHttpGetPeer, nullptr, nullptr, htonl(INADDR_LOOPBACK));
    return g_getServer->Start(::GetModuleHandleW(nullptr), 0);
}

void GetHeadRun(const std::string& whole)
{
    // The server reads a head of at most its line buffer; more only fills the sockets.
    const std::string input = whole.substr(0, 4 * CPmsPeerBase::LINE_BUFFER);
    SOCKET client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<u_short>(g_getServer->GetPort()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::closesocket(client);
        return;
    }
    u_long nonBlocking = 1;
    ::ioctlsocket(client, FIONBIO, &nonBlocking);
    size_t sent = 0;
    bool shut = false, closed = false;
    // Until the server has answered and closed, or dropped the client: it must do one of them.
    while (!closed) {
        if (sent < input.size()) {
            const int n = ::send(client, input.data() + sent, static_cast<int>(input.size() - sent), 0);
            if (n > 0)
                sent += n;
        }
        if (sent == input.size() && !shut) {
            ::shutdown(client, SD_SEND);
            shut = true;
        }
        g_getServer->Pass(1);
        char answer[4096];
        for (;;) {
            const int n = ::recv(client, answer, sizeof answer, 0);
            if (n > 0)
                continue;
            closed = n == 0 || ::WSAGetLastError() != WSAEWOULDBLOCK;
            break;
        }
    }
    // The server lets the peer go in its next passes, the next input's.
    ::closesocket(client);
}

// ---------------------------------------------------------------------------------------------
// The HTTP client's response head, from a peer on this thread

SOCKET g_responder = INVALID_SOCKET;
int g_responderPort = 0;

std::vector<std::string> HttpHeadSeeds()
{
    return {
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\nhello",
        "HTTP/1.0 204 No Content\n\n",
        "http/1.1 404 Not Found\r\nServer: x\r\nX-Long: " + std::string(900, 'v') + "\r\n\r\n",
        "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1/\r\nSet-Cookie: a=b; path=/\r\n\r\n",
    };
}

bool HttpHeadSetup()
{
    if (!StartWinsock())
        return false;
    g_responder = ListenOnLoopback(5, g_responderPort);
    return g_responder != INVALID_SOCKET;
}

void HttpHeadRun(const std::string& whole)
{
    // What the loopback queues take without a reader: the head the client reads is at most 20 KB.
    const std::string input = whole.substr(0, 24 * 1024);
    CHttpClient client;
    client.SetResponseWait(300);
    char url[64];
    sprintf(url, "http://127.0.0.1:%d/r", g_responderPort);
    if (!client.BeginPost(url, nullptr, -1))
        return;
    SOCKET peer = ::accept(g_responder, nullptr, nullptr);
    if (peer == INVALID_SOCKET)
        return;
    ::send(peer, input.data(), static_cast<int>(input.size()), 0);
    ::shutdown(peer, SD_SEND);
    // Everything in, the close seen: the head is read from what arrived, without waiting for more.
    while (client.Pump())
        ::Sleep(0);
    client.ReadResponseHeaders();
    CString value;
    client.FindResponseHeader(L"Location", value);
    client.Close();
    ::closesocket(peer);
}

// ---------------------------------------------------------------------------------------------
// The cast description

std::vector<std::string> CastSeeds()
{
    std::vector<std::string> seeds = {
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<Zevcast Version=\"1\" MinorVersion=\"0\">\n"
        "  <CastInfo Type=\"NORMAL\" SS_Addr=\"127.0.0.1\" SS_Port=\"22400\" Thumb_Url=\"http://127.0.0.1/t.php\"\n"
        "            Thumb_Interval=\"60\" Record=\"0\">\n"
        "    <Title Value=\"Evening cast\" Lock=\"1\"/>\n"
        "    <Category ID=\"7\" Name=\"Games\" ListUrl=\"http://127.0.0.1/cate.php\" Lock=\"0\"/>\n"
        "    <Description Value=\"Playing &amp; talking\" Lock=\"0\"/>\n"
        "    <Language ID=\"KR\" Name=\"\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4\" ListUrl=\"http://127.0.0.1/l.php\" Lock=\"0\"/>\n"
        "    <Private Value=\"1\" Pwd=\"door\" Lock=\"0\"/>\n"
        "    <Hidden Value=\"1\" Lock=\"0\"/>\n"
        "    <ViewerLimit Value=\"30\" Lock=\"1\"/>\n"
        "    <OutInfo Lock=\"1\">\n"
        "      <VideoInfo Width=\"320\" Height=\"240\" Fps=\"15000\" Codec=\"XVID\" Bps=\"300000\"/>\n"
        "      <AudioInfo Samplerate=\"22050\" Channel=\"1\" Bps=\"96000\"/>\n"
        "    </OutInfo>\n"
        "    <SourceList>\n"
        "      <Source Path=\"http://127.0.0.1/live/1\" Name=\"Stream one\" Description=\"First\">\n"
        "        <VideoInfo Width=\"640\" Height=\"480\" Fps=\"30\" Bps=\"500000\"/>\n"
        "        <AudioInfo Samplerate=\"44100\" Channel=\"2\" Bps=\"128000\" Bpsample=\"16\"/>\n"
        "      </Source>\n"
        "    </SourceList>\n"
        "  </CastInfo>\n"
        "</Zevcast>\n",
    };
    for (const char* name : {"xml/cast_utf8_prolog.xml", "xml/cast_utf8_bom.xml"})
        seeds.push_back(Fixture(name));
    return seeds;
}

void CastRun(const std::string& input)
{
    // As the studio reads a downloaded description: a byte-order mark skipped, UTF-8 to text.
    const char* text = input.c_str();
    if (input.size() >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0)
        text += 3;
    CXmlDocument doc;
    if (!doc.ParseString(Utf8ToWide(text)) || !doc.GetRoot())
        return;
    CZCRecv recv;
    ReadCastInfo(doc.GetRoot(), recv);
}

// ---------------------------------------------------------------------------------------------
// The launcher's version file

std::string g_iniPath;

std::vector<std::string> VersionIniSeeds()
{
    return {
        "[GENERAL]\r\nTALAUNCHER_VERSION=1000\r\nLASTUPDATETIME=1700000000\r\n[ZCStudio]\r\n"
        "PATH_REG=HKEY_CURRENT_USER\\Software\\ZevCastFuzz\\Path\r\nEXE_NAME=ZCStudio.exe\r\n"
        "INI_FILE_NAME=ZCStudio.ini\r\nVERSION=12\r\nMINORVERSION=3\r\nSETUP_URL=http://127.0.0.1/setup.exe\r\n",
        Fixture("lang/english.ini"),
        Fixture("lang/korean-949.ini"),
        Fixture("lang/korean-utf16.ini"),
    };
}

bool VersionIniSetup()
{
    const std::wstring path = TempPath(L"version.ini");
    g_iniPath = CStringA(path.c_str()).GetString();
    return true;
}

void VersionIniRun(const std::string& input)
{
    const std::wstring path = TempPath(L"version.ini");
    if (!WriteFileBytes(path, input))
        return;
    SLauncherCommand command;
    command.strVersionFile = g_iniPath.c_str();
    GetIniString("GENERAL", "TALAUNCHER_VERSION", "", command.strVersionFile);
    SProgramVersion version;
    CStringA text;
    int code = 0;
    CheckProgramVersion(command, "ZCStudio", version, text, code);
}

// ---------------------------------------------------------------------------------------------
// Pictures

std::string MakeBmp(int width, int height, int bits, int compression, int infoSize)
{
    const int stride = ((width * bits + 31) / 32) * 4;
    const int colours = bits <= 8 ? (1 << bits) : 0;
    std::string pixels;
    if (compression == BI_RLE8) {
        for (int y = 0; y < height; ++y) {
            pixels += static_cast<char>(width);
            pixels += static_cast<char>(y * 3);
            pixels += std::string("\0\0", 2);  // end of line
        }
        pixels += std::string("\0\1", 2);  // end of bitmap
    } else {
        for (int i = 0; i < stride * height; ++i)
            pixels += static_cast<char>(i * 37);
    }
    std::string info;
    Le32(info, infoSize);
    Le32(info, width);
    Le32(info, height);
    Le16(info, 1);
    Le16(info, bits);
    Le32(info, compression);
    Le32(info, static_cast<unsigned>(pixels.size()));
    Le32(info, 2835);
    Le32(info, 2835);
    Le32(info, colours);
    Le32(info, 0);
    if (compression == BI_BITFIELDS) {
        Le32(info, 0x00FF0000);
        Le32(info, 0x0000FF00);
        Le32(info, 0x000000FF);
        Le32(info, 0xFF000000);
    }
    info.resize(infoSize, '\0');
    std::string palette;
    for (int i = 0; i < colours; ++i)
        Le32(palette, i * 0x010203);
    std::string file = "BM";
    Le32(file, static_cast<unsigned>(14 + info.size() + palette.size() + pixels.size()));
    Le32(file, 0);
    Le32(file, static_cast<unsigned>(14 + info.size() + palette.size()));
    return file + info + palette + pixels;
}

std::vector<std::string> BmpSeeds()
{
    std::vector<std::string> seeds = {MakeBmp(5, 3, 24, BI_RGB, 40), MakeBmp(7, 4, 8, BI_RGB, 40),
                                      MakeBmp(9, 2, 4, BI_RGB, 40), MakeBmp(4, 4, 32, BI_BITFIELDS, 108),
                                      MakeBmp(6, 3, 16, BI_BITFIELDS, 56), MakeBmp(8, 5, 8, BI_RLE8, 40),
                                      MakeBmp(3, 3, 1, BI_RGB, 40)};
    // What earlier runs found, and pictures whose headers declare more than a decoder should make.
    for (const char* name : {"fuzz/bmp-header-past-end.bin", "fuzz/icon-entries-past-end.bin"})
        seeds.push_back(Fixture(name));
    AddGenerated(seeds, "bmp");
    return seeds;
}

// The skin loader's own path for a picture of a skin folder: every decoder it tries, then the
// conversion to 24 bits that every skin image gets. No picture's load may hold more than the
// picture bound: that and 16 MB for the harness's copies of the input and what a load leaves on
// the heap, over what the child holds once set up, is the target's memory bound.
const unsigned kPictureBoundMb = static_cast<unsigned>(ZDib::kMaxPictureBytes >> 20) + 16;
std::unique_ptr<ZXWindowMain> g_pictureSkin;
std::wstring g_pictureFolder;

bool BmpSetup()
{
    ::CoInitialize(nullptr);
    g_pictureFolder = TempPath(L"pictures");
    ::CreateDirectoryW(g_pictureFolder.c_str(), nullptr);
    g_pictureSkin.reset(new ZXWindowMain(nullptr));
    return g_pictureSkin->SetSkinSource(g_pictureFolder.c_str()) != 0;
}

void BmpRun(const std::string& input)
{
    if (!WriteFileBytes(g_pictureFolder + L"\\picture.bmp", input))
        return;
    ZDib* image = g_pictureSkin->GetOrLoadImage(L"picture.bmp", TRUE);
    if (image)
        FuzzNote("%d x %d, %d bits", image->GetWidth(), image->GetHeight(), image->GetBitCount());
    else
        FuzzNote("refused");
    // The same bytes as a skin's cursor, which the system's cursor loader reads.
    if (HCURSOR cursor = g_pictureSkin->LoadSkinCursor(L"picture.bmp")) {
        FuzzNote("a cursor");
        ::DestroyCursor(cursor);
    }
    g_pictureSkin->ClearSkin();
}

void PngChunk(std::string& png, const char* type, const std::string& data)
{
    Be32(png, static_cast<unsigned>(data.size()));
    const std::string body = std::string(type, 4) + data;
    png += body;
    Be32(png, static_cast<unsigned>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

std::string MakePng(int width, int height, int depth, int colourType)
{
    const int channels = colourType == 2 ? 3 : colourType == 6 ? 4 : colourType == 4 ? 2 : 1;
    const int rowBytes = (width * channels * depth + 7) / 8;
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw += static_cast<char>(y % 5);  // each filter type once
        for (int i = 0; i < rowBytes; ++i)
            raw += static_cast<char>(i * 13 + y * 7);
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    packed.resize(packedSize);
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    Be32(header, width);
    Be32(header, height);
    header += static_cast<char>(depth);
    header += static_cast<char>(colourType);
    header += std::string(3, '\0');
    PngChunk(png, "IHDR", header);
    if (colourType == 3) {
        std::string palette;
        for (int i = 0; i < (1 << depth); ++i)
            palette += std::string{static_cast<char>(i), static_cast<char>(i * 3), static_cast<char>(255 - i)};
        PngChunk(png, "PLTE", palette);
        PngChunk(png, "tRNS", std::string(1 << depth, '\x80'));
    }
    PngChunk(png, "IDAT", packed);
    PngChunk(png, "IEND", "");
    return png;
}

std::vector<std::string> PngSeeds()
{
    return {MakePng(6, 4, 8, 2), MakePng(5, 5, 8, 6), MakePng(9, 3, 4, 3), MakePng(4, 4, 16, 0), MakePng(3, 7, 8, 4)};
}

void PngRun(const std::string& input)
{
    ZDib image;
    image.LoadPngFromMemory(reinterpret_cast<const BYTE*>(input.data()), input.size());
}

// ---------------------------------------------------------------------------------------------
// Skin archives

std::string MakeZip()
{
    struct Entry {
        std::string name;
        std::string data;
        bool deflate;
    };
    const Entry entries[] = {
        {"skin.xml", "<Skin><Window Name=\"main\" Width=\"320\"/></Skin>", false},
        {"images/back.bmp", MakeBmp(5, 3, 24, BI_RGB, 40), true},
        {"script/main.zxs", std::string(200, 'a') + "main();", true},
    };
    std::string local, central;
    for (const Entry& e : entries) {
        std::string stored = e.data;
        if (e.deflate) {
            z_stream z = {};
            deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
            std::string out(deflateBound(&z, static_cast<uLong>(e.data.size())), '\0');
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(e.data.data()));
            z.avail_in = static_cast<uInt>(e.data.size());
            z.next_out = reinterpret_cast<Bytef*>(&out[0]);
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, Z_FINISH);
            out.resize(z.total_out);
            deflateEnd(&z);
            stored = out;
        }
        const unsigned crc = static_cast<unsigned>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                                         static_cast<uInt>(e.data.size())));
        const unsigned offset = static_cast<unsigned>(local.size());
        Le32(local, 0x04034b50);
        Le16(local, 20);
        Le16(local, 0);
        Le16(local, e.deflate ? 8 : 0);
        Le32(local, 0);
        Le32(local, crc);
        Le32(local, static_cast<unsigned>(stored.size()));
        Le32(local, static_cast<unsigned>(e.data.size()));
        Le16(local, static_cast<unsigned>(e.name.size()));
        Le16(local, 0);
        local += e.name + stored;
        Le32(central, 0x02014b50);
        Le16(central, 20);
        Le16(central, 20);
        Le16(central, 0);
        Le16(central, e.deflate ? 8 : 0);
        Le32(central, 0);
        Le32(central, crc);
        Le32(central, static_cast<unsigned>(stored.size()));
        Le32(central, static_cast<unsigned>(e.data.size()));
        Le16(central, static_cast<unsigned>(e.name.size()));
        Le32(central, 0);
        Le16(central, 0);
        Le32(central, 0);
        Le32(central, offset);
        central += e.name;
    }
    std::string end;
    Le32(end, 0x06054b50);
    Le32(end, 0);
    Le16(end, 3);
    Le16(end, 3);
    Le32(end, static_cast<unsigned>(central.size()));
    Le32(end, static_cast<unsigned>(local.size()));
    Le16(end, 0);
    return local + central + end;
}

std::vector<std::string> ZipSeeds()
{
    return {MakeZip()};
}

void ZipRun(const std::string& input)
{
    const std::wstring path = TempPath(L"skin.zip");
    if (!WriteFileBytes(path, input))
        return;
    ZXZipReader zip;
    if (!zip.Open(path.c_str()))
        return;
    std::vector<std::string> names;
    for (const auto& entry : zip.GetEntries())
        names.push_back(entry.name);
    for (const std::string& name : names) {
        wchar_t wide[1024];
        if (!::MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, wide, 1024))
            continue;
        BYTE* data = nullptr;
        DWORD size = 0;
        if (zip.Locate(wide) && zip.ExtractToMemory(&data, &size))
            free(data);
    }
}

// ---------------------------------------------------------------------------------------------
// Skin texts

std::vector<std::string> RichTextSeeds()
{
    return {
        "plain text that wraps over a few lines of a narrow box, with no markup at all",
        "@@c=#ff0000@@red ##b=#00ff00##on green @@s=14,b,i,u@@big bold @@l=http://127.0.0.1/@@a link@@@@ done",
        "line one\nline two\r\n@@i={images/icon.bmp}@@ an image ##e=1## @@s=300@@ @@c=zz@@",
    };
}

void RichTextRun(const std::string& input)
{
    const std::wstring text = Wide(input);
    ZXRichText rich;
    rich.Layout(text.c_str(), 180, 2, 0, TRUE);
    rich.Layout(text.c_str(), 40, 0, ZXRT_SINGLELINE | ZXRT_ENDELLIPSIS, TRUE);
}

std::vector<std::string> ScriptSeeds()
{
    return {
        "string g_title;\nint g_count;\nint OnClick(string name)\n{\n  int n;\n  n = GetInt(name);\n"
        "  g_count = g_count + 1;\n  return g_count;\n}\nvoid main()\n{\n  g_title = \"x\";\n"
        "  if (g_title == \"\") { g_count = 2; }\n  OnClick(\"counter\");\n}\nmain();\n",
        "int f(int n) { if (n) return f(n - 1) + n; return 0; } x = f(5); while (x > 3) x = x / 2;",
        "double h(double d, string s) { return d * 2.5; } y = h(1.5, \"a\") % 2; z = -y;",
        "/* comment */ s = \"ab\" + \"cd\"; // line\n t = s == \"abcd\"; u = 0xffffffff; s = s + s; s = s + s;",
        "x = a - b - c; x = y = 1; a[1] = b[c + 1]; (a + b) * c; f(g(a, b), c); 0x1.8 + .5 + 0X1f + 0b101;",
    };
}

ZXScript* g_script = nullptr;

bool ScriptSetup()
{
    g_script = new ZXScript;
    return true;
}

void ScriptRun(const std::string& input)
{
    const std::wstring text = Wide(input);
    ZXSVal result;
    int code = 0;
    g_script->Reset(true);
    g_script->Compile(text.c_str(), result, code);
}

// Skin documents, built into a skin window against the fixture kit (its pictures, language and
// control-id files); the document under test is written beside the kit's own. The kit's pictures
// the document names follow it in the input, each after a mark line that names it: they replace
// the kit's for that input.
const char kSkinPictureMark[] = "\n#ZC-FUZZ-PICTURE# ";
std::wstring g_kit;
HWND g_host = nullptr;
// The kit's pictures by their lower-case names under the skin folder ('\\' separators), as made.
std::map<std::string, std::string> g_kitPictures;

void FindKitPictures(const std::wstring& folder, const std::string& under)
{
    WIN32_FIND_DATAW found;
    HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string name = CStringA(found.cFileName).MakeLower().GetString();
        if (name == "." || name == "..")
            continue;
        const std::wstring path = folder + L"\\" + found.cFileName;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            FindKitPictures(path, under + name + "\\");
        else if (name.size() > 4 && (name.compare(name.size() - 4, 4, ".bmp") == 0 || name.compare(name.size() - 4, 4, ".png") == 0))
            g_kitPictures[under + name] = ReadFile(CStringA(path.c_str()).GetString());
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
}

bool SkinXmlSetup()
{
    const char* kit = getenv("ZC_FUZZ_SKIN_KIT");
    if (!kit || !*kit)
        return false;
    g_kit = std::wstring(CStringW(kit).GetString());
    FindKitPictures(g_kit + L"\\folder", "");
    g_host = ::CreateWindowExW(0, L"STATIC", L"fuzz host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                               ::GetModuleHandleW(nullptr), nullptr);
    return g_host != nullptr;
}

std::wstring KitPicturePath(const std::string& name)
{
    return g_kit + L"\\folder\\" + std::wstring(CStringW(name.c_str()).GetString());
}

void SkinXmlRun(const std::string& input)
{
    const std::vector<std::string> parts = SplitParts(input, kSkinPictureMark);
    // Only the kit's own pictures are replaced, whatever a mutated name says; a picture named
    // again (a repeated block) takes its last bytes.
    std::map<std::string, std::string> pictures;
    for (size_t i = 1; i < parts.size(); ++i) {
        const size_t end = parts[i].find('\n');
        std::string name = CStringA(parts[i].substr(0, end).c_str()).MakeLower().GetString();
        std::replace(name.begin(), name.end(), '/', '\\');
        if (end != std::string::npos && g_kitPictures.count(name))
            pictures[name] = parts[i].substr(end + 1);
    }
    std::vector<std::string> replaced;
    for (const auto& picture : pictures)
        if (WriteFileBytes(KitPicturePath(picture.first), picture.second))
            replaced.push_back(picture.first);
    if (WriteFileBytes(g_kit + L"\\folder\\zc-fuzz.xml", parts[0])) {
        std::unique_ptr<ZXWindowMain> skin(new ZXWindowMain(nullptr));
        skin->SetLanguage((g_kit + L"\\lang\\english.ini").c_str(), L"SKIN", 0);
        if (skin->SetSkinSource((g_kit + L"\\folder").c_str()) && skin->LoadSkin(L"zc-fuzz.xml", 0, FALSE)) {
            if (!skin->GetHwnd())
                skin->Create(g_host, RECT{30, 40, 230, 190}, WS_CHILD | WS_VISIBLE, 0, 0, FALSE);
            if (skin->LoadControlIDs((g_kit + L"\\ids\\ControlID.XML").c_str()))
                FuzzNote("built %d", skin->BuildSkin(-1));
        }
        FuzzNote("%zu pictures replaced; %s", replaced.size(), Utf8(skin->GetLastErrorText()).c_str());
        skin.reset();
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    for (const std::string& name : replaced)
        WriteFileBytes(KitPicturePath(name), g_kitPictures[name]);
}

// ---------------------------------------------------------------------------------------------
// Subtitles, as the cast picks up a file beside its media

std::vector<std::string> SamiSeeds()
{
    return {
        "<SAMI>\r\n<HEAD>\r\n<TITLE>t</TITLE>\r\n<STYLE TYPE=\"text/css\">\r\n<!--\r\n"
        "P { margin-left: 8pt; font-size: 20pt; color: white; }\r\n"
        ".KRCC { Name: Korean; lang: ko-KR; SAMIType: CC; }\r\n.ENCC { Name: English; lang: en-US; }\r\n"
        "-->\r\n</STYLE>\r\n</HEAD>\r\n<BODY>\r\n"
        "<SYNC Start=1000><P Class=KRCC>\xC7\xD1\xB1\xB9\xBE\xEE<br>two\r\n<P Class=ENCC>hello\r\n"
        "<SYNC Start=3000><P Class=KRCC>&nbsp;\r\n<P Class=ENCC><font color=\"#ffff00\">bye</font>\r\n"
        "<SYNC Start=2000><P Class=ENCC>out of order\r\n"
        "</BODY>\r\n</SAMI>\r\n",
        "<sami><body><sync start=10><p>a<sync start=5><p class=x>b&amp;c&#65;&lt;<sync start=-1>",
    };
}

std::vector<std::string> TextSubSeeds()
{
    return {
        "1\r\n00:00:01,000 --> 00:00:02,500\r\nHello <i>there</i>\r\n\r\n2\r\n00:00:03,000 --> 00:00:04,000\r\n"
        "<font color=\"#ff0000\">red</font>\r\nsecond line\r\n\r\n",
        "[Script Info]\r\nScriptType: v4.00+\r\n\r\n[V4+ Styles]\r\nFormat: Name, Fontname, Fontsize\r\n"
        "Style: Default,Arial,20\r\n\r\n[Events]\r\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, "
        "MarginV, Effect, Text\r\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\i1}hi{\\i0} {\\c&H0000FF&}red\\Nnext\r\n",
        "{10}{50}first|second\r\n{60}{90}{y:i}{c:$0000FF}styled\r\n{100}{}open end\r\n",
    };
}

void SubtitleRun(const std::wstring& path)
{
    SSubOpenParam param = {0x00FFFFFF, 1, 949, 30000, 1001};
    ISubPicProvider* provider = nullptr;
    if (FAILED(LoadSubtitleProvider(&provider, path.c_str(), &param)) || !provider)
        return;
    // Pictures are decoded and drawn as the video filter draws them, into a frame of the cast's
    // largest size; the first few of a file show what its decoder does.
    const int kind = provider->GetKind();
    static std::vector<DWORD> frame(720 * 576);
    BITMAP target = {0, 720, 576, 720 * 4, 1, 32, frame.data()};
    int walked = 0, drawn = 0;
    for (POSITION pos = provider->GetHeadPosition(); pos && walked < 100000; pos = provider->GetNext(pos), ++walked) {
        LPCWSTR text = nullptr;
        provider->GetText(pos, &text);
        RECT area;
        if (kind == 2 && walked < 8 && provider->Render(pos, &target, &area) == S_OK)
            ++drawn;
    }
    FuzzNote("kind %d, %d entries, %d drawn", kind, walked, drawn);
    provider->Release();
}

void SamiRun(const std::string& input)
{
    const std::wstring path = TempPath(L"cue.smi");
    if (WriteFileBytes(path, input))
        SubtitleRun(path);
}

void TextSubRun(const std::string& input)
{
    const std::wstring path = TempPath(L"cue.txt");
    if (WriteFileBytes(path, input))
        SubtitleRun(path);
}

// VobSub: the index and the picture file in one input, the index first.
const char kVobSubSplit[] = "\n#ZC-FUZZ-SUB#\n";

// The index and the second file of a pair, written where the reader looks for them.
void ReadVobSubPair(const std::string& input, const char* split, const wchar_t* index, const wchar_t* second)
{
    const std::vector<std::string> parts = SplitParts(input, split);
    const std::wstring idx = TempPath(index);
    if (WriteFileBytes(idx, parts[0]) && WriteFileBytes(TempPath(second), parts.size() > 1 ? parts[1] : std::string()))
        SubtitleRun(idx);
}

void VobSubRun(const std::string& input)
{
    ReadVobSubPair(input, kVobSubSplit, L"pair.idx", L"pair.sub");
}

// VobSub inside a RAR archive, read through the archive library beside the program (the stand-in
// reads tar): the index, then the archive.
const char kVobSubRarSplit[] = "\n#ZC-FUZZ-RAR#\n";

void VobSubRarRun(const std::string& input)
{
    // No .sub beside the index: the archive is where the pictures come from.
    ReadVobSubPair(input, kVobSubRarSplit, L"archived.idx", L"archived.rar");
}

// The harness's own test: a parser that crashes, hangs, grows or ends as its input asks.
std::vector<std::string> SelfTestSeeds()
{
    return {"ok", "crash", "hang", "memory"};
}

void SelfTestRun(const std::string& input)
{
    FuzzNote("asked \"%s\"", input.substr(0, 16).c_str());
    if (input.compare(0, 5, "crash") == 0)
        *static_cast<volatile int*>(nullptr) = 1;
    if (input.compare(0, 4, "hang") == 0)
        for (;;)
            ::Sleep(100);
    if (input.compare(0, 6, "memory") == 0) {
        std::vector<std::string> held;
        for (;;)
            held.emplace_back(64 << 20, 'm');
    }
}

// The slowest first, so that parsers run side by side finish close together.
const std::vector<SFuzzTarget>& Targets()
{
    static const std::vector<SFuzzTarget> targets = {
        kMediaUrlTarget,
        {"gethead", GetHeadSeeds, GetHeadSetup, GetHeadRun},
        kOggDemuxTarget,
        kAviDemuxTarget,
        kMp4DemuxTarget,
        {"vobsub", [] { return Generated("vobsub"); }, nullptr, VobSubRun},
        {"vobsubrar", [] { return Generated("vobsubrar"); }, nullptr, VobSubRarRun, true},
        {"skinxml", [] { return Generated("skinxml"); }, SkinXmlSetup, SkinXmlRun},
        {"textsub", TextSubSeeds, nullptr, TextSubRun},
        {"sami", SamiSeeds, nullptr, SamiRun},
        {"httphead", HttpHeadSeeds, HttpHeadSetup, HttpHeadRun},
        kControlIdTarget,
        kLangTarget,
        kMediaFileTarget,
        {"zip", ZipSeeds, nullptr, ZipRun},
        {"versionini", VersionIniSeeds, VersionIniSetup, VersionIniRun},
        {"script", ScriptSeeds, ScriptSetup, ScriptRun},
        {"richtext", RichTextSeeds, nullptr, RichTextRun},
        {"session", SessionSeeds, SessionSetup, SessionRun},
        {"png", PngSeeds, nullptr, PngRun},
        {"bmp", BmpSeeds, BmpSetup, BmpRun, false, false, kPictureBoundMb},
        kLauncherCommandTarget,
        kIniTarget,
        {"castinfo", CastSeeds, nullptr, CastRun},
        {"selftest", SelfTestSeeds, nullptr, SelfTestRun, false, true},
        {nullptr, nullptr, nullptr, nullptr},
    };
    return targets;
}

}  // namespace

const SFuzzTarget* FuzzTargets()
{
    return Targets().data();
}

const SFuzzTarget* FindFuzzTarget(const char* name)
{
    for (const SFuzzTarget* t = FuzzTargets(); t->name; ++t)
        if (strcmp(t->name, name) == 0)
            return t;
    return nullptr;
}
