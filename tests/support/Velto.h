// The real program in end-to-end tests: velto started in a run folder on the test's X server,
// driven with real X input from xdotool, its screen read from screenshots (ImageMagick) and OCR
// (tesseract).
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/console_internal.h"
#include "tests/support/Picture.h"
#include "tests/support/Process.h"
#include "tests/support/RunFolder.h"

inline std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& s : items) out += "  [" + s + "]\n";
    return out;
}

// Empty when the run folder holds the program and the tools that drive it are installed;
// otherwise what is missing.
inline std::string missingForEndToEnd() {
    if (!std::filesystem::exists(std::filesystem::path(VELTO_RUN_FOLDER) / "velto"))
        return std::string("velto is not built in ") + VELTO_RUN_FOLDER;
    for (const char* tool : {"xdotool", "import", "tesseract"})
        if (shell(std::string("command -v ") + tool).empty()) return std::string(tool) + " is missing (scripts/setup)";
    return "";
}

// The words OCR reads in a shot: white text only, or light text on a dark ground. White text is
// taken from the darkest channel of each pixel, so that bright colours behind it drop out, and cut
// after scaling up, so that the thin strokes of the console face stay whole.
inline std::string ocr(const std::string& file, bool whiteOnly) {
    const std::string page = file + ".ocr.png";
    const std::string prepare =
        whiteOnly ? " -channel RGB -separate -evaluate-sequence min -resize 300% -threshold 78% -negate"
                  : " -colorspace gray -level 10%,70% -negate";
    shell("convert " + file + prepare + " -bordercolor white -border 20 " + page);
    return shell("OMP_THREAD_LIMIT=1 tesseract " + page + " stdout --psm 11 2>/dev/null");
}

// A picture's gray levels, 0 (black) to 255, row by row; empty when the file cannot be read.
struct GrayPicture {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;

