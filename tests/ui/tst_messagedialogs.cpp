// The three message dialogs: scaled sizes, keys that leave them open, answers by button,
// dragging by the title strip, the texts the two message operations lay out, and the pictures.
#include "DialogResponder.h"

#include "media/GlobalApp.h"
#include "ui/ExtendedMediumMessageDlg.h"
#include "ui/ExtendedMessageDlg.h"
#include "ui/ExtendedSmallMessageDlg.h"
#include "ui/WindowChrome.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <memory>

namespace {

// Any kind other than "small" or "medium", such as "question", gives the yes/no/proceed dialog.
std::unique_ptr<MessageDialog> makeDialog(const QString &kind)
{
    if (kind == QLatin1String("small"))
        return std::make_unique<ExtendedSmallMessageDlg>();
    if (kind == QLatin1String("medium"))
        return std::make_unique<ExtendedMediumMessageDlg>();
    return std::make_unique<ExtendedMessageDlg>();
}

// Finds the dialog's text box by its object name; a dialog without one yields null.
QTextEdit *textEditOf(QDialog *dialog)
{
    return dialog->findChild<QTextEdit *>(QStringLiteral("textEdit"));
}

void sendMouse(QWidget *w, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // The global position is mapped from w, so the dialog's drag code sees consistent local and
    // screen points. sendEvent delivers the event synchronously, before the next line runs.
    QMouseEvent event(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Every "url(...)" of a style sheet.
QStringList urlsIn(const QString &styleSheet)
{
    QStringList urls;
    // Static, so the pattern is compiled once. It captures up to the first ')' after "url(".
    static const QRegularExpression re(QStringLiteral("url\\(([^)]*)\\)"));
    for (auto it = re.globalMatch(styleSheet); it.hasNext();)
        urls << it.next().captured(1);
    return urls;
}

} // namespace

class TestMessageDialogs : public QObject
{
    Q_OBJECT

private slots:
    // Every test starts at scale 1 unless it sets its own factor.
    void init() { theApp.g_fDpiScale = 1.0f; }

    void sizes_data();
    void sizes();
    void keysLeaveOpen_data();
    void keysLeaveOpen();
    void buttonAnswers_data();
    void buttonAnswers();
    void titleStripTest_data();
    void titleStripTest();
    void dragging_data();
    void dragging();
    void smallMessageParagraphs_data();
    void smallMessageParagraphs();
    void mediumMessageLayout();
    void pictureSets_data();
    void pictureSets();
    void pictureSetFolder_data();
    void pictureSetFolder();
    void everyStyledPictureExists();
};

void TestMessageDialogs::sizes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<float>("factor");
    QTest::addColumn<QSize>("dialog");
    QTest::addColumn<QSize>("text"); // the form's text box at the factor
    // Sizes are truncated after scaling. At 1.25, 397 × 1.25 = 496.25 gives 496 and 191 × 1.25 =
    // 238.75 gives 238. At 1.5, 397 × 1.5 = 595.5 gives 595.
    QTest::newRow("small x1") << "small" << 1.0f << QSize(397, 191) << QSize(301, 100);
    QTest::newRow("medium x1") << "medium" << 1.0f << QSize(477, 204) << QSize(380, 123);
    QTest::newRow("question x1") << "question" << 1.0f << QSize(497, 191) << QSize(391, 105);
    QTest::newRow("small x1.25") << "small" << 1.25f << QSize(496, 238) << QSize(376, 125);
    QTest::newRow("medium x1.25") << "medium" << 1.25f << QSize(596, 255) << QSize(475, 153);
    QTest::newRow("question x1.25") << "question" << 1.25f << QSize(621, 238) << QSize(488, 131);
    // A factor of 0 sizes the dialog exactly as scale 1 does.
    QTest::newRow("small, factor not yet computed") << "small" << 0.0f << QSize(397, 191) << QSize(301, 100);
    QTest::newRow("small x1.5") << "small" << 1.5f << QSize(595, 286) << QSize(451, 150);
}

void TestMessageDialogs::sizes()
{
    QFETCH(QString, kind);
    QFETCH(float, factor);
    QFETCH(QSize, dialog);
    QFETCH(QSize, text);
    theApp.g_fDpiScale = factor;
    auto d = makeDialog(kind);
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    // Minimum, maximum and actual size are equal, so the dialog cannot be resized.
    QCOMPARE(d->size(), dialog);
    QCOMPARE(d->minimumSize(), dialog);
    QCOMPARE(d->maximumSize(), dialog);
    // The text box has the form's width and at least its height: it takes what the dialog leaves
    // above the button bar, so that a message a pixel taller than the form's box needs no scroll bar.
    const QSize shown = textEditOf(d.get())->size();
    QCOMPARE(shown.width(), text.width());
    QVERIFY2(shown.height() >= text.height(), qPrintable(QString::number(shown.height())));
    // The text box sits below the title strip and the gap, right of the picture, inside the window.
    const QRect box(textEditOf(d.get())->mapTo(d.get(), QPoint(0, 0)), shown);
    // The top of the text box clears the 30-pixel title strip plus a 10-pixel gap, both scaled.
    QVERIFY(box.top() >= Scaled(30, ScreenFactor()) + Scaled(10, ScreenFactor()));
    QVERIFY(d->rect().contains(box));
    auto *bottom = d->findChild<QFrame *>(QStringLiteral("BottomFrame"));
    QVERIFY(d->rect().contains(QRect(bottom->mapTo(d.get(), QPoint(0, 0)), bottom->size())));
    // The text box ends on the row just above the bottom frame, with no gap between them.
    QCOMPARE(box.bottom() + 1, bottom->mapTo(d.get(), QPoint(0, 0)).y());
    QVERIFY(d->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(d->windowTitle(), QStringLiteral("Quarvel Dromlet Photo Recovery"));
}

void TestMessageDialogs::keysLeaveOpen_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QList<int>>("keys");
    // Return and Enter press the OK of a notice (tst_dialogkeys); nothing else closes one.
    QTest::newRow("small") << "small" << QList<int>{Qt::Key_Escape, Qt::Key_Down, Qt::Key_Home};
    QTest::newRow("medium") << "medium" << QList<int>{Qt::Key_Escape, Qt::Key_Down, Qt::Key_Home};
    QTest::newRow("question") << "question"
                              << QList<int>{Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space};
}

void TestMessageDialogs::keysLeaveOpen()
{
    QFETCH(QString, kind);
    QFETCH(QList<int>, keys);
    auto d = makeDialog(kind);
    bool stillOpen = false;
    // The single shot fires once exec() has started its loop. Each key goes to the focus widget
    // and to the dialog itself, in case either one would close it.
    QTimer::singleShot(0, d.get(), [&] {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : d.get();
        for (int key : keys) {
            QTest::keyClick(target, static_cast<Qt::Key>(key));
            QTest::keyClick(d.get(), static_cast<Qt::Key>(key));
        }
        QCoreApplication::processEvents();
        // Visibility is read before the button click below, which is what ends exec().
        stillOpen = d->isVisible();
        d->findChildren<QPushButton *>().constLast()->click();
    });
    const int result = d->exec();
    QVERIFY(stillOpen);
    // Before any button was clicked, none of the keys closed the dialog.
    QCOMPARE(result, 1); // closed by the button, not by a key
}

void TestMessageDialogs::buttonAnswers_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("clicked");
    QTest::newRow("small OK") << "small" << QStringList{"OkButton"} << "OkButton";
    QTest::newRow("medium OK") << "medium" << QStringList{"OkButton"} << "OkButton";
    QTest::newRow("yes/no: No") << "question" << QStringList{"YesButton", "NoButton"} << "NoButton";
    QTest::newRow("yes/no: Yes") << "question" << QStringList{"YesButton", "NoButton"} << "YesButton";
    QTest::newRow("proceed/cancel: Proceed")
        << "question" << QStringList{"ProceedButton", "CancelButton"} << "ProceedButton";
    QTest::newRow("all four: Cancel")
        << "question" << QStringList{"ProceedButton", "YesButton", "NoButton", "CancelButton"}
        << "CancelButton";
}

