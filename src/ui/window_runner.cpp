#include "ui/window_runner.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <stb_image_write.h>

#include "shared/caught.h"
#include "shared/result.h"
#include "ui/frame.h"
#include "ui/style.h"

namespace qro::ui {

namespace {

// The toolkit reads a key's state once a frame: a key let go before the frame
// that would see it pressed (a quick tap on a busy machine) would be lost. Its
// release waits for that frame; the mouse's backend already does so.
struct KeyReleases {
    std::vector<int> pressed_since_frame;
    struct Release {
        int key, scancode, mods;
    };
    std::vector<Release> waiting;
};
KeyReleases g_key_releases;  // the window's thread alone

void key_callback(GLFWwindow* window, int key, int scancode, int action, int mods) {
    KeyReleases& r = g_key_releases;
    if (action == GLFW_RELEASE && std::ranges::find(r.pressed_since_frame, key) != r.pressed_since_frame.end()) {
        r.waiting.push_back({key, scancode, mods});
        return;
    }
    if (action == GLFW_PRESS) r.pressed_since_frame.push_back(key);
    ImGui_ImplGlfw_KeyCallback(window, key, scancode, action, mods);
}

// Before a frame's events: the releases the last frame held back.
void release_held_keys(GLFWwindow* window) {
    KeyReleases& r = g_key_releases;
    r.pressed_since_frame.clear();
    for (const auto& k : std::exchange(r.waiting, {}))
        ImGui_ImplGlfw_KeyCallback(window, k.key, k.scancode, GLFW_RELEASE, k.mods);
}

// Set by the window's events that a frame must answer: input, a change of size,
// focus or state, a picture to draw again. The wait wakes for other things too
// (wine's tracking of the mouse ticks several times a second while the pointer
// is over the window), which draw nothing. The window's thread alone.
bool g_event_seen = false;

// Installed before the toolkit's own, which hand their events on to them.
void note_event_callbacks(GLFWwindow* window) {
    glfwSetWindowFocusCallback(window, [](GLFWwindow*, int) { g_event_seen = true; });
    glfwSetCursorEnterCallback(window, [](GLFWwindow*, int) { g_event_seen = true; });
    glfwSetMouseButtonCallback(window, [](GLFWwindow*, int, int, int) { g_event_seen = true; });
    glfwSetScrollCallback(window, [](GLFWwindow*, double, double) { g_event_seen = true; });
    glfwSetKeyCallback(window, [](GLFWwindow*, int, int, int, int) { g_event_seen = true; });
    glfwSetCharCallback(window, [](GLFWwindow*, unsigned) { g_event_seen = true; });
    // The toolkit reads the pointer's position at each frame.
    glfwSetCursorPosCallback(window, [](GLFWwindow*, double, double) { g_event_seen = true; });
    glfwSetWindowSizeCallback(window, [](GLFWwindow*, int, int) { g_event_seen = true; });
    glfwSetFramebufferSizeCallback(window, [](GLFWwindow*, int, int) { g_event_seen = true; });
    glfwSetWindowRefreshCallback(window, [](GLFWwindow*) { g_event_seen = true; });
    glfwSetWindowIconifyCallback(window, [](GLFWwindow*, int) { g_event_seen = true; });
    glfwSetWindowMaximizeCallback(window, [](GLFWwindow*, int) { g_event_seen = true; });
    glfwSetWindowContentScaleCallback(window, [](GLFWwindow*, float, float) { g_event_seen = true; });
}

// Waits until an event the frame answers, a close of the window, or `due`.
void wait_for_event(GLFWwindow* window, std::chrono::steady_clock::time_point due) {
    glfwPollEvents();
    while (!g_event_seen && !glfwWindowShouldClose(window)) {
        const auto left = std::chrono::duration<double>(due - std::chrono::steady_clock::now()).count();
        if (left <= 0.0) return;
        glfwWaitEventsTimeout(left);
    }
}

std::string glfw_error(std::string_view what) {
    const char* description = nullptr;
    glfwGetError(&description);
    std::string text(what);
    if (description) text += std::string(" : ") + description;
    return text;
}

std::optional<ImTextureID> upload_texture(const RgbaImage& image) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    if (texture == 0) return std::nullopt;
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.pixels.data());
    return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture));
}

void release_texture(ImTextureID id) {
    const GLuint texture = static_cast<GLuint>(reinterpret_cast<std::intptr_t>(id));
    glDeleteTextures(1, &texture);
}

