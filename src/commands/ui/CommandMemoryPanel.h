#pragma once

#include "commands/CommandCodec.h"

#include <QPointer>
#include <QWidget>

class CommandActions;
class CommandListWindow;
class ProgressWindow;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

// The command memory in the main window: the write panel frmWriteCmd and the
// read panel frmReadCmd sharing one place, the switches cmdWr/cmdRd, delete,
// free memory, export and import.
class CommandMemoryPanel : public QWidget
{
    Q_OBJECT
public:
    explicit CommandMemoryPanel(CommandActions &actions, QWidget *parent = nullptr);

    // WRITE of the write panel with this text put into its index field first,
    // as the production test runs it.
    void writeAsIndex(const QString &index);
    // The write panel's texts as they stand (VERIFICA FRAME sends its frame).
    CommandFields writeFields() const;

signals:
    // A window of the program opened (list, progress); the main window closes
    // it before itself.
    void windowOpened(QWidget *window);

private:
    QGroupBox *buildWriteSide();
    QGroupBox *buildReadSide();
    void showWriteSide();
    void showReadSide();
    void writeCommand();
    void testCommand();
    void importSingleCommand();
    // "Genera...": the frame, carrier and length of a protocol's code.
    void generateCode();
    // "Importa codice...": one code of a Pronto, raw, LIRC or Flipper file.
    void importCode();
    void showReadFields();
    void showListWindow();
    void progressShown(const QString &caption, int maximum);
    void progressClosed();

    CommandActions &m_actions;

    QGroupBox *m_writePanel = nullptr;
    QGroupBox *m_readPanel = nullptr;
    // The fields both panels show for one record.
    struct RecordFields
    {
        QLineEdit *index = nullptr, *name = nullptr, *repeat = nullptr, *freq = nullptr,
                  *len = nullptr;
        QPlainTextEdit *frame = nullptr;
        QLabel *frameLabel = nullptr;
    };
    static RecordFields addRecordFields(QGroupBox *panel, QVBoxLayout *layout, const char *side);

    RecordFields m_write;
    RecordFields m_read;
    QLabel *m_readDecoded = nullptr;
    QLabel *m_lenDataFrame = nullptr;
    QLabel *m_memFree = nullptr;
    QPointer<CommandListWindow> m_listWindow;
    QPointer<ProgressWindow> m_progress;
};
