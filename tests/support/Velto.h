// The real program in end-to-end tests: velto started in a run folder on the test's X server,
// driven with real X input from xdotool, its screen read from screenshots (ImageMagick) and OCR
// (tesseract).
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/RunFolder.h"

inline std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& s : items) out += "  [" + s + "]\n";
    return out;
}

// The words OCR reads in a shot: white text only, or light text on a dark ground. White text is
// taken from the darkest channel of each pixel, so that bright colours behind it drop out.
inline std::string ocr(const std::string& file, bool whiteOnly) {
    const std::string page = file + ".ocr.png";
    const std::string prepare = whiteOnly ? " -channel RGB -separate -evaluate-sequence min -threshold 78% -negate -resize 300%"
                                          : " -colorspace gray -level 10%,70% -negate";
    shell("convert " + file + prepare + " -bordercolor white -border 20 " + page);
    return shell("OMP_THREAD_LIMIT=1 tesseract " + page + " stdout --psm 11 2>/dev/null");
}

// Polls the condition every 200 ms until it holds or the time is up; its last value.
inline bool waitFor(const std::function<bool()>& condition, std::chrono::seconds timeout = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return condition();
}

// velto, started with the run folder as its working directory.
class Velto : public Process {
public:
    explicit Velto(const RunFolder& folder) : Process(folder.dir(), "velto"), folder_(folder) {}

    // Waits for the window titled "VELTO", focuses it and reads its geometry.
    bool waitForWindow() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (window_.empty() && running() && std::chrono::steady_clock::now() < until) {
            const std::vector<std::string> ids = lines(shell("xdotool search --name '^VELTO$' 2>/dev/null"));
            if (!ids.empty()) window_ = ids.front();
            else std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (window_.empty()) return false;
        shell("xdotool windowfocus --sync " + window_ + " >/dev/null 2>&1");
        // "X=0\nY=0\nWIDTH=640\nHEIGHT=480\nSCREEN=0\nWINDOW=..."
        for (const std::string& line : lines(shell("xdotool getwindowgeometry --shell " + window_))) {
            const std::size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            const int value = std::atoi(line.c_str() + eq + 1);
            const std::string key = line.substr(0, eq);
            if (key == "X") x_ = value;
            if (key == "Y") y_ = value;
            if (key == "WIDTH") width_ = value;
            if (key == "HEIGHT") height_ = value;
        }
        return width_ > 0 && height_ > 0;
    }

    // Presses and releases each key in turn: a keysym name ("odiaeresis", "Return") or an X
    // keycode given as a number of two or more digits (a physical key, whatever the layout).
    void press(const std::vector<std::string>& keys) {
        std::string command = "xdotool windowfocus " + window_;
        for (const std::string& k : keys) command += " keydown " + k + " sleep 0.04 keyup " + k + " sleep 0.04";
        shell(command + " >/dev/null 2>&1");
    }
    // Types text as a person on the current layout would: each character by its keysym.
    void type(const std::string& text) {
        std::vector<std::string> keys;
        for (char c : text) {
            switch (c) {
                case ' ': keys.push_back("space"); break;
                case '.': keys.push_back("period"); break;
                case '-': keys.push_back("minus"); break;
                default: keys.push_back(std::string(1, c));
            }
        }
        keys.push_back("Return");
        press(keys);
    }

    // Holds Escape until the program ends; its exit code.
    int quit() {
        for (int attempt = 0; attempt < 5 && running(); ++attempt) {
            shell("xdotool windowfocus --sync " + window_ + " >/dev/null 2>&1; "
                  "xdotool keydown Escape; sleep 0.3; xdotool keyup Escape");
            wait(std::chrono::seconds(3));
        }
        return wait(std::chrono::seconds(20));
    }

    // Presses the left mouse button long enough for a few frames to see it down, then releases it.
    void click(double seconds = 0.3) {
        shell("xdotool windowfocus " + window_ + " mousedown 1 sleep " + std::to_string(seconds) +
              " mouseup 1 >/dev/null 2>&1");
    }
    // Moves the mouse by (dx, dy) pointer pixels in steps of at most 50, as a hand would.
    void moveMouse(int dx, int dy) {
        std::string command = "xdotool";
        while (dx != 0 || dy != 0) {
            const int sx = std::clamp(dx, -50, 50), sy = std::clamp(dy, -50, 50);
            command += " mousemove_relative -- " + std::to_string(sx) + " " + std::to_string(sy) + " sleep 0.03";
            dx -= sx;
            dy -= sy;
        }
        shell(command + " >/dev/null 2>&1");
    }

