#pragma once

#include "commands/CommandCodec.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// What a station step does to the board.
enum class StepKind {
    Upgrade,
    SetAddress,
    SetMode,
    SetBaud,
    FactoryConfig,
    Erase,
    Load,
    VerifyMemory,
    VerifyIr,
    Counters,
    Info,
};

// A file a recipe uses, with the SHA-256 of the bytes read (lower-case hex).
struct RecipeFile
{
    QString path; // absolute
    QString sha256;
};

// The accepted range of one status counter (1..9).
struct CounterRange
{
    int counter = 0;
    qint64 min = 0;
    qint64 max = 0;
};

// One [[step]] of a recipe, read and checked: its own parameters are typed,
// and `parameters` keeps them as the record shows them.
struct RecipeStep
{
    StepKind kind = StepKind::Info;
    QString kindName; // as written: "set-address"
    int line = 0; // the line of its [[step]] header
    int retries = 0;
    bool continueOnFailure = false;
    QJsonObject parameters;

    // upgrade
    QString hexPath;
    QString processor;
    // set-address, set-mode, set-baud
    int number = 0;
    // load: the commands as the board will store them; verify-memory and
    // verify-ir: what the load before them stored.
    QList<IrCommand> commands;
    // verify-ir
    QList<int> indexes;
    double timingToleranceUs = 100.0;
    double timingTolerancePercent = 5.0;
    int carrierToleranceKHz = 1;
    // counters
    QList<CounterRange> ranges;
    // info: patterns the whole text must match (empty: any)
    QString identificationPattern;
    QString versionPattern;
};

// A station recipe: a name and the steps in order. Read from TOML:
//   name = "..."
//   [[step]]
//   kind = "upgrade" | "set-address" | ...
//   retries = 0                (optional, at least 0)
//   continue_on_failure = false (optional)
//   ... the kind's own keys
// Relative paths are relative to the recipe's folder.
struct Recipe
{
    QString name;
    QString path;
    QString sha256; // of the recipe file
    QList<RecipeStep> steps;
    QList<RecipeFile> files; // every file the steps use, recipe excluded

    // The number (from 1) of the first step of that kind; 0 when none.
    int firstStepOf(StepKind kind) const;

    static QString kindName(StepKind kind);
    static std::optional<StepKind> kindOf(const QString &name);
};

// Why a recipe cannot be run: the line at fault (0 when none applies) and
// the cause. text() is "recipe.toml:12: ...".
struct RecipeError
{
    QString path;
    int line = 0;
    QString message;

    QString text() const;
};

class RecipeLoad
{
public:
    RecipeLoad(Recipe recipe)
        : m_recipe(std::move(recipe))
    { }
    RecipeLoad(RecipeError error)
        : m_error(std::move(error))
    { }
    bool ok() const { return m_recipe.has_value(); }
    explicit operator bool() const { return ok(); }
    const Recipe &recipe() const { return *m_recipe; }
    const Recipe *operator->() const { return &*m_recipe; }
    const RecipeError &error() const { return m_error; }

private:
    std::optional<Recipe> m_recipe;
    RecipeError m_error;
};

namespace RecipeReader {
// Reads and checks a recipe file and every file it names; nothing is sent.
RecipeLoad load(const QString &path);
// The same from a text; relative paths are relative to `folder`.
RecipeLoad parse(const QByteArray &text, const QString &path, const QString &folder);
// The commands of an all-commands file, as they would be stored; an error
// message naming the line when the file cannot be read as one.
std::optional<QList<IrCommand>> readAllCommands(const QByteArray &bytes, QString *error);
} // namespace RecipeReader
