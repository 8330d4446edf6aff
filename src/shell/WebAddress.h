#pragma once

// The maker's web address, shown in the status bar.
inline constexpr const char *WebAddress = "www.quenlar.invalid";
