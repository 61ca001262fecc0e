// The album grid's case: 10,000 albums in 25 sections with 32-point headers, 168 × 204 items in a 1280 × 800
// window, snapshots built and diffed on a serial queue, thumbnails arriving late from another queue.
//
// GridSnapshots times building a snapshot, diffing it (the apply on the snapshot queue) and replaying it on
// the main thread, for a first load, a change (100 albums out, 100 in, 55 moved, 70 reloaded) and a
// re-sort. Targets: the replay of the first load and every diff at most 1.5 × building the same snapshot
// (main_per_build, diff_per_build). Placing the items (the layout pass that follows) is reported apart.
//
// GridScroll scrolls 2,000 steps of 40 pixels, each painted, against a QListView in icon mode painting the
// same pictures and titles in the same window: p95_ratio = our p95 / its p95, target at most 3.

#include "bench/appkit/BenchTiming.h"
#include "platform/appkit/CollectionView.h"
#include "platform/appkit/CollectionViewElement.h"
#include "platform/appkit/CollectionViewItem.h"
#include "platform/appkit/DiffableDataSource.h"
#include "platform/appkit/GridLayout.h"
#include "platform/appkit/Window.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainQueue.h"

#include <QApplication>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

using namespace appkit_bench;
using Snapshot = appkit::Snapshot<int, std::int64_t>;
using Layout = std::vector<std::vector<std::int64_t>>;

// With 400 albums in each of the 25 sections the library holds 10,000 albums, ids 0 to 9,999, so
// the albums that changed() adds start at 10,000 and never collide with an existing id.
constexpr int kSections = 25;
constexpr int kAlbumsPerSection = 400;
// Both the thumbnails and the reference's icons use picture album % 100, so albums 50, 150 and
// 9,950 all show picture 50.
constexpr int kPictures = 100;
const QSize kWindowSize(1280, 800);

QString titleOf(std::int64_t album) {
    return QStringLiteral("Album %1").arg(album);
}

// The decoded artwork the thumbnails come from: a hundred pictures.
const std::vector<QImage> &pictures() {
    // A function-local static is initialized once and thread-safely, which matters because the
    // first call may come from a worker thread in Grid::load rather than the main thread.
    static const std::vector<QImage> images = [] {
        std::vector<QImage> made;
        for (int picture = 0; picture < kPictures; ++picture) {
            QImage image(160, 160, QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&image);
            QLinearGradient gradient(0, 0, 160, 160);
            // The start hue steps 3 degrees per picture and the end hue sits 120 degrees further
            // on; picture 99 runs from hue 297 to (297 + 120) % 360 = 57.
            gradient.setColorAt(0, QColor::fromHsv(picture * 3 % 360, 200, 220));
            gradient.setColorAt(1, QColor::fromHsv((picture * 3 + 120) % 360, 200, 120));
            painter.fillRect(image.rect(), gradient);
            made.push_back(image);
        }
        return made;
    }();
    return images;
}

// Paints its own cell: 160-pixel art at (4, 4) and a 32-pixel title band at y 168, so 4 + 160 + 4
// wide and 200 tall, inside the 168 × 204 grid cell.
class AlbumCell : public QWidget {
public:
    void show(std::int64_t album, const QPixmap *art) {
        title_ = titleOf(album);
        // A null art pointer clears the pixmap, so a cell shown again for another album paints the
        // grey placeholder instead of the previous album's picture.
        art_ = art != nullptr ? *art : QPixmap();
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        const QRect art(4, 4, 160, 160);
        if (art_.isNull())
            painter.fillRect(art, QColor(230, 230, 230));
        else
            painter.drawPixmap(art, art_);
        painter.drawText(QRect(4, 168, 160, 32), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, title_);
    }

private:
    QString title_;
    QPixmap art_;
};

// Counts every AlbumItem constructed; GridScroll resets it before building its grid and reports it
// beside the number of items visible at once.
int itemsMade = 0;

class AlbumItem : public appkit::CollectionViewItem {
public:
    AlbumItem() { ++itemsMade; }
    // configure() casts view() to AlbumCell, which holds only because this is the one view the
    // item ever gets.
    void loadView() override { setView(new AlbumCell); }
    void configure(std::int64_t album, const QPixmap *art) {
        setRepresentedObject(album);
        static_cast<AlbumCell *>(view())->show(album, art);
    }
};

class Header : public appkit::CollectionViewElement {
protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.drawText(rect().adjusted(8, 0, 0, 0), Qt::AlignVCenter, QStringLiteral("Section"));
    }
};