void TestMessageDialogs::buttonAnswers()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, shown);
    QFETCH(QString, clicked);
    auto d = makeDialog(kind);
    // Every button is checkable, and each row shows only its own set of buttons.
    const auto buttons = d->findChildren<QPushButton *>();
    for (QPushButton *b : buttons) {
        QVERIFY(b->isCheckable());
        b->setVisible(shown.contains(b->objectName()));
    }
    QTimer::singleShot(0, d.get(), [&] {
        QPushButton *b = d->findChild<QPushButton *>(clicked);
        QTest::mouseClick(b, Qt::LeftButton);
    });
    // exec() returns 1 whichever button is pressed, even Cancel or No. The answer is carried by
    // which button ends up checked, and only the clicked one is.
    QCOMPARE(d->exec(), 1);
    for (QPushButton *b : buttons)
        QCOMPARE(b->isChecked(), b->objectName() == clicked);
}

void TestMessageDialogs::titleStripTest_data()
{
    QTest::addColumn<float>("factor");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("inside");
    // At scale 1 the strip covers x 0 to 799 and y 0 to 29, so 800 and 30 fall outside.
    QTest::newRow("x1 origin") << 1.0f << QPoint(0, 0) << true;
    QTest::newRow("x1 last pixel") << 1.0f << QPoint(799, 29) << true;
    QTest::newRow("x1 right of strip") << 1.0f << QPoint(800, 5) << false;
    QTest::newRow("x1 below strip") << 1.0f << QPoint(5, 30) << false;
    QTest::newRow("x1 negative") << 1.0f << QPoint(-1, 5) << false;
    QTest::newRow("x1.25 last pixel") << 1.25f << QPoint(999, 36) << true;
    // At 1.25 the height is 30 × 1.25 = 37.5, truncated to 37, so y 36 is inside and 37 is not;
    // the width becomes 1000.
    QTest::newRow("x1.25 height truncated") << 1.25f << QPoint(5, 37) << false;
    QTest::newRow("x1.25 width") << 1.25f << QPoint(1000, 5) << false;
}

