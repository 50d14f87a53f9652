#include "station/Recipe.h"

#include "admin/BoardAdministration.h"
#include "admin/StatusConditions.h"
#include "ir/IrFormats.h"
#include "protocol/Bootloader.h"
#include "upgrade/HexImage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <memory>

#include <toml++/toml.h>

namespace {

struct KindInfo
{
    StepKind kind;
    const char *name;
    QStringList keys; // its own keys, besides kind, retries, continue_on_failure
};

const QList<KindInfo> &kinds()
{
    static const QList<KindInfo> list{
        {StepKind::Upgrade, "upgrade", {QStringLiteral("hex"), QStringLiteral("processor")}},
        {StepKind::SetAddress, "set-address", {QStringLiteral("address")}},
        {StepKind::SetMode, "set-mode", {QStringLiteral("mode")}},
        {StepKind::SetBaud, "set-baud", {QStringLiteral("baud")}},
        {StepKind::FactoryConfig, "factory-config", {}},
        {StepKind::Erase, "erase", {}},
        {StepKind::Load, "load",
            {QStringLiteral("file"), QStringLiteral("format"), QStringLiteral("buttons")}},
        {StepKind::VerifyMemory, "verify-memory", {}},
        {StepKind::VerifyIr, "verify-ir",
            {QStringLiteral("indexes"), QStringLiteral("timing_tolerance_us"),
                QStringLiteral("timing_tolerance_percent"),
                QStringLiteral("carrier_tolerance_khz")}},
        {StepKind::Counters, "counters", {QStringLiteral("ranges")}},
        {StepKind::Info, "info", {QStringLiteral("identification"), QStringLiteral("version")}},
    };
    return list;
}

QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

int lineOf(const toml::node &node)
{
    return int(node.source().begin.line);
}

// Reads one step; every failure is an error naming a line.
class StepReader
{
public:
    StepReader(const toml::table &table, const QString &folder, Recipe &recipe,
        const QList<IrCommand> *loaded)
        : m_table(table)
        , m_folder(folder)
        , m_recipe(recipe)
        , m_loaded(loaded)
    { }

    std::optional<RecipeError> read(RecipeStep &step);

private:
    RecipeError fail(int line, const QString &message) const { return {QString(), line, message}; }
    RecipeError fail(const toml::node &node, const QString &message) const
    {
        return fail(lineOf(node), message);
    }
    int stepLine() const { return lineOf(m_table); }

    // The key's node, or nothing when absent.
    const toml::node *node(const char *key) const { return m_table.get(key); }
    std::optional<RecipeError> integer(
        const char *key, qint64 min, qint64 max, bool required, std::optional<qint64> *out);
    std::optional<RecipeError> text(const char *key, bool required, QString *out);
    std::optional<RecipeError> file(const char *key, QString *path, QByteArray *bytes);

    std::optional<RecipeError> readUpgrade(RecipeStep &step);
    std::optional<RecipeError> readLoad(RecipeStep &step);
    std::optional<RecipeError> readVerifyIr(RecipeStep &step);
    std::optional<RecipeError> readCounters(RecipeStep &step);
    std::optional<RecipeError> readInfo(RecipeStep &step);