// The grid, its data source and its thumbnail cache: a miss shows the placeholder and asks another queue,
// whose answer comes back to the main queue and configures the item if it still shows that album.
class Grid {
public:
    // Members are built in declaration order, with window_ first, and the data source is made in
    // the body because its cell provider captures this to reach thumbnails_.
    Grid() : view_(new appkit::CollectionView), workers_(dispatch::DispatchQueue::global()) {
        window_.setContentView(view_);
        auto layout = appkit::GridLayout::columns(168, 204);
        layout->setHeaderHeight(32);
        view_->setCollectionViewLayout(layout);
        view_->registerItem("Album", [] { return std::make_shared<AlbumItem>(); });
        view_->registerSupplementaryView(appkit::collectionElementKindSectionHeader, "Header",
                                         [] { return new Header; });
        // On a cache hit the item is configured with the cached pixmap; on a miss it shows the
        // placeholder and a load starts, so an album missed twice before its answer arrives starts
        // two loads.
        dataSource_ = std::make_shared<appkit::DiffableDataSource<int, std::int64_t>>(
            *view_, [this](appkit::CollectionView &view, const appkit::IndexPath &path, std::int64_t album) {
                auto item = std::static_pointer_cast<AlbumItem>(view.makeItem("Album", path));
                const auto cached = thumbnails_->find(album);
                item->configure(album, cached != thumbnails_->end() ? &cached->second : nullptr);
                if (cached == thumbnails_->end())
                    load(album, item);
                return item;
            });
        dataSource_->setSupplementaryViewProvider(
            [](appkit::CollectionView &view, const std::string &kind, const appkit::IndexPath &path) {
                return view.makeSupplementaryView(kind, "Header", path);
            });
        window_.resize(kWindowSize);
        window_.show();
        // Runs the work queued by showing the window before any snapshot is applied, so timings do
        // not include it.
        settle();
    }

    appkit::CollectionView &view() { return *view_; }
    appkit::DiffableDataSource<int, std::int64_t> &dataSource() { return *dataSource_; }
    appkit::Window &window() { return window_; }

    // Lets queued work and events run, as the event loop would between two frames.
    void settle() {
        for (int turn = 0; turn < 3; ++turn) {
            dispatch::runMainQueueUntilIdle(dispatch::DispatchTimeInterval::seconds(10));
            QApplication::processEvents();
        }
    }

private:
    void load(std::int64_t album, const std::shared_ptr<AlbumItem> &item) {
        // Both captures are weak: an answer arriving after this Grid is destroyed finds no cache
        // and does nothing, and a pending load does not keep a scrolled-away item alive.
        workers_->async([cache = std::weak_ptr(thumbnails_), album, weak = std::weak_ptr<AlbumItem>(item)] {
            // copy() detaches from the shared picture, so the pixel copy happens here on the
            // worker thread rather than on the main queue.
            const QImage image = pictures()[static_cast<std::size_t>(album % kPictures)].copy();
            dispatch::DispatchQueue::main()->async([cache, album, image, weak] {
                std::shared_ptr<Thumbnails> thumbnails = cache.lock();
                if (thumbnails == nullptr)
                    return;
                // emplace keeps an existing entry if a second load for the same album lands, and a
                // reference into an unordered_map stays valid when later inserts rehash it.
                const QPixmap &art = thumbnails->emplace(album, QPixmap::fromImage(image)).first->second;
                std::shared_ptr<AlbumItem> shown = weak.lock();
                // The item may have been handed a different album since the load started; only an
                // item still representing this album is updated.
                if (shown != nullptr && shown->representedObject().asInt64() == album)
                    shown->configure(album, &art);
            });
        });
    }

    appkit::Window window_;
    appkit::CollectionView *view_;
    std::shared_ptr<appkit::DiffableDataSource<int, std::int64_t>> dataSource_;
    using Thumbnails = std::unordered_map<std::int64_t, QPixmap>;
    std::shared_ptr<Thumbnails> thumbnails_ = std::make_shared<Thumbnails>();
    std::shared_ptr<dispatch::DispatchQueue> workers_;
};

// Section s holds the consecutive ids s × 400 to s × 400 + 399, e.g. section 3 holds 1,200 to
// 1,599.
Layout library() {
    Layout sections(kSections);
    for (int section = 0; section < kSections; ++section) {
        for (int album = 0; album < kAlbumsPerSection; ++album)
            sections[section].push_back(section * kAlbumsPerSection + album);
    }
    return sections;
}

