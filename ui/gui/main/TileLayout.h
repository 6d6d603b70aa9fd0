#pragma once
// Where the live-view tiles go in each split layout, and which tile the
// remote's arrow keys move the focus to. Pure functions of the window size.

#include <QList>

#include "core/system_helpers.h"
#include "widgets/GuiTypes.h"

struct TileRect {
  int tile;
  int x, y, width, height;
  eControlScreenSize kind;
  bool operator==(const TileRect& o) const {
    return tile == o.tile && x == o.x && y == o.y && width == o.width && height == o.height && kind == o.kind;
  }
};

// The tiles shown by split type 0..7 on a W x H window, in the order they are
// shown; empty for any other type.
QList<TileRect> splitLayoutTiles(int split_type, int W, int H);

// One neighbour list per split type 1..7 (index = type - 1).
QList<QList<IR_MOVE_STATUS>> splitMoveTables();
