// The catalogue's file work without a display: parsing and reading catalogues of 1 000 and
// 10 000 products, 100 000 sections without keys and a 20 MB line; one product saved into a large
// catalogue; the product list filled and refilled after a save. Each figure is the median of five.
// usage: bench_catalogue
#include "CatalogueStore.h"
#include "ProfileFile.h"
#include "TfrmProducts.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

QByteArray Products(int count)
{
    // Numbers are padded to five digits, so the sections run from P00001, which main looks up by
    // that name, to P10000 in the larger catalogue.
    QByteArray bytes;
    for (int i = 1; i <= count; ++i)
        bytes += QByteArrayLiteral("[P") + QByteArray::number(i).rightJustified(5, '0') +
            "]\r\nName=Load cell amplifier " + QByteArray::number(i) +
            "\r\nMeasureUnit=V\r\nInputPolarity=0\r\nDoutMode=1\r\nOutputLow=0\r\nOutputHigh=5\r\n"
            "ExcitedVoltage=5\r\nInputSpan=2\r\nInputZero=0\r\nPlusFactor=0\r\nTimesFactor=1\r\n";
    return bytes;
}

QByteArray BareSections(int count)
{
    // Each section is one line of ten bytes, such as [S000001] and its line feed, so 100 000 of
    // them make 1 000 000 bytes, printed as 1.0 MB.
    QByteArray bytes;
    for (int i = 1; i <= count; ++i)
        bytes += QByteArrayLiteral("[S") + QByteArray::number(i).rightJustified(6, '0') + "]\n";
    return bytes;
}

// Written and dated an hour back, as a catalogue is found at start-up.
void Place(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // The flush has to come before setFileTime: bytes still buffered would be written at closing
    // and set the modification time back to now.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush() ||
        !file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

double MedianMs(const std::function<void()> &prepare, const std::function<void()> &work)
{
    // prepare runs before every run and outside the clock. What work changes stays in place for
    // the next run, so a caller that needs a fresh start must make it in prepare. Of the five
    // sorted times the median is entry 2.
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        prepare();
        QElapsedTimer clock;
        clock.start();
        work();
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void Print(const char *what, double ms) { std::printf("%-62s %9.1f ms\n", what, ms); }

// Start-up as it used to read: every key of every listed product by its own read.
void ReadKeyByKey(const ProfileFile &file)
{
    // The products read are dropped, as only the time counts; listing the sections is part of that
    // time.
    for (const QString &model : file.ReadSections())
        CatalogueStore::ReadProduct(file, model);
}

} // namespace

int main(int argc, char *argv[])
{
    // Must be set before QApplication is constructed, which is when Qt picks its platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Products.dbs"));
    const QString settingsPath = dir.filePath(QStringLiteral("config.ini"));

    for (int count : {1000, 10000}) {
        const QByteArray bytes = Products(count);
        // All the catalogues share one path, so this also replaces the products saved during the
        // previous round.
        Place(path, bytes);
        std::printf("%d products (%.1f MB, %lld listed):\n", count, static_cast<double>(bytes.size()) / 1048576.0,
            static_cast<long long>(ProfileFile(path).ReadSections().size()));
        std::unique_ptr<ProfileFile> file;
        // A new ProfileFile for each run, so that no run can profit from what an earlier object
        // has already read.
        const auto fresh = [&] { file = std::make_unique<ProfileFile>(path); };
        Print("  first reading of the whole catalogue", MedianMs(fresh, [&] { CatalogueStore::ReadCatalogue(*file); }));
        Print("  every key read on its own, file unchanged", MedianMs(fresh, [&] { ReadKeyByKey(*file); }));

        ProfileFile catalogue(path);
        TfrmProducts list(catalogue, true);
        // One list serves all five runs: the first fills it from new, the others load it again.
        Print("  product list filled", MedianMs([] {}, [&] { list.LoadProducts(); }));
        TProduct product = CatalogueStore::ReadProduct(catalogue, QStringLiteral("P00001"));
        // Raising OutputHigh before each run makes every save a real change: from 5, the five runs
        // write 6, 7, 8, 9 and 10. The list reads through the same ProfileFile that the save went
        // through.
        Print("  one product saved, then the list filled again",
            MedianMs([&] { product.OutputHigh += 1; },
                [&] {
                    CatalogueStore::WriteProduct(catalogue, product);
                    list.LoadProducts();
                }));
    }

    const QByteArray sections = BareSections(100000);
    std::printf("100 000 sections without keys (%.1f MB):\n", static_cast<double>(sections.size()) / 1048576.0);
    Place(path, sections);
    std::unique_ptr<ProfileFile> file;
    const auto fresh = [&] { file = std::make_unique<ProfileFile>(path); };
    Print("  first reading of the catalogue", MedianMs(fresh, [&] { CatalogueStore::ReadCatalogue(*file); }));

    QByteArray big = Products(10);
    // 20 << 20 is 20 971 520 bytes of description. The key after it can be reached only by getting
    // past the long line.
    big += "[BIG]\r\nName=" + QByteArray(20 << 20, 'x') + "\r\nOutputHigh=10\r\n";
    std::printf("a 20 MB line after ten products:\n");
    Place(path, big);
    Print("  first reading of the catalogue", MedianMs(fresh, [&] { CatalogueStore::ReadCatalogue(*file); }));
    // Works on the ProfileFile left by the last run of the reading above, so the two measurements
    // must stay in this order. The time includes reading P00001 before it is written back with the
    // same values.
    Print("  one product saved",
        MedianMs([] {},
            [&] {
                CatalogueStore::WriteProduct(*file, CatalogueStore::ReadProduct(*file, QStringLiteral("P00001")));
            }));
    return 0;
}