void TestMessageDialogs::titleStripTest()
{
    QFETCH(float, factor);
    QFETCH(QPoint, point);
    QFETCH(bool, inside);
    theApp.g_fDpiScale = factor;
    // The window is passed as null, so the result here depends only on the point and the scale
    // factor.
    QCOMPARE(IsPointInTitleBar(nullptr, point), inside);
}

void TestMessageDialogs::dragging_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("moves");
    QTest::newRow("small, in strip") << "small" << QPoint(120, 12) << Qt::LeftButton << true;
    QTest::newRow("small, on text") << "small" << QPoint(150, 80) << Qt::LeftButton << false;
    QTest::newRow("small, right button in strip") << "small" << QPoint(120, 12) << Qt::RightButton << false;
    QTest::newRow("medium, in strip") << "medium" << QPoint(20, 20) << Qt::LeftButton << true;
    QTest::newRow("question, in strip") << "question" << QPoint(300, 3) << Qt::LeftButton << true;
    // y 31 is below the 30-pixel strip, so the press there does not start a drag.
    QTest::newRow("question, just below strip") << "question" << QPoint(300, 31) << Qt::LeftButton << false;
}

void TestMessageDialogs::dragging()
{
    QFETCH(QString, kind);
    QFETCH(QPoint, press);
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, moves);
    auto d = makeDialog(kind);
    // A fixed start position makes the expected end position the start plus the mouse delta (40,
    // 25).
    d->move(100, 100);
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    const QPoint start = d->pos();

    sendMouse(d.get(), QEvent::MouseButtonPress, press, button, button);
    // The press alone decides whether a drag starts, and the release always clears the flag.
    QCOMPARE(g_bWindowDragging, uint8_t(moves ? 1 : 0));
    sendMouse(d.get(), QEvent::MouseMove, press + QPoint(40, 25), Qt::NoButton, button);
    sendMouse(d.get(), QEvent::MouseButtonRelease, press + QPoint(40, 25), button, Qt::NoButton);
    QCOMPARE(g_bWindowDragging, uint8_t(0));
    QCOMPARE(d->pos(), moves ? start + QPoint(40, 25) : start);

    // The title strip keeps its height wherever the window goes.
    QCOMPARE(d->m_chrome.blankTitle[1]->height(), 30);
}

