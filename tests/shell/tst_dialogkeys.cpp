// Keys in the modal notices and questions. A notice whose only answer is OK comes up with OK
// focused; Return and Enter press OK wherever the focus is, Space presses it when it has the focus,
// and Escape or any other key leaves the notice open. No key answers a question. The keys go
// through the notice's window, as the window system delivers them.
#include "imaging/widgets/ImageSuccessDialog.h"
#include "media/GlobalApp.h"
#include "recovery/widgets/QMessageDialog.h"
#include "results/MsgInfoDlg.h"
#include "ui/ExtendedMediumMessageDlg.h"
#include "ui/ExtendedMessageDlg.h"
#include "ui/ExtendedSmallMessageDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeySequence>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <memory>

namespace {

// A dialog as its owner fills it, and the buttons that answer it.
struct Made
{
    QPointer<QDialog> dialog; // the scan-completed notice deletes itself once it closes
    QList<QPushButton *> answers;
};

Made makeDialog(const QString &kind, uint8_t *noticeSwitch)
{
    if (kind == QLatin1String("small")) {
        auto *d = new ExtendedSmallMessageDlg;
        d->textEdit->setPlainText(QStringLiteral("No disk selected! Please select a disk to continue."));
        return {d, {d->OkButton}};
    }
    if (kind == QLatin1String("medium")) {
        auto *d = new ExtendedMediumMessageDlg;
        WriteHeadedMessage(d->textEdit, QStringLiteral("Some files could not be saved."),
                           QStringLiteral("-"));
        return {d, {d->OkButton}};
    }
    if (kind == QLatin1String("partial preview")) {
        auto *d = new QMessageDialog(nullptr, noticeSwitch);
        return {d, {d->OKButton}};
    }
    if (kind == QLatin1String("scan completed")) {
        auto *d = new MsgInfoDlg;
        return {d, {d->OkButton}};
    }
    if (kind == QLatin1String("imaging result")) {
        auto *d = new ImageSuccessDialog;
        d->MainInfoLabelPartial->hide();
        d->SetPath(QStringLiteral("/home/user/disk.img"));
        return {d, {d->OkButton}};
    }
    // The questions: stop (Yes, No), overwrite (Yes, No, Cancel), proceed (Proceed, Cancel).
    auto *d = new ExtendedMessageDlg;
    QList<QPushButton *> shown;
    if (kind == QLatin1String("stop question"))
        shown = {d->YesButton, d->NoButton};
    else if (kind == QLatin1String("overwrite question"))
        shown = {d->YesButton, d->NoButton, d->CancelButton};
    else
        shown = {d->ProceedButton, d->CancelButton};
    for (QPushButton *b : {d->ProceedButton, d->YesButton, d->NoButton, d->CancelButton})
        b->setVisible(shown.contains(b));
    return {d, shown};
}

QWidget *focusIn(QWidget *window)
{
    QWidget *focus = QApplication::focusWidget();
    return focus && focus->window() == window ? focus : nullptr;
}

} // namespace

class TestDialogKeys : public QObject
{
    Q_OBJECT

private slots:
    void init() { theApp.g_fDpiScale = 1.0f; }

    void keys_data();
    void keys();
    void partialNoticeBoxByKeys();
};

void TestDialogKeys::keys_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("keys"); // one key a string, as QKeySequence writes it
    QTest::addColumn<bool>("answered");    // else the dialog stays open and no button was pressed

    const QStringList notices = {"small", "medium", "partial preview", "scan completed", "imaging result"};
    for (const QString &notice : notices) {
        const auto row = [&](const char *what) {
            return &QTest::newRow(qPrintable(notice + QStringLiteral(", ") + QLatin1String(what)));
        };
        *row("Return") << notice << QStringList{"Return"} << true;
        *row("Enter") << notice << QStringList{"Num+Enter"} << true;
        *row("Space on OK") << notice << QStringList{"Space"} << true;
        *row("Escape") << notice << QStringList{"Esc"} << false;
        *row("arrows, letters, Home")
            << notice << QStringList{"Down", "Up", "Left", "Right", "A", "Home"} << false;
        *row("Escape, then Return") << notice << QStringList{"Esc", "Return"} << true;
    }
    // Where Tab takes the focus from OK, Space there does not press OK; Return still does.
    QTest::newRow("small, Tab to the text, Space") << "small" << QStringList{"Tab", "Space"} << false;
    QTest::newRow("small, Tab to the text, Return") << "small" << QStringList{"Tab", "Return"} << true;
    QTest::newRow("medium, Tab and back, Space") << "medium" << QStringList{"Tab", "Tab", "Space"} << true;
    QTest::newRow("partial preview, Tab to the box, Return")
        << "partial preview" << QStringList{"Tab", "Return"} << true;

    const QStringList questions = {"stop question", "overwrite question", "proceed question"};
    for (const QString &question : questions) {
        const auto row = [&](const char *what) {
            return &QTest::newRow(qPrintable(question + QStringLiteral(", ") + QLatin1String(what)));
        };
        *row("Return, Enter, Space, Escape")
            << question << QStringList{"Return", "Num+Enter", "Space", "Esc"} << false;
        *row("Tab to a button, Return") << question << QStringList{"Tab", "Return"} << false;
        *row("Tab to a button, Enter") << question << QStringList{"Tab", "Tab", "Num+Enter"} << false;
        *row("Tab to a button, Space") << question << QStringList{"Tab", "Space"} << false;
        *row("arrows, letters") << question << QStringList{"Down", "Right", "Y", "N"} << false;
    }
}

