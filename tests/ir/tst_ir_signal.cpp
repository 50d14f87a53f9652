#include "TestMain.h"
#include "ir/IrSignal.h"

#include <QTest>

class TestIrSignal : public QObject
{
    Q_OBJECT
private slots:
    void frameFromDurations_data();
    void frameFromDurations();
    void longSignalEdgesDoNotDrift();
    void frameToDurations_data();
    void frameToDurations();
    void refusesWhatTheBoardCannotHold_data();
    void refusesWhatTheBoardCannotHold();
    void boardCommand();
    void boardCommandSet();
};

void TestIrSignal::frameFromDurations_data()
{
    QTest::addColumn<QList<int>>("durations");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("two samples on, two off") << QList<int>{100, 100} << QByteArray("\xC0", 1);
    // Edges at 0, 75, 125 and 200 us land on samples 0, 2, 3 and 4.
    QTest::newRow("edges rounded to the nearest sample")
        << QList<int>{75, 50, 75} << QByteArray("\xD0", 1);
    // Each 70 us alone would round to one sample (0xAA); counted from the
    // start the edges are at 70, 140, 210, 280, 350, 420 us: samples 1, 3, 4,
    // 6, 7, 8.
    QTest::newRow("durations rounded on the cumulative time")
        << QList<int>{70, 70, 70, 70, 70, 70} << QByteArray("\x92", 1);
    QTest::newRow("mark across a byte boundary")
        << QList<int>{300, 200, 500} << QByteArray("\xFC\x3F\xF0", 3);
    QTest::newRow("trailing space kept")
        << QList<int>{50, 750, 50, 750} << QByteArray("\x80\x00\x80\x00", 4);
    QTest::newRow("last byte filled with silence")
        << QList<int>{50, 50, 50} << QByteArray("\xA0", 1);
}

void TestIrSignal::frameFromDurations()
{
    QFETCH(QList<int>, durations);
    QFETCH(QByteArray, frame);
    const auto result = IrFrame::fromSignal(IrSignal{38000, durations});
    QVERIFY2(result.ok(), qPrintable(result.error()));
    QCOMPARE(result.value(), frame);
}

void TestIrSignal::longSignalEdgesDoNotDrift()
{
    // 4000 durations of 537 us: rounding each one alone would drift by 13 us
    // a duration, 52 ms at the end.
    IrSignal signal{38000, QList<int>(4000, 537)};
    const auto frame = IrFrame::fromSignal(signal);
    QVERIFY2(frame.ok(), qPrintable(frame.error()));
    const IrSignal back = IrFrame::toSignal(frame.value(), 38000);
    QCOMPARE(back.durations.size(), signal.durations.size());
    qint64 truth = 0, got = 0;
    for (qsizetype i = 0; i < back.durations.size() - 1; ++i) {
        truth += signal.durations[i];
        got += back.durations[i];
        QVERIFY2(qAbs(got - truth) <= 25,
            qPrintable(QStringLiteral("edge %1: %2 us against %3").arg(i + 1).arg(got).arg(truth)));
    }
}

void TestIrSignal::frameToDurations_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QList<int>>("durations");
    QTest::newRow("leading silence dropped, trailing kept")
        << QByteArray("\x0F\xF0", 2) << QList<int>{400, 200};
    QTest::newRow("ends on a mark") << QByteArray("\xF0\x0F", 2) << QList<int>{200, 400, 200};
    QTest::newRow("alternating samples")
        << QByteArray("\xAA", 1) << QList<int>{50, 50, 50, 50, 50, 50, 50, 50};
    QTest::newRow("all silence") << QByteArray("\x00\x00", 2) << QList<int>{};
    QTest::newRow("empty") << QByteArray() << QList<int>{};
}

void TestIrSignal::frameToDurations()
{
    QFETCH(QByteArray, frame);
    QFETCH(QList<int>, durations);
    const IrSignal signal = IrFrame::toSignal(frame, 36000);
    QCOMPARE(signal.carrierHz, 36000);
    QCOMPARE(signal.durations, durations);
}

