// The sector-region page: what the boxes turn into (the region in sectors, with the source's
// remainders), when the choice is refused and the whole source taken instead, 64-bit sources, the
// tie between boxes and slider, and the ruler of each picture set.
#include "ui/DialogResponder.h"

#include "media/GlobalApp.h"
#include "ui/WindowChrome.h"
#include "settings/SelectRegionWidget.h"
#include "settings/SpanSlider.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// Replaces a box's text as typing over it and pressing Enter would. A text the box itself refuses (a
// sign) is put in past its validator, to see that the region check refuses it too.
void setBoxText(SectorSpinBox *box, const QString &text)
{
    // The spin box's own line edit is where the text goes, so these edits reach the box the way
    // keystrokes would.
    QLineEdit *edit = box->findChild<QLineEdit *>();
    // An empty text also counts as digits here, so "" takes the insert path: selectAll followed by
    // insert("") erases the box.
    const bool digits = std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
    if (digits) {
        edit->selectAll();
        edit->insert(text);
    } else {
        // setText skips the validator, so a refused text such as "+8" still reaches the box and
        // has to be rejected later by ValidateRegion.
        edit->setText(text);
    }
    // Enter commits the text, so the box's value and the slider follow it before the caller checks
    // anything.
    QTest::keyClick(box, Qt::Key_Return);
}

// Collects each label's x position in list order, so a whole row of ruler labels can be compared
// against one expected list.
QList<int> xs(const QList<QLabel *> &labels)
{
    QList<int> out;
    for (const QLabel *l : labels)
        out << l->x();
    return out;
}

} // namespace

class TestRegionPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void validate_data();
    void validate();
    void wideSourceKeepsEveryBit();
    void boxesAndSliderMoveEachOtherOnce();
    void typingOneEndLeavesTheOther();
    void crossedBoxesStayAsTyped_data();
    void crossedBoxesStayAsTyped();
    void ruler_data();
    void ruler();
    void tickPictures();

private:
    std::unique_ptr<SelectRegionWidget> makePage(quint64 start, quint64 end, uint8_t kind);
};

// The tick pixmaps used by the ruler come from these picture resources, so they are loaded once
// before any test runs.
void TestRegionPage::initTestCase()
{
    InitPictureResources();
}

// ruler() changes the scale factor, so every test starts again from a factor of 1.
void TestRegionPage::init()
{
    theApp.g_fDpiScale = 1.0f;
}

// Builds a page set to the source range start .. end for the given kind, as opening the dialog
// would.
std::unique_ptr<SelectRegionWidget> TestRegionPage::makePage(quint64 start, quint64 end, uint8_t kind)
{
    auto page = std::make_unique<SelectRegionWidget>();
    // The slider is created before SetRegion, because the checks that follow expect the slider to
    // already hold the region's handles.
    page->CreateSpanSlider();
    // SetRegion reads the source range from these globals, so they have to be set before the call.
    theApp.g_nScanStart = start;
    theApp.g_nScanEnd = end;
    page->SetRegion(kind);
    return page;
}