void TestMessageDialogs::smallMessageParagraphs_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // A count of 0 or 1 puts two newlines before the text, and a count of 2 puts one, keeping the
    // message in the same place in the box.
    QTest::newRow("one line") << 0 << "Please fill all the entries"
                              << "\n\nPlease fill all the entries";
    QTest::newRow("one line, count 1") << 1 << "Short"
                                       << "\n\nShort";
    QTest::newRow("two lines") << 2 << "Application Running !!\nPlease halt the current process to Exit."
                               << "\nApplication Running !!\nPlease halt the current process to Exit.";
}

void TestMessageDialogs::smallMessageParagraphs()
{
    QFETCH(int, lines);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QString shown;
    QFont font;
    // ShowSmallMessage runs its own modal loop, so the text is read from inside it through the
    // active modal widget, which is then closed with OK.
    QTimer::singleShot(0, this, [&] {
        auto *d = qobject_cast<ExtendedSmallMessageDlg *>(QApplication::activeModalWidget());
        QVERIFY(d);
        shown = d->textEdit->toPlainText();
        // This is the font of the first fragment in the last block, which holds the message
        // itself.
        font = d->textEdit->document()->lastBlock().begin().fragment().charFormat().font();
        d->OkButton->click();
    });
    QCOMPARE(theApp.ShowSmallMessage(text, lines), 1);
    QCOMPARE(shown, expected);
    QCOMPARE(font.family(), QStringLiteral("Segoe UI"));
    QCOMPARE(font.pointSize(), 10);
    QVERIFY(!font.bold());
}

void TestMessageDialogs::mediumMessageLayout()
{
    QString shown;
    QFont heading;
    QFont body;
    QTimer::singleShot(0, this, [&] {
        auto *d = qobject_cast<ExtendedMediumMessageDlg *>(QApplication::activeModalWidget());
        QVERIFY(d);
        shown = d->textEdit->toPlainText();
        QTextDocument *doc = d->textEdit->document();
        // Block 0 is the empty line from the leading newline, so block 1 is the heading.
        heading = doc->findBlockByNumber(1).begin().fragment().charFormat().font();
        body = doc->lastBlock().begin().fragment().charFormat().font();
        d->OkButton->click();
    });
    QCOMPARE(theApp.ShowMediumMessage(QStringLiteral("No photo, audio & video format selected"),
                                      QStringLiteral("Please select at least one format to start scan.")),
             1);
    QCOMPARE(shown, QStringLiteral("\nNo photo, audio & video format selected\n\n"
                                   "Please select at least one format to start scan."));
    // The heading is bold at 11 points and the body plain at 10.
    QCOMPARE(heading.pointSize(), 11);
    QVERIFY(heading.bold());
    QCOMPARE(body.pointSize(), 10);
    QVERIFY(!body.bold());
}

void TestMessageDialogs::pictureSets_data()
{
    QTest::addColumn<float>("factor");
    QTest::addColumn<QString>("set");
    QTest::addColumn<QSize>("picture");
    // The 72×90 picture scales with the factor: 90 × 1.25 = 112.5 gives 112. A factor of 2 still
    // uses the 144-DPI set at its 1.5 size.
    QTest::newRow("96 DPI") << 1.0f << "96-DPI" << QSize(72, 90);
    QTest::newRow("120 DPI") << 1.25f << "120-DPI" << QSize(90, 112);
    QTest::newRow("144 DPI") << 1.5f << "144-DPI" << QSize(108, 135);
    QTest::newRow("192 DPI") << 2.0f << "144-DPI" << QSize(108, 135);
    // A factor without a set keeps the 72×90 picture but leaves the chrome pictures null and the
    // button style sheets empty.
    QTest::newRow("no set") << 1.1f << "" << QSize(72, 90);
}