void TestIrSignal::refusesWhatTheBoardCannotHold_data()
{
    QTest::addColumn<QList<int>>("durations");
    QTest::addColumn<QString>("message");
    // 16256 bytes are 130048 samples, 6502.4 ms.
    QTest::newRow("one sample past the end")
        << QList<int>{6502400, 50}
        << QStringLiteral(
               "Segnale troppo lungo: 6502.45 ms, 16257 byte di frame; la scheda ne contiene al "
               "massimo 16256 (6502 ms)");
    QTest::newRow("zero duration") << QList<int>{560, 0, 560}
                                   << QStringLiteral("Durata 2 non valida: 0 us (deve essere "
                                                     "sopra 0)");
    QTest::newRow("negative duration") << QList<int>{-560}
                                       << QStringLiteral("Durata 1 non valida: -560 us (deve "
                                                         "essere sopra 0)");
}

void TestIrSignal::refusesWhatTheBoardCannotHold()
{
    QFETCH(QList<int>, durations);
    QFETCH(QString, message);
    const auto result = IrFrame::fromSignal(IrSignal{38000, durations});
    QVERIFY(!result.ok());
    QCOMPARE(result.error(), message);
}

void TestIrSignal::boardCommand()
{
    const IrSignal signal{36700, {9000, 4500, 560}};
    const auto fullLength = IrFrame::fromSignal(IrSignal{38000, {6502000, 400}});
    QVERIFY2(fullLength.ok(), "a signal as long as the board holds is accepted");
    QCOMPARE(fullLength->size(), 16256);

    const auto command = IrBoard::fromSignal(QStringLiteral("Volume più alto!"), signal);
    QVERIFY2(command.ok(), qPrintable(command.error()));
    QCOMPARE(command->name, QStringLiteral("Volume più alto"));
    QCOMPARE(command->carrierKHz, 37);
    QCOMPARE(command->frame.size(), 36); // 14060 us, 281 samples
    QCOMPARE(command->frame.left(24), QByteArray(22, '\xFF') + QByteArray("\xF0\x00", 2));

    const auto greek = IrBoard::fromSignal(QStringLiteral("Ωmega"), signal);
    QVERIFY(!greek.ok());
    QCOMPARE(greek.error(), QStringLiteral("Nome \"Ωmega\": il carattere 'Ω' non è Latin-1"));
    const auto fast = IrBoard::fromSignal(QStringLiteral("x"), IrSignal{455000, {500, 500}});
    QVERIFY(!fast.ok());
    QVERIFY(fast.error().contains(QStringLiteral("455000 Hz")));
}

void TestIrSignal::boardCommandSet()
{
    QList<QPair<QString, IrSignal>> buttons;
    for (int i = 0; i < 130; ++i)
        buttons.append({QStringLiteral("KEY_%1").arg(i), IrSignal{38000, {560, 560}}});
    buttons[3].first = QStringLiteral("KEY_A_VERY_LONG_NAME");
    buttons[5].second.durations = {560, 7000000};
    const BoardCommandSet set = IrBoard::fromSignals(buttons);
    QCOMPARE(set.commands.size(), 128);
    QCOMPARE(set.commands[3].name, QStringLiteral("KEY_A_VERY_LONG"));
    QCOMPARE(set.commands[5].name, QStringLiteral("KEY_6"));
    QCOMPARE(set.commands.last().name, QStringLiteral("KEY_128"));
    QCOMPARE(set.notes.size(), 3);
    QVERIFY(set.notes[0].startsWith(QStringLiteral("KEY_A_VERY_LONG_NAME: nome tagliato")));
    QVERIFY(set.notes[1].startsWith(QStringLiteral("KEY_5: lasciato fuori, Segnale troppo lungo")));
    QVERIFY(set.notes[2].startsWith(QStringLiteral("KEY_129: lasciato fuori")));
}

TEVO7_TEST_GUILESS_MAIN(TestIrSignal)
#include "tst_ir_signal.moc"