    // A screenshot of a part of the window (pixels from its top left), as a PNG file of that name
    // in the run folder.
    std::string shot(const std::string& name, int x, int y, int width, int height) const {
        const std::filesystem::path file = folder_.dir() / name;
        shell("import -window root png:- 2>/dev/null | convert png:- -crop " + std::to_string(width) + "x" +
              std::to_string(height) + "+" + std::to_string(x_ + x) + "+" + std::to_string(y_ + y) + " +repage " +
              file.string());
        return file.string();
    }
    // The same shot in one ImageMagick command, in about half the time: for tests that need
    // their shots close together.
    std::string quickShot(const std::string& name, int x, int y, int width, int height) const {
        const std::filesystem::path file = folder_.dir() / name;
        shell("import -window root -crop " + std::to_string(width) + "x" + std::to_string(height) + "+" +
              std::to_string(x_ + x) + "+" + std::to_string(y_ + y) + " +repage " + file.string() + " 2>/dev/null");
        return file.string();
    }
    // The whole window.
    std::string windowShot(const std::string& name = "window.png") const { return shot(name, 0, 0, width_, height_); }
    // The console's half of the window (its upper half).
    std::string consoleShot() const { return shot("console.png", 0, 0, width_, height_ / 2); }
    int width() const { return width_; }
    int height() const { return height_; }
    // Number of white pixels (console text) in a console shot.
    static long whitePixels(const std::string& shot) {
        return std::atol(shell("convert " + shot + " -colorspace gray -threshold 75% -format '%[fx:round(mean*w*h)]' info:").c_str());
    }
    // Brightness of the brightest pixel of a console shot, 0 (black) to 1.
    static double brightness(const std::string& shot) {
        return std::atof(shell("convert " + shot + " -colorspace gray -format '%[fx:maxima]' info:").c_str());
    }
    // The console's text lines as OCR reads them, without blanks and in lower case (the console
    // types no capitals; OCR mixes up the cases of c, x and z). The console draws its lines 20
    // pixels apart with the first baseline at y 20: each line's band is cut out, the bands are
    // stacked with gaps, the dark background is cut off and the text turned dark on light. The
    // cursor after the last character is dropped: OCR reads it only now and then.
    std::vector<std::string> read(const std::string& shot) const {
        const std::string page = shot + ".ocr.png";
        std::string bands;
        for (int line = 1; line <= 11; ++line)
            bands += " \\( -clone 0 -crop " + std::to_string(width_) + "x20+0+" + std::to_string(20 * line - 16) +
                     " +repage -bordercolor black -border 0x10 \\)";
        shell("convert " + shot + " -colorspace gray" + bands +
              " -delete 0 -append -level 40%,100% -resize 200% -negate -bordercolor white -border 20 " + page);
        std::vector<std::string> out;
        for (const std::string& line : lines(shell("OMP_THREAD_LIMIT=1 tesseract " + page + " stdout --psm 6 2>/dev/null"))) {
            std::string text;
            for (unsigned char c : line)
                if (!std::isspace(c)) text += static_cast<char>(std::tolower(c));
            if (text.size() > 1 && text.back() == '_') text.pop_back();
            if (!text.empty()) out.push_back(text);
        }
        return out;
    }

private:
    const RunFolder& folder_;
    std::string window_;
    int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
};

// The console's picture: nothing drawn (the slide is back at the top) or the text after the slide.
inline bool consoleHidden(const std::string& shot) { return Velto::brightness(shot) < 0.05; }
inline bool consoleTextShown(const std::string& shot) { return Velto::whitePixels(shot) > 50; }

// Polls console shots until the condition holds; the last shot.
inline std::string waitForShot(Velto& velto, const std::function<bool(const std::string&)>& condition,
                        std::chrono::seconds timeout = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    std::string shot = velto.consoleShot();
    while (!condition(shot) && velto.running() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        shot = velto.consoleShot();
    }
    return shot;
}

// Whether the lines (spaces removed) occur on consecutive console lines, in this order.
inline ::testing::AssertionResult showsLines(const std::vector<std::string>& seen, const std::vector<std::string>& wanted) {
    for (std::size_t first = 0; first + wanted.size() <= seen.size(); ++first)
        if (std::equal(wanted.begin(), wanted.end(), seen.begin() + first)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "wanted the lines\n" << joined(wanted) << "on the console, which shows\n"
                                         << joined(seen);
}

// Polls the console until it shows the lines; the last lines read when it does not.
inline ::testing::AssertionResult showsLinesSoon(Velto& velto, const std::vector<std::string>& wanted) {
    std::vector<std::string> seen;
    waitForShot(velto, [&](const std::string& shot) {
        seen = velto.read(shot);
        return static_cast<bool>(showsLines(seen, wanted));
    });
    return showsLines(seen, wanted);
}

// Stays hidden for a while, longer than any slide: the console did not open.
inline ::testing::AssertionResult staysHidden(Velto& velto) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until) {
        const std::string shot = velto.consoleShot();
        if (!consoleHidden(shot))
            return ::testing::AssertionFailure() << "the console area is drawn (brightness "
                                                 << Velto::brightness(shot) << ")";
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    return ::testing::AssertionSuccess();
}

// Keeps its text for a while: the console did not close.
inline ::testing::AssertionResult staysShown(Velto& velto) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
        if (!consoleTextShown(velto.consoleShot())) return ::testing::AssertionFailure() << "the console closed";
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    return ::testing::AssertionSuccess();
}

