// The writer module's entry points over a factory table that holds the recording test format: the
// module as zwriter.dll builds it, with a writer that exists before the real ones do.
#include "WriterTestFormat.h"
#include "ZWriterModule.h"

namespace {

const AMOVIESETUP_FILTER kTestWriterSetup = ZWRITER_SETUP_FILTER(CLSID_ZTestWriter, ZTEST_WRITER_NAME);

} // namespace

CFactoryTemplate g_Templates[] = {
    {ZTEST_WRITER_NAME, &CLSID_ZTestWriter, ZTestWriter::CreateInstance, nullptr, &kTestWriterSetup},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
