// A menu button. Keys: "image_up", "image_down", "cinematic" ("base fps loop"), "text",
// "actiontype" ("command" or "callmenu"), "action", "deactivate" ("1").
#include <climits>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "shell/cmd.h"
#include "shell/console.h"
#include "ui/ui_local.h"
#include "vok/base/Localfile.h"
#include "vok/base/Log.h"
#include "vok/video/Texture2D.h"

using vok::math::FloatRectangle;

// The button owns both textures that UI_LoadImageFile put into these pointers.
UIButton::~UIButton() {
    delete upTexture;
    delete downTexture;
}

void UIButton::setProperty(std::string key, std::string value) {
    UIElement::setProperty(key, value);
    if (key == "image_up") {
        imageUp = value;
        // The warning names the element by name_, so a "name" pair that comes later in the block
        // is not yet set here.
        UI_LoadImageFile(imageUp, name_, upTexture);
    } else if (key == "image_down") {
        imageDown = value;
        UI_LoadImageFile(imageDown, name_, downTexture);
    } else if (key == "cinematic") {
        std::istringstream in(value);
        std::string base;
        float rate = 0;
        int loopFlag = 0;
        in >> base >> rate;
        const bool rateOk = !in.fail() && std::isfinite(rate) && rate > 0 && rate <= kMaxCinematicFps;
        if (!(in >> loopFlag)) loopFlag = 0;
        if (!rateOk) {
            // Without a positive frame rate the animation could never step; at a rate far above
            // any display's it would skip past its last frame at once and never show. It stays idle.
            vok::base::log("UIButton::setProperty", vok::base::LOG_WARNING)
                << "\"" << name_ << "\": cinematic \"" << value << "\" needs a positive frame rate of at most "
                << kMaxCinematicFps << "\n";
            // Clearing the base stops any earlier cinematic on this button, so draw falls back to
            // the images or the text.
            cinematicBase.clear();
            return;
        }
        cinematicBase = base;
        fps = rate;
        loop = loopFlag != 0;
        frameIndex = 0;
        finished = false;
        // The first frame stays up for one period. At 25 fps that is 0.04 s.
        frameTimeLeft = 1.0f / fps;
    } else if (key == "text") {
        text = value;
    } else if (key == "actiontype") {
        actionType = value;
    } else if (key == "action") {
        action = value;
    } else if (key == "deactivate") {
        deactivate = value == "1";
    }
}

// Rewinds to frame 0 and lets a finished animation play again; the time left in the current frame
// is kept.
void UIButton::reset() {
    frameIndex = 0;
    finished = false;
}

// A running cinematic takes precedence, then the image pair (the down image while hovered). A
// button with only one of the two images shows its text.
void UIButton::draw(float offsetX, float offsetY) {
    const FloatRectangle r(location.x + offsetX, location.y + offsetY, location.width, location.height);
    if (!cinematicBase.empty() && !finished) {
        drawAnimationFrame(r);
    } else if (upTexture && downTexture) {
        C_DrawImage(hover ? downTexture : upTexture, nullptr, r, 0);
    } else {
        C_DrawText(text, FloatRectangle(r.x, r.y, 0.0f, location.height), 0);
    }
}

void UIButton::drawAnimationFrame(const FloatRectangle& r) {
    menuTimer.update();
    const double dt = static_cast<double>(menuTimer.ticksBetweenUpdates) / static_cast<double>(menuTimer.ticksPerSecond);
    frameTimeLeft = static_cast<float>(frameTimeLeft - dt);
    if (frameTimeLeft < 0) {
        // As many whole frames as it takes to bring the time left back to 0 or above; counted
        // rather than stepped one by one, so a high rate cannot stall the frame.
        const double period = 1.0 / fps;
        // Example at 10 fps, period 0.1: a time left of -0.25 gives floor(2.5) + 1 = 3 steps,
        // leaves 0.05 s, and advances the index by 3. The check below catches rounding that still
        // leaves the time negative.
        double steps = std::floor(-static_cast<double>(frameTimeLeft) / period) + 1.0;
        double left = frameTimeLeft + steps * period;
        if (left < 0) {
            left += period;
            steps += 1.0;
        }
        frameTimeLeft = static_cast<float>(left);
        const double next = static_cast<double>(frameIndex) + steps;
        // Clamped so a huge step count cannot overflow the int. INT_MAX still fits the 16-byte
        // buffer.
        frameIndex = next > INT_MAX ? INT_MAX : static_cast<int>(next);
    }

    char number[16];
    // Frame 7 becomes "007", giving "base007.jpg"; index 1234 becomes "1234". The first file that
    // will not open ends the sequence, including one reached by skipping frames.
    std::snprintf(number, sizeof number, "%03d", frameIndex);
    const std::string file = cinematicBase + number + ".jpg";
    C_Printf("%s\n", file.c_str());

    vok::base::Localfile f;
    f.open(file, "rb");
    if (f.streamIsOk()) {
        vok::video::Texture2D* frame = C_LoadImage(f, 0);
        f.close();
        if (frame) C_DrawImage(frame, nullptr, r, 0);
        delete frame;
        return;
    }
    f.close();
    // A looping animation starts again at frame 0. Otherwise it is marked finished, which returns
    // draw to the images or text, and its parent menu is closed.
    if (loop) {
        frameIndex = 0;
        frameTimeLeft = 1.0f / fps;
    } else {
        finished = true;
        UI_CloseMenu(parent);
    }
}

void UIButton::mouse(float offsetX, float offsetY, float cursorX, float cursorY, bool* click) {
    // The offsets are the parent menus' accumulated positions, so the cursor is compared in the
    // same coordinates as location. The rectangle test includes its edges.
    const float x = cursorX - offsetX, y = cursorY - offsetY;
    hover = UI_PointInRect(location, x, y);
    if (!click || !*click || !hover) return;
    // Closing the parent does not consume the click. Only a "command" or "callmenu" action clears
    // it, so later elements no longer act on the same click.
    if (deactivate) UI_CloseMenu(parent);
    if (action.empty()) return;
    if (actionType == "command") {
        *click = false;
        C_ExecuteLine(action);
    } else if (actionType == "callmenu") {
        *click = false;
        UI_OpenMenu(action, true);
    }
}