// Each row gives a source range, a kind and the texts to type, then the expected dialog text and
// the region that results; the boxes hold units of 8 sectors.
void TestRegionPage::validate_data()
{
    QTest::addColumn<quint64>("scanStart");
    QTest::addColumn<quint64>("scanEnd");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("start"); // typed into the start box (null: untouched)
    QTest::addColumn<QString>("end");   // then into the end box
    QTest::addColumn<QString>("message");
    QTest::addColumn<quint64>("regionStart");
    QTest::addColumn<quint64>("regionEnd");

    // Shown in every row where the choice is refused; in those rows the region falls back to the
    // whole source, 63 .. 1000.
    const QString invalid = "Invalid range selected.";
    // The source 63 .. 1000: units 7 (remainder 7) to 125 (remainder 0).
    QTest::newRow("untouched") << 63ull << 1000ull << 0 << QString() << QString() << "" << 63ull << 1000ull;
    QTest::newRow("boxes typed back") << 63ull << 1000ull << 0 << "7"
                                      << "125"
                                      << "" << 63ull << 1000ull;
    // With kind 0 the start may move: unit 8 becomes 8 * 8 + 7 = 71, which keeps the source's
    // remainder of 7.
    QTest::newRow("start moved on a disk") << 63ull << 1000ull << 0 << "8"
                                           << "125"
                                           << "" << 71ull << 1000ull;
    QTest::newRow("end lowered") << 63ull << 1000ull << 0 << QString() << "124"
                                 << "" << 63ull << 992ull;
    // With kind 4, lowering the end is accepted even though moving the start is refused: 124 * 8 +
    // 0 = 992.
    QTest::newRow("end lowered on NTFS") << 63ull << 1000ull << 4 << QString() << "124"
                                         << "" << 63ull << 992ull;
    QTest::newRow("start moved on NTFS")
        << 63ull << 1000ull << 4 << "8" << QString() << "Do not change the starting sector in case of NTFS."
        << 63ull << 1000ull;
    QTest::newRow("start moved and end lowered on FAT")
        << 63ull << 1000ull << 2 << "8"
        << "124"
        << "Do not change the starting sector in case of FAT32." << 63ull << 1000ull;
    QTest::newRow("start moved on exFAT")
        << 63ull << 1000ull << 3 << "9" << QString() << "Do not change the starting sector in case of exFAT."
        << 63ull << 1000ull;
    // A start equal to the end leaves an empty region, so it is refused just like a crossed one.
    QTest::newRow("start equal to end") << 63ull << 1000ull << 0 << "50"
                                        << "50" << invalid << 63ull << 1000ull;
    QTest::newRow("start erased") << 63ull << 1000ull << 0 << "" << QString() << invalid << 63ull << 1000ull;
    QTest::newRow("end erased") << 63ull << 1000ull << 0 << QString() << "" << invalid << 63ull << 1000ull;
    // Unit 6 begins at sector 6 * 8 + 7 = 55, which is before the source's first sector, 63.
    QTest::newRow("start below the source")
        << 63ull << 1000ull << 0 << "6" << QString() << invalid << 63ull << 1000ull;
    // Unit 126 ends at 1008, past the source's last sector, 1000.
    QTest::newRow("end past the source")
        << 63ull << 1000ull << 0 << QString() << "126" << invalid << 63ull << 1000ull;
    QTest::newRow("a sign") << 63ull << 1000ull << 0 << "+8" << QString() << invalid << 63ull << 1000ull;
    // Twenty nines is more than 2^64 - 1, so the text cannot be read into a 64-bit value and is
    // refused.
    QTest::newRow("more digits than a number holds")
        << 63ull << 1000ull << 0 << QString() << "99999999999999999999" << invalid << 63ull << 1000ull;
    // A start left above the end is refused as it was typed, not taken the other way round.
    QTest::newRow("start typed above the end") << 63ull << 1000ull << 0 << "100"
                                               << "90" << invalid << 63ull << 1000ull;
    QTest::newRow("start typed above the end on FAT")
        << 63ull << 1000ull << 2 << "100"
        << "90" << invalid << 63ull << 1000ull;
    // 2048 and 20480 both divide by 8, so unit 300 gives 300 * 8 = 2400 with no remainder.
    QTest::newRow("start moved on a whole disk")
        << 2048ull << 20480ull << 0 << "300" << QString() << "" << 2400ull << 20480ull;
    // The source 5 .. 1003 has remainders 5 and 3: unit 1 gives 8 + 5 = 13, and unit 124 gives 992
    // + 3 = 995.
    QTest::newRow("remainders at both ends") << 5ull << 1003ull << 0 << "1"
                                             << "124"
                                             << "" << 13ull << 995ull;
}