    unsigned char at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

inline GrayPicture grayPicture(const std::string& file) {
    GrayPicture p;
    if (std::sscanf(shell("identify -format '%w %h' " + file + " 2>/dev/null").c_str(), "%d %d", &p.width, &p.height) !=
            2 ||
        p.width <= 0 || p.height <= 0)
        return GrayPicture();
    const std::string bytes = shell("convert " + file + " -colorspace gray -depth 8 gray:- 2>/dev/null");
    if (bytes.size() != static_cast<std::size_t>(p.width) * p.height) return GrayPicture();
    p.pixels.assign(bytes.begin(), bytes.end());
    return p;
}

// The band of a console line (1 to kConsoleShownLines) is the line spacing's rows from 16
// above its baseline. Pixels from half brightness up are text.
constexpr int kBandHeight = kConsoleLineSpacing, kBandAboveBaseline = 16, kTextLeft = kConsoleTextX;
constexpr unsigned char kTextLevel = 128;
inline int consoleBandTop(int line) { return kConsoleLineSpacing * line - kBandAboveBaseline; }

// The runs of text pixels in row y between the columns x0 and x1, as [first, last) pairs.
inline std::vector<std::pair<int, int>> textRuns(const GrayPicture& shot, int y, int x0, int x1) {
    std::vector<std::pair<int, int>> runs;
    for (int x = std::max(0, x0); x < std::min(x1, shot.width); ++x) {
        if (shot.at(x, y) < kTextLevel) continue;
        if (!runs.empty() && runs.back().second == x)
            runs.back().second = x + 1;
        else
            runs.emplace_back(x, x + 1);
    }
    return runs;
}

// Whether a console line starts with the prompt "#": two bars across the first character cell
// with two strokes above, between and below them. Gives the column after the prompt then, 0
// otherwise. (OCR reads the condensed face's "#" as "h", "H" or "B", and "#_" as "hl".)
inline int consolePromptEnd(const GrayPicture& shot, int line) {
    const int x0 = kTextLeft - 1, x1 = kTextLeft + 10, top = consoleBandTop(line);
    if (top + kBandAboveBaseline > shot.height) return 0;
    std::vector<int> barRows;
    int end = 0;
    for (int y = top; y < top + kBandAboveBaseline; ++y)
        for (const auto& run : textRuns(shot, y, x0, x1))
            if (run.second - run.first >= 6) {
                barRows.push_back(y);
                end = std::max(end, run.second);
            }
    // Bars: groups of adjacent rows; exactly two.
    std::vector<std::pair<int, int>> bars;
    for (int y : barRows) {
        if (!bars.empty() && bars.back().second == y)
            bars.back().second = y + 1;
        else
            bars.emplace_back(y, y + 1);
    }
    if (bars.size() != 2) return 0;
    auto strokes = [&](int from, int to) {
        for (int y = from; y < to; ++y)
            if (textRuns(shot, y, x0, x1).size() >= 2) return true;
        return false;
    };
    const bool shaped = strokes(top, bars[0].first) && strokes(bars[0].second, bars[1].first) &&
                        strokes(bars[1].second, top + kBandAboveBaseline);
    return shaped ? end : 0;
}

// The columns of a console line that hold text, from the first to the last, without the cursor
// "_" after the last character (the only character that lies wholly below the baseline, also
// where it touches the character before it). Empty when the line holds no text.
inline std::pair<int, int> consoleTextColumns(const GrayPicture& shot, int line, int from) {
    const int top = consoleBandTop(line), bottom = std::min(top + kBandHeight, shot.height);
    const int high = top + kBandAboveBaseline + 2;  // rows above: not the cursor's
    int first = -1, last = -1;
    for (int x = from; x < shot.width; ++x)
        for (int y = top; y < bottom; ++y)
            if (shot.at(x, y) >= kTextLevel) {
                if (first < 0) first = x;
                if (y < high) last = x;
            }
    if (last < 0) return {0, 0};
    return {first, last + 1};
}

// The console's text lines in a console shot as OCR reads them, without blanks and in lower case
// (the console types no capitals; OCR mixes up the cases of c, x and z); empty lines are left out.
// The prompt "#" is recognised by its shape and cut off, the cursor after the last character is
// left out (OCR reads it only now and then), and each line's text is cut out, turned dark on light
// and read as one line of its own.
inline std::vector<std::string> readConsoleLines(const std::string& shot) {
    const GrayPicture picture = grayPicture(shot);
    if (picture.pixels.empty()) return {};
    struct Line {
        int band;
        bool prompt;
        std::pair<int, int> columns;  // of the text after the prompt; empty when none
    };
    std::vector<Line> shown;
    std::vector<const Line*> read;  // the lines with text to read
    int width = 1;
    for (int band = 1; band <= kConsoleShownLines; ++band) {
        const int promptEnd = consolePromptEnd(picture, band);
        const std::pair<int, int> columns = consoleTextColumns(picture, band, promptEnd);
        if (promptEnd != 0 || columns.second != 0) shown.push_back({band, promptEnd != 0, columns});
        width = std::max(width, columns.second - columns.first);
    }
    // The text of those lines, one below the other in bands of the same size (light on dark).
    std::string page;
    for (const Line& line : shown) {
        if (line.columns.second == 0) continue;
        read.push_back(&line);
        const int top = consoleBandTop(line.band);
        for (int y = top; y < top + kBandHeight; ++y)
            for (int x = line.columns.first; x < line.columns.first + width; ++x)
                page.push_back(static_cast<char>(x < line.columns.second && y < picture.height ? picture.at(x, y) : 0));
    }
    // One OCR page per line: tesseract's form feeds separate them.
    std::string text;
    if (!read.empty()) {
        const std::string raw = shot + ".ocr.gray", list = shot + ".ocr.txt";
        writeFile(raw, page);
        shell("convert -size " + std::to_string(width) + "x" + std::to_string(kBandHeight * read.size()) +
              " -depth 8 gray:" + raw + " -crop " + std::to_string(width) + "x" + std::to_string(kBandHeight) +
              " +repage -level 40%,100% -resize 300% -negate -bordercolor white -border 20 +adjoin " + shot +
              ".ocr-%02d.png");
        std::string files;
        for (std::size_t i = 0; i < read.size(); ++i)
            files += shot + ".ocr-" + (i < 10 ? "0" : "") + std::to_string(i) + ".png\n";
        writeFile(list, files);
        text = shell("OMP_THREAD_LIMIT=1 tesseract " + list + " stdout --psm 7 2>/dev/null");
    }
    std::vector<std::string> out;
    std::size_t from = 0, next = 0;
    for (const Line& line : shown) {
        std::string seen = line.prompt ? "#" : "";
        if (next < read.size() && read[next] == &line) {
            const std::size_t end = std::min(text.find('\f', from), text.size());
            for (std::size_t c = from; c < end; ++c)
                if (!std::isspace(static_cast<unsigned char>(text[c])))
                    seen += static_cast<char>(std::tolower(static_cast<unsigned char>(text[c])));
            from = end + 1;
            ++next;
        }
        if (seen.size() > 1 && seen.back() == '_') seen.pop_back();
        if (!seen.empty()) out.push_back(seen);
    }
    return out;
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

// The id of the window titled "VELTO" on the test's X server; empty when there is none.
inline std::string veltoWindow() {
    const std::vector<std::string> ids = lines(shell("xdotool search --name '^VELTO$' 2>/dev/null"));
    return ids.empty() ? std::string() : ids.front();
}

// Runs the xdotool action down ("keydown space", "mousedown 3") on the window, polls until the
// program shows it saw the input, the program has ended (when one is given) or the time is up,
// and runs the action up: an input read once a frame outlasts the slowest frame. Whether the
// condition held.
inline bool holdInput(const std::string& window, Process* program, const std::string& down, const std::string& up,
                      const std::function<bool()>& seen, std::chrono::seconds timeout = std::chrono::seconds(30)) {
    shell("xdotool windowfocus --sync " + window + " " + down + " >/dev/null 2>&1");
    const auto until = std::chrono::steady_clock::now() + timeout;
    bool held = seen();
    while (!held && (!program || program->running()) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        held = seen();
    }
    // Without the window: it is gone when the input ended the program, and xdotool stops at the
    // first action that fails.
    shell("xdotool " + up + " >/dev/null 2>&1");
    return held;
}

// Holds Escape until the program ends: the frame reads Escape once, at its start. A program that
// has not ended after a while gets the key again (a press before its window was active is lost).
// The exit code; -1 when the program did not end in time.
inline int holdEscapeUntilExit(Process& program, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    const std::string window = veltoWindow();
    if (!window.empty()) shell("xdotool windowfocus --sync " + window + " >/dev/null 2>&1");
    shell("xdotool keydown Escape >/dev/null 2>&1");
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (program.running() && std::chrono::steady_clock::now() < until)
        if (program.wait(std::chrono::seconds(5)) < 0 && program.running())
            shell("xdotool keyup Escape keydown Escape >/dev/null 2>&1");
    shell("xdotool keyup Escape >/dev/null 2>&1");
    return program.wait(std::chrono::seconds(1));
}

// Whether the log of the run folder holds the text.
inline bool logHas(const RunFolder& folder, const std::string& text) {
    return folder.log().find(text) != std::string::npos;
}

// Waits until the window has its focus (input before it is dropped; the activation is logged).
inline bool waitForActivation(const RunFolder& folder) {
    return waitFor([&] { return logHas(folder, "Window activated\n"); }, std::chrono::seconds(60));
}

// velto, started with the run folder as its working directory.
class Velto : public Process {
public:
    explicit Velto(const RunFolder& folder) : Process(folder.dir(), "velto"), folder_(folder) {}

    // Waits for the window titled "VELTO", focuses it and reads its geometry.
    bool waitForWindow() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (window_.empty() && running() && std::chrono::steady_clock::now() < until) {
            window_ = veltoWindow();
            if (window_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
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
    // Types text as a person on the current layout would: each character by its keysym, then
    // Enter unless told otherwise.
    void type(const std::string& text, bool enter = true) {
        std::vector<std::string> keys;
        for (char c : text) {
            switch (c) {
                case ' ':
                    keys.push_back("space");
                    break;
                case '.':
                    keys.push_back("period");
                    break;
                case '-':
                    keys.push_back("minus");
                    break;
                default:
                    keys.push_back(std::string(1, c));
            }
        }
        if (enter) keys.push_back("Return");
        press(keys);
    }

    // Holds Escape until the program ends (the frame reads it once, a slow frame late); its exit
    // code, -1 when it did not end within a minute.
    int quit() { return holdEscapeUntilExit(*this); }

    // holdInput on the window, until the program shows it saw the input or ends.
    bool hold(const std::string& down, const std::string& up, const std::function<bool()>& seen,
              std::chrono::seconds timeout = std::chrono::seconds(30)) {
        return holdInput(window_, this, down, up, seen, timeout);
    }
    bool holdKey(const std::string& key, const std::function<bool()>& seen,
                 std::chrono::seconds timeout = std::chrono::seconds(30)) {
        return hold("keydown " + key, "keyup " + key, seen, timeout);
    }
    // Mouse buttons: 1 left, 3 right.
    bool holdButton(int button, const std::function<bool()>& seen,
                    std::chrono::seconds timeout = std::chrono::seconds(30)) {
        const std::string b = std::to_string(button);
        return hold("mousedown " + b, "mouseup " + b, seen, timeout);
    }

    // Presses the left mouse button for a fixed time, then releases it. Only where a press that
    // outlasts its effect would do harm; elsewhere holdButton.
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
    Picture windowPicture(const std::string& name = "window.png") const {
        return loadPicture(quickShot(name, 0, 0, width_, height_));
    }
    // The console's half of the window (its upper half).
    std::string consoleShot() const { return shot("console.png", 0, 0, width_, height_ / 2); }
    int width() const { return width_; }
    int height() const { return height_; }
    // Number of light pixels (console text) in a console shot: half-bright and above, which no
    // part of the background reaches. The prompt and the cursor alone give about 50.
    static long whitePixels(const std::string& shot) {
        return std::atol(
            shell("convert " + shot + " -colorspace gray -threshold 50% -format '%[fx:round(mean*w*h)]' info:")
                .c_str());
    }
    // Brightness of the brightest pixel of a console shot, 0 (black) to 1.
    static double brightness(const std::string& shot) {
        return std::atof(shell("convert " + shot + " -colorspace gray -format '%[fx:maxima]' info:").c_str());
    }
    // The console's text lines as OCR reads them, without blanks and in lower case (see
    // readConsoleLines).
    std::vector<std::string> read(const std::string& shot) const { return readConsoleLines(shot); }

private:
    const RunFolder& folder_;
    std::string window_;
    int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
};

// The console's picture: nothing drawn (the slide is back at the top) or the text after the slide.
inline bool consoleHidden(const std::string& shot) { return Velto::brightness(shot) < 0.05; }
inline bool consoleTextShown(const std::string& shot) { return Velto::whitePixels(shot) > 25; }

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

// Opens the console with the German layout's console key; whether its text showed.
inline bool openConsole(Velto& velto) {
    velto.press({"odiaeresis"});
    return consoleTextShown(waitForShot(velto, consoleTextShown));
}

// Starts the program without its menu file (the main menu still opens and pauses the game),
// moves the cursor to a corner, runs the console lines and "paused 0", and closes the console.
inline void startWithoutMenus(RunFolder& folder, std::optional<Velto>& velto,
                              const std::vector<std::string>& consoleLines = {}) {
    folder.replaceFile("varuredir/ui/test.gui", "");
    // The log of an earlier run in the folder would tell of an activation that has not come.
    std::error_code ec;
    std::filesystem::remove(folder.dir() / "velto.log", ec);
    velto.emplace(folder);
    ASSERT_TRUE(velto->waitForWindow()) << "no window titled VELTO; output:\n"
                                        << readFile(folder.dir() / "program-output.txt");
    // Input before the window has its focus is dropped; the activation is logged.
    ASSERT_TRUE(waitForActivation(folder)) << "the window was never activated; log:\n" << folder.log();
    velto->moveMouse(2000, 2000);
    ASSERT_TRUE(consoleHidden(waitForShot(*velto, consoleHidden))) << "the console is drawn at start";
    ASSERT_TRUE(openConsole(*velto)) << "the console did not open";
    for (const std::string& line : consoleLines) velto->type(line);
    velto->type("paused 0");
    velto->type("tc");
    ASSERT_TRUE(consoleHidden(waitForShot(*velto, consoleHidden))) << "the console did not close";
}

// Completed map loads in a log: its lines "NAME loaded" (not "... can not be loaded").
inline std::size_t mapLoads(const std::string& log) {
    std::size_t n = 0;
    for (const std::string& line : lines(log))
        if (line.size() > 7 && line.find(' ') == line.size() - 7 && line.compare(line.size() - 7, 7, " loaded") == 0)
            ++n;
    return n;
}

// Whether the lines (spaces removed) occur on consecutive console lines, in this order.
inline ::testing::AssertionResult showsLines(const std::vector<std::string>& seen,
                                             const std::vector<std::string>& wanted) {
    for (std::size_t first = 0; first + wanted.size() <= seen.size(); ++first)
        if (std::equal(wanted.begin(), wanted.end(), seen.begin() + first)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "wanted the lines\n"
                                         << joined(wanted) << "on the console, which shows\n"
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
            return ::testing::AssertionFailure()
                   << "the console area is drawn (brightness " << Velto::brightness(shot) << ")";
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

// Window shots until three in a row agree to within `within` (the view stands still); the
// last, or an empty picture when the view kept moving for the whole time.
inline Picture settledView(Velto& velto, const std::string& name, double within = 1.0,
                           std::chrono::seconds timeout = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    Picture last = velto.windowPicture(name + ".png");
    for (int agreeing = 0; velto.running() && std::chrono::steady_clock::now() < until;) {
        Picture next = velto.windowPicture(name + ".png");
        agreeing = pictureDifference(last, next) < within ? agreeing + 1 : 0;
        last = std::move(next);
        if (agreeing == 2) return last;
    }
    return Picture();
}

// A demo file as the program writes it: its map and, tick by tick, the recorded entities.
struct DemoEntry {
    int slot = 0;
    float origin[3] = {0, 0, 0}, angles[3] = {0, 0, 0};
};
struct DemoTick {
    long long time = 0;  // 1/10000 s since the recording began
    std::vector<DemoEntry> entries;
};
struct Demo {
    std::string map;
    std::vector<DemoTick> ticks;
    bool ended = false;  // the end marker "-1" closes the file
};

// The demo file read; nullopt when it is missing or no demo (the header is wrong, or a record
// is cut short before the end marker).
inline std::optional<Demo> readDemo(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string magic;
    int version = 0;
    Demo demo;
    if (!(in >> magic >> version >> demo.map) || magic != "veltodemo" || version != 5) return std::nullopt;
    for (long long time = 0; in >> time;) {
        if (time == -1) {
            demo.ended = true;
            break;
        }
        DemoTick tick{time, {}};
        int count = 0;
        if (!(in >> count) || count < 0) return std::nullopt;
        for (int i = 0; i < count; ++i) {
            DemoEntry e;
            in >> e.slot >> e.origin[0] >> e.origin[1] >> e.origin[2] >> e.angles[0] >> e.angles[1] >> e.angles[2];
            if (!in) return std::nullopt;
            tick.entries.push_back(e);
        }
        demo.ticks.push_back(std::move(tick));
    }
    return demo;
}

// The player's origins tick by tick: the slot of the first tick's first entry (projectiles come
// later and go again), in every tick that records it.
inline std::vector<std::array<float, 3>> playerTrack(const Demo& demo) {
    std::vector<std::array<float, 3>> track;
    if (demo.ticks.empty() || demo.ticks.front().entries.empty()) return track;
    const int player = demo.ticks.front().entries.front().slot;
    for (const DemoTick& tick : demo.ticks)
        for (const DemoEntry& e : tick.entries)
            if (e.slot == player) track.push_back({e.origin[0], e.origin[1], e.origin[2]});
    return track;
}

// The white text of the window's top band, where the loading screens write "Loading" and
// "Click to continue..." over the level shot: lower case without blanks.
inline std::string loadingScreenText(Velto& velto, const std::string& name = "top.png") {
    const std::string shot = velto.shot(name, 0, 0, velto.width(), 44);
    const std::string page = shot + ".ocr.png";
    shell("convert " + shot + " -colorspace gray -threshold 88% -negate -resize 200% -bordercolor white -border 20 " +
          page);
    std::string text;
    for (unsigned char c : shell("OMP_THREAD_LIMIT=1 tesseract " + page + " stdout --psm 7 2>/dev/null"))
        if (!std::isspace(c)) text += static_cast<char>(std::tolower(c));
    return text;
}

// Waits for the click screen of a map load on the screen, then holds the left button until
// the log counts one more completed load than `loadsBefore` (the screen takes only a press made
// after the button was up). False with the reason in `why` when either never came.
inline bool clickIntoMap(Velto& velto, const RunFolder& folder, std::size_t loadsBefore, std::string& why) {
    std::string seen;
    if (!waitFor(
            [&] { return (seen = loadingScreenText(velto)).find("click") != std::string::npos || !velto.running(); },
            std::chrono::seconds(90)) ||
        !velto.running()) {
        why = "no \"Click to continue...\" on the screen (last read: \"" + seen + "\")";
        return false;
    }
    if (!velto.holdButton(
            1, [&] { return mapLoads(folder.log()) > loadsBefore; }, std::chrono::seconds(60))) {
        why = "the click did not end the loading screen";
        return false;
    }
    return true;
}

// Holds the key until the view has left the picture `from` (by more than 3) and then stands
// still for three shots in a row: a walk that a wall stops. Whether it moved, and whether it
// stopped within the time.
inline std::pair<bool, bool> holdUntilTheViewStops(Velto& velto, const std::string& key, const Picture& from,
                                                   const std::string& name,
                                                   std::chrono::seconds timeout = std::chrono::seconds(60)) {
    Picture last;
    int agreeing = 0, shots = 0;
    bool moved = false;
    const bool stopped = velto.holdKey(
        key,
        [&] {
            Picture next = velto.windowPicture(name + std::to_string(shots++) + ".png");
            moved = moved || pictureDifference(from, next) > 3.0;
            agreeing = moved && pictureDifference(last, next) < 1.0 ? agreeing + 1 : 0;
            last = std::move(next);
            return agreeing == 2;
        },
        timeout);
    return {moved, stopped};
}
