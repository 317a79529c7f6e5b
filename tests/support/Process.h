// A program of a run folder, started as a child process with that folder as its working
// directory; its standard output and error go to "program-output.txt" there. A program still
// running when the object goes is killed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

class Process {
public:
    // env holds "NAME=value" entries added to the program's environment.
    Process(const std::filesystem::path& folder, const std::string& name, std::vector<std::string> env = {}) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        startNs_ = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(folder.c_str()) != 0) _exit(126);
            int out = open("program-output.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
            }
            for (std::string& e : env) putenv(e.data());
            const std::string path = "./" + name;
            execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Process() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool running() {
        if (exited_ || pid_ <= 0) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
        exited_ = true;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    // Exit code, or -1 when the program did not end in time or died of a signal.
    int wait(std::chrono::milliseconds timeout) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (running() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return exited_ ? exitCode_ : -1;
    }
    // CLOCK_MONOTONIC at the start, in nanoseconds.
    long long startNs() const { return startNs_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int exitCode_ = -1;
    long long startNs_ = 0;
};