void TestRegionPage::validate()
{
    QFETCH(quint64, scanStart);
    QFETCH(quint64, scanEnd);
    QFETCH(int, kind);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, message);
    QFETCH(quint64, regionStart);
    QFETCH(quint64, regionEnd);

    // The untouched page starts with the whole source: units scanStart / 8 .. scanEnd / 8 in the
    // boxes.
    auto page = makePage(scanStart, scanEnd, uint8_t(kind));
    // A null text leaves the box as it was, while an empty one ("") erases it; the data rows rely
    // on that difference.
    if (!start.isNull())
        setBoxText(page->StartingSectorSpinBox, start);
    if (!end.isNull())
        setBoxText(page->EndingSectorSpinBox, end);
    // Created after the typing, so the only dialogs it records are the ones ValidateRegion shows.
    DialogResponder responder;
    // ValidateRegion returns true in every row, including refused ones, because a refusal falls
    // back to the whole source rather than keeping the dialog open.
    QVERIFY(page->ValidateRegion());
    // The failure output lists every "medium" text that was recorded, so an unexpected message
    // shows up in the log.
    if (message.isEmpty())
        QVERIFY(responder.shown.isEmpty());
    else
        QVERIFY2(responder.texts("medium").value(0).contains(message),
                 qPrintable(responder.texts("medium").join('|')));
    QCOMPARE(quint64(theApp.g_nRegionStart), regionStart);
    QCOMPARE(quint64(theApp.g_nRegionEnd), regionEnd);
    // The whole-source flag is 1 exactly when the region equals the source range.
    QCOMPARE(g_bWholeSourceScan, uint8_t(regionStart == scanStart && regionEnd == scanEnd));
    // After validation the boxes, the slider and the region agree.
    const qint64 startUnit = page->StartingSectorSpinBox->value(),
                 endUnit = page->EndingSectorSpinBox->value();
    // The boxes hold only units, and the remainders come back from the source: start unit 8 on 63
    // .. 1000 gives 64 + 7 = 71.
    QCOMPARE(quint64(startUnit) * 8 + scanStart % 8, regionStart);
    QCOMPARE(quint64(endUnit) * 8 + scanEnd % 8, regionEnd);
    QCOMPARE(page->StartingSectorSpinBox->text(), QString::number(startUnit));
    QCOMPARE(page->EndingSectorSpinBox->text(), QString::number(endUnit));
    QCOMPARE(page->m_pSpanSlider->lowerValue(), startUnit);
    QCOMPARE(page->m_pSpanSlider->upperValue(), endUnit);
}

void TestRegionPage::wideSourceKeepsEveryBit()
{
    // 2^36 sectors and a few: 2^33 units, past what an int holds.
    const quint64 end = (quint64(1) << 36) + 5;
    // The end unit is (2^36 + 5) / 8 = 2^33, with a remainder of 5 that has to reappear in the
    // region's end.
    auto page = makePage(63, end, 0);
    QCOMPARE(page->EndingSectorSpinBox->value(), qint64(1) << 33);
    QCOMPARE(page->m_pSpanSlider->upperValue(), qint64(1) << 33);
    // 2^32 + 1 sits just above the 32-bit range, so any truncation to 32 bits would show up as 1.
    const qint64 chosen = (qint64(1) << 32) + 1;
    setBoxText(page->EndingSectorSpinBox, QString::number(chosen));
    // The value comes back from the slider as it went in, not as a pixel made it.
    QCOMPARE(page->m_pSpanSlider->upperValue(), chosen);
    QCOMPARE(page->EndingSectorSpinBox->value(), chosen);
    DialogResponder responder;
    // With the source 63 .. 2^36 + 5 and end unit 2^32 + 1, the region becomes 63 .. (2^32 + 1) *
    // 8 + 5.
    page->ValidateRegion();
    QVERIFY(responder.shown.isEmpty());
    QCOMPARE(quint64(theApp.g_nRegionEnd), quint64(chosen) * 8 + 5);
    QCOMPARE(quint64(theApp.g_nRegionStart), 63ull);
    QCOMPARE(g_bWholeSourceScan, uint8_t(0));
    // The untouched page gives the wide source back exactly.
    page->SetRegion(0);
    page->ValidateRegion();
    QCOMPARE(quint64(theApp.g_nRegionEnd), end);
    QCOMPARE(g_bWholeSourceScan, uint8_t(1));
}

