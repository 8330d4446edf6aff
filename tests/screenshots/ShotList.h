#pragma once
// The README's pictures, in the order tovrin-screenshots takes them.
#include <array>

inline constexpr std::array<const char *, 9> ShotFiles{
    "main-start.png", // the main window at start, product shown, tooltip of the loaded input
    "main-validated.png", // after Validate Board: Initialize enabled
    "main-initialized.png", // after Initialize, the meter's readings typed into step 4
    "main-calibrated.png", // after Calibrate: Program enabled
    "program-confirm.png", // the programming confirmation dialog
    "product-list.png", // the product list
    "product-editor.png", // the product editor
    "password.png", // the administrator password dialog
    "simulator.png", // the board simulator's own window after the walk
};