// 100 albums out and 100 in, 55 moved (within and across sections), 70 of those that stay reloaded.
Layout changed(std::vector<std::int64_t> &reloads) {
    // A fixed seed makes every run and every iteration produce the same change and the same
    // reloads.
    std::mt19937 random(55);
    Layout sections = library();
    auto anywhere = [&](std::int64_t album) {
        std::vector<std::int64_t> &section = sections[std::uniform_int_distribution(0, kSections - 1)(random)];
        // Both bounds of uniform_int_distribution are inclusive, so position section.size()
        // appends at the end.
        section.insert(section.begin() + std::uniform_int_distribution<std::size_t>(0, section.size())(random), album);
    };
    auto takeOne = [&] {
        std::vector<std::int64_t> &section = sections[std::uniform_int_distribution(0, kSections - 1)(random)];
        // A section is never empty here: at most 100 + 55 = 155 albums are ever taken, so even if
        // all come from one section it keeps at least 245.
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, section.size() - 1)(random);
        const std::int64_t album = section[at];
        section.erase(section.begin() + static_cast<std::ptrdiff_t>(at));
        return album;
    };
    // Moves run after the additions, so an album just added can also be among the 55 moved.
    for (int removed = 0; removed < 100; ++removed)
        takeOne();
    for (int added = 0; added < 100; ++added)
        anywhere(kSections * kAlbumsPerSection + added);
    for (int moved = 0; moved < 55; ++moved)
        anywhere(takeOne());
    std::vector<std::int64_t> all;
    for (const auto &section : sections)
        all.insert(all.end(), section.begin(), section.end());
    // Reloads are picked from the final layout, so every reloaded id exists in the target
    // snapshot; shuffling with the same generator keeps the pick reproducible.
    std::shuffle(all.begin(), all.end(), random);
    reloads.assign(all.begin(), all.begin() + 70);
    return sections;
}

// Every album in a new order, 400 to a section as before.
Layout resorted() {
    std::vector<std::int64_t> all;
    for (const auto &section : library())
        all.insert(all.end(), section.begin(), section.end());
    std::shuffle(all.begin(), all.end(), std::mt19937(7));
    Layout sections(kSections);
    for (std::size_t album = 0; album < all.size(); ++album)
        sections[album / kAlbumsPerSection].push_back(all[album]);
    return sections;
}

// Sections are numbered 0 to n − 1, each appended with its items before the reloads are marked; an
// empty reloads list marks nothing.
Snapshot build(const Layout &sections, const std::vector<std::int64_t> &reloads) {
    Snapshot snapshot;
    for (int section = 0; section < static_cast<int>(sections.size()); ++section) {
        snapshot.appendSections({section});
        snapshot.appendItems(sections[section], section);
    }
    snapshot.reloadItems(reloads);
    return snapshot;
}

// Argument: 0 the first load, 1 the change, 2 the re-sort.
void GridSnapshots(benchmark::State &state) {
    const int kind = static_cast<int>(state.range(0));
    std::vector<std::int64_t> reloads;
    // Only changed() fills reloads, so the first load and the re-sort build snapshots with no
    // reloaded items.
    const Layout target = kind == 0 ? library() : kind == 1 ? changed(reloads) : resorted();
    const auto queue = dispatch::DispatchQueue::create("org.lyrafon.Lyrafon.Bench.SnapshotQueue",
                                                       dispatch::DispatchQoS::userInitiated);
    double build = 0, diff = 0, main = 0, place = 0;
    for (auto _ : state) {
        // A fresh Grid per iteration; for the change and the re-sort the original library is
        // applied and settled first, untimed, so the timed apply diffs against 10,000 shown
        // albums.
        Grid grid;
        if (kind != 0) {
            grid.dataSource().apply(::build(library(), {}));
            grid.settle();
        }
        // Build and apply are both timed on the snapshot queue's thread; the apply's share is
        // recorded as diff, the time after the snapshot was built.
        runOn(queue, [&] {
            const Clock::time_point start = Clock::now();
            Snapshot snapshot = ::build(target, reloads);
            const Clock::time_point built = Clock::now();
            grid.dataSource().apply(std::move(snapshot));
            build += milliseconds(built - start);
            diff += milliseconds(Clock::now() - built);
        });
        // Wall-clock time of the main queue running until idle, which is the replay the apply left
        // for it; only this becomes the iteration time, in seconds.
        Clock::time_point start = Clock::now();
        dispatch::runMainQueueUntilIdle(dispatch::DispatchTimeInterval::seconds(10));
        const double replay = milliseconds(Clock::now() - start);
        main += replay;
        start = Clock::now();
        // The layout pass after the replay is timed apart as place_ms and is not part of the
        // iteration time.
        grid.view().layoutIfNeeded();
        place += milliseconds(Clock::now() - start);
        state.SetIterationTime(replay / 1000);
        benchmark::DoNotOptimize(grid.view().numberOfItemsInSection(24));
    }
    // Build, diff, main and place are averaged over iterations; the two ratios divide totals,
    // which equals the ratio of the averages.
    const double runs = static_cast<double>(state.iterations());
    state.counters["build_ms"] = build / runs;
    state.counters["diff_ms"] = diff / runs;
    state.counters["main_ms"] = main / runs;
    state.counters["place_ms"] = place / runs;
    state.counters["diff_per_build"] = diff / build;
    state.counters["main_per_build"] = main / build;
}