    const toml::table &m_table;
    QString m_folder;
    Recipe &m_recipe;
    const QList<IrCommand> *m_loaded;
};

std::optional<RecipeError> StepReader::integer(
    const char *key, qint64 min, qint64 max, bool required, std::optional<qint64> *out)
{
    const toml::node *n = node(key);
    if (!n) {
        if (required)
            return fail(stepLine(),
                QStringLiteral("%1 needs \"%2\"")
                    .arg(m_table["kind"].value_or(std::string()).c_str(), key));
        return std::nullopt;
    }
    const auto value = n->value_exact<int64_t>();
    if (!value)
        return fail(*n, QStringLiteral("\"%1\" must be a whole number").arg(key));
    if (*value < min || *value > max)
        return fail(*n, QStringLiteral("\"%1\" must be %2 to %3").arg(key).arg(min).arg(max));
    *out = *value;
    return std::nullopt;
}

std::optional<RecipeError> StepReader::text(const char *key, bool required, QString *out)
{
    const toml::node *n = node(key);
    if (!n) {
        if (required)
            return fail(stepLine(),
                QStringLiteral("%1 needs \"%2\"")
                    .arg(m_table["kind"].value_or(std::string()).c_str(), key));
        return std::nullopt;
    }
    const auto value = n->value_exact<std::string>();
    if (!value)
        return fail(*n, QStringLiteral("\"%1\" must be a string").arg(key));
    *out = QString::fromStdString(*value);
    return std::nullopt;
}

std::optional<RecipeError> StepReader::file(const char *key, QString *path, QByteArray *bytes)
{
    QString name;
    if (auto error = text(key, true, &name))
        return error;
    const int line = lineOf(*node(key));
    if (name.isEmpty())
        return fail(line, QStringLiteral("\"%1\" names no file").arg(key));
    *path = QDir::cleanPath(QDir(m_folder).absoluteFilePath(name));
    QFile f(*path);
    if (!QFileInfo(*path).isFile())
        return fail(line, QStringLiteral("%1: no such file").arg(*path));
    if (!f.open(QIODevice::ReadOnly))
        return fail(line, QStringLiteral("%1: %2").arg(*path, f.errorString()));
    *bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return fail(line, QStringLiteral("%1: %2").arg(*path, f.errorString()));
    const QString hash = sha256Of(*bytes);
    bool known = false;
    for (const RecipeFile &used : m_recipe.files)
        known = known || used.path == *path;
    if (!known)
        m_recipe.files << RecipeFile{*path, hash};
    return std::nullopt;
}

std::optional<RecipeError> StepReader::read(RecipeStep &step)
{
    switch (step.kind) {
    case StepKind::Upgrade:
        return readUpgrade(step);
    case StepKind::SetAddress: {
        std::optional<qint64> v;
        if (auto e = integer("address", 0, BoardAdministration::highestAddress, true, &v))
            return e;
        step.number = int(*v);
        step.parameters.insert(QStringLiteral("address"), step.number);
        return std::nullopt;
    }
    case StepKind::SetMode: {
        std::optional<qint64> v;
        if (auto e = integer(
                "mode", BoardAdministration::firstMode, BoardAdministration::lastMode, true, &v))
            return e;
        step.number = int(*v);
        step.parameters.insert(QStringLiteral("mode"), step.number);
        return std::nullopt;
    }
    case StepKind::SetBaud: {
        std::optional<qint64> v;
        if (auto e = integer("baud", 1, 4000000, true, &v))
            return e;
        // Below 9600 baud the board cannot be set.
        const std::optional<int> index = BoardAdministration::speedIndexOfBaud(int(*v));
        if (!index || *index < 2)
            return fail(*node("baud"),
                QStringLiteral("\"baud\" must be one of 9600 19200 38400 57600 115200"));
        step.number = int(*v);
        step.parameters.insert(QStringLiteral("baud"), step.number);
        return std::nullopt;
    }
    case StepKind::FactoryConfig:
    case StepKind::Erase:
        return std::nullopt;
    case StepKind::Load:
        return readLoad(step);
    case StepKind::VerifyMemory:
        if (!m_loaded)
            return fail(stepLine(), QStringLiteral("verify-memory needs a load step before it"));
        step.commands = *m_loaded;
        step.parameters.insert(QStringLiteral("commands"), int(step.commands.size()));
        return std::nullopt;
    case StepKind::VerifyIr:
        return readVerifyIr(step);
    case StepKind::Counters:
        return readCounters(step);
    case StepKind::Info:
        return readInfo(step);
    }
    return std::nullopt;
}

std::optional<RecipeError> StepReader::readUpgrade(RecipeStep &step)
{
    if (auto e = text("processor", true, &step.processor))
        return e;
    const ProcessorType *type = processorByName(step.processor);
    if (!type)
        return fail(*node("processor"), QStringLiteral("unknown processor %1").arg(step.processor));
    QByteArray bytes;
    if (auto e = file("hex", &step.hexPath, &bytes))
        return e;
    // The image is loaded here as the upgrade would load it: a file made for
    // another part (data past this one's memory, nothing where the
    // application goes) is refused before the board is touched.
    auto image = std::make_unique<FirmwareImage>();
    const Outcome<Done> loaded = loadHexImage(step.hexPath,
        HexTarget{QString::fromLatin1(type->name), type->imageEndAddress, type->memoryEndAddress},
        FirmwareImageView(*image));
    if (!loaded)
        return fail(*node("hex"),
            QStringLiteral("%1: %2").arg(step.hexPath,
                loaded.stopped().message.isEmpty() ? hexReadErrorText()
                                                   : loaded.stopped().message));
    step.processor = QString::fromLatin1(type->name);
    step.parameters.insert(QStringLiteral("hex"), step.hexPath);
    step.parameters.insert(QStringLiteral("hex_sha256"), sha256Of(bytes));
    step.parameters.insert(QStringLiteral("processor"), step.processor);
    return std::nullopt;
}

std::optional<RecipeError> StepReader::readLoad(RecipeStep &step)
{
    QString path;
    QByteArray bytes;
    if (auto e = file("file", &path, &bytes))
        return e;
    const int line = lineOf(*node("file"));
    QString format;
    if (auto e = text("format", false, &format))
        return e;
    QStringList buttons;
    if (const toml::node *n = node("buttons")) {
        const toml::array *list = n->as_array();
        if (!list)
            return fail(*n, QStringLiteral("\"buttons\" must be a list of names"));
        for (const toml::node &b : *list) {
            const auto name = b.value_exact<std::string>();
            if (!name)
                return fail(b, QStringLiteral("\"buttons\" must be a list of names"));
            buttons << QString::fromStdString(*name);
        }
    }
    if (format.isEmpty())
        format = bytes.startsWith("[INDEX]") || bytes.trimmed().isEmpty()
            ? QStringLiteral("commands")
            : QString();
    if (format == QLatin1String("commands")) {
        if (!buttons.isEmpty())
            return fail(*node("buttons"), QStringLiteral("an all-commands file has no buttons"));
        QString error;
        const std::optional<QList<IrCommand>> commands
            = RecipeReader::readAllCommands(bytes, &error);
        if (!commands)
            return fail(line, QStringLiteral("%1: %2").arg(path, error));
        step.commands = *commands;
    } else {
        std::optional<IrFormat> irFormat;
        if (!format.isEmpty()) {
            irFormat = IrFormats::fromName(format);
            if (!irFormat)
                return fail(*node("format"),
                    QStringLiteral("\"format\" must be commands, pronto, mode2, raw, lirc or "
                                   "flipper"));
        }
        const IrResult<QList<IrButton>> read = IrFormats::read(QString::fromUtf8(bytes), irFormat);
        if (!read)
            return fail(line, QStringLiteral("%1: %2").arg(path, read.error()));
        QList<IrButton> chosen = *read;
        if (!buttons.isEmpty()) {
            chosen.clear();
            for (const QString &name : buttons) {
                bool found = false;
                for (const IrButton &b : *read) {
                    if (b.first == name) {
                        chosen << b;
                        found = true;
                        break;
                    }
                }
                if (!found)
                    return fail(
                        *node("buttons"), QStringLiteral("%1 has no button %2").arg(path, name));
            }
        }
        const BoardCommandSet set = IrBoard::fromSignals(chosen);
        if (set.commands.isEmpty())
            return fail(line, QStringLiteral("%1: no signal can become a command").arg(path));
        for (const BoardCommand &b : set.commands) {
            IrCommand c;
            c.index = int(step.commands.size()) + 1;
            c.name = b.name;
            c.carrierKHz = b.carrierKHz;
            c.frame = b.frame;
            c.length = int(b.frame.size());
            step.commands << c;
        }
        QJsonArray notes;
        for (const QString &note : set.notes)
            notes.append(note);
        if (!notes.isEmpty())
            step.parameters.insert(QStringLiteral("notes"), notes);
    }
    step.parameters.insert(QStringLiteral("file"), path);
    step.parameters.insert(QStringLiteral("file_sha256"), sha256Of(bytes));
    step.parameters.insert(QStringLiteral("commands"), int(step.commands.size()));
    return std::nullopt;
}

std::optional<RecipeError> StepReader::readVerifyIr(RecipeStep &step)
{
    if (const toml::node *n = node("indexes")) {
        const toml::array *list = n->as_array();
        if (!list)
            return fail(*n, QStringLiteral("\"indexes\" must be a list of command indexes"));
        for (const toml::node &i : *list) {
            const auto value = i.value_exact<int64_t>();
            if (!value || *value < 1 || *value > 128)
                return fail(i, QStringLiteral("\"indexes\" must hold indexes 1 to 128"));
            step.indexes << int(*value);
        }
        if (step.indexes.isEmpty())
            return fail(*n, QStringLiteral("\"indexes\" is empty: verify-ir would check nothing"));
        // An index the load leaves empty can only time out on the board.
        if (m_loaded) {
            QList<int> stored;
            for (const IrCommand &c : *m_loaded)
                stored << c.index;
            for (int i : std::as_const(step.indexes)) {
                if (!stored.contains(i))
                    return fail(*n,
                        QStringLiteral("\"indexes\" names command %1, which the load before "
                                       "it does not store (it stores %2 command(s))")
                            .arg(i)
                            .arg(stored.size()));
            }
        }
    } else if (m_loaded) {
        for (const IrCommand &c : *m_loaded)
            step.indexes << c.index;
    } else {
        return fail(
            stepLine(), QStringLiteral("verify-ir needs \"indexes\" or a load step before it"));
    }
    if (m_loaded)
        step.commands = *m_loaded;
    // The tolerances the workbench's VERIFICA takes: above 0, the share at
    // most 50 %.
    if (const toml::node *n = node("timing_tolerance_us")) {
        const auto value = n->value<double>();
        if (!value || !n->is_number() || *value <= 0 || *value > 100000)
            return fail(
                *n, QStringLiteral("\"timing_tolerance_us\" must be above 0, at most 100000"));
        step.timingToleranceUs = *value;
    }
    if (const toml::node *n = node("timing_tolerance_percent")) {
        const auto value = n->value<double>();
        if (!value || !n->is_number() || *value <= 0 || *value > 50)
            return fail(
                *n, QStringLiteral("\"timing_tolerance_percent\" must be above 0, at most 50"));
        step.timingTolerancePercent = *value;
    }
    std::optional<qint64> carrier;
    if (auto e = integer("carrier_tolerance_khz", 1, 255, false, &carrier))
        return e;
    if (carrier)
        step.carrierToleranceKHz = int(*carrier);
    QJsonArray indexes;
    for (int i : step.indexes)
        indexes.append(i);
    step.parameters.insert(QStringLiteral("indexes"), indexes);
    step.parameters.insert(QStringLiteral("timing_tolerance_us"), step.timingToleranceUs);
    step.parameters.insert(QStringLiteral("timing_tolerance_percent"), step.timingTolerancePercent);
    step.parameters.insert(QStringLiteral("carrier_tolerance_khz"), step.carrierToleranceKHz);
    return std::nullopt;
}

std::optional<RecipeError> StepReader::readCounters(RecipeStep &step)
{
    const toml::node *n = node("ranges");
    if (!n)
        return fail(stepLine(), QStringLiteral("counters needs \"ranges\""));
    const toml::table *ranges = n->as_table();
    if (!ranges || ranges->empty())
        return fail(*n,
            QStringLiteral("\"ranges\" must be a table of counters 1 to %1, each [min, max]")
                .arg(StatusConditions::counterCount));
    QJsonObject limits;
    for (const auto &[key, value] : *ranges) {
        bool ok = false;
        const int counter = QString::fromUtf8(key.data(), qsizetype(key.length())).toInt(&ok);
        if (!ok || counter < 1 || counter > StatusConditions::counterCount)
            return fail(value,
                QStringLiteral("counter %1 does not exist (1 to %2)")
                    .arg(QString::fromUtf8(key.data(), qsizetype(key.length())))
                    .arg(StatusConditions::counterCount));
        const toml::array *pair = value.as_array();
        std::optional<int64_t> min, max;
        if (pair && pair->size() == 2) {
            min = (*pair)[0].value_exact<int64_t>();
            max = (*pair)[1].value_exact<int64_t>();
        }
        if (!min || !max || *min < 0 || *max > StatusConditions::highestCounterValue || *min > *max)
            return fail(value,
                QStringLiteral("counter %1 needs [min, max], whole numbers 0 to 65535 in order")
                    .arg(counter));
        step.ranges << CounterRange{counter, *min, *max};
        limits.insert(QString::number(counter), QJsonArray{qint64(*min), qint64(*max)});
    }
    step.parameters.insert(QStringLiteral("ranges"), limits);
    return std::nullopt;
}

std::optional<RecipeError> StepReader::readInfo(RecipeStep &step)
{
    for (const auto &[key, target] : {std::pair{"identification", &step.identificationPattern},
             std::pair{"version", &step.versionPattern}}) {
        if (auto e = text(key, false, target))
            return e;
        if (target->isEmpty())
            continue;
        const QRegularExpression re(*target);
        if (!re.isValid())
            return fail(*node(key),
                QStringLiteral("\"%1\" is no valid pattern: %2").arg(key, re.errorString()));
        step.parameters.insert(QString::fromLatin1(key), *target);
    }
    return std::nullopt;
}

} // namespace

