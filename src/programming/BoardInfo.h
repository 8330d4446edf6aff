#pragma once

// Outcome of the last validation; -1 before any.
struct BoardInfo {
    int ProgramCount = -1;
    int FreeBank = -1;
    // True only after a scan that finished with result 0; programming needs it.
    bool Valid = false;
};
