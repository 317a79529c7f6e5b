// Helpers of the end-to-end tests that run the real program: files, shell commands and a private
// copy of the run folder.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Output of a shell command (stdout only).
inline std::string shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A copy of the run folder under a temporary folder named "bin" (the console font is opened as
// "../bin/bluehighway.ttf"): programs and libraries are copied, so that the programs see this
// folder as their own; everything else is linked. The .so files of extraPlugins whose names start
// with "e2e_" are added.
class RunFolder {
public:
    explicit RunFolder(const std::filesystem::path& runFolder, const std::filesystem::path& extraPlugins = {}) {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "velto-e2e-XXXXXX").string();
        root_ = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
        dir_ = root_ / "bin";
        fs::create_directories(dir_);
        for (const fs::directory_entry& e : fs::directory_iterator(runFolder)) {
            const std::string name = e.path().filename().string();
            if (name == "velto.log" || name == "user.cfg") continue;
            if (name == "velto" || name == "velto-d3d9" || e.path().extension() == ".so")
                fs::copy(e.path(), dir_ / name, fs::copy_options::copy_symlinks);
            else
                fs::create_symlink(e.path(), dir_ / name);
        }
        if (!extraPlugins.empty())
            for (const fs::directory_entry& e : fs::directory_iterator(extraPlugins))
                if (e.path().extension() == ".so" && e.path().filename().string().rfind("e2e_", 0) == 0)
                    fs::copy(e.path(), dir_ / e.path().filename());
    }
    ~RunFolder() {
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    std::string log() const { return readFile(dir_ / "velto.log"); }
    std::string config() const { return readFile(dir_ / "user.cfg"); }
    void setConfig(const std::string& bytes) const { writeFile(dir_ / "user.cfg", bytes); }
    bool hasProgram(const char* name) const { return std::filesystem::exists(dir_ / name); }
    // Gives the copy its own file at a path relative to the folder (for instance
    // "varuredir/ui/test.gui"): each linked folder on the way becomes a folder of links.
    void replaceFile(const std::filesystem::path& relative, const std::string& bytes) const {
        namespace fs = std::filesystem;
        fs::path at = dir_;
        for (const fs::path& part : relative.parent_path()) {
            at /= part;
            if (!fs::is_symlink(at)) continue;
            const fs::path target = fs::canonical(at);
            fs::remove(at);
            fs::create_directory(at);
            for (const fs::directory_entry& e : fs::directory_iterator(target))
                fs::create_symlink(e.path(), at / e.path().filename());
        }
        std::error_code ec;
        fs::remove(dir_ / relative, ec);
        writeFile(dir_ / relative, bytes);
    }

private:
    std::filesystem::path root_, dir_;
};
