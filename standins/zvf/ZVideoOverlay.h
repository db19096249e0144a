// What the video filter draws over the picture: the logo, the message text and the subtitles of a
// provider. Kept as copies (the logo record stays its owner's); drawn on a 32-bit picture.
#pragma once

#include <windows.h>

#include <ZFilterControl.h>

#include <string>
#include <vector>

class ZVideoOverlay {
public:
    ZVideoOverlay() = default;
    ~ZVideoOverlay();
    ZVideoOverlay(const ZVideoOverlay&) = delete;
    ZVideoOverlay& operator=(const ZVideoOverlay&) = delete;

    // Loads the logo's images now, so that a bad file is known at once; false when none could be read.
    bool SetLogo(const SLogoParam& logo);
    void SetMessage(const wchar_t* text) { m_message = text ? text : L""; }
    void SetMessageStyle(const SFontStyle& style) { m_messageStyle = style; }
    void SetMessagePlace(int which, int value);
    void SetSubtitleProvider(ISubPicProvider* provider);
    void SetSubtitleFlag(int flag) { m_subtitlesOn = flag != 0; }
    void SetSubtitleStyle(const SFontStyle& style) { m_subtitleStyle = style; }

    // Whether anything is due at stream time t; Draw then paints it on top-down BGRA rows.
    bool Active(REFERENCE_TIME t);
    void Draw(BYTE* bgra, int width, int height, int stride, REFERENCE_TIME t);

    enum { PosX, PosY, MarginX, MarginY, SpaceChar };

private:
    struct Image {
        int width = 0, height = 0;
        std::vector<BYTE> bgra; // straight alpha
    };
    static bool LoadImage(const wchar_t* path, Image* out);
    void DrawLogo(BYTE* bgra, int width, int height, int stride, REFERENCE_TIME t);
    void DrawText(BYTE* bgra, int width, int height, int stride, const std::wstring& text, const SFontStyle& style,
                  int posX, int posY, int marginX, int marginY);
    std::wstring SubtitleAt(REFERENCE_TIME t);

    // The logo: its picture with alpha, where and when it shows.
    Image m_logo;
    int m_logoX = 0, m_logoY = 0, m_logoMarginX = 0, m_logoMarginY = 0;
    int m_logoStart = 0, m_logoStop = 0, m_logoFade = 0;
    bool m_logoOn = false;
    REFERENCE_TIME m_logoFrom = -1; // stream time the logo was first drawn at (start -1)

    std::wstring m_message;
    SFontStyle m_messageStyle;
    int m_place[5] = {50, 0, 0, 0, 10};

    ISubPicProvider* m_provider = nullptr;
    POSITION m_subtitleHint = nullptr;
    bool m_subtitlesOn = false;
    SFontStyle m_subtitleStyle;
};
