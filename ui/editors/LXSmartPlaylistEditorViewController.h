#pragma once

#include "app/LXLibraryClient.h"
#include "library/LXSmartPlaylist.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/PopUpButton.h"
#include "platform/appkit/PredicateEditor.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/ViewController.h"
#include "platform/foundation/NSPredicate.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QLabel>
#include <QScrollArea>

namespace appkit {
class InterfaceRegistry;
} // namespace appkit

// The sheet in which a smart playlist's title, rules, limit and update setting are written. It stores
// nothing: OK hands the five values to the completion handler and closes; the opener writes the row.
// Made by the registry as "LXSmartPlaylistEditor", its view built under the same interface name. Main
// thread only.
class LXSmartPlaylistEditorViewController : public appkit::ViewController, public LXLibraryClient {
public:
    using CompletionHandler =
        std::function<void(const std::string &title, std::shared_ptr<const foundation::NSPredicate> predicate,
                           std::optional<std::int64_t> maximumResults, std::optional<std::int64_t> selectionCriterion,
                           std::optional<bool> automaticallyUpdates)>;

    LXSmartPlaylistEditorViewController();

    std::shared_ptr<LXLibrary> library() const override { return library_; }
    void setLibrary(std::shared_ptr<LXLibrary> library) override { library_ = std::move(library); }
    virtual const std::optional<LXSmartPlaylist> &smartPlaylist() const { return smartPlaylist_; }
    virtual void setSmartPlaylist(std::optional<LXSmartPlaylist> smartPlaylist) {
        smartPlaylist_ = std::move(smartPlaylist);
    }
    appkit::TextField *titleTextField() const { return titleTextField_; }
    appkit::Button *enablePredicateEditorButton() const { return enablePredicateEditorButton_; }
    appkit::PredicateEditor *predicateEditor() const { return predicateEditor_; }
    QScrollArea *predicateEditorScrollView() const { return scrollView_; }
    appkit::Button *enableMaxResultsButton() const { return enableMaxResultsButton_; }
    appkit::TextField *maxResultsTextField() const { return maxResultsTextField_; }
    appkit::PopUpButton *selectionCriterionPopUpButton() const { return selectionCriterionPopUpButton_; }
    appkit::Button *enableAutomaticUpdatesButton() const { return enableAutomaticUpdatesButton_; }
    appkit::Button *okButton() const { return okButton_; }
    appkit::Button *cancelButton() const { return cancelButton_; }
    // The sheet's word that the stored rules could not be shown; hidden while there are none such.
    QLabel *unshownRulesLabel() const { return unshownRulesLabel_; }
    // The stored rules (their archive) that the sheet could not show, while OK would keep them: until the
    // user turns rules on, whose rules then replace them. OK hands no predicate for them; the opener keeps
    // these. None for a new smart playlist and for rules the sheet shows.
    std::optional<foundation::Data> keptPredicateArchive() const;
    const CompletionHandler &completionHandler() const { return completionHandler_; }
    virtual void setCompletionHandler(CompletionHandler handler) { completionHandler_ = std::move(handler); }
    // The predicate editor's height that the layout holds (the end value while it animates).
    int predicateEditorHeight() const { return predicateEditorHeight_; }

    virtual void ok(appkit::Object *sender);
    virtual void cancel(appkit::Object *sender);
    virtual void setSmartPlaylistTitle(appkit::Object *sender);
    virtual void enablePredicateButtonAction(appkit::Object *sender);
    virtual void predicateChanged(appkit::Object *sender);
    virtual void enableMaxResultsButtonAction(appkit::Object *sender);
    virtual void maxResultsChanged(appkit::Object *sender);
    // Fills the controls from smartPlaylist(); nothing without one.
    virtual void loadSmartPlaylist(bool animated);
    // The editor as tall as its rows; the scroll view follows up to ten rows.
    virtual void resizePredicateEditor(bool animated);

    void viewDidLoad() override;
    void viewWillAppear() override;

    // The row templates of the sheet, in order, and the English titles of its formatting table.
    static std::vector<std::shared_ptr<appkit::PredicateEditorRowTemplate>> rowTemplates();
    static const std::map<std::string, std::string> &englishTitles();

private:
    friend QWidget *buildSmartPlaylistEditorView(appkit::ViewController &owner);
    void updateOKButton();
    // The maximum field's integer, none when it holds none.
    std::optional<std::int64_t> maximumResults() const;
    void setPredicateEditorHeight(int height);

    std::shared_ptr<LXLibrary> library_;
    std::optional<LXSmartPlaylist> smartPlaylist_;
    QPointer<appkit::TextField> titleTextField_;
    QPointer<appkit::Button> enablePredicateEditorButton_;
    QPointer<appkit::PredicateEditor> predicateEditor_;
    QPointer<QScrollArea> scrollView_;
    QPointer<appkit::Button> enableMaxResultsButton_;
    QPointer<appkit::TextField> maxResultsTextField_;
    QPointer<appkit::PopUpButton> selectionCriterionPopUpButton_;
    QPointer<appkit::Button> enableAutomaticUpdatesButton_;
    QPointer<appkit::Button> okButton_;
    QPointer<appkit::Button> cancelButton_;
    QPointer<QLabel> unshownRulesLabel_;
    std::optional<foundation::Data> unshownPredicateArchive_;
    CompletionHandler completionHandler_;
    int predicateEditorHeight_ = 0;
    // Tells an animation that a later height replaced it.
    std::uint64_t resizeGeneration_ = 0;
};

// Registers the sheet's class and its view.
void registerSmartPlaylistEditor(appkit::InterfaceRegistry &registry);
