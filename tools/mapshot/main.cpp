// mapshot: loads "maps/MAPNAME.bsp" from the .pk3 archives, renders it through the engine's
// renderer and the OpenGL plug-in at 640x480, and writes the last frame as a PNG.
#include <physfs.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/mapshot/MapshotOptions.h"
#include "tools/mapshot/MapshotSpawn.h"
#include "vok/base/Dynobject.h"
#include "vok/base/Log.h"
#include "vok/base/StringUtil.h"
#include "vok/math/Degrees.h"
#include "vok/math/Quaternion.h"
#include "vok/scene/Camera.h"
#include "vok/scene/DOT3Renderer.h"
#include "vok/scene/Q3BSP.h"
#include "vok/video/Videodevice.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

namespace {

// The size asked of the device at init; the picture written later uses the display size the device
// reports back, not these constants.
constexpr int kWidth = 640, kHeight = 480;

// The engine's log on standard error.
class StderrStream : public vok::base::Streamable {
public:
    // The stream is write-only: reads yield nothing and it always reports end of input. Each write
    // returns the count fwrite managed to put on standard error.
    std::size_t read(void*, std::size_t) override { return 0; }
    std::size_t write(const void* src, std::size_t size) override { return std::fwrite(src, 1, size, stderr); }
    bool streamIsOk() const override { return true; }
    bool eof() const override { return true; }
};

// Every .pk3 of a folder, in name order, each put in front of the search path as the game does.
void mountArchives(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code ec;
    // The error code stops the walk at the first failure, and that failure is reported below. The
    // extension is lowercased, so "MAP.PK3" counts as well as "map.pk3".
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (vok::base::lowerCase(it->path().extension().string()) == ".pk3" && it->is_regular_file(ec)) files.push_back(it->path().string());
    }
    if (ec) std::fprintf(stderr, "mapshot: cannot list %s: %s\n", folder.c_str(), ec.message().c_str());
    // Sorted by full path, which is name order within one folder. Each mount prepends, so on a
    // clash the file in the alphabetically later archive wins.
    std::sort(files.begin(), files.end());
    for (const std::string& f : files)
        if (!PHYSFS_mount(f.c_str(), nullptr, 0))
            std::fprintf(stderr, "mapshot: cannot add %s: %s\n", f.c_str(),
                         PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
}

// The destructor body runs before the members are destroyed, so the device is deleted while its
// library is still loaded. On an early failure the device is still null, and deleting null does
// nothing.
struct Device {
    std::unique_ptr<vok::base::Dynobject> library;
    vok::video::Videodevice* device = nullptr;
    ~Device() {
        delete device;  // before the library that holds its code
    }
};

bool openDevice(Device& d) {
    d.library = std::make_unique<vok::base::Dynobject>("opengldrv.so");
    auto create = reinterpret_cast<CreateVideodeviceInstanceFn>(d.library->function("createVideodeviceInstance"));
    if (!create) {
        std::fprintf(stderr, "mapshot: opengldrv.so or its createVideodeviceInstance is missing\n");
        return false;
    }
    d.device = create();
    if (!d.device) {
        std::fprintf(stderr, "mapshot: the video device could not be created\n");
        return false;
    }
    d.device->init(kWidth, kHeight, "mapshot", false, 0, 0, vok::video::COLORFMT_RGBA8888,
                   vok::video::DEPTHFMT_D24, 60, false);
    if (!d.device->isValid()) {
        std::fprintf(stderr, "mapshot: the video device could not open a window\n");
        return false;
    }
    for (int stage = 0; stage < 2; ++stage)
        for (int parameter = 0; parameter < 3; ++parameter) d.device->samplerStageParameter(stage, parameter, 2);
    return true;
}

// One timed frame: begin, clear, render, end, present (the frame read back before the
// present when pixels is given). Returns the frame's draw calls. Not inlined, so that a
// profiler can count exactly the frames (valgrind --toggle-collect=*renderFrame*).
[[gnu::noinline]] unsigned renderFrame(vok::video::Videodevice& device, vok::scene::DOT3Renderer& renderer,
                                       vok::scene::Camera& camera, vok::scene::Q3BSP& map,
                                       std::vector<unsigned char>* pixels, bool& read) {
    device.beginScene();
    device.clear(vok::video::CLEAR_COLOR | vok::video::CLEAR_DEPTH, vok::base::Float4(0, 0, 0, 0), 1.0f, 0);
    renderer.render(&camera, &map);
    device.endScene();
    const unsigned drawCalls = device.drawCallCount();
    // The read flag is only written when pixels are asked for. For every earlier frame it keeps
    // its old value, which starts false in run.
    if (pixels) read = device.readPixels(*pixels);
    device.present();
    return drawCalls;
}

// Exit status 0 when the PNG is written, 1 when the map does not load, and 2 when the device, the
// read-back or the PNG write fails.
int run(const mapshot::Options& opt) {
    mountArchives(vok::base::programFolder().STLstring());
    for (const std::string& dir : opt.pk3dirs) mountArchives(dir);
    // Mounted with append set, so this folder is searched after every archive. The program
    // folder's archives go in first and each --pk3dir after them, so a later folder's archives are
    // searched before an earlier one's.
    PHYSFS_mount("./varuredir", nullptr, 1);

    std::unique_ptr<vok::scene::Q3BSP> map(
        new vok::scene::Q3BSP("maps/" + opt.map + ".bsp", nullptr, nullptr, 1.0f));
    if (!map->isValid()) {
        std::fprintf(stderr, "mapshot: %s\n", map->error().cstr());
        return 1;
    }

    Device dev;
    if (!openDevice(dev)) return 2;
    vok::video::Videodevice& device = *dev.device;
    std::unique_ptr<vok::scene::DOT3Renderer> renderer(new vok::scene::DOT3Renderer(device));
    renderer->setMode(0);
    renderer->drawWireframe(opt.wireframe);
    renderer->useTransparency(opt.transparency);
    map->useFrustumCulling(opt.frustumCulling);

    std::unique_ptr<vok::scene::Camera> camera(new vok::scene::Camera("camera"));
    camera->viewport(0, 0, device.displayWidth(), device.displayHeight());
    camera->calculatePerspective(90 * vok::math::kRadiansPerDegree, 1, 10000);
    float pitch = 0, yaw = 0;
    if (opt.haveCamera) {
        camera->position(opt.camera[0], opt.camera[1], opt.camera[2]);
        pitch = opt.camera[3];
        yaw = opt.camera[4];
    } else {
        const mapshot::Spawn spawn = mapshot::findSpawn(map->entities().STLstring());
        vok::math::Vector3f eye;
        if (spawn.found) {
            // The eye goes 48 units along world y. That is the up axis: the view directions in
            // MapshotSpawn have y = 0.
            eye = spawn.origin + vok::math::Vector3f(0, 48, 0);
            yaw = mapshot::yawForMapAngle(spawn.angle);
        } else {
            // Without a spawn point the camera stands at the centre of model 0's bounding box,
            // with pitch and yaw left at 0.
            const vok::scene::BSPModel& world = map->BSPModels()[0];
            eye = (world.mins + world.maxs) * 0.5f;
            std::fprintf(stderr, "mapshot: no spawn point, the camera stands in the middle of the map\n");
        }
        camera->position(eye);
    }
    vok::math::Quaternion qp, qy;
    // The factor 0.01 turns 1/100 radian into radians. For example, a spawn angle of 0 gives yaw
    // (0 + 90) degrees, which is about 157.08 hundredths, so the quaternion gets about 1.5708
    // radians.
    qp.generateFromEulerAngles(pitch * 0.01f, 0, 0);
    qy.generateFromEulerAngles(0, yaw * 0.01f, 0);
    camera->rotation(qp * qy);

    // With --frames 0 one frame is still drawn; only the timing lines below are left out.
    const int frames = std::max(opt.frames, 1);
    std::vector<double> times;
    std::vector<unsigned char> pixels;
    unsigned drawCalls = 0;
    bool read = false;
    // Process CPU time of every thread, the driver's rasteriser threads included.
    const std::clock_t cpu0 = std::clock();
    for (int i = 0; i < frames; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        // Pixels are asked for only on the last frame, so the read-back cost falls on that one
        // frame alone.
        drawCalls = renderFrame(device, *renderer, *camera, *map, i == frames - 1 ? &pixels : nullptr, read);
        const auto t1 = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        device.handleWindowEvents();
    }
    // clock() covers the whole loop, window events included. For example, 250 ms of CPU over 10
    // frames prints 25 ms.
    const double cpuPerFrame = double(std::clock() - cpu0) * 1000.0 / CLOCKS_PER_SEC / frames;
    // The buffer must hold 4 bytes per pixel. At 640 x 480 that is 1,228,800 bytes.
    if (!read || pixels.size() != static_cast<std::size_t>(device.displayWidth()) * device.displayHeight() * 4) {
        std::fprintf(stderr, "mapshot: the frame could not be read back\n");
        return 2;
    }
    // The clear sets alpha to 0, so without this the background would be fully transparent in the
    // PNG. Every fourth byte, starting at index 3, is set opaque.
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    const int w = static_cast<int>(device.displayWidth()), h = static_cast<int>(device.displayHeight());
    if (!stbi_write_png(opt.output.c_str(), w, h, 4, pixels.data(), w * 4)) {
        std::fprintf(stderr, "mapshot: cannot write %s\n", opt.output.c_str());
        return 2;
    }

    // These are the statistics of the last render call, which is the frame that was written. Pitch
    // and yaw are printed in 1/100 radian.
    const vok::scene::RenderStats& s = renderer->lastStats();
    const vok::math::Vector3f& eye = camera->position();
    std::printf("%s: camera %.1f %.1f %.1f pitch %.1f yaw %.1f, leaf %d cluster %d, %u leaves, %u faces, %u batches\n",
                opt.map.c_str(), eye.x, eye.y, eye.z, pitch, yaw, s.leaf, s.cluster, s.visibleLeaves,
                s.visibleFaces, s.batches);
    if (opt.frames > 0) {
        std::vector<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t n = sorted.size();
        // With an even count the median is the mean of the two middle times. For example, {4, 5,
        // 7, 9} gives (5 + 7) / 2 = 6.
        const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
        std::printf("frames %zu, median frame time %.3f ms, %u draw calls per frame\n", n, median, drawCalls);
        std::printf("CPU time of all threads %.3f ms per frame\n", cpuPerFrame);
    }
    // The renderer goes before the map and the device (its textures live on the device).
    renderer.reset();
    // The map was declared before the device holder, so without this reset it would be destroyed
    // after the device at scope end.
    map.reset();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    mapshot::Options opt;
    std::string error;
    if (!mapshot::parseOptions(argc, argv, opt, error)) {
        std::fprintf(stderr, "mapshot: %s\n%s", error.c_str(), mapshot::kUsage);
        return 2;
    }
    StderrStream log;
    vok::base::logstream(log);
    // Usage errors and PhysFS setup failures exit with 2, the same status run uses for device
    // failures.
    if (!PHYSFS_init(argc > 0 ? argv[0] : nullptr)) {
        std::fprintf(stderr, "mapshot: PHYSFS_init failed: %s\n", PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
        return 2;
    }
    const int status = run(opt);
    // run's locals, the map among them, are already gone here, so PhysFS is closed after every
    // file user.
    PHYSFS_deinit();
    // The log stream object is local to main, so the engine's log is detached before it goes away.
    vok::base::resetLogstream();
    return status;
}
