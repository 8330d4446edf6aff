// Saves the chosen product in config.ini over and over, switching between two models, until it
// is killed. The first save is of the model the file does not hold, so every finished save shows.
// usage: settings_save_loop <config.ini path>
#include "ProfileFile.h"
#include "Settings.h"
#include "SettingsSaveModels.h"

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: settings_save_loop <config.ini path>\n");
        return 2;
    }
    ProfileFile file(QString::fromLocal8Bit(argv[1]));
    std::puts("saving");
    std::fflush(stdout);
    int next = Settings::ReadText(file, Settings::Model) == SettingsSave::Models[0] ? 1 : 0;
    for (;; next = 1 - next)
        Settings::WriteText(file, Settings::Model, SettingsSave::Models[next]);
}
