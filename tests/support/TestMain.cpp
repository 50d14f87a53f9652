#include "TestMain.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {
std::map<std::string, testmain::RunClass> &classes()
{
    static std::map<std::string, testmain::RunClass> registered;
    return registered;
}

int usage(const char *program)
{
    std::fprintf(
        stderr, "usage: %s <test class> [QtTest options and functions]\nclasses:\n", program);
    for (const auto &[name, run] : classes())
        std::fprintf(stderr, "  %s\n", name.c_str());
    return 2;
}

// The per-user folders of a test process are its own, so tests running side
// by side share no settings file, data folder (the station's database and
// spool) or cache; QtTest's test mode keeps its files under HOME.
bool isolateUserFolders(const QTemporaryDir &dir)
{
    if (!dir.isValid())
        return false;
    const char *const variables[][2] = {{"HOME", "home"}, {"XDG_CONFIG_HOME", "config"},
        {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"}};
    for (const auto &[variable, folder] : variables) {
        const QString path = dir.filePath(QString::fromLatin1(folder));
        if (!QDir().mkpath(path) || !qputenv(variable, QFile::encodeName(path)))
            return false;
    }
    return true;
}
} // namespace

bool testmain::registerClass(const char *name, RunClass run)
{
    return classes().emplace(name, run).second;
}

int main(int argc, char *argv[])
{
    if (argc < 2)
        return usage(argv[0]);
    const auto found = classes().find(argv[1]);
    if (found == classes().end()) {
        std::fprintf(stderr, "%s: no test class %s\n", argv[0], argv[1]);
        return usage(argv[0]);
    }
    const QTemporaryDir user(QDir::tempPath() + QStringLiteral("/tevo7-test-")
        + QString::fromLatin1(argv[1]) + QStringLiteral("-XXXXXX"));
    if (!isolateUserFolders(user)) {
        std::fprintf(stderr, "%s: cannot make the test's own folders\n", argv[0]);
        return 1;
    }
    // QtTest sees the program and the arguments after the class name.
    std::vector<char *> args{argv[0]};
    args.insert(args.end(), argv + 2, argv + argc);
    args.push_back(nullptr);
    int count = argc - 1;
    return found->second(count, args.data());
}