void TestRegionPage::boxesAndSliderMoveEachOtherOnce()
{
    auto page = makePage(0, 20480, 0); // units 0 .. 2560
    // Resizing to the current size and waiting for the exposed window gives the slider real
    // geometry, which the drag below needs to find its handle.
    page->resize(page->size());
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    SpanSlider *slider = page->m_pSpanSlider;
    // The spies count every signal from both handles and both boxes, which is how the test shows
    // that no change goes around the loop a second time.
    QSignalSpy lower(slider, &SpanSlider::lowerValueChanged);
    QSignalSpy upper(slider, &SpanSlider::upperValueChanged);
    QSignalSpy startBox(page->StartingSectorSpinBox, &SectorSpinBox::valueChanged);
    QSignalSpy endBox(page->EndingSectorSpinBox, &SectorSpinBox::valueChanged);

    // A box moves its handle, and the slider writes nothing back into either box.
    setBoxText(page->StartingSectorSpinBox, "700");
    // A box moves its handle without the slider emitting anything, which is what keeps the value
    // from echoing back into the box.
    QCOMPARE(startBox.count(), 1);
    QCOMPARE(slider->lowerValue(), 700);
    QCOMPARE(lower.count() + upper.count(), 0);
    QCOMPARE(endBox.count(), 0);

    // A drag moves its box: every change of the handle reaches the box once.
    const QRect handle = slider->handleRect(SpanSlider::UpperHandle);
    // The press lands on the upper handle's centre, and the two moves to the left give two value
    // changes.
    QTest::mousePress(slider, Qt::LeftButton, {}, handle.center());
    QTest::mouseMove(slider, handle.center() - QPoint(40, 0));
    QTest::mouseMove(slider, handle.center() - QPoint(80, 0));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, handle.center() - QPoint(80, 0));
    // Each upper-handle change reaches the end box exactly once: two moves, two box changes.
    QCOMPARE(upper.count(), 2);
    QCOMPARE(endBox.count(), 2);
    QVERIFY(slider->upperValue() < 2560 && slider->upperValue() > 700);
    QCOMPARE(page->EndingSectorSpinBox->value(), slider->upperValue());
    QCOMPARE(page->EndingSectorSpinBox->text(), QString::number(slider->upperValue()));

    // Opening the page again puts both back without a word from the slider.
    lower.clear();
    upper.clear();
    // 40960 / 8 = 5120 units, so both ends of the reopened page differ from the state the drag
    // left.
    theApp.g_nScanEnd = 40960;
    page->SetRegion(0);
    QCOMPARE(lower.count() + upper.count(), 0);
    QCOMPARE(slider->lowerValue(), 0);
    QCOMPARE(slider->upperValue(), 5120);
    QCOMPARE(page->EndingSectorSpinBox->value(), 5120);
}

