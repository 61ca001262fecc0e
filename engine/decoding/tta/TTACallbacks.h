#pragma once

#include "engine/codecs/tta/TTATypes.h"

#include <cstddef>

// The block through which the True Audio codec reaches its caller: the codec's I/O record first,
// so that a callback given the record's address finds the whole block at the same address, then
// the object (a decoder or an encoder) whose input or output the callbacks use.
struct TTACallbacks {
    TTA_io_callback iocb{};
    void *owner = nullptr;

    static TTACallbacks &from(TTA_io_callback *io) noexcept { return *reinterpret_cast<TTACallbacks *>(io); }
};

static_assert(offsetof(TTACallbacks, iocb) == 0);
