#pragma once
#include <QString>

#include <cstdint>
#include <optional>

// What makes a file the same file, whatever its name: a file deleted or replaced at its path has
// another identity than the one opened before. Nullopt when there is no file at the path, or
// where the system does not say (then nothing can be compared).
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity &) const = default;

    static std::optional<FileIdentity> Of(const QString &path);
};
