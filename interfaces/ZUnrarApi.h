// The archive library, unrar.dll: the records and the entry points the VobSub reader binds at run
// time. Read by the reader and by our test stand-in alike. Standard calling convention (PASCAL);
// exports under their plain names.
#pragma once

#include <windows.h>

struct RAROpenArchiveDataEx {
    char* ArcName;
    wchar_t* ArcNameW;
    unsigned int OpenMode;   // RAR_OM_EXTRACT
    unsigned int OpenResult; // ERAR_*
    char* CmtBuf;
    unsigned int CmtBufSize;
    unsigned int CmtSize;
    unsigned int CmtState;
    unsigned int Flags;
    void* Callback;
    LPARAM UserData;
    unsigned int OpLimit;
    unsigned int Reserved[28];
};

// The caller's record: later library versions add fields after CmtState, so it keeps room.
struct RARHeaderDataEx {
    char ArcName[1024];
    wchar_t ArcNameW[1024];
    char FileName[1024];
    wchar_t FileNameW[1024];
    unsigned int Flags;
    unsigned int PackSize;
    unsigned int PackSizeHigh;
    unsigned int UnpSize;
    unsigned int UnpSizeHigh;
    unsigned int HostOS;
    unsigned int FileCRC;
    unsigned int FileTime;
    unsigned int UnpVer;
    unsigned int Method;
    unsigned int FileAttr;
    char* CmtBuf;
    unsigned int CmtBufSize;
    unsigned int CmtSize;
    unsigned int CmtState;
    unsigned int Reserved[1024];
};

// Each chunk of a processed entry's data; 1 continues, -1 cancels.
typedef int(CALLBACK* RarProcessDataProc)(unsigned char* data, int size);

typedef HANDLE(PASCAL* RarOpenArchiveEx)(RAROpenArchiveDataEx*);
typedef int(PASCAL* RarCloseArchive)(HANDLE);
// 0 while entries remain.
typedef int(PASCAL* RarReadHeaderEx)(HANDLE, RARHeaderDataEx*);
// 0 on success.
typedef int(PASCAL* RarProcessFile)(HANDLE, int operation, char* destPath, char* destName);
typedef void(PASCAL* RarSetProcessDataProc)(HANDLE, RarProcessDataProc);

enum { RAR_OM_EXTRACT = 1 };
enum { RAR_SKIP = 0, RAR_TEST = 1 };
enum { ERAR_SUCCESS = 0, ERAR_END_ARCHIVE = 10, ERAR_BAD_DATA = 12, ERAR_BAD_ARCHIVE = 13, ERAR_EOPEN = 15 };
