#pragma once

#include "platform/appkit/ModalResponse.h"
#include "platform/foundation/URL.h"

#include <optional>
#include <string>
#include <vector>

namespace appkit {

// A seam for tests: the next alert (modal or sheet) or open panel is answered as given instead of waiting
// for a person, and every one that is presented is recorded. Main thread only.
class TestAnswers {
public:
    struct Answer {
        ModalResponse response = ModalResponses::alertFirstButton;
        // An open panel's choice.
        std::vector<foundation::URL> urls;
        // The state of an alert's suppression checkbox.
        bool suppress = false;
    };

    struct Presentation {
        enum class Kind { alert, openPanel };
        Kind kind = Kind::alert;
        bool asSheet = false;
        std::string messageText;
        std::string informativeText;
        std::vector<std::string> buttonTitles;
        // What it was answered with (by a test answer, or abort when answers are required and none was
        // given); nothing while a person is to answer.
        std::optional<ModalResponse> response;
    };

    // Answers are used in the order given.
    static void answerNext(Answer answer);
    static bool hasPendingAnswers();
    static const std::vector<Presentation> &presentations();
    static void reset();

    // In the UI tests: a modal alert or panel with no answer given returns abort at once instead of
    // waiting for a click that never comes.
    static void setAnswersRequired(bool required);
    static bool answersRequired();

    // For the alert and the panel: records the presentation and answers it when a test answer waits.
    static std::optional<Answer> presented(Presentation presentation);
    // For a modal session: as presented(), but with answers required an unanswered one gets abort.
    static std::optional<Answer> presentedModally(Presentation presentation);
};

} // namespace appkit