int Recipe::firstStepOf(StepKind kind) const
{
    for (int i = 0; i < steps.size(); ++i) {
        if (steps[i].kind == kind)
            return i + 1;
    }
    return 0;
}

QString Recipe::kindName(StepKind kind)
{
    for (const KindInfo &k : kinds()) {
        if (k.kind == kind)
            return QString::fromLatin1(k.name);
    }
    return {};
}

std::optional<StepKind> Recipe::kindOf(const QString &name)
{
    for (const KindInfo &k : kinds()) {
        if (name == QLatin1String(k.name))
            return k.kind;
    }
    return std::nullopt;
}

QString RecipeError::text() const
{
    const QString where = QFileInfo(path).fileName();
    return line > 0 ? QStringLiteral("%1:%2: %3").arg(where).arg(line).arg(message)
                    : QStringLiteral("%1: %2").arg(where, message);
}

namespace RecipeReader {

RecipeLoad load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return RecipeError{path, 0, file.errorString()};
    const QByteArray text = file.readAll();
    return parse(text, QFileInfo(path).absoluteFilePath(), QFileInfo(path).absolutePath());
}

RecipeLoad parse(const QByteArray &text, const QString &path, const QString &folder)
{
    toml::table root;
    try {
        root = toml::parse(
            std::string_view(text.constData(), size_t(text.size())), path.toStdString());
    } catch (const toml::parse_error &error) {
        return RecipeError{path, int(error.source().begin.line),
            QString::fromUtf8(error.description().data(), qsizetype(error.description().size()))};
    }
    Recipe recipe;
    recipe.path = path;
    recipe.sha256 = sha256Of(text);
    for (const auto &[key, value] : root) {
        const std::string_view k = key.str();
        if (k != "name" && k != "step")
            return RecipeError{path, lineOf(value),
                QStringLiteral("unknown key \"%1\"")
                    .arg(QString::fromUtf8(k.data(), qsizetype(k.size())))};
    }
    const toml::node *name = root.get("name");
    if (!name)
        return RecipeError{path, 0, QStringLiteral("the recipe needs a \"name\"")};
    const auto nameText = name->value_exact<std::string>();
    if (!nameText || nameText->empty())
        return RecipeError{path, lineOf(*name), QStringLiteral("\"name\" must be a string")};
    recipe.name = QString::fromStdString(*nameText);
    const toml::node *steps = root.get("step");
    const toml::array *list = steps ? steps->as_array() : nullptr;
    if (steps && (!list || !list->is_array_of_tables()))
        return RecipeError{
            path, lineOf(*steps), QStringLiteral("\"step\" must be [[step]] tables")};
    if (!list || list->empty())
        return RecipeError{path, 0, QStringLiteral("the recipe has no [[step]]")};
    std::optional<QList<IrCommand>> loaded;
    for (const toml::node &node : *list) {
        const toml::table &table = *node.as_table();
        RecipeStep step;
        step.line = lineOf(table);
        // After its last block the board stays in its bootloader until it is
        // restarted, and nothing on the wire restarts it.
        if (!recipe.steps.isEmpty() && recipe.steps.last().kind == StepKind::Upgrade)
            return RecipeError{path, step.line,
                QStringLiteral("nothing can follow upgrade (line %1): after its last block the "
                               "board stays in its bootloader")
                    .arg(recipe.steps.last().line)};
        const toml::node *kind = table.get("kind");
        if (!kind)
            return RecipeError{path, step.line, QStringLiteral("the step has no \"kind\"")};
        const auto kindText = kind->value_exact<std::string>();
        if (!kindText)
            return RecipeError{path, lineOf(*kind), QStringLiteral("\"kind\" must be a string")};
        step.kindName = QString::fromStdString(*kindText);
        const std::optional<StepKind> k = Recipe::kindOf(step.kindName);
        if (!k)
            return RecipeError{
                path, lineOf(*kind), QStringLiteral("unknown step kind \"%1\"").arg(step.kindName)};
        step.kind = *k;
        QStringList allowed;
        for (const KindInfo &info : kinds()) {
            if (info.kind == step.kind)
                allowed = info.keys;
        }
        for (const auto &[key, value] : table) {
            const QString keyName
                = QString::fromUtf8(key.str().data(), qsizetype(key.str().size()));
            if (keyName != QLatin1String("kind") && keyName != QLatin1String("retries")
                && keyName != QLatin1String("continue_on_failure") && !allowed.contains(keyName))
                return RecipeError{path, lineOf(value),
                    QStringLiteral("%1 takes no \"%2\"").arg(step.kindName, keyName)};
        }
        if (const toml::node *retries = table.get("retries")) {
            const auto value = retries->value_exact<int64_t>();
            if (!value)
                return RecipeError{
                    path, lineOf(*retries), QStringLiteral("\"retries\" must be a whole number")};
            if (*value < 0 || *value > 100)
                return RecipeError{
                    path, lineOf(*retries), QStringLiteral("\"retries\" must be 0 to 100")};
            step.retries = int(*value);
        }
        if (const toml::node *go = table.get("continue_on_failure")) {
            const auto value = go->value_exact<bool>();
            if (!value)
                return RecipeError{path, lineOf(*go),
                    QStringLiteral("\"continue_on_failure\" must be true or false")};
            step.continueOnFailure = *value;
        }
        StepReader reader(table, folder, recipe, loaded ? &*loaded : nullptr);
        if (std::optional<RecipeError> error = reader.read(step)) {
            error->path = path;
            return *error;
        }
        if (step.kind == StepKind::Load)
            loaded = step.commands;
        recipe.steps << step;
    }
    return recipe;
}