void TestMessageDialogs::pictureSets()
{
    QFETCH(float, factor);
    QFETCH(QString, set);
    QFETCH(QSize, picture);
    theApp.g_fDpiScale = factor;
    ExtendedMessageDlg d;
    QCOMPARE(d.PixmapLabel->pixmap().size(), picture);
    QCOMPARE(d.m_chrome.topLeftIcon->pixmap().isNull(), set.isEmpty());
    QCOMPARE(d.m_chrome.titleText->pixmap().isNull(), set.isEmpty());
    for (QLabel *blank : d.m_chrome.blankTitle)
        QCOMPARE(blank->pixmap().isNull(), set.isEmpty());
    if (set.isEmpty()) {
        QVERIFY(d.YesButton->styleSheet().isEmpty());
        QVERIFY(d.ProceedButton->styleSheet().isEmpty());
    } else {
        QCOMPARE(urlsIn(d.YesButton->styleSheet()).value(0),
                 QStringLiteral(":/images/Resources/%1/img_MediumButton.png").arg(set));
        QCOMPARE(urlsIn(d.ProceedButton->styleSheet()).value(0),
                 QStringLiteral(":/images/Resources/%1/img_BigButton.png").arg(set));
    }
    ExtendedSmallMessageDlg small;
    if (!set.isEmpty())
        QCOMPARE(urlsIn(small.OkButton->styleSheet()).value(0),
                 QStringLiteral(":/images/Resources/%1/img_MediumButtonActive.png").arg(set));
}

void TestMessageDialogs::pictureSetFolder_data()
{
    QTest::addColumn<float>("factor");
    QTest::addColumn<QString>("folder");
    QTest::newRow("1") << 1.0f << ":/images/Resources/96-DPI/";
    QTest::newRow("1.25") << 1.25f << ":/images/Resources/120-DPI/";
    QTest::newRow("1.5") << 1.5f << ":/images/Resources/144-DPI/";
    // Factors of 1.5 and above all use the 144-DPI folder, while 1.2, 0.75 and 1.4999 get an empty
    // folder.
    QTest::newRow("1.75") << 1.75f << ":/images/Resources/144-DPI/";
    QTest::newRow("1.2") << 1.2f << "";
    QTest::newRow("1.0000001 written as 1") << 1.0000001f << ":/images/Resources/96-DPI/";
    QTest::newRow("0.75") << 0.75f << "";
    QTest::newRow("1.4999") << 1.4999f << "";
    // A factor a hair away from 1 or 1.5 maps as the exact value would, as the row names say.
    QTest::newRow("a hair below 1.5, written as 1.5") << 1.49999994f << ":/images/Resources/144-DPI/";
}

void TestMessageDialogs::pictureSetFolder()
{
    QFETCH(float, factor);
    QFETCH(QString, folder);
    QCOMPARE(PictureSetFolder(factor), folder);
}

void TestMessageDialogs::everyStyledPictureExists()
{
    // The resources are set up first so that the scroll-bar style holds its urls, at least 20 of
    // them.
    InitPictureResources();
    QStringList urls = urlsIn(theApp.g_strScrollBarStyle);
    QVERIFY(urls.size() >= 20);
    for (float f : {1.0f, 1.25f, 1.5f}) {
        // For each of the three sets, the test collects every picture the button styles and the
        // chrome name, and checks that each path exists among the resources; a failure reports the
        // path.
        urls << urlsIn(MediumButtonStyle(f)) << urlsIn(MediumButtonActiveStyle(f))
             << urlsIn(BigButtonStyle(f)) << urlsIn(SmallButtonStyle(f)) << TitleTextPicture(f);
        for (const char *name : {"img_TopLeft.png", "img_BlankTitle.png", "img_SelectRegion.png"})
            urls << PictureSetFolder(f) + QLatin1String(name);
    }
    urls << QStringLiteral(":/images/Resources/img_SelectRegion.png");
    for (const QString &url : urls)
        QVERIFY2(QFile::exists(url), qPrintable(url));
}

QTEST_MAIN(TestMessageDialogs)
#include "tst_messagedialogs.moc"
