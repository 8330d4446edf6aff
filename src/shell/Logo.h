#pragma once
#include <QPixmap>

// The maker's logo for the top bar, drawn here rather than shipped as art.
namespace Logo {
inline constexpr int Width = 144;
inline constexpr int Height = 43;
QPixmap Draw();
} // namespace Logo
