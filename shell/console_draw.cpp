// The console's drawing side: its 2D cache, font and background, the console itself, and the
// 2D helpers that the rest of the game draws pictures and text with.
#include <cstdio>
#include <cstring>

#include "shell/console.h"
#include "shell/console_internal.h"
#include "vok/base/Localfile.h"
#include "vok/video/Draw2DCache.h"
#include "vok/video/Font.h"
#include "vok/video/Texture2D.h"
#include "vok/video/Videodevice.h"

using vok::math::FloatRectangle;

namespace {

// Passed to the 2D cache when it is created; the font size and both dpi values go to Font::load.
constexpr unsigned kConsoleCacheCapacity = 1000;
constexpr unsigned kConsoleFontSize = 20;
constexpr unsigned kConsoleFontDpi = 72;
// Lines are 78 bytes and C_Print fills at most 76 columns, so the first 77 bytes plus the added
// terminator hold the whole line.
constexpr int kConsoleDrawnLineChars = 77;

// Moves the slide and, once the console is fully down, queues `count` lines from `first`.
void C_DrawConsoleLines(int first, int count, vok::video::Font* font) {
    // The slide steps on every call, even without a font, so the console still slides when nothing
    // can be drawn. Lines are queued only once C_StepConsoleSlide reports the console fully down.
    if (!C_StepConsoleSlide() || !font) return;
    for (int i = 0; i < count; ++i) {
        int line = first + i;
        if (line < 0 || line >= kConsoleLines) continue;
        char text[kConsoleDrawnLineChars + 1];
        std::memcpy(text, consoleLines[line], kConsoleDrawnLineChars);
        text[kConsoleDrawnLineChars] = 0;
        font->drawText(text, float(kConsoleTextX), float(kConsoleLineSpacing * (i + 1)), vok::video::ADDIMAGE_PIXELS);
    }
}

bool canDraw() { return consoleVideodevice && consoleDraw2D && consoleDraw2D->isValid(); }

}  // namespace

void C_InitConsole(vok::video::Videodevice* device, const vok::base::String& background,
                   const vok::base::String& font) {
    // Shutting down first frees whatever an earlier call made, so the console can be initialised
    // again.
    C_ShutdownConsole();
    C_ResetConsoleText();
    consoleVideodevice = device;
    // Without a device, the text and the toggle commands still work, but C_DrawConsole only moves
    // the slide.
    if (!device) return;

    consoleDraw2D = new vok::video::Draw2DCache(*device, kConsoleCacheCapacity);
    // An invalid cache stays allocated, but no background or font is made. canDraw then keeps
    // every draw helper off the cache.
    if (!consoleDraw2D->isValid()) return;

    vok::base::Localfile file;
    file.open(background, "rb");
    consoleBackground =
        vok::video::load2DTex(*device, background, file, vok::video::PIXELFORMAT_DEFAULT, 0, 0, 1, false);
    file.close();

    vok::video::Font::initFontsystem();
    consoleFont = new vok::video::Font(*consoleDraw2D);
    file.open(font, "rb");
    consoleFont->load(file, kConsoleFontSize, nullptr, kConsoleFontDpi, kConsoleFontDpi);
    file.close();

    std::fputs("--- C_InitConsole ---\n", stdout);
    std::fflush(stdout);
}

void C_ShutdownConsole() {
    // The font draws through the cache, so it goes first.
    delete consoleFont;
    consoleFont = nullptr;
    delete consoleDraw2D;
    consoleDraw2D = nullptr;
    delete consoleBackground;
    consoleBackground = nullptr;
}

// Draws the background in one opaque cache batch and the text in a second, alpha-blended batch.
// Afterwards blending is off, the depth test is on and the blend function is one/zero.
void C_DrawConsole() {
    if (!consoleVideodevice) {
        C_StepConsoleSlide();
        return;
    }
    vok::video::Videodevice& dev = *consoleVideodevice;
    dev.lighting(false);
    dev.depthTest(false);
    dev.blending(false);

    bool cache = canDraw();
    if (cache) {
        consoleDraw2D->begin();
        if (consoleBackground) {
            // The lower half of the background texture is placed on a band whose vertical bounds
            // follow consoleSlide. As the slide moves from -0.5 toward -0.01, the band comes down
            // into view.
            FloatRectangle lowerHalf(0.0f, 0.5f, 1.0f, 0.5f);
            consoleDraw2D->addImage(*consoleBackground, &lowerHalf,
                                    FloatRectangle(0.0f, consoleSlide, 1.01f, consoleSlide + 0.5f),
                                    vok::video::ADDIMAGE_FRACTIONS);
        }
        consoleDraw2D->end();
    }

    dev.blendFunc(vok::video::BLEND_SRCALPHA, vok::video::BLEND_INVSRCALPHA);
    dev.blending(true);
    if (cache) consoleDraw2D->begin();
    // When the cache cannot draw, a null font is passed so that the slide still steps and the
    // console opens and closes on time.
    C_DrawConsoleLines(consoleScroll, kConsoleShownLines, cache ? consoleFont : nullptr);
    if (cache) consoleDraw2D->end();

    dev.blendFunc(vok::video::BLEND_ONE, vok::video::BLEND_ZERO);
    dev.blending(false);
    dev.depthTest(true);
}

void C_DrawImage(vok::video::Texture2D* texture, const FloatRectangle* source, const FloatRectangle& dest,
                 int mode) {
    if (!consoleVideodevice) return;
    vok::video::Videodevice& dev = *consoleVideodevice;
    dev.lighting(false);
    dev.depthTest(false);
    dev.blendFunc(vok::video::BLEND_ONE, vok::video::BLEND_ONE);
    dev.blending(true);
    // The blend state is set before the checks, so additive blending (one, one) stays on after
    // return even when nothing is drawn.
    if (!texture || !canDraw()) return;
    consoleDraw2D->begin();
    consoleDraw2D->addImage(*texture, source, dest, static_cast<vok::video::AddImageMode>(mode));
    consoleDraw2D->end();
}

void C_DrawText(const vok::base::String& text, const FloatRectangle& rect, int mode) {
    if (!consoleVideodevice) return;
    vok::video::Videodevice& dev = *consoleVideodevice;
    dev.lighting(false);
    dev.depthTest(false);
    dev.blendFunc(vok::video::BLEND_SRCALPHA, vok::video::BLEND_INVSRCALPHA);
    dev.blending(true);
    if (canDraw()) {
        consoleDraw2D->begin();
        if (consoleFont)
            consoleFont->drawText(text, rect, vok::video::Color(1, 1, 1, 1),
                                  static_cast<vok::video::AddImageMode>(mode));
        consoleDraw2D->end();
    }
    dev.blending(false);
}

vok::video::Texture2D* C_LoadImage(vok::base::LocalStreamable& file, int format) {
    if (!consoleVideodevice) return nullptr;
    // Returns null without a device. Every texture made here carries the same name,
    // "generic_image".
    return vok::video::load2DTex(*consoleVideodevice, "generic_image", file,
                                 static_cast<vok::video::Pixelformat>(format), 0, 0, 1, false);
}
