// Replays saved inputs through a fuzz target without the fuzzer: every file named on the
// command line, and every file in a folder named there. Crash inputs found by the fuzzer
// stay in regressions/ and run with every build. The files after --own are the program's
// own inputs: besides the replay, they must pass the target's checkOwnInput().
#include "OwnInput.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Defined by the targets that need to set things up once (as libFuzzer calls it).
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// The files a command-line argument names (a folder: every file in it), or false.
bool collect(const QString& arg, QStringList* files)
{
    const QFileInfo info(arg);
    if (info.isDir()) {
        QDirIterator it(arg, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            *files << it.next();
        return true;
    }
    if (info.isFile()) {
        *files << arg;
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    QStringList files;
    QStringList own;
    bool ownFollow = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--own")) {
            ownFollow = true;
        } else if (!collect(arg, ownFollow ? &own : &files)) {
            std::fprintf(stderr, "no such file or folder: %s\n", argv[i]);
            return 2;
        }
    }
    files.sort();
    files += own;
    int wrong = 0;
    for (const QString& path : std::as_const(files)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            return 2;
        }
        const QByteArray bytes = file.readAll();
        std::fprintf(stderr, "%s\n", qPrintable(path));
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
        if (own.contains(path)) {
            const QString why = checkOwnInput(bytes);
            if (!why.isEmpty()) {
                std::fprintf(stderr, "FAIL: %s: %s\n", qPrintable(path), qPrintable(why));
                ++wrong;
            }
        }
    }
    std::printf("%lld inputs replayed, %lld of them the program's own\n", static_cast<long long>(files.size()),
                static_cast<long long>(own.size()));
    if (files.isEmpty() || wrong > 0)
        return 1;
    return 0;
}
