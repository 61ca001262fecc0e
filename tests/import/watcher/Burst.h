#pragma once

#include "tests/import/watcher/WaveFiles.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace watcher_test {

// A burst of changes in one watch folder of 20 subfolders, made at full speed, with a model of what the
// folder holds afterwards.
class Burst {
public:
    static constexpr int folders = 20;
    static constexpr int created = 2000;

    struct File {
        std::string title;
        // The play count the file's track carries: the file's own number, 0 for files that arrive later.
        std::int64_t mark;
    };

    Burst(fs::path root, fs::path outside) : root_(std::move(root)), outside_(std::move(outside)) {}

    // 2,000 files in 20 subfolders, and 100 files outside that change() moves in.
    void create() {
        for (int i = 0; i < created; ++i) {
            const fs::path path = root_ / folder(i % folders) / name("f", i);
            writeTrack(path, name("T", i, ""));
            files_[path] = File{name("T", i, ""), i + 1};
            paths_.push_back(path);
        }
        for (int i = 0; i < 100; ++i)
            writeTrack(outside_ / name("in", i), name("In", i, ""));
    }

    // Renames 400 files, moves 300 to another subfolder, renames 50 twice, deletes 300, moves 100 out and
    // 100 in, rewrites 100 in place and renames 3 subfolders; `midway` runs in the middle.
    void change(const std::function<void()> &midway) {
        for (int i = 0; i < 400; ++i)
            move(i, paths_[i].parent_path() / name("r", i));
        for (int i = 400; i < 700; ++i)
            move(i, root_ / folder((i + 1) % folders) / name("f", i));
        for (int i = 700; i < 750; ++i) {
            move(i, paths_[i].parent_path() / name("a", i));
            move(i, paths_[i].parent_path() / name("b", i));
        }
        midway();
        for (int i = 750; i < 1050; ++i) {
            fs::remove(paths_[i]);
            files_.erase(paths_[i]);
        }
        for (int i = 1050; i < 1150; ++i) {
            fs::rename(paths_[i], outside_ / name("out", i));
            files_.erase(paths_[i]);
        }
        for (int i = 0; i < 100; ++i) {
            const fs::path path = root_ / folder(0) / name("in", i);
            fs::rename(outside_ / name("in", i), path);
            files_[path] = File{name("In", i, ""), 0};
        }
        for (int i = 1150; i < 1250; ++i) {
            writeTrack(paths_[i], name("W", i, ""));
            files_[paths_[i]].title = name("W", i, "");
        }
        for (int f = folders - 3; f < folders; ++f) {
            const fs::path from = root_ / folder(f);
            const fs::path to = root_ / ("dir" + std::to_string(f));
            fs::rename(from, to);
            std::map<fs::path, File> renamed;
            for (auto &[path, file] : files_) {
                const std::string text = path.string();
                renamed.emplace(text.starts_with(from.string() + "/") ? to / path.lexically_relative(from) : path,
                                file);
            }
            files_ = std::move(renamed);
        }
    }

    const std::map<fs::path, File> &files() const { return files_; }

private:
    static std::string folder(int index) {
        char text[16];
        std::snprintf(text, sizeof text, "sub%02d", index);
        return text;
    }
    static std::string name(const char *prefix, int index, const char *extension = ".wav") {
        char text[32];
        std::snprintf(text, sizeof text, "%s%04d%s", prefix, index, extension);
        return text;
    }

    void move(int index, const fs::path &to) {
        fs::rename(paths_[index], to);
        auto node = files_.extract(paths_[index]);
        node.key() = to;
        files_.insert(std::move(node));
        paths_[index] = to;
    }

    fs::path root_;
    fs::path outside_;
    std::map<fs::path, File> files_;
    std::vector<fs::path> paths_;
};

} // namespace watcher_test
