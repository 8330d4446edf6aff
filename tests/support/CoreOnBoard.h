#pragma once
// A settings folder, an in-process simulated board and the workflow core on its line: what a core
// test needs before its first step. The line may be a transport of the test's own that counts or
// breaks what is sent.
#include "SettingsFolder.h"
#include "SimulatedBoard.h"
#include "SimulatedTransport.h"
#include "Workflow.h"

#include <memory>

namespace TestSupport {

// tovrin.ini naming the marker the simulated board carries.
inline const QByteArray BoardMarkerSettings = "[Board]\nOemMarker=0x5AA5\n";

template <class Line = SimulatedTransport>
class CoreOnBoard {
public:
    explicit CoreOnBoard(const SettingsTexts &texts = {.local = BoardMarkerSettings})
        : folder(texts), flow(folder.Path(), MakeLine())
    {
    }

    SettingsFolder folder;
    SimulatedBoard board{false};
    Line *line = nullptr; // owned by flow
    Workflow flow;

private:
    std::unique_ptr<Line> MakeLine()
    {
        auto made = std::make_unique<Line>(board);
        line = made.get();
        return made;
    }
};

} // namespace TestSupport
