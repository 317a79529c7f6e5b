// Console commands, console variables and the configuration file.
#include "shell/cmd.h"

#include <array>
#include <climits>
#include <cstddef>
#include <map>

#include "shell/console.h"
#include "vok/base/Localfile.h"
#include "vok/base/Log.h"

using vok::base::String;

namespace {

constexpr int kMaxTokens = 64;

// The token table and the two tables, built together on first use so that they exist before
// any other global object touches them, and never destroyed, so that they outlive every
// global object whose destructor still reads or writes cvars or runs command lines.
struct CmdState {
    int cmdArgc = 0;
    std::array<std::string, kMaxTokens> cmdArgv;
    std::map<std::string, std::string> cvarTable;
    std::map<std::string, CommandHandler> commandTable;
};

CmdState& state() {
    static CmdState* s = new CmdState;
    return *s;
}

// Built at load time, before main and before other translation units' globals in practice;
// construct-on-first-use covers any global that reaches the tables earlier.
[[maybe_unused]] const CmdState& forceConstruction = state();

bool isBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Stream-extraction rules for an int: leading whitespace, an optional sign, decimal digits up to
// the first other character. False (and out untouched) without digits or outside the int range.
bool parseInt(const std::string& text, int& out) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && isBlank(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= n || text[i] < '0' || text[i] > '9') return false;
    // Accumulate the magnitude; stop caring once it is past what any int can hold.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long magnitude = 0;
    bool overflow = false;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (!overflow) {
            magnitude = magnitude * 10 + (text[i] - '0');
            if (magnitude > limit) overflow = true;
        }
    }
    if (overflow) return false;
    out = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

}  // namespace

void C_AddCommand(const String& name, CommandHandler handler) {
    if (!handler) {
        vok::base::log("C_AddCommand", vok::base::LOG_WARNING) << "no handler for " << name << "\n";
        return;
    }
    state().commandTable[name.STLstring()] = handler;
}

void C_ExecuteLine(const std::string& line) {
    if (line.empty()) return;
    CmdState& s = state();

    int argc = 0;
    const std::size_t n = line.size();
    std::size_t i = 0;
    while (argc < kMaxTokens) {
        while (i < n && isBlank(static_cast<unsigned char>(line[i]))) ++i;
        if (i >= n) break;
        const std::size_t start = i;
        while (i < n && !isBlank(static_cast<unsigned char>(line[i]))) ++i;
        s.cmdArgv[argc++].assign(line, start, i - start);
    }
    s.cmdArgc = argc;
    if (argc == 0) return;

    std::string key = s.cmdArgv[0];
    if (key[0] == '-') key[0] = '+';

    auto command = s.commandTable.find(key);
    if (command != s.commandTable.end()) {
        // Copied first: the handler may register commands or run further lines.
        CommandHandler handler = command->second;
        handler();
        return;
    }

    if (argc >= 2) {
        s.cvarTable[s.cmdArgv[0]] = s.cmdArgv[1];
        return;
    }

    auto cvar = s.cvarTable.find(s.cmdArgv[0]);
    if (cvar != s.cvarTable.end())
        C_Printf("%s is %s\n", cvar->first.c_str(), cvar->second.c_str());
    else
        C_Printf("%s: no such command or cvar\n", s.cmdArgv[0].c_str());
}

int C_Argc() { return state().cmdArgc; }

String C_Argv(int index) {
    if (index < 0 || index >= kMaxTokens) return String();
    return String(state().cmdArgv[index]);
}

bool C_GetCvarString(const String& name, String& value) {
    const auto& cvars = state().cvarTable;
    auto it = cvars.find(name.STLstring());
    if (it == cvars.end()) return false;
    value = it->second;
    return true;
}

int C_GetCvarInt(const String& name, int& value) {
    const auto& cvars = state().cvarTable;
    auto it = cvars.find(name.STLstring());
    if (it == cvars.end()) return 0;
    parseInt(it->second, value);
    return value;
}

bool C_GetCvarBool(const String& name, bool& value) {
    const auto& cvars = state().cvarTable;
    auto it = cvars.find(name.STLstring());
    if (it == cvars.end()) return false;
    // A text that is not a number leaves the value as it was, like the int reader.
    int number = 0;
    if (parseInt(it->second, number)) value = number != 0;
    return value;
}

void C_SetCvarInt(const String& name, int value) {
    state().cvarTable[name.STLstring()] = std::to_string(value);
}

void C_SetCvarBool(const String& name, bool value) {
    state().cvarTable[name.STLstring()] = value ? "1" : "0";
}

bool readCFGFile(const String& path) {
    auto& cvars = state().cvarTable;
    cvars.clear();

    vok::base::Localfile file;
    if (!file.open(path, "rt")) {
        vok::base::logstream() << "readCFGFile: could not find " << path << "\n";
        return false;
    }

    // Streamed in blocks: only the first two tokens of a line are kept, so a line of any length
    // costs no more memory than those tokens. Every byte other than whitespace (a zero byte
    // too) is token content.
    std::string name, value;
    int token = 0;         // tokens started on the current line
    bool inToken = false;  // inside a token
    auto endLine = [&] {
        if (token > 0) cvars[name] = value;
        name.clear();
        value.clear();
        token = 0;
        inToken = false;
    };

    std::array<char, 64 * 1024> block;
    for (;;) {
        const std::size_t got = file.read(block.data(), block.size());
        for (std::size_t i = 0; i < got; ++i) {
            const unsigned char c = static_cast<unsigned char>(block[i]);
            if (c == '\n') {
                endLine();
            } else if (isBlank(c)) {
                inToken = false;
            } else {
                if (!inToken) {
                    inToken = true;
                    ++token;
                }
                if (token == 1) name.push_back(static_cast<char>(c));
                else if (token == 2) value.push_back(static_cast<char>(c));
            }
        }
        if (got < block.size()) break;
    }
    endLine();
    return true;
}

void writeCFGFile(const String& path) {
    std::string text;
    for (const auto& [name, value] : state().cvarTable) {
        text += name;
        text += ' ';
        text += value;
        text += '\n';
    }
    vok::base::replaceFile(path, text.data(), text.size(), "writeCFGFile");
}