// Reads the frame just drawn (before it is shown) as a PNG file's bytes.
void take_screenshot(GLFWwindow* window, const std::function<void(std::string_view png)>& hand_over) {
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    if (width <= 0 || height <= 0) return;
    std::vector<unsigned char> pixels(std::size_t(width) * std::size_t(height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // OpenGL rows go bottom up; the picture's top down.
    std::string png;
    stbi_flip_vertically_on_write(1);
    stbi_write_png_to_func(
        [](void* bytes, void* data, int size) {
            static_cast<std::string*>(bytes)->append(static_cast<const char*>(data), std::size_t(size));
        },
        &png, width, height, 4, pixels.data(), width * 4);
    stbi_flip_vertically_on_write(0);
    hand_over(png);
}

// Owns the window and the toolkit context for one run.
class WindowSession {
public:
    WindowSession() = default;
    WindowSession(const WindowSession&) = delete;
    WindowSession& operator=(const WindowSession&) = delete;
    ~WindowSession() {
        if (imgui_opengl_) ImGui_ImplOpenGL3_Shutdown();
        if (imgui_glfw_) ImGui_ImplGlfw_Shutdown();
        if (imgui_) ImGui::DestroyContext(imgui_);
        if (window_) glfwDestroyWindow(window_);
    }

    GLFWwindow* window_ = nullptr;
    ImGuiContext* imgui_ = nullptr;
    bool imgui_glfw_ = false;
    bool imgui_opengl_ = false;
};

// The application's frames until the window closes; what they throw goes on
// to the caller.
void run_frames(GLFWwindow* window, ImGuiIO& io, ImageCache& images, const WindowOptions& options,
                const AppCreator& create_app);

}  // namespace

Result<WindowSystem> WindowSystem::start() {
    if (!glfwInit()) {
        std::string error = glfw_error("Impossible d'ouvrir le système de fenêtres");
        glfwTerminate();
        return std::unexpected(std::move(error));
    }
    // Its end unloads it, which wine cannot do safely.
    platform::keep_game_controller_library();
    WindowSystem system;
    system.active_ = true;
    return system;
}

WindowSystem::~WindowSystem() {
    if (active_) glfwTerminate();
}

platform::ScreenSize WindowSystem::primary_monitor_size() const {
    if (!active_) return {};
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (!monitor) return {};
    const GLFWvidmode* mode = glfwGetVideoMode(monitor);
    if (!mode || mode->width <= 0 || mode->height <= 0) return {};
    return {static_cast<std::uint32_t>(mode->width), static_cast<std::uint32_t>(mode->height)};
}

Result<void> run_window(WindowSystem&, const WindowOptions& options, const AppCreator& create_app) {
    WindowSession session;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    session.window_ = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
    if (!session.window_) return std::unexpected(glfw_error("Impossible de créer la fenêtre"));
    GLFWwindow* window = session.window_;
    glfwSetWindowSizeLimits(window, options.min_width, options.min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
    if (options.icon) {
        GLFWimage icon{options.icon->width, options.icon->height,
                       const_cast<unsigned char*>(options.icon->pixels.data())};
        glfwSetWindowIcon(window, 1, &icon);
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    session.imgui_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the window keeps nothing between runs
    io.LogFilename = nullptr;
    build_fonts(*io.Fonts);
    g_event_seen = false;
    note_event_callbacks(window);
    session.imgui_glfw_ = ImGui_ImplGlfw_InitForOpenGL(window, true);
    // Over the backend's own, which it restores at its end.
    g_key_releases = {};
    glfwSetKeyCallback(window, key_callback);
    session.imgui_opengl_ = ImGui_ImplOpenGL3_Init("#version 130");
    if (!session.imgui_glfw_ || !session.imgui_opengl_)
        return std::unexpected(std::string("Impossible de préparer le rendu OpenGL de la fenêtre"));

    // Textures live until the cache goes, before the context.
    ImageCache images(upload_texture, release_texture);
    try {
        run_frames(window, io, images, options, create_app);
    } catch (...) {
        // The frame it left is no longer anyone's.
        set_frame_context(nullptr);
        return std::unexpected("erreur interne de la fenêtre : " + shared::caught_exception_text());
    }
    return {};
}

namespace {

void run_frames(GLFWwindow* window, ImGuiIO& io, ImageCache& images, const WindowOptions& options,
                const AppCreator& create_app) {
    CreationContext creation{&images};
    FrameFunction frame = create_app(creation);

    using Clock = std::chrono::steady_clock;
    double wait_seconds = 0.0;
    Clock::time_point input_until = Clock::now();
    bool close_next = false;
    std::uint64_t frames_drawn = 0;
    while (true) {
        // Sleep until input arrives or the frame's repaint is due.
        const bool releases_waiting = !g_key_releases.waiting.empty();
        g_event_seen = false;
        release_held_keys(window);
        if (releases_waiting) wait_seconds = 0.0;
        wait_for_event(window, Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(wait_seconds)));
        // Input: a few more frames let the toolkit settle hover and release states.
        if (g_event_seen) input_until = Clock::now() + std::chrono::milliseconds(250);

        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        FrameContext context;
        context.screen_size = io.DisplaySize;
        context.images = &images;
        context.close_requested =
            close_next || glfwWindowShouldClose(window) || (options.close_request && options.close_request->load());
        set_frame_context(&context);
        frame(context);
        set_frame_context(nullptr);
        ImGui::Render();

        int width = 0, height = 0;
        glfwGetFramebufferSize(window, &width, &height);
        glViewport(0, 0, width, height);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());

        const bool closing = context.close_requested && !context.cancel_close;
        if (closing && options.screenshot) take_screenshot(window, options.screenshot);
        glfwSwapBuffers(window);
        ++frames_drawn;
        if (options.frame_drawn) options.frame_drawn(frames_drawn);
        if (closing) break;

        // A close asked for by the frame is seen by the next frame, which may cancel it.
        close_next = context.ask_close;
        glfwSetWindowShouldClose(window, GLFW_FALSE);
        double next = context.repaint_after;
        if (Clock::now() < input_until) next = std::min(next, 1.0 / 60.0);
        wait_seconds = close_next ? 0.0 : std::clamp(next, 0.0, 0.5);
    }
}

}  // namespace

}  // namespace qro::ui
