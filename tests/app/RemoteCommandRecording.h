#pragma once

// A library window's stand-in for the remote command tests: its content controller records the commands
// that reach it and answers a status of the test's choice.

#include "app/LXLibraryClient.h"
#include "app/LXRemoteCommandHandling.h"

#include "platform/appkit/ViewController.h"
#include "platform/appkit/WindowController.h"
#include "platform/mediaplayer/MPRemoteCommand.h"
#include "tests/support/UITest.h"

#include <QApplication>
#include <QWidget>

#include <memory>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

namespace app_tests {

// One command as a content controller received it: its kind, the command object of the event, and the
// event's data (an interval, a position or a type) when it carries some.
struct ReceivedCommand {
    LXRemoteCommand kind;
    const mediaplayer::MPRemoteCommand *command;
    std::optional<double> value;

    friend bool operator==(const ReceivedCommand &, const ReceivedCommand &) = default;
    friend void PrintTo(const ReceivedCommand &received, std::ostream *stream) {
        *stream << received.command->name() << " (kind " << static_cast<int>(received.kind) << ")";
        if (received.value)
            *stream << " " << *received.value;
    }
};

inline std::optional<double> eventData(const mediaplayer::MPRemoteCommandEvent &event) {
    using namespace mediaplayer;
    if (const auto *skip = dynamic_cast<const MPSkipIntervalCommandEvent *>(&event))
        return skip->interval();
    if (const auto *position = dynamic_cast<const MPChangePlaybackPositionCommandEvent *>(&event))
        return position->positionTime();
    if (const auto *repeat = dynamic_cast<const MPChangeRepeatModeCommandEvent *>(&event))
        return static_cast<double>(repeat->repeatType());
    if (const auto *shuffle = dynamic_cast<const MPChangeShuffleModeCommandEvent *>(&event))
        return static_cast<double>(shuffle->shuffleType());
    return std::nullopt;
}

class RecordingContentController : public appkit::ViewController,
                                   public LXRemoteCommandHandling,
                                   public LXLibraryClient {
public:
    RecordingContentController() {
        setActionHandler("enableShuffle:", [this](appkit::Object *) { ++enableShuffleCount; });
    }

    mediaplayer::MPRemoteCommandHandlerStatus
    handleRemoteCommand(LXRemoteCommand kind, const mediaplayer::MPRemoteCommandEvent &event) override {
        received.push_back({kind, &event.command(), eventData(event)});
        return status;
    }

    std::shared_ptr<LXLibrary> library() const override { return library_; }
    void setLibrary(std::shared_ptr<LXLibrary> library) override { library_ = std::move(library); }

    std::vector<ReceivedCommand> received;
    mediaplayer::MPRemoteCommandHandlerStatus status = mediaplayer::MPRemoteCommandHandlerStatus::success;
    int enableShuffleCount = 0;

private:
    std::shared_ptr<LXLibrary> library_;
};

// A plain window controller whose window shows the content controller (none when null).
inline std::shared_ptr<appkit::WindowController> makeWindow(std::shared_ptr<appkit::ViewController> content) {
    auto controller = std::make_shared<appkit::WindowController>();
    if (content != nullptr)
        controller->setContentViewController(std::move(content));
    controller->window()->resize(400, 300);
    return controller;
}

// Leaves the application without an active window, as when the user turns to another application; the
// main window stays. Qt's offscreen platform knows no other application: a window outside AppKit's takes the
// platform's focus first, so that a window of the application can be activated again. Null when that
// fails; keep the answer while the application is to stay inactive.
inline std::unique_ptr<QWidget> deactivateApplication() {
    auto elsewhere = std::make_unique<QWidget>();
    elsewhere->resize(100, 100);
    if (!test_support::activate(elsewhere.get()))
        return nullptr;
    QApplication::setActiveWindow(nullptr);
    if (!test_support::runUntil([] { return QApplication::activeWindow() == nullptr; }))
        return nullptr;
    return elsewhere;
}

} // namespace app_tests
