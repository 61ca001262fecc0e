#pragma once

namespace appkit {

// How a modal session ended (NSModalResponse), with AppKit's values.
using ModalResponse = long;
namespace ModalResponses {
inline constexpr ModalResponse cancel = 0;
inline constexpr ModalResponse ok = 1;
inline constexpr ModalResponse stop = -1000;
inline constexpr ModalResponse abort = -1001;
inline constexpr ModalResponse alertFirstButton = 1000;
inline constexpr ModalResponse alertSecondButton = 1001;
inline constexpr ModalResponse alertThirdButton = 1002;
} // namespace ModalResponses

} // namespace appkit