void TestDialogKeys::keys()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, keys);
    QFETCH(bool, answered);
    uint8_t noticeSwitch = 1;
    Made made = makeDialog(kind, &noticeSwitch);
    QDialog *d = made.dialog;
    const auto removeDialog = qScopeGuard([&made] { delete made.dialog.data(); });
    QList<std::shared_ptr<QSignalSpy>> clicks;
    for (QPushButton *b : made.answers)
        clicks << std::make_shared<QSignalSpy>(b, &QAbstractButton::clicked);
    d->setModal(true);
    d->show();
    QVERIFY(QTest::qWaitForWindowActive(d));
    // The keys go to the focused widget: a notice's OK, a question's text.
    if (kind.endsWith(QLatin1String("question")))
        QTRY_VERIFY(focusIn(d));
    else
        QTRY_COMPARE(focusIn(d), made.answers[0]);

    for (const QString &key : keys) {
        if (!made.dialog || !d->isVisible())
            break;
        const QKeyCombination combination = QKeySequence::fromString(key)[0];
        QTest::keyClick(d->windowHandle(), combination.key(), combination.keyboardModifiers());
        if (combination.key() == Qt::Key_Tab && kind.endsWith(QLatin1String("question")))
            QVERIFY(made.answers.contains(focusIn(d))); // Tab does reach the answers
    }
    QCoreApplication::processEvents();

    int pressed = 0;
    for (const auto &spy : clicks)
        pressed += int(spy->count());
    QCOMPARE(pressed, answered ? 1 : 0);
    QCOMPARE(made.dialog && d->isVisible(), !answered);
    QCOMPARE(noticeSwitch, uint8_t(1)); // no key switched the partial-preview notice off
    if (answered && kind != QLatin1String("partial preview") && made.dialog)
        QCOMPARE(d->result(), int(QDialog::Accepted));
}

void TestDialogKeys::partialNoticeBoxByKeys()
{
    // The box is reached by Tab and switched by Space, as by a click; Return then presses OK.
    uint8_t noticeSwitch = 1;
    QMessageDialog notice(nullptr, &noticeSwitch);
    QSignalSpy ok(notice.OKButton, &QAbstractButton::clicked);
    notice.setModal(true);
    notice.show();
    QVERIFY(QTest::qWaitForWindowActive(&notice));
    QWindow *window = notice.windowHandle();
    QTest::keyClick(window, Qt::Key_Tab);
    QCOMPARE(focusIn(&notice), notice.MessageCheck);
    QTest::keyClick(window, Qt::Key_Space);
    QVERIFY(notice.MessageCheck->isChecked());
    QCOMPARE(noticeSwitch, uint8_t(0));
    QTest::keyClick(window, Qt::Key_Space);
    QCOMPARE(noticeSwitch, uint8_t(1));
    QTest::keyClick(window, Qt::Key_Space);
    QCOMPARE(noticeSwitch, uint8_t(0));
    QVERIFY(notice.isVisible());
    QCOMPARE(ok.count(), 0);

    // Back on OK by Tab; Return presses it and the box keeps its state.
    QTest::keyClick(window, Qt::Key_Tab);
    QCOMPARE(focusIn(&notice), notice.OKButton);
    QTest::keyClick(window, Qt::Key_Return);
    QCOMPARE(ok.count(), 1);
    QVERIFY(!notice.isVisible());
    QCOMPARE(noticeSwitch, uint8_t(0));

    // The mouse still switches it.
    notice.show();
    QVERIFY(QTest::qWaitForWindowExposed(&notice));
    QTest::mouseClick(notice.MessageCheck, Qt::LeftButton, {}, QPoint(8, notice.MessageCheck->height() / 2));
    QCOMPARE(noticeSwitch, uint8_t(1));
    notice.OKButton->click();
}

QTEST_MAIN(TestDialogKeys)
#include "tst_dialogkeys.moc"
