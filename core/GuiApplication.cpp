#include "core/GuiApplication.h"

#include <atomic>
#include <mutex>
#include <thread>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>

namespace tessarin {

struct GuiApplicationOnDemand::State {
    int& argc;
    char** argv;
    std::thread::id thread;
    std::unique_ptr<QGuiApplication> application;
};

namespace {

std::mutex g_mutex;
GuiApplicationOnDemand::State* g_offered = nullptr;
// Set once an application exists, so that other threads need not look at Qt's instance
// pointer while the main thread may be making it.
std::atomic<bool> g_ready{false};

bool guiApplicationExists() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// Under g_mutex.
bool makeOnThisThread() {
    if (g_ready.load())
        return true;
    if (!g_offered || g_offered->thread != std::this_thread::get_id())
        return false;
    if (!g_offered->application && !QCoreApplication::instance())
        g_offered->application =
            std::make_unique<QGuiApplication>(g_offered->argc, g_offered->argv);
    g_ready = guiApplicationExists();
    return g_ready.load();
}

} // namespace

GuiApplicationOnDemand::GuiApplicationOnDemand(int& argc, char** argv)
    : m_state(new State{argc, argv, std::this_thread::get_id(), nullptr}) {
    std::lock_guard lock(g_mutex);
    g_offered = m_state.get();
}

GuiApplicationOnDemand::~GuiApplicationOnDemand() {
    std::lock_guard lock(g_mutex);
    if (g_offered == m_state.get())
        g_offered = nullptr;
    if (m_state->application) {
        m_state->application.reset();
        g_ready = false;
    }
}

bool GuiApplicationOnDemand::made() const {
    std::lock_guard lock(g_mutex);
    return m_state->application != nullptr;
}

bool fontsReady() {
    if (g_ready.load())
        return true;
    std::lock_guard lock(g_mutex);
    if (!g_offered) {
        // No offer: whoever made the application made it before any thread asks.
        return guiApplicationExists();
    }
    return makeOnThisThread();
}

void prepareFonts() {
    std::lock_guard lock(g_mutex);
    if (!g_ready.load() && makeOnThisThread()) {
        // The font database is filled when a font is first resolved (fontconfig reads its
        // configuration and caches then): now, with the application.
        QFontMetrics(QFont()).height();
    }
}

bool fontsPending() {
    if (g_ready.load())
        return false;
    std::lock_guard lock(g_mutex);
    return g_offered && g_offered->thread == std::this_thread::get_id() &&
           !g_offered->application && !QCoreApplication::instance();
}

} // namespace tessarin
