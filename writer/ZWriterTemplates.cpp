// The classes of zwriter.dll, in registration order: one entry per writer filter, each with
// ZWRITER_SETUP_FILTER as its registration record.
#include "ZAsfWriter.h"
#include "ZAviWriter.h"
#include "ZMp4Writer.h"
#include "ZFlv4Writer.h"
#include "ZOgmWriter.h"
#include "ZWriterModule.h"

namespace {

// Each filter's registration record goes through ZWRITER_SETUP_FILTER, so all five register the
// same single input pin, and each name here matches its entry in g_Templates below.
const AMOVIESETUP_FILTER kAsfSetup = ZWRITER_SETUP_FILTER(CLSID_ZAsfWriter, L"Tavrex Asf Writer");
const AMOVIESETUP_FILTER kAviSetup = ZWRITER_SETUP_FILTER(CLSID_ZAviWriter, L"Tavrex Avi Writer");
const AMOVIESETUP_FILTER kMp4Setup = ZWRITER_SETUP_FILTER(CLSID_ZMp4Writer, L"Tavrex Mp4 Writer");
const AMOVIESETUP_FILTER kOggSetup = ZWRITER_SETUP_FILTER(CLSID_ZOgmWriter, L"Tavrex Ogg Writer");
const AMOVIESETUP_FILTER kFlvSetup = ZWRITER_SETUP_FILTER(CLSID_ZFlvWriter, L"Tavrex Flv Writer");

}  // namespace

// The filter layer reads this table for class creation and registration, in this order. Each entry
// pairs a CLSID with the CreateInstance of its writer class.
CFactoryTemplate g_Templates[] = {
    {L"Tavrex Asf Writer", &CLSID_ZAsfWriter, ZAsfWriter::CreateInstance, nullptr, &kAsfSetup},
    {L"Tavrex Avi Writer", &CLSID_ZAviWriter, ZAviWriter::CreateInstance, nullptr, &kAviSetup},
    {L"Tavrex Mp4 Writer", &CLSID_ZMp4Writer, ZMp4Writer::CreateInstance, nullptr, &kMp4Setup},
    {L"Tavrex Ogg Writer", &CLSID_ZOgmWriter, ZOgmWriter::CreateInstance, nullptr, &kOggSetup},
    {L"Tavrex Flv Writer", &CLSID_ZFlvWriter, ZFlv4Writer::CreateInstance, nullptr, &kFlvSetup},
};
// The count is taken from the array itself, so adding an entry needs no other change.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
