// The damage notice: on row 1, as the search's not-found message is shown,
// once a viewing whatever comes after (a file still being written stops short
// again at every look).

#include "viewer/damage_notice.hpp"

#include "viewer/search_screen.hpp"

namespace blv::viewer {

bool tell_damage(ViewState& state) {
  if (state.damage_told) return false;
  switch (state.source->damage()) {
    case ByteSource::Damage::kNone:
      return false;
    case ByteSource::Damage::kStopsShort:
      show_on_row_one(kStopsShortMessage);
      break;
    case ByteSource::Damage::kDamaged:
      show_on_row_one(kDamagedMessage);
      break;
  }
  state.damage_told = true;
  return true;
}

}  // namespace blv::viewer