void TestRegionPage::typingOneEndLeavesTheOther()
{
    // 73728 / 8 = 9216 units, which is the starting upper handle.
    auto page = makePage(0, 73728, 0); // units 0 .. 9216
    setBoxText(page->StartingSectorSpinBox, "398");
    // "400" typed key by key passes through 4 and 40, below the start: nothing moves until Enter.
    page->EndingSectorSpinBox->findChild<QLineEdit *>()->selectAll();
    // Only Enter commits, so the interim values 4 and 40, which lie below the start of 398, never
    // move the slider or the other box.
    QTest::keyClicks(page->EndingSectorSpinBox, "400");
    QCOMPARE(page->StartingSectorSpinBox->text(), QString("398"));
    QCOMPARE(page->m_pSpanSlider->upperValue(), qint64(9216));
    QTest::keyClick(page->EndingSectorSpinBox, Qt::Key_Return);
    QCOMPARE(page->m_pSpanSlider->lowerValue(), qint64(398));
    QCOMPARE(page->m_pSpanSlider->upperValue(), qint64(400));
    // Typed but not finished, the text is still the choice when the dialog is left.
    page->StartingSectorSpinBox->findChild<QLineEdit *>()->selectAll();
    // No Enter follows, so only the text holds 399 when ValidateRegion runs.
    QTest::keyClicks(page->StartingSectorSpinBox, "399");
    DialogResponder responder;
    // ValidateRegion reads the uncommitted text: region start 399 * 8 = 3192, end 400 * 8 = 3200,
    // and the slider's lower handle follows.
    page->ValidateRegion();
    QVERIFY(responder.shown.isEmpty());
    QCOMPARE(quint64(theApp.g_nRegionStart), 399 * 8ull);
    QCOMPARE(quint64(theApp.g_nRegionEnd), 400 * 8ull);
    QCOMPARE(page->m_pSpanSlider->lowerValue(), qint64(399));
}

void TestRegionPage::crossedBoxesStayAsTyped_data()
{
    QTest::addColumn<QString>("leave"); // how the end box is left: "enter", "focus" or "arrow"
    QTest::newRow("Enter") << "enter";
    QTest::newRow("the focus leaves") << "focus";
    QTest::newRow("arrow key below the start") << "arrow";
}

// A start and an end that cross stay in the boxes as the user left them until OK; OK then says
// "Invalid range selected." and takes the whole source.
void TestRegionPage::crossedBoxesStayAsTyped()
{
    // "enter" and "arrow" leave each box with Enter; "focus" leaves it by moving the focus to the
    // other box.
    QFETCH(QString, leave);
    const quint64 end = quint64(1) << 21; // a whole disk of 1 GiB: units 0 .. 262144
    auto page = makePage(0, end, 0);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    // setFocus only takes effect in the active window, so the window is activated first and waited
    // on.
    page->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(page.get()));
    SectorSpinBox *first = page->StartingSectorSpinBox;
    SectorSpinBox *last = page->EndingSectorSpinBox;
    // Focuses the box, replaces its whole text with the given one, and then leaves it the way the
    // row says.
    auto typeAndLeave = [&](SectorSpinBox *box, const QString &text, SectorSpinBox *next) {
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        box->findChild<QLineEdit *>()->selectAll();
        QTest::keyClicks(box, text);
        if (leave == "focus") {
            next->setFocus();
            QTRY_VERIFY(next->hasFocus());
        } else {
            QTest::keyClick(box, Qt::Key_Return);
        }
    };
    typeAndLeave(first, "60000", last);
    // The end 60001 is valid when it is typed; the two Down steps then take it to 59999, one below
    // the start, which crosses the boxes through the box itself rather than through typing.
    if (leave == "arrow") {
        typeAndLeave(last, "60001", first);
        last->setFocus();
        QTest::keyClick(last, Qt::Key_Down);
        QTest::keyClick(last, Qt::Key_Down);
    } else {
        typeAndLeave(last, "100", first);
    }
    // The text each row leaves crossed in the end box: 59999 after the arrow steps, 100 otherwise.
    const QString endText = leave == "arrow" ? "59999" : "100";
    QCOMPARE(first->text(), QString("60000"));
    QCOMPARE(last->text(), endText);
    QCOMPARE(first->value(), qint64(60000));
    QCOMPARE(last->value(), endText.toLongLong());
    // The slider shows the boxes as they are.
    QCOMPARE(page->m_pSpanSlider->lowerValue(), qint64(60000));
    QCOMPARE(page->m_pSpanSlider->upperValue(), endText.toLongLong());

    // The crossed pair is refused only at this point, with exactly one "medium" message, and the
    // boxes, the slider and the region all return to the whole source.
    DialogResponder responder;
    page->ValidateRegion();
    QCOMPARE(responder.texts("medium").size(), 1);
    QVERIFY2(responder.texts("medium").first().contains("Invalid range selected."),
             qPrintable(responder.texts("medium").first()));
    // 0 .. 2^21 is the whole source; in units the boxes show 0 .. 262144.
    QCOMPARE(quint64(theApp.g_nRegionStart), 0ull);
    QCOMPARE(quint64(theApp.g_nRegionEnd), end);
    QCOMPARE(g_bWholeSourceScan, uint8_t(1));
    QCOMPARE(first->text(), QString("0"));
    QCOMPARE(last->text(), QString::number(end / 8));
    QCOMPARE(page->m_pSpanSlider->lowerValue(), qint64(0));
    QCOMPARE(page->m_pSpanSlider->upperValue(), qint64(end / 8));
}

