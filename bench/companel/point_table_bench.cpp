// Prints what loading the point-table INI costs: the sample file beside the program, and the
// same file filled to every table's 128 points with every key present (the largest table the
// program reads). Best of several rounds.

#include "companel/config/point_table_loader.h"

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>

using namespace companel;

namespace {

// Builds the INI text section by section: a bracketed name, its head lines, then for each point k
// from 1 to 128 one "k.key=value" line per key, with value k % 7 + 1 (k = 6 gives 7, k = 7 gives
// 1). Every line ends in CRLF.
QByteArray FullTable() {
    QByteArray out;
    auto section = [&](const char* name, std::initializer_list<const char*> head,
                       std::initializer_list<const char*> keys) {
        out += QByteArray("[") + name + "]\r\n";
        for (const char* h : head)
            out += QByteArray(h) + "\r\n";
        for (int k = 1; k <= 128; ++k) {
            for (const char* key : keys)
                out += QByteArray::number(k) + '.' + key + "=" + QByteArray::number(k % 7 + 1) +
                       "\r\n";
        }
    };
    section("YC", {"AskNumber=120", "Number=128", "TimePost=0", "VersionPost=4", "YXPost=6"},
            {"Name", "CC2", "Type", "Post", "PostH", "ColorBack", "ColorText", "bCanBeClick",
             "bCheckMemery", "Max", "Min"});
    section("YX", {"Number=128"}, {"Name", "Post", "ColorBack", "ColorText"});
    section("CS", {"Start=0", "Number=100", "YKWayPost=3"},
            {"Name", "ShowName", "CC2", "Post", "ColorBack", "ColorText"});
    section("DZ", {"Start=0", "Number=100"},
            {"Name", "wValue", "CC2", "Max", "Min", "Post", "ColorBack", "ColorText", "ValueNmuber",
             "1.ValueDescribe", "2.ValueDescribe", "3.ValueDescribe", "4.ValueDescribe",
             "5.ValueDescribe", "6.ValueDescribe", "7.ValueDescribe"});
    return out;
}

// For each round, times `calls` calls and divides by `calls`, keeping the smallest per-call mean.
// For example, a 50-call round taking 10 ms gives 0.2 ms. With zero rounds it returns 1e30.
template <typename F> double BestMilliseconds(int rounds, int calls, F&& f) {
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i)
            f();
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / calls);
    }
    return best;
}

void Measure(const char* what, const QString& path) {
    // One tables object is reused by every timed call, so each call fills tables that already hold
    // values.
    auto tables = std::make_unique<PointTables>();
    // The whole load from the path is timed first, then its two steps apart: parsing the file, and
    // filling tables from a parsed profile.
    const double whole = BestMilliseconds(5, 50, [&] { (void)LoadPointTables(*tables, path); });
    const double read = BestMilliseconds(5, 50, [&] { (void)support::Profile::Load(path); });
    // The profile is parsed once, outside the timing, so the fill figure leaves out reading the
    // file.
    const support::Profile profile = support::Profile::Load(path);
    const double fill = BestMilliseconds(5, 50, [&] { (void)LoadPointTables(profile, *tables); });
    std::printf("point-table load, %s (%lld bytes): %.3f ms (reading the file %.3f ms, filling "
                "the tables %.3f ms)\n",
                what, static_cast<long long>(QFile(path).size()), whole, read, fill);
}

} // namespace

int main() {
    QTemporaryDir dir;
    const QString full = dir.path() + QStringLiteral("/full.ini");
    QFile f(full);
    // Gives up with 1 when the temporary file cannot be opened or QFile::write reports failure
    // with -1.
    if (!f.open(QIODevice::WriteOnly) || f.write(FullTable()) < 0)
        return 1;
    f.close();
    // This is the same path that linebench::SampleIni returns, written out here.
    const QString sample =
        QStringLiteral(RELAY_SOURCE_DIR "/resources/companel/配置文件/VKD2950.ini");
    Measure("sample file", sample);
    Measure("full tables", full);
    return 0;
}
