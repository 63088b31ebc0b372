#pragma once

#include <QIcon>

// The pictures of the navigator's ten buttons, drawn here: triangles and bars for the
// moves, +, -, an up triangle for edit, a tick, a cross and a circular arrow. Each icon
// has its normal look and a greyed, embossed disabled look (QIcon::Disabled).
namespace NavigatorGlyphs {

constexpr int GlyphSize = 16;

// button: 0 First, 1 Prior, 2 Next, 3 Last, 4 Insert, 5 Delete, 6 Edit, 7 Post, 8 Cancel, 9 Refresh.
QIcon Icon(int button);
// One look of one picture.
QPixmap Picture(int button, bool enabled);

} // namespace NavigatorGlyphs
