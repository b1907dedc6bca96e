// The window's timers as the operator meets them, measured against the times the
// behaviour must have, written here: never against the program's own constants.
#include <algorithm>
#include <chrono>
#include <thread>

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolTip>
#include <QtTest>

#include "controls.h"
#include "formfixture.h"

namespace {

using Clock = std::chrono::steady_clock;

qint64 MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Qt's default timers shift their time out by up to 5 % of their interval, to
// wake the machine on whole and half seconds of its monotonic clock. Started at
// 0.3 s past a whole second, such a 5 or 10 s timer fires early, by about
// 250 ms; a precise one never does.
Clock::time_point AtThreeTenthsOfASecond() {
    for (;;) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
                .count() %
            1000;
        if (ms >= 300 && ms < 310) return Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms < 300 ? 300 - ms : 1300 - ms));
    }
}

// When a widget is first shown or painted.
class TSeen : public QObject {
public:
    TSeen(QWidget* target, QEvent::Type type) : type_(type) { target->installEventFilter(this); }
    std::vector<Clock::time_point> At;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type_) At.push_back(Clock::now());
        return false;
    }

private:
    QEvent::Type type_;
};

}  // namespace

class TimingTests : public QObject {
    Q_OBJECT

private slots:
    // "No Morvenix Found" comes 5 s after the window is made, never before.
    void theSearchGivesUpAfterFiveSeconds() {
        const Clock::time_point start = AtThreeTenthsOfASecond();
        TFormFixture f;
        TSeen notFound(f.Control<QLabel>("NotFoundLabel"), QEvent::Show);
        QVERIFY(QTest::qWaitFor([&] { return !notFound.At.empty(); }, 7000));
        const auto after =
            std::chrono::duration_cast<std::chrono::milliseconds>(notFound.At.front() - start)
                .count();
        QVERIFY2(after >= 5000 && after < 6000, qPrintable(QString::number(after) + " ms"));
    }

    // A save run whose receiver never acknowledges ends 10 s after it started,
    // never before.
    void theSaveRunGivesUpAfterTenSeconds() {
        TFormFixture f;
        f.Register(5, KovaReply);
        qint64 after = -1;
        Clock::time_point start;
        f.WhileAsked = [&](const TDialogRequest& request) {
            if (request.Kind != TDialogKind::Confirm) after = MsSince(start);
        };
        f.Answers.push_back(TAnswer::Yes);
        start = AtThreeTenthsOfASecond();
        QTest::mouseClick(f.Control<QPushButton>("ExitSaveButton"), Qt::LeftButton);
        QCOMPARE(f.Texts(TDialogKind::Message),
                 std::vector<std::string>{"Some Morvenix Not Found"});
        QVERIFY2(after >= 10000 && after < 11000, qPrintable(QString::number(after) + " ms"));
    }

    // The hint of "Caller ID for all events" shows once the pointer has rested on
    // the box for half a second, never before, and goes 2.5 s later (by Qt's own
    // timer, which may be 5 % early or late).
    void theHintShowsAfterHalfASecondForTwoAndAHalf() {
        TFormFixture f;
        f.Register(5, KovaReply);
        auto* box = f.Control<QCheckBox>("CheckBoxCallerAll");
        QTest::mouseMove(f.Control<QWidget>("CheckBoxHb"));
        QTest::qWait(50);
        QTest::mouseMove(box, QPoint(6, box->height() / 2));
        const Clock::time_point rested = Clock::now();
        QTest::qWait(400);
        QVERIFY(!QToolTip::isVisible());
        QVERIFY(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 1000));
        const qint64 shownAfter = MsSince(rested);
        QVERIFY2(shownAfter >= 500 && shownAfter < 1400, qPrintable(QString::number(shownAfter)));
        QCOMPARE(QToolTip::text(), QString("If Not Checked, Only On Bad Transmission"));
        const Clock::time_point shown = Clock::now();
        QTest::qWait(2200);
        QVERIFY(QToolTip::isVisible());
        QVERIFY(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
        const qint64 shownFor = MsSince(shown);
        QVERIFY2(shownFor >= 2300 && shownFor < 4200, qPrintable(QString::number(shownFor)));
    }

    // Typing into a list: keys 300 ms apart make one search, a pause of 700 ms
    // starts a new one.
    void typingPausesOfHalfASecondStartANewSearch() {
        TFormFixture f;
        auto* list = f.Control<QComboBox>("ComboBoxHandShake");
        QTest::keyClick(list, Qt::Key_S);
        QCOMPARE(list->currentText(), QString("SIA"));
        QTest::qWait(300);
        QTest::keyClick(list, Qt::Key_T);
        QCOMPARE(list->currentText(), QString("Stratel"));
        QTest::qWait(700);
        QTest::keyClick(list, Qt::Key_T);
        QCOMPARE(list->currentText(), QString("Telim"));
    }

    // A bar stepped every few milliseconds is painted about every 35 ms: never
    // sooner, and steadily while the steps go on.
    void theProgressBarPaintsEveryThirtyFiveMilliseconds() {
        QProgressBar bar;
        bar.setRange(0, 1000);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        TPacedPaint pacing(&bar);  // as the window makes it
        TSeen paints(&bar, QEvent::Paint);
        QTimer steps;
        steps.setTimerType(Qt::PreciseTimer);
        int value = 0;
        connect(&steps, &QTimer::timeout, [&] { pacing.Change([&] { bar.setValue(++value); }); });
        steps.start(4);
        QTest::qWait(700);
        steps.stop();
        pacing.Flush();
        // The paints of the steps, without the last one, which Flush forces.
        std::vector<Clock::duration> gaps;
        for (size_t i = 1; i + 1 < paints.At.size(); ++i)
            gaps.push_back(paints.At[i] - paints.At[i - 1]);
        QVERIFY(gaps.size() >= 4);
        const auto shortest = *std::min_element(gaps.begin(), gaps.end());
        std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
        const auto median = gaps[gaps.size() / 2];
        const auto us = [](Clock::duration d) {
            return QString::number(
                std::chrono::duration_cast<std::chrono::microseconds>(d).count());
        };
        QVERIFY2(shortest >= std::chrono::milliseconds(30), qPrintable(us(shortest) + " µs"));
        QVERIFY2(median < std::chrono::milliseconds(70), qPrintable(us(median) + " µs"));
    }
};

QTEST_MAIN(TimingTests)
#include "timing_tests.moc"
