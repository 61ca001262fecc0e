#pragma once

#include "ui/editors/LXTrackMetadataEditorPane.h"

#include "app/LXLibraryClient.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/ComboBox.h"
#include "platform/appkit/LevelIndicator.h"

#include <QPointer>
#include <QStringList>

#include <array>
#include <string>
#include <vector>

namespace vantordb {
class Database;
}

// The Basic pane: the thirteen everyday tags. Text fields and combo boxes leave differing values alone on
// an empty commit and give every track the empty text on Backspace in that empty field; the four number
// fields record a removal there instead, since their keys hold integers only. The combo boxes list the
// library's artist, album, composer and genre names, read on the library's queue at every appearance and
// handed to the main queue in one block. Main thread only, but for loadComboBoxItems.
class LXTrackMetadataEditorBasicViewController : public LXTrackMetadataEditorPane, public LXLibraryClient {
public:
    static constexpr char interfaceName[] = "LXTrackMetadataEditorBasicViewController";

    // The four name lists, in the library's sort order: artists (for the artist and the album artist),
    // album titles, composers, genres.
    using NameLists = std::array<QStringList, 4>;

    LXTrackMetadataEditorBasicViewController();

    std::shared_ptr<LXLibrary> library() const override { return library_; }
    void setLibrary(std::shared_ptr<LXLibrary> library) override { library_ = std::move(library); }

    appkit::TextField *trackTitleTextField() const { return trackTitleTextField_; }
    appkit::ComboBox *artistNameComboBox() const { return artistNameComboBox_; }
    appkit::ComboBox *albumTitleComboBox() const { return albumTitleComboBox_; }
    appkit::ComboBox *albumArtistNameComboBox() const { return albumArtistNameComboBox_; }
    appkit::TextField *releaseDateTextField() const { return releaseDateTextField_; }
    appkit::TextField *trackNumberTextField() const { return trackNumberTextField_; }
    appkit::TextField *trackTotalTextField() const { return trackTotalTextField_; }
    appkit::TextField *discNumberTextField() const { return discNumberTextField_; }
    appkit::TextField *discTotalTextField() const { return discTotalTextField_; }
    appkit::Button *partOfCompilationButton() const { return partOfCompilationButton_; }
    appkit::ComboBox *composerComboBox() const { return composerComboBox_; }
    appkit::ComboBox *genreComboBox() const { return genreComboBox_; }
    appkit::LevelIndicator *ratingLevelIndicator() const { return ratingLevelIndicator_; }

    void updateFields() override;
    // Reads the four lists on the library's queue (the caller is on it); throws the database error.
    static NameLists loadComboBoxItems(vantordb::Database &db);
    // Replaces the five combo boxes' lists.
    void setComboBoxItems(const NameLists &lists);

    void loadView() override;
    void viewWillAppear() override;
    bool doCommandBySelector(appkit::TextField &field, const appkit::Selector &selector) override;

private:
    struct TextRow;
    struct NumberRow;
    static const std::array<TextRow, 7> &textRows();
    static const std::array<NumberRow, 4> &numberRows();
    void commitStringField(const TextRow &row);
    void commitIntegerField(const NumberRow &row);
    void commitPartOfCompilation();
    void commitRating();
    // Records an integer (or its absence) unless it is what the key holds.
    void commitInteger(std::optional<std::int64_t> number, const KMRAudioMetadataKey &key);
    appkit::TextField *fieldOf(const TextRow &row) const;
    appkit::TextField *fieldOf(const NumberRow &row) const;

    std::shared_ptr<LXLibrary> library_;
    QPointer<appkit::TextField> trackTitleTextField_;
    QPointer<appkit::ComboBox> artistNameComboBox_;
    QPointer<appkit::ComboBox> albumTitleComboBox_;
    QPointer<appkit::ComboBox> albumArtistNameComboBox_;
    QPointer<appkit::TextField> releaseDateTextField_;
    QPointer<appkit::TextField> trackNumberTextField_;
    QPointer<appkit::TextField> trackTotalTextField_;
    QPointer<appkit::TextField> discNumberTextField_;
    QPointer<appkit::TextField> discTotalTextField_;
    QPointer<appkit::Button> partOfCompilationButton_;
    QPointer<appkit::ComboBox> composerComboBox_;
    QPointer<appkit::ComboBox> genreComboBox_;
    QPointer<appkit::LevelIndicator> ratingLevelIndicator_;
};
