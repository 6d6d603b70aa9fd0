/*
 * Computes tile rectangles for a split layout by integer division of the window size, and builds
 * the focus neighbours for the arrow keys. The two halves share only the tile numbering: the tile
 * a rectangle carries is the row that tile has in the move table, so renumbering one means
 * changing the other.
 */
#include "main/TileLayout.h"

namespace {

TileRect R(int tile, int x, int y, int w, int h, eControlScreenSize kind) { return TileRect{tile, x, y, w, h, kind}; }

constexpr eControlScreenSize L = CONTROL_SCREEN_LARGE;
constexpr eControlScreenSize S = CONTROL_SCREEN_SMALL;

}  // namespace

QList<TileRect> splitLayoutTiles(int split_type, int W, int H) {
  QList<TileRect> t;
  switch (split_type) {
    case 0:
      t << R(0, 0, 0, W, H, L);
      break;
    case 1: {
      const int w = W / 2, h = H / 2;
      // Later tiles start 2 pixels early and grow by 2, overlapping the seam while keeping the
      // outer edge: at W = 1920, tile 1 spans 958 to 1920.
      t << R(0, 0, 0, w, h, L) << R(1, w - 2, 0, w + 2, h, L) << R(2, 0, h - 2, w, h + 2, L)
        << R(3, w - 2, h - 2, w + 2, h + 2, L);
      break;
    }
    case 2: {
      const int w = W / 3, h = H / 3;
      // The middle tile grows by 4 to overlap both neighbours: at W = 1920 it spans 638 to 1282,
      // and tile 3 starts at 1280.
      t << R(0, 0, 0, 3 * w + 1, 2 * h, L) << R(1, 0, 2 * h - 2, w, h + 2, S)
        << R(2, w - 2, 2 * h - 2, w + 4, h + 2, S) << R(3, 2 * w, 2 * h - 2, w, h + 2, S);
      break;
    }
    case 3: {
      const int w = W / 2, h = H / 3;
      // Row-major, two columns: tile 3 gets column 1, row 1.
      for (int i = 0; i < 6; ++i) t << R(i, w * (i % 2), h * (i / 2), w, h, S);
      break;
    }
    case 4: {
      const int w = W / 3, h = H / 2;
      for (int i = 0; i < 6; ++i) t << R(i, w * (i % 3), h * (i / 3), w, h, S);
      break;
    }
    case 5: {
      const int w = W / 4, h = H / 4;
      t << R(0, 0, 0, 3 * w, 3 * h, L) << R(1, 3 * w - 2, 0, w + 2, h, S) << R(2, 3 * w - 2, h - 2, w + 2, h + 4, S)
        << R(3, 3 * w - 2, 2 * h, w + 2, h, S) << R(4, 0, 3 * h - 2, w, h + 2, S)
        << R(5, w - 2, 3 * h - 2, w + 4, h + 2, S) << R(6, 2 * w, 3 * h - 2, w, h + 2, S)
        << R(7, 3 * w - 2, 3 * h - 2, w + 2, h + 2, S);
      break;
    }
    case 6: {
      const int w = W / 3, h = H / 3;
      const int xs[3] = {0, w - 2, 2 * w}, ws[3] = {w, w + 4, w};
      const int ys[3] = {0, h - 2, 2 * h}, hs[3] = {h, h + 4, h};
      for (int i = 0; i < 9; ++i) t << R(i, xs[i % 3], ys[i / 3], ws[i % 3], hs[i / 3], S);
      break;
    }
    case 7: {
      const int w = W / 4, h = H / 4;
      for (int i = 0; i < 16; ++i) t << R(i, w * (i % 4), h * (i / 4), w, h, S);
      break;
    }
    default:
      break;
  }
  return t;
}

namespace {

// Rows of {tile, left, right, up, down}.
QList<IR_MOVE_STATUS> Table(std::initializer_list<std::initializer_list<int>> rows) {
  QList<IR_MOVE_STATUS> list;
  int tile = 0;
  for (const auto& r : rows) {
    // Each row must hold four numbers, since they are read without a length check; its position
    // gives the tile number.
    const int* v = r.begin();
    list << create_screen_move_status(tile++, v[0], v[1], v[2], v[3]);
  }
  return list;
}

}  // namespace

QList<QList<IR_MOVE_STATUS>> splitMoveTables() {
  QList<QList<IR_MOVE_STATUS>> tables;
  tables << Table({{1, 1, 2, 2}, {0, 0, 3, 3}, {3, 3, 0, 0}, {2, 2, 1, 1}});
  // The big tile names itself for left and right, so those keys keep the focus there.
  tables << Table({{0, 0, 1, 1}, {3, 2, 0, 0}, {1, 3, 0, 0}, {2, 1, 0, 0}});
  tables << Table({{1, 1, 4, 2}, {0, 0, 5, 3}, {3, 3, 0, 4}, {2, 2, 1, 5}, {5, 5, 2, 0}, {4, 4, 3, 1}});
  tables << Table({{2, 1, 3, 3}, {0, 2, 4, 4}, {1, 0, 5, 5}, {5, 4, 0, 0}, {3, 5, 1, 1}, {4, 3, 2, 2}});
  tables << Table({{1, 1, 4, 4}, {0, 0, 7, 2}, {0, 0, 1, 3}, {0, 0, 2, 7}, {7, 5, 0, 0}, {4, 6, 0, 0},
                   {5, 7, 0, 0}, {6, 4, 3, 1}});
  tables << Table({{2, 1, 6, 3}, {0, 2, 7, 4}, {1, 0, 8, 5}, {5, 4, 0, 6}, {3, 5, 1, 7}, {4, 3, 2, 8},
                   {8, 7, 3, 0}, {6, 8, 4, 1}, {7, 6, 5, 2}});
  QList<IR_MOVE_STATUS> sixteen;
  for (int i = 0; i < 16; ++i) {
    const int r = i / 4, c = i % 4;
    // Neighbours wrap within the row or column; adding 3 steps back without a negative remainder.
    // Tile 0 gets left 3, right 1, up 12, down 4.
    sixteen << create_screen_move_status(i, 4 * r + (c + 3) % 4, 4 * r + (c + 1) % 4, 4 * ((r + 3) % 4) + c,
                                         4 * ((r + 1) % 4) + c);
  }
  tables << sixteen;
  return tables;
}
