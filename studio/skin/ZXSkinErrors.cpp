/*
 * Maps a skin error code to its message by using the code as an index into a table of texts, and
 * falls back to a formatted number for codes outside it. It also builds the detail text for an
 * image refused by the image budget. The table also holds texts for codes the enum leaves out,
 * such as 15, 31 and 48, so every number from 0 to 50 has a text.
 */
#include "ZXSkinErrors.h"

namespace {

// Indexed by code: an entry's position must equal its code's value, so inserting or removing a
// text anywhere but the end shifts every later code.
const wchar_t* const kTexts[] = {
    L"오류 없음",  // 0
    L"Align 속성이 없음",  // 1
    L"Align 속성값이 잘못됨",  // 2
    L"잘못된 Rect 값",  // 3
    L"필요한 속성이 없음",  // 4
    L"이미지 열기 실패",  // 5
    L"잘못된 폰트 이름",  // 6
    L"잘못된 속성값",  // 7
    L"아이템의 높이(ItemHeight)는 0이 될수 없음",  // 8
    L"슬라이더 컨트롤을 찾을수 없음",  // 9
    L"컬럼헤더 컨트롤의 아이디가 없음",  // 10
    L"컬럼헤더 콘트롤을 찾을 수 없음",  // 11
    L"알수 없는 타입",  // 12
    L"잘못된 XML 스킨 경로",  // 13
    L"XML 스킨 파일 읽기 실패",  // 14
    L"스킨 파싱 오류",  // 15
    L"잘못된 루트 태그",  // 16
    L"필요한 태그(SkinWindow)를 찾을 수 없음",  // 17
    L"태그 파싱 실패",  // 18
    L"필요한 태그가 없음",  // 19
    L"배경 이미지 타입이 존재하지 않음",  // 20
    L"정의안된 배경 타입",  // 21
    L"중복된 컨트롤 아이디",  // 22
    L"중복된 윈도우 컨트롤 아이디",  // 23
    L"컬러 테마 값이 없음",  // 24
    L"컬러 테마 이름이 없음",  // 25
    L"폰트 생성 실패",  // 26
    L"중복된 폰트 이름",  // 27
    L"이미지 파일 이름이 없음",  // 28
    L"이미지 이름이 없음",  // 29
    L"DefineControlID - 정보 부족",  // 30
    L"DoScript 오류",  // 31
    L"잘못된 윈도우 컨트롤 아이디",  // 32
    L"컨트롤 생성 실패",  // 33
    L"잘못된 컨트롤 태그",  // 34
    L"컨트롤 태그가 없음",  // 35
    L"정의되지 않은 컨트롤 아이디",  // 36
    L"스크립트 처리중 오류 발생",  // 37
    L"ImageFont - 정보 부족",  // 38
    L"커서 생성 실패 - 정보 부족",  // 39
    L"중복된 커서 이름",  // 40
    L"커서 열기 실패",  // 41
    L"잘못된 차일드 태그",  // 42
    L"차일드 태그에 필요한 속성이 없음",  // 43
    L"CombineRgn() 함수 호출 실패",  // 44
    L"비트맵 영역 만들기 실패",  // 45
    L"스플리 터콘트롤에 연결된 콘트롤을 찾을 수 없음",  // 46
    L"잘못된 menu id",  // 47
    L"MenuID 가 존재하지 않음.",  // 48
    L"스크립트 정의 처리중 에러 발생",  // 49
    L"스킨 목록 파일(list.xml) 이 없음",  // 50
};

// Keeps the table at 51 texts, one for each code from 0 to 50; adding a text without changing this
// count fails the build.
static_assert(sizeof(kTexts) / sizeof(kTexts[0]) == 51);

}  // namespace

CString ZXSkinErrorText(int code)
{
    // Negative codes and codes past the table fall through to the formatted number, e.g. 51 gives
    // "Code:51".
    if (code >= 0 && code < static_cast<int>(sizeof(kTexts) / sizeof(kTexts[0])))
        return kTexts[code];
    CString text;
    text.Format(L"Code:%d", code);
    return text;
}

CString ZXSkinBudgetDetail(const wchar_t* fileName, size_t budgetBytes)
{
    // Budgets of at least 1024*1024 bytes are shown in MB, smaller ones in KB, both rounded down:
    // 1572864 bytes shows as 1MB, 524288 as 512KB.
    const bool megabytes = budgetBytes >= 1024 * 1024;
    CString detail;
    detail.Format(L"%s Desc:스킨 이미지 메모리 한도(%u%s) 초과", fileName,
                  static_cast<unsigned>(budgetBytes / (megabytes ? 1024 * 1024 : 1024)), megabytes ? L"MB" : L"KB");
    return detail;
}
