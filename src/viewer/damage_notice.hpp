#pragma once
// Telling the user, once a viewing, that the text's data stops short or is
// damaged: a compressed log cut off in its rotation, still being written, or
// with bytes gone wrong. The text then ends where its data that decodes ends.

#include <string_view>

#include "viewer/byte_source.hpp"
#include "viewer/view_state.hpp"

namespace blv::viewer {

inline constexpr std::string_view kStopsShortMessage =
    "The compressed data stops short: the text ends where it does...";
inline constexpr std::string_view kDamagedMessage =
    "The compressed data is damaged: the text ends where it stops decoding...";

// Shows the message on row 1 for 1.5 seconds when the source has found such
// data and it was not told yet. True when it did, so the view is drawn again.
bool tell_damage(ViewState& state);

}  // namespace blv::viewer