void TestRegionPage::ruler_data()
{
    // The scale factor, the x positions of each label row, and the geometry of the first label of
    // each kind.
    QTest::addColumn<float>("factor");
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<QList<int>>("big");
    QTest::addColumn<QList<int>>("small"); // the first ones, or all 40
    QTest::addColumn<QRect>("firstNumber");
    QTest::addColumn<int>("lastNumberWidth");
    QTest::addColumn<QRect>("firstBig");
    QTest::addColumn<QRect>("firstSmall");

    // At factor 1 the big ticks are 35 pixels apart, with four small ticks in each gap: 10 gaps
    // give 40 small ticks.
    QTest::newRow("96") << 1.0f << QList<int>{0, 31, 64, 99, 134, 169, 204, 239, 274, 309, 333}
                        << QList<int>{0, 35, 70, 105, 140, 175, 210, 245, 280, 315, 349}
                        << QList<int>{7,   14,  21,  28,  42,  49,  56,  63,  77,  84,  91,  98,  112, 119,
                                      126, 133, 147, 154, 161, 168, 182, 189, 196, 203, 217, 224, 231, 238,
                                      252, 259, 266, 273, 287, 294, 301, 308, 322, 329, 336, 343}
                        << QRect(0, 10, 12, 12) << 17 << QRect(0, 20, 1, 10) << QRect(7, 25, 3, 5);
    QTest::newRow("120") << 1.25f << QList<int>{0, 39, 80, 124, 168, 212, 256, 300, 344, 388, 420}
                         << QList<int>{0, 44, 88, 132, 176, 220, 264, 308, 352, 396, 436}
                         << QList<int>{8,   18,  28,  36,  52,  62,  72,  80,  96,  106, 116, 124, 140, 150,
                                       160, 168, 184, 194, 204, 212, 228, 238, 248, 256, 272, 282, 292, 300,
                                       316, 326, 336, 344, 360, 370, 380, 388, 402, 412, 422, 430}
                         << QRect(0, 12, 15, 15) << 21 << QRect(0, 25, 1, 12) << QRect(8, 31, 3, 6);
    QTest::newRow("144") << 1.5f << QList<int>{0, 46, 95, 147, 199, 251, 303, 355, 407, 459, 499}
                         << QList<int>{1, 53, 105, 157, 209, 261, 313, 365, 417, 470, 523}
                         << QList<int>{10,  21,  32,  43,  63,  74,  85,  96,  116, 127, 138, 149, 168, 179,
                                       190, 201, 220, 231, 242, 253, 272, 283, 294, 305, 324, 335, 346, 357,
                                       376, 387, 398, 409, 428, 439, 450, 461, 480, 491, 502, 513}
                         << QRect(0, 15, 18, 18) << 25 << QRect(1, 30, 1, 15) << QRect(10, 37, 4, 7);
    QTest::newRow("144 rules at factor 2")
        << 2.0f << QList<int>{0, 62, 128, 198, 268, 338, 408, 478, 548, 618, 672}
        << QList<int>{1, 71, 141, 211, 281, 351, 421, 491, 561, 632, 703} << QList<int>{14, 29, 44, 59, 87}
        << QRect(0, 20, 24, 24) << 34 << QRect(1, 40, 2, 20) << QRect(14, 50, 6, 10);
    // These factors match none of the picture sets, so the page builds no ruler at all.
    for (float none : {1.04f, 0.75f, 1.33f})
        QTest::newRow(qPrintable(QString("no ruler at %1").arg(none)))
            << none << QList<int>{} << QList<int>{} << QList<int>{} << QRect() << 0 << QRect() << QRect();
}