std::optional<QList<IrCommand>> readAllCommands(const QByteArray &bytes, QString *error)
{
    QList<QByteArray> lines = bytes.split('\n');
    for (QByteArray &l : lines) {
        if (l.endsWith('\r'))
            l.chop(1);
    }
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QList<IrCommand> commands;
    QSet<int> seen;
    int i = 0;
    auto bad = [&](const QString &message) {
        *error = QStringLiteral("line %1: %2").arg(i + 1).arg(message);
        return std::nullopt;
    };
    while (i < lines.size()) {
        if (lines[i] != "[INDEX]")
            return bad(QStringLiteral("[INDEX] expected"));
        ++i;
        const int index = i < lines.size()
            ? CommandCodec::hexToValue(QString::fromLatin1(lines[i]), 2)
            : CommandCodec::notHex;
        if (index < CommandCodec::firstIndex || index > CommandCodec::lastIndex)
            return bad(QStringLiteral("index error"));
        if (seen.contains(index))
            return bad(QStringLiteral("index %1 twice").arg(index));
        seen.insert(index);
        ++i;
        if (i >= lines.size() || lines[i] != "[CONFIG FRAME]")
            return bad(QStringLiteral("[CONFIG FRAME] expected"));
        ++i;
        bool ok = false;
        const QByteArray config = i < lines.size()
            ? CommandCodec::hexPairBytes(QString::fromLatin1(lines[i]), &ok)
            : QByteArray();
        if (!ok || config.size() != CommandCodec::configFrameSize)
            return bad(QStringLiteral("config data frame error"));
        IrCommand command = CommandCodec::decodeConfigFrame(config);
        command.index = index;
        ++i;
        if (i >= lines.size() || lines[i] != "[DATA FRAME]")
            return bad(QStringLiteral("[DATA FRAME] expected"));
        ++i;
        const int blocks = (command.length + CommandCodec::blockSize - 1) / CommandCodec::blockSize;
        for (int k = 0; k < blocks; ++k, ++i) {
            const QByteArray block = i < lines.size()
                ? CommandCodec::hexPairBytes(QString::fromLatin1(lines[i]), &ok)
                : QByteArray();
            if (!ok || block.isEmpty())
                return bad(QStringLiteral("data frame error"));
            command.frame += block;
        }
        if (command.frame.size() < command.length)
            return bad(QStringLiteral("data frame shorter than its length"));
        command.frame.truncate(command.length);
        commands << command;
    }
    return commands;
}

} // namespace RecipeReader
