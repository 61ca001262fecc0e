#pragma once

#include <mpc/mpcdec.h>

#include <memory>

namespace kmr::musepack {

struct MpcDemuxDeleter {
    void operator()(mpc_demux *demux) const noexcept { mpc_demux_exit(demux); }
};

// Owns one libmpcdec demultiplexer, and with it the decoder that the demultiplexer made.
using MpcDemuxPtr = std::unique_ptr<mpc_demux, MpcDemuxDeleter>;

} // namespace kmr::musepack