void TestRegionPage::ruler()
{
    QFETCH(float, factor);
    QFETCH(QList<int>, numbers);
    QFETCH(QList<int>, big);
    QFETCH(QList<int>, small);
    QFETCH(QRect, firstNumber);
    QFETCH(int, lastNumberWidth);
    QFETCH(QRect, firstBig);
    QFETCH(QRect, firstSmall);

    // Set before the page is constructed, because the ruler checked right after construction
    // reflects this factor.
    theApp.g_fDpiScale = factor;
    SelectRegionWidget page;
    // 62 labels: 11 numbers, 11 big ticks and 40 small ticks; none at all when there is no ruler.
    QCOMPARE(page.ScaleFrame->findChildren<QLabel *>().size(), numbers.isEmpty() ? 0 : 62);
    if (numbers.isEmpty())
        return;
    QCOMPARE(xs(page.NumberLabels), numbers);
    QCOMPARE(xs(page.BigTickLabels), big);
    // Only the first positions are compared when the row lists fewer than 40, as the factor 2 row
    // does.
    QCOMPARE(xs(page.SmallTickLabels).mid(0, small.size()), small);
    QCOMPARE(page.SmallTickLabels.size(), 40);
    QCOMPARE(page.NumberLabels.first()->geometry(), firstNumber);
    QCOMPARE(page.NumberLabels.last()->width(), lastNumberWidth);
    QCOMPARE(page.NumberLabels.last()->text(), QString("100"));
    // The numbers keep 7 points at every factor, while their boxes grow: 12, 15, 18 and 24 pixels.
    QCOMPARE(page.NumberLabels.first()->font().pointSize(), 7);
    QCOMPARE(page.BigTickLabels.first()->geometry(), firstBig);
    QCOMPARE(page.SmallTickLabels.first()->geometry(), firstSmall);
    // A pixmap is present only if initTestCase loaded the resources.
    QVERIFY(!page.BigTickLabels.first()->pixmap().isNull());
    QVERIFY(!page.SmallTickLabels.first()->pixmap().isNull());
}

void TestRegionPage::tickPictures()
{
    // One black column, its top pixel lighter, the same in every set.
    for (const char *set : {"96-DPI", "120-DPI", "144-DPI"}) {
        // Each image is a single column whose height is the length of its alpha list: 15 pixels
        // for the big tick and 8 for the small one.
        for (const auto &[name, alphas] :
             {std::pair{"img_BigVLine", QList<int>{231} + QList<int>(14, 255)},
              std::pair{"img_SmallVLine", QList<int>{180} + QList<int>(7, 240)}}) {
            const QImage image(QStringLiteral(":/images/Resources/%1/%2.png").arg(set, name));
            QCOMPARE(image.size(), QSize(1, int(alphas.size())));
            for (int y = 0; y < image.height(); ++y) {
                const QColor pixel = image.pixelColor(0, y);
                QCOMPARE(pixel.alpha(), alphas[y]);
                // rgb() also carries alpha in its top byte, so the mask keeps only the colour,
                // which must be black.
                QCOMPARE(pixel.rgb() & 0xFFFFFF, 0u);
            }
        }
    }
}

// The test class is declared in this source file, so its moc output is included here for Q_OBJECT.
QTEST_MAIN(TestRegionPage)
#include "tst_regionpage.moc"
