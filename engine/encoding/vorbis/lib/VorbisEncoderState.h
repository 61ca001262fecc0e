#pragma once

#include <vorbis/codec.h>

// Owners of libvorbis's encoding records, held by value. Each is empty until its library init
// succeeds, and clear() releases only what was initialised, so that a close after a failed or
// partial open is safe.
namespace kmr::vorbis {

// The stream settings (vorbis_info).
class VorbisInfo {
public:
    VorbisInfo() = default;
    ~VorbisInfo() { clear(); }
    VorbisInfo(const VorbisInfo &) = delete;
    VorbisInfo &operator=(const VorbisInfo &) = delete;

    void init() noexcept {
        clear();
        vorbis_info_init(&info_);
        initialised_ = true;
    }
    void clear() noexcept {
        if (initialised_)
            vorbis_info_clear(&info_);
        info_ = vorbis_info{};
        initialised_ = false;
    }
    vorbis_info *get() noexcept { return &info_; }

private:
    vorbis_info info_{};
    bool initialised_ = false;
};

// The analysis state (vorbis_dsp_state) over stream settings that outlive it.
class VorbisDSPState {
public:
    VorbisDSPState() = default;
    ~VorbisDSPState() { clear(); }
    VorbisDSPState(const VorbisDSPState &) = delete;
    VorbisDSPState &operator=(const VorbisDSPState &) = delete;

    // vorbis_analysis_init's answer, 0 on success.
    int init(vorbis_info *info) noexcept {
        clear();
        const int result = vorbis_analysis_init(&state_, info);
        initialised_ = result == 0;
        return result;
    }
    void clear() noexcept {
        if (initialised_)
            vorbis_dsp_clear(&state_);
        state_ = vorbis_dsp_state{};
        initialised_ = false;
    }
    vorbis_dsp_state *get() noexcept { return &state_; }

private:
    vorbis_dsp_state state_{};
    bool initialised_ = false;
};

// A working block (vorbis_block) of an analysis state that outlives it.
class VorbisBlock {
public:
    VorbisBlock() = default;
    ~VorbisBlock() { clear(); }
    VorbisBlock(const VorbisBlock &) = delete;
    VorbisBlock &operator=(const VorbisBlock &) = delete;

    // vorbis_block_init's answer, 0 on success.
    int init(vorbis_dsp_state *state) noexcept {
        clear();
        const int result = vorbis_block_init(state, &block_);
        initialised_ = result == 0;
        return result;
    }
    void clear() noexcept {
        if (initialised_)
            vorbis_block_clear(&block_);
        block_ = vorbis_block{};
        initialised_ = false;
    }
    vorbis_block *get() noexcept { return &block_; }

private:
    vorbis_block block_{};
    bool initialised_ = false;
};

// A comment record (vorbis_comment).
class VorbisComment {
public:
    VorbisComment() = default;
    ~VorbisComment() { clear(); }
    VorbisComment(const VorbisComment &) = delete;
    VorbisComment &operator=(const VorbisComment &) = delete;

    void init() noexcept {
        clear();
        vorbis_comment_init(&comment_);
        initialised_ = true;
    }
    void clear() noexcept {
        if (initialised_)
            vorbis_comment_clear(&comment_);
        comment_ = vorbis_comment{};
        initialised_ = false;
    }
    vorbis_comment *get() noexcept { return &comment_; }

private:
    vorbis_comment comment_{};
    bool initialised_ = false;
};

} // namespace kmr::vorbis
