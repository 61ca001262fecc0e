/*
 * Keeps one shared record of queued test answers and of every alert or panel presented. Each
 * presentation takes the oldest queued answer, copies its response into the record and returns it.
 * With answers required, a modal presentation finding none queued is recorded and answered with
 * abort.
 */
#include "platform/appkit/TestAnswers.h"

#include <deque>

namespace appkit {

namespace {

struct State {
    std::deque<TestAnswers::Answer> answers;
    std::vector<TestAnswers::Presentation> presentations;
    bool required = false;
};

State &state() {
    // Allocated once and never deleted, so the state is never destroyed.
    static auto *shared = new State;
    return *shared;
}

} // namespace

void TestAnswers::answerNext(Answer answer) {
    state().answers.push_back(std::move(answer));
}

bool TestAnswers::hasPendingAnswers() {
    return !state().answers.empty();
}

const std::vector<TestAnswers::Presentation> &TestAnswers::presentations() {
    return state().presentations;
}

// Leaves the answers-required flag as it is.
void TestAnswers::reset() {
    state().answers.clear();
    state().presentations.clear();
}

void TestAnswers::setAnswersRequired(bool required) {
    state().required = required;
}

bool TestAnswers::answersRequired() {
    return state().required;
}

std::optional<TestAnswers::Answer> TestAnswers::presented(Presentation presentation) {
    std::optional<Answer> answer;
    if (!state().answers.empty()) {
        answer = std::move(state().answers.front());
        state().answers.pop_front();
        // Without a queued answer the presentation is recorded with the response it came with.
        presentation.response = answer->response;
    }
    state().presentations.push_back(std::move(presentation));
    return answer;
}

std::optional<TestAnswers::Answer> TestAnswers::presentedModally(Presentation presentation) {
    // This path takes no queued answer.
    if (state().answers.empty() && state().required) {
        presentation.response = ModalResponses::abort;
        state().presentations.push_back(std::move(presentation));
        return Answer{ModalResponses::abort, {}, false};
    }
    return presented(std::move(presentation));
}

} // namespace appkit
