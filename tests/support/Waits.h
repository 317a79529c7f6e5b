// Input that is held until the program shows it has seen it, and the waits for that: the frame
// reads the buttons and Escape once, and a frame on a busy machine is long, so no input here
// lasts a fixed time. Every wait is bounded generously; the caller says what it waited for.
#pragma once

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/Picture.h"
#include "tests/support/Process.h"
#include "tests/support/RunFolder.h"
#include "tests/support/Velto.h"

// Holds keys and buttons (xdotool's "keydown s", "mousedown 1") until the condition holds, then
// releases them; whether it held in time.
inline bool holdUntil(const std::vector<std::string>& downs, const std::function<bool()>& condition,
                      std::chrono::seconds timeout = std::chrono::seconds(30)) {
    const std::string window = veltoWindow();
    if (window.empty()) return false;
    std::string down, up;
    for (const std::string& d : downs) {
        down += " " + d;
        const std::size_t at = d.find("down");
        up += " " + d.substr(0, at) + "up" + d.substr(at + 4);
    }
    return holdInput(window, nullptr, down, up, condition, timeout);
}

// Presses the left mouse button and holds it until the condition holds.
inline bool clickUntil(const std::function<bool()>& condition,
                       std::chrono::seconds timeout = std::chrono::seconds(30)) {
    return holdUntil({"mousedown 1"}, condition, timeout);
}

// The rows of the window in which the menu cursor is looked for, where nothing else is pure
// white: the console's text lies in the upper half, the HUD's in the bottom tenth, a button's
// under the cursor.
struct CursorRows {
    double from = 0, to = 1;  // fractions of the window's height
};
constexpr CursorRows kAllRows{0, 1}, kBelowConsoleRows{0.5, 0.9};

// The centre of the menu cursor's white dot in a window shot (pixels), or (-1, -1) when none shows
// in those rows.
inline std::pair<double, double> menuCursorAt(const Picture& p, CursorRows rows = kAllRows) {
    double sx = 0, sy = 0;
    long n = 0;
    const unsigned y0 = static_cast<unsigned>(rows.from * p.height), y1 = static_cast<unsigned>(rows.to * p.height);
    for (unsigned y = y0; y < y1 && y < p.height; ++y)
        for (unsigned x = 0; x < p.width; ++x) {
            const unsigned char* px = &p.rgba[(y * p.width + x) * 4];
            if (px[0] >= 245 && px[1] >= 245 && px[2] >= 245) {
                sx += x;
                sy += y;
                ++n;
            }
        }
    return n ? std::make_pair(sx / n, sy / n) : std::make_pair(-1.0, -1.0);
}

inline std::pair<double, double> shownCursor(Velto& velto, CursorRows rows = kAllRows) {
    return menuCursorAt(loadPicture(velto.quickShot("cursor.png", 0, 0, velto.width(), velto.height())), rows);
}

// Moves the mouse by (dx, dy) pointer pixels in one motion, which a frame takes whole, and waits
// until the cursor has left its place; where it stands then, or where it stood when it did not
// move in time. The cursor is drawn while a pausing menu is open.
inline std::pair<double, double> moveCursorBy(Velto& velto, int dx, int dy, CursorRows rows = kAllRows,
                                              std::chrono::seconds timeout = std::chrono::seconds(30)) {
    const std::pair<double, double> from = shownCursor(velto, rows);
    shell("xdotool mousemove_relative -- " + std::to_string(dx) + " " + std::to_string(dy) + " >/dev/null 2>&1");
    std::pair<double, double> at = from;
    waitFor(
        [&] {
            at = shownCursor(velto, rows);
            return at.first >= 0 && (std::abs(at.first - from.first) > 0.5 || std::abs(at.second - from.second) > 0.5);
        },
        timeout);
    return at;
}

// A rectangle of the window in fractions of its size, as the menu file places buttons.
struct ScreenRect {
    double x = 0, y = 0, w = 0, h = 0;
};

// The number of light pixels (every channel from 200 up) inside the rectangle of a window shot:
// the text and the frame of a button's down image, not those of its up image, nor the cursor's
// ring.
inline long lightPixelsIn(const Picture& p, ScreenRect r) {
    long n = 0;
    for (unsigned y = static_cast<unsigned>(r.y * p.height); y < (r.y + r.h) * p.height && y < p.height; ++y)
        for (unsigned x = static_cast<unsigned>(r.x * p.width); x < (r.x + r.w) * p.width && x < p.width; ++x) {
            const unsigned char* px = &p.rgba[(y * p.width + x) * 4];
            n += px[0] >= 200 && px[1] >= 200 && px[2] >= 200;
        }
    return n;
}

// The menu cursor as a test moves it: from the top left corner, where it starts, by single
// motions that a frame takes whole (the menus move it by half the mouse's motion). The cursor is
// drawn while a pausing menu is open.
class MenuCursor {
public:
    explicit MenuCursor(Velto& velto) : velto_(velto) {}

    // Moves it to (x, y) of the menus' 640 x 480 space.
    void moveTo(int x, int y) {
        shell("xdotool mousemove_relative -- " + std::to_string((x - x_) * 2) + " " + std::to_string((y - y_) * 2) +
              " >/dev/null 2>&1");
        x_ = x;
        y_ = y;
    }
    // Moves it onto (x, y) of a button and waits until the button shows it over itself: a button
    // under the cursor is drawn with its down image, whose text and frame are light. A motion that
    // was lost (before the window had its focus) leaves it elsewhere: it goes back into the top
    // left corner, where it stops whatever the motion, and moves again. Whether the button showed
    // it. The picture must stand still meanwhile (a pausing menu is open).
    bool onto(int x, int y, ScreenRect button, std::chrono::seconds timeout = std::chrono::seconds(60)) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        auto light = [&] {
            return lightPixelsIn(loadPicture(velto_.quickShot("button.png", 0, 0, velto_.width(), velto_.height())),
                                 button);
        };
        const long up = light();
        auto hovered = [&] { return light() > up + 60; };
        while (velto_.running() && std::chrono::steady_clock::now() < until) {
            moveTo(x, y);
            if (waitFor(hovered, std::chrono::seconds(20))) return true;
            shell("xdotool mousemove_relative -- -3000 -3000 >/dev/null 2>&1");
            x_ = y_ = 0;
            waitFor(
                [&] {
                    const std::pair<double, double> at = shownCursor(velto_);
                    return at.first >= 0 && at.first < 6 && at.second < 6;
                },
                std::chrono::seconds(20));
        }
        return false;
    }

private:
    Velto& velto_;
    int x_ = 0, y_ = 0;
};
