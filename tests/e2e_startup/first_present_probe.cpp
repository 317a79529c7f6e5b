// Preloaded into the program by the start-up test: writes the monotonic time (nanoseconds) of
// the first SDL_GL_SwapWindow call, the first presented frame, to $VELTO_FIRST_PRESENT_FILE.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

extern "C" __attribute__((visibility("default"))) void SDL_GL_SwapWindow(void* window) {
    static bool written = false;
    if (!written) {
        written = true;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Written beside the target and renamed, so a reader never sees a partial file.
        if (const char* path = std::getenv("VELTO_FIRST_PRESENT_FILE")) {
            char tmp[4096];
            std::snprintf(tmp, sizeof tmp, "%s.tmp", path);
            if (std::FILE* f = std::fopen(tmp, "w")) {
                std::fprintf(f, "%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
                std::fclose(f);
                std::rename(tmp, path);
            }
        }
    }
    using Swap = void (*)(void*);
    static Swap next = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
    if (next) next(window);
}
