// Saves one product over and over, switching between two versions of it, until it is killed.
// The first save is of the version the file does not hold, so every finished save shows.
// usage: catalogue_save_loop <catalogue path>
#include "CatalogueStore.h"
#include "ProfileFile.h"
#include "SaveLoopProducts.h"

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: catalogue_save_loop <catalogue path>\n");
        return 2;
    }
    ProfileFile file(QString::fromLocal8Bit(argv[1]));
    std::puts("saving");
    std::fflush(stdout);
    int next = CatalogueStore::ReadProduct(file, SaveLoop::Version(0).Model) == SaveLoop::Version(0) ? 1 : 0;
    for (;; next = 1 - next)
        CatalogueStore::WriteProduct(file, SaveLoop::Version(next));
}