// The reference: a list view in icon mode over the same pictures and titles.
class IconList {
public:
    // Builds 10,000 rows with the grid's titles and pictures, every pixmap made up front, unlike
    // the grid's thumbnails that arrive late.
    IconList() {
        for (int section = 0; section < kSections; ++section) {
            for (int album = 0; album < kAlbumsPerSection; ++album) {
                const std::int64_t identifier = section * kAlbumsPerSection + album;
                auto *item = new QStandardItem(titleOf(identifier));
                item->setData(QPixmap::fromImage(pictures()[static_cast<std::size_t>(identifier % kPictures)]),
                              Qt::DecorationRole);
                model_.appendRow(item);
            }
        }
        view_->setModel(&model_);
        view_->setViewMode(QListView::IconMode);
        view_->setMovement(QListView::Static);
        view_->setResizeMode(QListView::Adjust);
        view_->setUniformItemSizes(true);
        view_->setIconSize(QSize(160, 160));
        // The 168 × 204 grid size and the 160-pixel icons give each tile the same size as the
        // grid's cells.
        view_->setGridSize(QSize(168, 204));
        view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        window_.setCentralWidget(view_);
        window_.resize(kWindowSize);
        window_.show();
        QApplication::processEvents();
    }
    QListView &view() { return *view_; }

private:
    QStandardItemModel model_;
    appkit::Window window_;
    // Default member initializers run before the constructor body, so view_ exists when the body
    // configures it.
    QListView *view_ = new QListView;
};

// Each step moves the bar 40 pixels, runs afterScroll and repaints synchronously; the loop stops
// at the bar's maximum, so fewer than steps times may be recorded.
template <typename Step>
Spread scroll(QAbstractScrollArea &area, int steps, Step afterScroll) {
    std::vector<double> times;
    QScrollBar &bar = *area.verticalScrollBar();
    for (int step = 0; step < steps && bar.value() < bar.maximum(); ++step) {
        const Clock::time_point start = Clock::now();
        bar.setValue(bar.value() + 40);
        afterScroll();
        area.viewport()->repaint();
        times.push_back(milliseconds(Clock::now() - start));
    }
    return Spread::of(std::move(times));
}

void GridScroll(benchmark::State &state) {
    constexpr int kSteps = 2000;
    for (auto _ : state) {
        itemsMade = 0;
        Grid grid;
        grid.dataSource().apply(build(library(), {}));
        grid.settle();
        // Read after the first load has settled and before any scrolling, as the number of items
        // one viewport shows.
        const double perViewport = static_cast<double>(grid.view().indexPathsForVisibleItems().size());
        const Spread ours = scroll(grid.view(), kSteps, [] {
            // The thumbnails that arrived meanwhile.
            dispatch::drainMainQueueOnce();
        });
        const double made = itemsMade;
        IconList reference;
        const Spread theirs = scroll(reference.view(), kSteps, [] {});
        // The iteration time is the grid's median step; p95_ratio is set to 0 when the reference's
        // p95 is 0 rather than divided by it.
        state.SetIterationTime(ours.median / 1000);
        state.counters["median_ms"] = ours.median;
        state.counters["p95_ms"] = ours.p95;
        state.counters["max_ms"] = ours.max;
        state.counters["ref_median_ms"] = theirs.median;
        state.counters["ref_p95_ms"] = theirs.p95;
        state.counters["ref_max_ms"] = theirs.max;
        state.counters["p95_ratio"] = theirs.p95 > 0 ? ours.p95 / theirs.p95 : 0;
        state.counters["items_made"] = made;
        state.counters["viewport_items"] = perViewport;
    }
}

} // namespace

// DenseRange(0, 2) makes three benchmarks, one per kind, each of 10 iterations reporting only the
// replay time.
BENCHMARK(GridSnapshots)
    ->ArgName("first_change_resort")
    ->DenseRange(0, 2)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// A single iteration, since each one builds both views and scrolls up to 2,000 steps in each.
BENCHMARK(GridScroll)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
