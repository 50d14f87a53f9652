#pragma once

#include "platform/OperationProgress.h"
#include "station/Recipe.h"
#include "station/StationRecord.h"
#include "station/ui/StationWindows.h"

#include <QFont>
#include <QHash>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
struct RecordDelivery;

// frmStation: the production station at the bench. The operator picks a
// recipe once; then every board is a scan: the barcode reader types the
// serial number and Enter into txtSerial, the recipe runs on the connected
// board, the verdict shows in large letters until the next scan, and the
// record goes to the results database (or its spool) and the report files.
class StationWindow : public QWidget
{
    Q_OBJECT
public:
    explicit StationWindow(const StationWindowServices &services, QWidget *parent = nullptr);

    bool isRunning() const { return m_running; }
    bool inOperatorMode() const { return m_operatorMode; }
    // Reads the recipe; its errors show, naming the line, and it is not taken.
    bool chooseRecipe(const QString &path);
    // As a scan ending in Enter: runs the recipe on the board for `serial`.
    void scan(const QString &serial);
    void refreshHistory();

    static inline const QString settingsGroup = QStringLiteral("Station");
    static inline const QString recipeKey = QStringLiteral("Recipe");
    static inline const QString operatorKey = QStringLiteral("Operator");
    static inline const QString notStartedText = QStringLiteral("NON AVVIATO");
    static inline const QString ignoredText = QStringLiteral("IGNORATO");
    static inline const QString portLostText = QStringLiteral("porta persa: ricollegare la scheda");
    static inline const QString portClosedText
        = QStringLiteral("porta della scheda chiusa: premere Connect nella finestra principale");
    static constexpr int historyRows = 20;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void pickRecipe();
    void abortRun();
    void search();
    // A scan that started nothing: "NON AVVIATO" in large type, the serial
    // and why, and a beep.
    void refuseScan(const QString &serial, const QString &reason);
    // What keeps a scan from starting that needs no board; empty when none.
    QString preflightProblem(const Recipe &recipe) const;
    void showRecipe(const Recipe &recipe);
    QString recordedPort() const;
    void readyForNextScan();
    void setVerdict(const QString &text, const QString &color);
    void showSteps(const Recipe &recipe);
    void stepStarted(int number, const QString &kind, int attempt);
    void stepFinished(const StepRecord &step);
    void showRecord(const StationRecord &record, const RecordDelivery &delivery,
        const QString &database, const QString &reportDir);
    void showHistory(const QList<StationRecord> &records);
    // F11: the station view a metre away reads; again, the bench view.
    void toggleOperatorMode();
    void countForShift(const StationRecord &record);
    void showYield();

    StationWindowServices m_services;
    OperationProgress m_progress;
    std::optional<Recipe> m_recipe;
    QString m_recipePath;
    QString m_runningSerial;
    bool m_running = false;
    bool m_abortRequested = false;
    // The board port went away under the tool (not closed by the operator).
    bool m_portLost = false;
    bool m_operatorMode = false;
    // The shift: every board tested since the window opened, with the
    // outcome of its first run and of its last, and the runs after the first.
    QHash<QString, std::pair<Verdict, Verdict>> m_shift;
    int m_retests = 0;

    QLineEdit *m_recipeField = nullptr;
    QLabel *m_recipeInfo = nullptr;
    QLineEdit *m_operator = nullptr;
    QLineEdit *m_serial = nullptr;
    QLabel *m_ignored = nullptr;
    QPushButton *m_cancel = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_verdict = nullptr;
    QLabel *m_reason = nullptr;
    QLabel *m_stored = nullptr;
    QLabel *m_step = nullptr;
    QLabel *m_yield = nullptr;
    QList<QWidget *> m_benchOnly; // hidden in the operator's view
    QHash<QWidget *, QFont> m_benchFonts;
    QTableWidget *m_steps = nullptr;
    QProgressBar *m_stepProgress = nullptr;
    QLineEdit *m_search = nullptr;
    QLabel *m_historyInfo = nullptr;
    QTableWidget *m_history = nullptr;
};
