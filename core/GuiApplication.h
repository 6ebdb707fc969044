#pragma once

#include <memory>

namespace tessarin {

// Fonts, and with them every text the program draws, need a QGuiApplication; making one
// costs a process more than the rest of a small command (its platform, fontconfig, the
// font database). A program that draws text only sometimes starts without one and keeps a
// GuiApplicationOnDemand in its main function instead: the application is then made when
// the first text needs it, on the main thread, and ends with that object.
class GuiApplicationOnDemand {
public:
    // On the main thread, before any other thread starts; argc and argv as main got them.
    // One at a time.
    GuiApplicationOnDemand(int& argc, char** argv);
    ~GuiApplicationOnDemand();
    GuiApplicationOnDemand(const GuiApplicationOnDemand&) = delete;
    GuiApplicationOnDemand& operator=(const GuiApplicationOnDemand&) = delete;

    // Whether it has been made.
    bool made() const;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

// Whether fonts can be used now: a QGuiApplication exists, or one is offered on demand and
// this is its thread, where it is made now. Any thread may ask; only the main thread makes
// it, so a caller that hands text to other threads calls prepareFonts first.
bool fontsReady();

// The application offered on demand made now, on the calling thread, which must be the
// main thread: for a caller that is about to start threads that will draw text. Nothing
// happens when one exists already or none is offered.
void prepareFonts();

// Whether prepareFonts on this thread would make the application now: one is offered on
// demand to this thread and not made yet.
bool fontsPending();

} // namespace tessarin
